// The analyzer's signals, computed in double and rounded to float once.

#include "player/analyzer/test_tones.h"

#include <algorithm>
#include <cmath>

namespace analyzer {

namespace {
constexpr double two_pi = 6.283185307179586476925;
}

// Each tone starts at phase zero, so any jump from what came before falls in the settling stretch,
// not the measured one. The returned reference points into steps_, and a later add() may leave it
// dangling.
const tone_step& stepped_sine::add(double hz, double amplitude, double rate, double settle_seconds,
                                   double measured_seconds, double periods) {
  const double period = rate / hz;
  tone_step step;
  step.hz = hz;
  step.amplitude = amplitude;
  step.start = samples_.size();
  // The two-period floor decides at low frequencies: at 48000 frames a second, 20 Hz has a period
  // of 2400 frames, so a settle_seconds of 0.01 (480 frames) still gives 4800.
  step.settle = static_cast<std::size_t>(std::ceil(std::max(settle_seconds * rate, 2.0 * period)));
  step.measured = static_cast<std::size_t>(std::ceil(std::max(measured_seconds * rate, periods * period)));
  const std::size_t total = 2 * step.settle + step.measured;
  samples_.reserve(samples_.size() + total);
  const double w = two_pi * hz / rate;
  for (std::size_t i = 0; i < total; ++i)
    samples_.push_back(static_cast<float>(amplitude * std::sin(w * static_cast<double>(i))));
  steps_.push_back(step);
  return steps_.back();
}

void stepped_sine::add_noise(std::size_t frames, double amplitude, uint64_t seed) {
  noise_into(samples_, frames, amplitude, seed);
}

void stepped_sine::add_silence(std::size_t frames) { samples_.insert(samples_.end(), frames, 0.0f); }

void noise_into(std::vector<float>& out, std::size_t frames, double amplitude, uint64_t seed) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  out.reserve(out.size() + frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // SplitMix64: a fixed sequence, unlike the standard distributions, whose algorithms vary.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fit a double exactly, so scaling by 2^-53 rounds nothing.
    const double unit = static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
    out.push_back(static_cast<float>(amplitude * (2.0 * unit - 1.0)));
  }
}

std::vector<double> log_frequencies(double low, double high, double per_octave) {
  const double octaves = std::log2(high / low);
  // Rounding up keeps the spacing no wider than asked: 20 to 20000 at 3 per octave is 9.97
  // octaves, so 30 steps and 31 frequencies. Equal ends yield the value twice.
  const auto steps = static_cast<std::size_t>(std::max(1.0, std::ceil(octaves * per_octave)));
  std::vector<double> out;
  for (std::size_t i = 0; i <= steps; ++i)
    out.push_back(low * std::pow(2.0, octaves * static_cast<double>(i) / static_cast<double>(steps)));
  // pow() may miss the end by a rounding error.
  out.back() = high;
  return out;
}

// A negative or NaN ratio fails the comparison too and gives -400.
double power_db(double ratio) { return ratio > 0.0 ? 10.0 * std::log10(ratio) : -400.0; }
double amplitude_db(double ratio) { return ratio > 0.0 ? 20.0 * std::log10(ratio) : -400.0; }

}  // namespace analyzer
