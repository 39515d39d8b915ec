// The analyzer's runs through a component's effect: the chain drains it, so the output is as
// long as the input, and the frames it held when it first gave audio back go first as silence.

#include "player/trelvo-host/commands/measured_effect.h"

#include <cmath>

#include "player/trelvo-host/chain/effect_chain.h"
#include "player/trelvo-host/wav/wav_format.h"

namespace {

// The input, one channel copied to every channel.
class copied_source final : public audio_source {
 public:
  copied_source(const std::vector<float>& input, uint32_t channels, uint32_t rate)
      : input_(input), channels_(channels), rate_(rate) {}
  uint32_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  uint32_t channel_mask() const override { return default_channel_mask(channels_); }
  uint32_t read(host_chunk& block, uint32_t max_frames) override {
    const std::size_t left = input_.size() - at_;
    const auto frames = static_cast<uint32_t>(left < max_frames ? left : max_frames);
    scratch_.resize(static_cast<std::size_t>(frames) * channels_);
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < channels_; ++c) scratch_[f * channels_ + c] = input_[at_ + f];
    at_ += frames;
    block.fill(scratch_.data(), frames, channels_, rate_, channel_mask());
    return frames;
  }
  bool finished() const override { return at_ == input_.size(); }
  std::size_t taken() const { return at_; }

 private:
  const std::vector<float>& input_;
  uint32_t channels_, rate_;
  std::size_t at_ = 0;
  std::vector<float> scratch_;
};

std::string format_text(uint32_t channels, uint32_t rate) {
  return std::to_string(channels) + (channels == 1 ? " channel at " : " channels at ") + std::to_string(rate) + " Hz";
}

// Keeps the first channel; notes a block of another format and NaN or infinity.
class first_channel_sink final : public audio_sink {
 public:
  first_channel_sink(const copied_source& source, analyzer::run_result& result)
      : source_(source), result_(result) {}
  void write(const host_chunk& block, uint32_t frames) override {
    if (!result_.fault.empty()) return;
    if (block.channel_count() != source_.channels() || block.get_sample_rate() != source_.sample_rate()) {
      result_.fault = "it changed the format from " + format_text(source_.channels(), source_.sample_rate()) +
                      " to " + format_text(block.channel_count(), block.get_sample_rate());
      return;
    }
    // What the effect held after the list that first brought audio back: the input taken so far
    // less this block.
    if (written_ == 0) result_.output.assign(source_.taken() > frames ? source_.taken() - frames : 0, 0.0f);
    const float* samples = block.sample_data();
    const uint32_t channels = block.channel_count();
    for (uint32_t f = 0; f < frames; ++f) {
      const float x = samples[static_cast<std::size_t>(f) * channels];
      for (uint32_t c = 0; c < channels; ++c)
        if (!std::isfinite(samples[static_cast<std::size_t>(f) * channels + c])) {
          result_.fault = "it gave NaN or infinity for finite input";
          return;
        }
      result_.output.push_back(x);
    }
    written_ += frames;
  }

 private:
  const copied_source& source_;
  analyzer::run_result& result_;
  std::size_t written_ = 0;
};

}  // namespace

measured_effect::measured_effect(const effect_entry& effect, const host_preset& preset, uint32_t channels,
                                 uint32_t rate, host_abort& abort)
    : effect_(effect), channels_(channels), rate_(rate), abort_(abort) {
  preset_.assign_from(preset);
}

analyzer::run_result measured_effect::run(const std::vector<float>& input, uint32_t block_frames) {
  analyzer::run_result result;
  copied_source source(input, channels_, rate_);
  first_channel_sink sink(source, result);
  effect_chain chain;
  chain.add(effect_.name, instance_of(effect_, preset_));
  chain_options options;
  options.block_frames = block_frames;
  chain.run(source, sink, options, abort_);
  result.reported_latency_frames = chain.stages()[0].max_latency_seconds * rate_;
  if (result.output.size() > input.size()) result.output.resize(input.size());
  return result;
}
