/*
 * The source hands out interleaved float frames from a vector filled when it is built, chunk by
 * chunk, until that vector is used up. The sink appends the frames it is given to a vector of its
 * own. Both vectors are public, so a test can compare what entered a chain with what left it.
 */
#pragma once
// An effect chain's source and sink in memory, for the host's tests.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/trelvo-host/chain/effect_chain.h"

// `frames` frames of a ramp that repeats every 977 samples.
class memory_source final : public audio_source {
 public:
  memory_source(uint32_t channels, uint32_t rate, uint32_t mask, uint64_t frames)
      : channels_(channels), rate_(rate), mask_(mask) {
    for (uint64_t i = 0; i < frames * channels; ++i) samples.push_back(float(i % 977) / 1024.0f - 0.25f);
  }
  uint32_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  uint32_t channel_mask() const override { return mask_; }
  uint32_t read(host_chunk& block, uint32_t max_frames) override {
    // Counted in frames, while samples counts floats: 10 samples in 2 channels at position_ 3
    // leave 2 frames.
    const uint64_t left = samples.size() / channels_ - position_;
    const uint32_t n = uint32_t(std::min<uint64_t>(left, max_frames));
    if (n == 0) return 0;
    block.prepare(n, channels_, rate_, mask_);
    std::copy_n(samples.begin() + std::ptrdiff_t(position_ * channels_), n * channels_, block.sample_data());
    position_ += n;
    return n;
  }
  bool finished() const override { return position_ * channels_ == samples.size(); }
  std::vector<float> samples;

 private:
  uint32_t channels_, rate_, mask_;
  uint64_t position_ = 0;
};

class memory_sink final : public audio_sink {
 public:
  void write(const host_chunk& block, uint32_t frames) override {
    samples.insert(samples.end(), block.sample_data(), block.sample_data() + frames * block.channel_count());
  }
  std::vector<float> samples;
};
