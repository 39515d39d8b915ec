#pragma once
// WAV files as the source and the sink of an effect chain.

#include "player/trelvo-host/chain/effect_chain.h"
#include "player/trelvo-host/wav/wav_reader.h"
#include "player/trelvo-host/wav/wav_writer.h"

class wav_source final : public audio_source {
 public:
  explicit wav_source(wav_reader& reader) : reader_(reader) {}
  uint32_t channels() const override { return reader_.format().channels; }
  uint32_t sample_rate() const override { return reader_.format().sample_rate; }
  uint32_t channel_mask() const override { return reader_.format().channel_mask; }
  uint32_t read(host_chunk& block, uint32_t max_frames) override;
  bool finished() const override { return reader_.frames_left() == 0; }

 private:
  wav_reader& reader_;
};

// The first block fixes the file's format; a later block in another channel count or sample
// rate is a host_error, since a WAV file holds one format.
void fix_or_check_format(wav_writer& writer, const audio_chunk& block);

// Writes every block through fix_or_check_format.
class wav_sink final : public audio_sink {
 public:
  explicit wav_sink(wav_writer& writer) : writer_(writer) {}
  void write(const host_chunk& block, uint32_t frames) override;

 private:
  wav_writer& writer_;
};
