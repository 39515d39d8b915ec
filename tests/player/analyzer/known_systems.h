#pragma once
// Systems of known response for the analyzer's tests: a FIR filter with a delay that holds audio
// back (as silence in front, the way a component's held blocks come out), a reported latency of
// its choice, and faults to order.

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "player/analyzer/system_under_test.h"

inline constexpr double pi = 3.141592653589793238463;

struct known_system : analyzer::system_under_test {
  std::vector<double> taps{1.0};  // y[n] = sum_k taps[k] x[n-k]
  std::size_t delay = 0;          // frames held back
  double reported = 0.0;          // the latency it reports
  // Applied to every output sample after the filter, with the sample's index and the block size.
  std::function<double(double y, std::size_t n, uint32_t block)> shape;
  std::string fault;
  std::vector<uint32_t> blocks_seen;

  analyzer::run_result run(const std::vector<float>& input, uint32_t block) override {
    blocks_seen.push_back(block);
    analyzer::run_result r;
    r.fault = fault;
    r.reported_latency_frames = reported;
    r.output.assign(input.size(), 0.0f);
    for (std::size_t n = 0; n + delay < input.size(); ++n) {
      double y = 0.0;
      for (std::size_t k = 0; k < taps.size() && k <= n; ++k) y += taps[k] * input[n - k];
      if (shape) y = shape(y, n, block);
      r.output[n + delay] = static_cast<float>(y);
    }
    return r;
  }

  // The exact response at `hz`.
  std::complex<double> response(double hz, double rate) const {
    std::complex<double> h = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k) h += taps[k] * std::polar(1.0, -2.0 * pi * hz / rate * k);
    return h;
  }
};
