#pragma once
// The random numbers of a test, drawn from its seed so that --seed replays the run.

#include <cstdint>

namespace validate {

class random {
 public:
  explicit random(uint64_t seed) : state_(seed ^ 0x9E3779B97F4A7C15ull) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [low, high].
  uint32_t between(uint32_t low, uint32_t high) {
    return low + static_cast<uint32_t>(next() % (static_cast<uint64_t>(high) - low + 1));
  }
  float uniform() { return static_cast<float>(static_cast<double>(next() >> 11) * 0x1p-53 * 2.0 - 1.0); }
  // Mostly ordinary audio, now and then NaN, an infinity, a subnormal or a huge value.
  float wild_sample();

 private:
  uint64_t state_;
};

}  // namespace validate
