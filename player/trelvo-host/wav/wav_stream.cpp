/*
 * Connects the WAV reader and writer directly to an effect chain, on the calling thread: the
 * source fills a block from the file, and the sink settles the output format before it passes the
 * samples on.
 */
#include "player/trelvo-host/wav/wav_stream.h"

#include <string>

#include "player/player_kit/host_error.h"

uint32_t wav_source::read(host_chunk& block, uint32_t max_frames) {
  const wav_format& f = reader_.format();
  const uint64_t left = reader_.frames_left();
  const uint32_t frames = left < max_frames ? static_cast<uint32_t>(left) : max_frames;
  if (frames == 0) return 0;
  block.prepare(frames, f.channels, f.sample_rate, f.channel_mask);
  const uint32_t n = reader_.read(block.sample_data(), frames);
  block.set_frame_count(n);  // fewer at the end of a stream of unknown length
  return n;
}

// set_format() also writes the header, so this has to run before the first samples are written. A
// later block that differs only in its channel mask is accepted, and the file keeps the first
// mask.
void fix_or_check_format(wav_writer& writer, const audio_chunk& block) {
  if (!writer.has_format()) {
    writer.set_format(block.channel_count(), block.get_sample_rate(), block.channel_mask());
  } else if (block.channel_count() != writer.format().channels ||
             block.get_sample_rate() != writer.format().sample_rate) {
    throw host_error("the effects changed the format to " + std::to_string(block.channel_count()) + " channels at " +
                     std::to_string(block.get_sample_rate()) + " Hz in the middle of the stream; a WAV file holds one format");
  }
}

void wav_sink::write(const host_chunk& block, uint32_t frames) {
  fix_or_check_format(writer_, block);
  writer_.write(block.sample_data(), frames);
}
