#pragma once
// What the analyzer measures: an effect that takes one channel of audio and gives one back,
// fresh for every run. trelvo-host puts a component's effect behind it; the tests, systems of
// known response.

#include <cstdint>
#include <string>
#include <vector>

namespace analyzer {

struct run_result {
  // The first channel of the output, as long as the input and in its time: the frames an effect
  // held back (frames in less frames out when it first gave audio back) come first, as silence.
  std::vector<float> output;
  // The largest latency the effect reported while it was given input, in frames.
  double reported_latency_frames = 0.0;
  // Not empty when the output cannot be measured: the effect changed the block's format, or gave
  // NaN or infinity. Says which, in words.
  std::string fault;
};

class system_under_test {
 public:
  virtual ~system_under_test() = default;
  // Runs `input` (copied to every channel) through a new instance, in blocks of `block_frames`.
  virtual run_result run(const std::vector<float>& input, uint32_t block_frames) = 0;
};

}  // namespace analyzer
