#pragma once
// Test signals that trelvo-host makes by itself, computed block by block.

#include <cstdint>
#include <string>

enum class signal_kind { sweep_noise, sweep, noise, impulse, silence };

// sweep-noise, sweep, noise, impulse, silence; host_error otherwise.
signal_kind parse_signal_kind(const std::string& text);

struct signal_settings {
  signal_kind kind = signal_kind::sweep_noise;
  uint32_t channels = 2;
  uint32_t sample_rate = 44100;
  uint64_t frames = 4 * 44100;
  // The peak: the sweep's amplitude, the bound of the noise, the impulse's height. In
  // sweep-noise the sweep has 0.8 of it and the noise 0.2.
  double amplitude = 0.5;
  uint64_t seed = 1;
};

// A logarithmic sweep from 20 Hz to 20 kHz (or 0.45 of the rate, if lower) over the whole
// length, the same on every channel; white noise, uniform and independent per channel, from
// a fixed generator; an impulse on every channel in the first frame.
class signal_generator {
 public:
  explicit signal_generator(const signal_settings& settings);
  // Writes the next `frames` interleaved frames into `out`.
  void generate(float* out, uint32_t frames);

 private:
  double next_noise();

  signal_settings s_;
  uint64_t position_ = 0;
  uint64_t noise_state_;
  double phase_ = 0.0;
  double f0_, growth_;
};
