#pragma once
// Side-by-side timing: contenders are run in turn, round after round, so that they share the
// machine's state of the moment; each one's figure is its median over the rounds.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace bench {

// A fine-grained tick count (the time-stamp counter where there is one).
inline uint64_t ticks() {
#if defined(__i386__) || defined(__x86_64__)
  _mm_lfence();
  const uint64_t t = __rdtsc();
  _mm_lfence();
  return t;
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Nanoseconds per tick, measured against the steady clock over `ms` milliseconds.
inline double nanoseconds_per_tick(int ms = 100) {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t t0 = ticks();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)) {
  }
  const uint64_t t1 = ticks();
  const double ns = static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  return ns / static_cast<double>(t1 - t0);
}

struct contender {
  std::string name;
  std::function<void()> prepare;  // untimed, before every timed run (may be empty)
  std::function<void()> run;      // timed
};

// Median ticks of each contender's run over `rounds` interleaved rounds.
inline std::vector<double> race(const std::vector<contender>& field, int rounds) {
  std::vector<std::vector<uint64_t>> taken(field.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i].prepare) field[i].prepare();
      const uint64_t t0 = ticks();
      field[i].run();
      taken[i].push_back(ticks() - t0);
    }
  }
  std::vector<double> medians;
  for (std::vector<uint64_t>& t : taken) {
    std::sort(t.begin(), t.end());
    medians.push_back(static_cast<double>(t[t.size() / 2]));
  }
  return medians;
}

// Keeps the compiler from dropping work whose result nobody reads.
inline void keep(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

}  // namespace bench
