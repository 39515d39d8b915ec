/*
 * Turns a signal's name into a kind and computes that signal as interleaved floats, block by
 * block. The constructor fixes the sweep's range and growth and seeds the noise; generate then
 * carries position, phase and noise state from call to call, so block sizes don't change the
 * samples.
 */
#include "player/trelvo-host/signals/signal_generator.h"

#include <cmath>

#include "player/player_kit/host_error.h"

signal_kind parse_signal_kind(const std::string& text) {
  if (text == "sweep-noise") return signal_kind::sweep_noise;
  if (text == "sweep") return signal_kind::sweep;
  if (text == "noise") return signal_kind::noise;
  if (text == "impulse") return signal_kind::impulse;
  if (text == "silence") return signal_kind::silence;
  throw usage_error("unknown signal '" + text + "' (sweep-noise, sweep, noise, impulse or silence)");
}

signal_generator::signal_generator(const signal_settings& settings)
    : s_(settings), noise_state_(settings.seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {
  // At 44100 Hz this gives 19845, not 20000.
  const double f1 = std::fmin(20000.0, 0.45 * s_.sample_rate);
  f0_ = std::fmin(20.0, f1);
  // Counting steps, not frames, puts the last frame at f1; one frame or none would otherwise
  // divide by zero or wrap.
  const double length = s_.frames > 1 ? static_cast<double>(s_.frames - 1) : 1.0;
  growth_ = std::log(f1 / f0_) / length;  // per frame: f(n) = f0 · e^(growth · n)
  // Xorshift never leaves a zero state.
  if (noise_state_ == 0) noise_state_ = 1;
}

double signal_generator::next_noise() {
  // xorshift64*: fast, fixed across platforms, good enough for test noise.
  noise_state_ ^= noise_state_ >> 12;
  noise_state_ ^= noise_state_ << 25;
  noise_state_ ^= noise_state_ >> 27;
  const uint64_t r = noise_state_ * 0x2545F4914F6CDD1Dull;
  // The top 53 bits fit a double exactly; scaled, they span [0, 2) before the subtraction.
  return static_cast<double>(r >> 11) * 0x1p-52 - 1.0;  // uniform in [-1, 1)
}

void signal_generator::generate(float* out, uint32_t frames) {
  const double two_pi = 6.283185307179586476925;
  const double a = s_.amplitude;
  for (uint32_t i = 0; i < frames; ++i, ++position_) {
    double sweep = 0.0;
    if (s_.kind == signal_kind::sweep || s_.kind == signal_kind::sweep_noise) {
      sweep = std::sin(phase_);
      const double f = f0_ * std::exp(growth_ * static_cast<double>(position_));
      // Summing per-frame steps keeps the phase continuous as the frequency rises; wrapping
      // preserves sin's precision on long runs.
      phase_ = std::fmod(phase_ + two_pi * f / s_.sample_rate, two_pi);
    }
    for (uint32_t c = 0; c < s_.channels; ++c) {
      double v = 0.0;
      switch (s_.kind) {
        case signal_kind::sweep_noise: v = a * (0.8 * sweep + 0.2 * next_noise()); break;
        case signal_kind::sweep: v = a * sweep; break;
        case signal_kind::noise: v = a * next_noise(); break;
        case signal_kind::impulse: v = position_ == 0 ? a : 0.0; break;
        case signal_kind::silence: break;
      }
      *out++ = static_cast<float>(v);
    }
  }
}
