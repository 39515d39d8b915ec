// The WAV header walk over the input as a file on a disk, as a stream (a pipe: no size, no
// seeking) and as a stream that breaks halfway. A damaged header is one host_error naming the
// file, never another exception, a crash or a heap request that follows a size field; what the
// file mode accepts fits in the file, and the stream mode accepts it too, alike. An accepted
// format, written again in every header layout and read back, is the same format.
#include <bitset>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/allocation_watch.h"
#include "fuzz/fuzz_support.h"
#include "player/player_kit/host_error.h"
#include "player/trelvo-host/wav/wav_header.h"
#include "tests/support/memory_wav_source.h"

namespace {

const std::string name = "in.wav";

struct outcome {
  std::optional<wav_header> header;
  uint64_t position = 0;  // where the source stood afterwards
};

// Reads the header; checks that a refusal is one host_error about the file on one line without
// control characters, and that the walk
// asked the heap for no more than its fixed bound whatever the size fields say.
outcome walk(memory_wav_source& source, const char* mode) {
  outcome out;
  const allocation_watch watch;
  try {
    out.header = read_wav_header(source, source.disk_size(), name);
  } catch (const host_error& e) {
    const std::string message = e.what();
    FUZZ_CHECK(message.compare(0, name.size() + 2, name + ": ") == 0 && message.size() > name.size() + 2,
               "%s: the message does not name the file: %s", mode, message.c_str());
    for (char c : message)
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "%s: a control character in: %s", mode,
                 message.c_str());
  } catch (const std::exception& e) {
    FUZZ_CHECK(false, "%s: %s instead of a host_error", mode, e.what());
  }
  FUZZ_CHECK(watch.largest() <= stream_skip_buffer && watch.total() <= stream_skip_buffer,
             "%s: asked the heap for %zu bytes (%zu at once)", mode, watch.total(), watch.largest());
  out.position = source.position();
  return out;
}

void check_format(const wav_format& f, const char* mode) {
  FUZZ_CHECK(f.channels >= 1 && f.channels <= max_wav_channels && f.sample_rate != 0, "%s: %u channels at %u Hz",
             mode, f.channels, f.sample_rate);
  if (f.extensible) {
    FUZZ_CHECK(f.channel_mask == 0 || std::bitset<32>(f.channel_mask).count() == f.channels,
               "%s: mask 0x%X for %u channels", mode, f.channel_mask, f.channels);
  } else {
    FUZZ_CHECK(f.channel_mask == default_channel_mask(f.channels), "%s: a plain header with mask 0x%X", mode,
               f.channel_mask);
  }
}

bool same_format(const wav_format& a, const wav_format& b) {
  return a.encoding == b.encoding && a.channels == b.channels && a.sample_rate == b.sample_rate &&
         a.channel_mask == b.channel_mask;
}

// The writer's header for `f` in every layout, with a few frames behind it, reads back as `f`.
void check_rewritten(const wav_format& f) {
  const uint32_t frame = f.bytes_per_frame();
  const uint64_t frames = 3;
  for (wav_layout layout : {wav_layout::riff, wav_layout::riff_with_room, wav_layout::rf64, wav_layout::stream}) {
    std::vector<uint8_t> file = wav_header_bytes(f, layout, frames * frame, frames);
    const std::size_t header_size = file.size();
    file.resize(header_size + frames * frame + (frames * frame & 1));
    const bool stream = layout == wav_layout::stream;
    memory_wav_source source(file, stream);
    const outcome again = walk(source, "rewritten");
    FUZZ_CHECK(again.header.has_value(), "the writer's header of layout %d is refused", static_cast<int>(layout));
    const wav_header& h = *again.header;
    FUZZ_CHECK(same_format(h.format, f), "layout %d reads back another format", static_cast<int>(layout));
    FUZZ_CHECK(h.format.extensible == needs_extensible_header(f.channels, f.channel_mask),
               "layout %d: extensible %d", static_cast<int>(layout), h.format.extensible);
    FUZZ_CHECK(h.data_offset == header_size && again.position == header_size, "layout %d: the audio starts at %llu",
               static_cast<int>(layout), static_cast<unsigned long long>(h.data_offset));
    FUZZ_CHECK(h.frames == (stream ? unknown_length : frames), "layout %d: %llu frames", static_cast<int>(layout),
               static_cast<unsigned long long>(h.frames));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  memory_wav_source file(data, size, false);
  const outcome on_disk = walk(file, "file");
  memory_wav_source pipe(data, size, true);
  const outcome streamed = walk(pipe, "stream");
  memory_wav_source broken(data, size, true);
  broken.fail_from(size / 2);
  const outcome cut = walk(broken, "broken stream");

  if (on_disk.header) {
    const wav_header& h = *on_disk.header;
    check_format(h.format, "file");
    const uint64_t frame = h.format.bytes_per_frame();
    FUZZ_CHECK(h.frames != unknown_length && h.data_offset <= size && h.frames <= (size - h.data_offset) / frame,
               "file: %llu frames at %llu in %zu bytes", static_cast<unsigned long long>(h.frames),
               static_cast<unsigned long long>(h.data_offset), size);
    FUZZ_CHECK(on_disk.position == h.data_offset, "file: the source stands at %llu, the audio at %llu",
               static_cast<unsigned long long>(on_disk.position), static_cast<unsigned long long>(h.data_offset));
    // A stream reads the same bytes without checking them against a size: it accepts them too.
    FUZZ_CHECK(streamed.header && same_format(streamed.header->format, h.format) &&
                   streamed.header->data_offset == h.data_offset,
               "a header the file mode accepts is read otherwise as a stream");
    check_rewritten(h.format);
  }
  if (streamed.header) {
    check_format(streamed.header->format, "stream");
    FUZZ_CHECK(streamed.position == streamed.header->data_offset, "stream: the source stands past the audio's start");
    check_rewritten(streamed.header->format);
  }
  // The broken stream either got its header before the break or failed.
  if (cut.header) {
    FUZZ_CHECK(streamed.header && same_format(cut.header->format, streamed.header->format),
               "a broken stream gives another header");
  }
  return 0;
}
