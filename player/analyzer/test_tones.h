#pragma once
// The signals the analyzer sends: tones one after the other (a stepped sine), each with a time
// to settle before the stretch that is fitted, and seeded noise.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace analyzer {

// One tone of a stepped sine: where it starts in the signal, how long the effect is given to
// settle, and the stretch after it that is measured. The tone goes on as long again as it
// settled after that stretch, so that an effect whose output reaches ahead of the latency
// measured (a linear-phase filter, whose impulse response peaks in its middle) sees only the
// tone while it is measured.
struct tone_step {
  double hz = 0.0;
  double amplitude = 0.0;  // peak; 1 is full scale (0 dBFS)
  std::size_t start = 0, settle = 0, measured = 0;
  std::size_t measured_start() const { return start + settle; }
};

// A signal of tones in the order given; `lead` frames of silence first. Lengths in frames.
class stepped_sine {
 public:
  explicit stepped_sine(std::size_t lead = 0) : samples_(lead, 0.0f) {}
  // Adds a tone of `hz` at `rate`: at least `settle_seconds` and two periods to settle, then at
  // least `measured_seconds` and `periods` periods measured, then the settling time again.
  const tone_step& add(double hz, double amplitude, double rate, double settle_seconds, double measured_seconds,
                       double periods = 4.0);
  // Appends `frames` of noise (noise_into) or silence.
  void add_noise(std::size_t frames, double amplitude, uint64_t seed);
  void add_silence(std::size_t frames);

  const std::vector<float>& samples() const { return samples_; }
  const std::vector<tone_step>& steps() const { return steps_; }

 private:
  std::vector<float> samples_;
  std::vector<tone_step> steps_;
};

// White noise, uniform in [-amplitude, amplitude), from a fixed generator: the same on every
// machine for a seed.
void noise_into(std::vector<float>& out, std::size_t frames, double amplitude, uint64_t seed);

// `per_octave` frequencies an octave or more, spaced evenly on a log scale, from `low` to `high`
// both included.
std::vector<double> log_frequencies(double low, double high, double per_octave);

// dB of a power ratio, and of an amplitude ratio; -400 for 0.
double power_db(double ratio);
double amplitude_db(double ratio);

}  // namespace analyzer
