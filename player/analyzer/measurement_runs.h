#pragma once
// The analyzer's runs: a signal through the system under test, the silence after it for what the
// system holds back, the stretch of the output that lines up with a step of the input, and the
// latency measured with an impulse. Inside the analyzer only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/analyzer/analysis.h"
#include "player/analyzer/test_tones.h"

namespace analyzer {

inline constexpr double pi = 3.141592653589793238463;
inline constexpr double tone_hz = 997.0;         // shares no period with the common rates (AES17)
inline constexpr double linear_amplitude = 0.25;  // -12 dBFS: room above for gains up to +12 dB
inline constexpr uint64_t noise_seed = 1;

// A run whose output cannot be measured ends the analysis.
struct fault_stop {
  std::string what;
};

// Runs signals through the system, counting the audio sent; fault_stop for a run with a fault.
struct runner {
  system_under_test& system;
  const analysis_settings& settings;
  double frames_sent = 0.0;

  run_result run(const std::vector<float>& input, uint32_t block);
  double rate() const { return settings.rate; }
  // Silence after a signal, so that what the effect holds back comes out too.
  std::size_t tail(double latency, uint32_t block) const;
};

long whole_frames(double frames);

// An impulse after silence: where the largest output sample is, against where the impulse went
// in, is the latency. The impulse lies off the block grid.
latency_figure probe_latency(runner& r, uint32_t block);
// The frames to take off the output before it lines up with the input: the measured latency,
// or the reported one when no impulse came out.
long alignment(const latency_figure& f);
// The larger of the latency reported and measured: what the silence after a signal must hold.
double latest(const latency_figure& f);

struct stepped_run {
  stepped_sine signal;
  run_result out;
};
// The signal, with the silence after it, through the system in blocks of `block`.
stepped_run run_steps(runner& r, stepped_sine signal, uint32_t block, double latency);
// The output's stretch of a step, `shift` frames later than the input's; null past the end.
const float* output_stretch(const stepped_run& s, const tone_step& step, long shift);
const float* input_stretch(const stepped_run& s, const tone_step& step);

}  // namespace analyzer
