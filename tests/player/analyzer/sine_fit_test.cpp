// The least-squares tone fit against signals made of known tones.

#include "player/analyzer/sine_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "player/analyzer/test_tones.h"

namespace {

constexpr double pi = 3.141592653589793238463;
using analyzer::fit_sines;

struct tone {
  double cycles, amplitude, radians;
};

std::vector<float> sum_of(const std::vector<tone>& tones, std::size_t n, double noise = 0.0) {
  std::vector<float> x;
  analyzer::noise_into(x, n, noise, 3);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - 0.5 * static_cast<double>(n - 1);
    double v = x[i];
    for (const tone& s : tones) v += s.amplitude * std::cos(2 * pi * s.cycles * t + s.radians);
    x[i] = static_cast<float>(v);
  }
  return x;
}

// Stretches that hold no whole number of periods, tones near 0 and near half the rate, a tone
// far below another: each comes back with its amplitude and phase.
TEST(SineFit, RecoversEveryToneOfTheStretch) {
  const struct {
    const char* name;
    std::vector<tone> tones;
    std::size_t n;
  } cases[] = {
      {"one tone, 3.7 periods", {{0.0123, 0.5, 1.0}}, 301},
      {"near half the rate", {{0.4987, 0.25, -2.5}}, 997},
      {"near zero, 2.1 periods", {{0.0021, 1.0, 0.3}}, 1000},
      {"a harmonic 120 dB down", {{0.02, 1.0, 0.0}, {0.06, 1e-6, 2.0}}, 4801},
      {"ten harmonics", {{0.01, 1, 0}, {0.02, 0.5, 1}, {0.03, 0.25, 2}, {0.04, 0.1, 3}, {0.05, 0.05, -1},
                         {0.06, 0.02, -2}, {0.07, 0.01, -3}, {0.08, 0.005, 0.5}, {0.09, 0.002, 1.5}, {0.1, 0.001, 2.5}},
       2001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> cycles;
    for (const tone& t : c.tones) cycles.push_back(t.cycles);
    const std::vector<float> x = sum_of(c.tones, c.n);
    const analyzer::sine_fit fit = fit_sines(x.data(), x.size(), cycles);
    ASSERT_EQ(fit.tones.size(), c.tones.size());
    for (std::size_t k = 0; k < c.tones.size(); ++k) {
      // Float rounding of the samples is the only error: 1e-7 of full scale.
      EXPECT_NEAR(fit.tones[k].amplitude, c.tones[k].amplitude, 2e-7) << k;
      // The phase, to the rounding of the samples against the tone's amplitude.
      if (c.tones[k].amplitude > 1e-3) {
        EXPECT_NEAR(std::remainder(fit.tones[k].radians - c.tones[k].radians, 2 * pi), 0.0,
                    1e-8 / c.tones[k].amplitude)
            << k;
      }
    }
    EXPECT_LT(fit.residual_mean_square, 1e-14);
  }
}

// What the fit leaves is the noise that was added, in mean square.
TEST(SineFit, ResidualIsWhatTheTonesDoNotExplain) {
  const double noise = 0.01;  // uniform: mean square noise^2 / 3
  const std::vector<float> x = sum_of({{0.05, 0.5, 0.7}}, 48000, noise);
  const analyzer::sine_fit fit = fit_sines(x.data(), x.size(), {0.05});
  EXPECT_NEAR(fit.residual_mean_square / (noise * noise / 3), 1.0, 0.02);
  EXPECT_NEAR(fit.mean_square, 0.125 + noise * noise / 3, 1e-4);
  const std::vector<double> left = analyzer::residual_of(x.data(), x.size(), fit);
  double sum = 0.0;
  for (const double r : left) sum += r * r;
  EXPECT_DOUBLE_EQ(sum / static_cast<double>(left.size()), fit.residual_mean_square);
}

TEST(SineFit, RefusesWhatItCannotTellApart) {
  const std::vector<float> x(100, 0.25f);
  EXPECT_THROW(fit_sines(x.data(), x.size(), {0.0}), std::invalid_argument);
  EXPECT_THROW(fit_sines(x.data(), x.size(), {0.5}), std::invalid_argument);
  EXPECT_THROW(fit_sines(x.data(), 4, {0.1, 0.2}), std::invalid_argument);
  EXPECT_THROW(fit_sines(x.data(), x.size(), {0.1, 0.1}), std::invalid_argument);
}

TEST(TestTones, LogFrequenciesCoverTheRangeAtTheDensityAsked) {
  const std::vector<double> f = analyzer::log_frequencies(20.0, 21600.0, 12.0);
  EXPECT_EQ(f.front(), 20.0);
  EXPECT_EQ(f.back(), 21600.0);
  EXPECT_GE(static_cast<double>(f.size() - 1), 12.0 * std::log2(21600.0 / 20.0));
  for (std::size_t i = 1; i < f.size(); ++i) EXPECT_LE(f[i] / f[i - 1], std::pow(2.0, 1.0 / 12.0) + 1e-12);
}

}  // namespace
