// The analysis of systems whose response is known exactly: filters, delays, a latency reported
// falsely, a cubic nonlinearity, systems that change with time or the block size, and faults.

#include "player/analyzer/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "player/analyzer/analysis_json.h"
#include "player/analyzer/analysis_text.h"
#include "tests/player/analyzer/known_systems.h"

namespace {

analyzer::analysis_settings quick_settings() {
  analyzer::analysis_settings s;
  s.rate = 48000;
  s.block = 512;
  s.noise_seconds = 1.0;
  return s;
}

// The response measured after `taken_off` frames against the exact one of the system, whose
// own delay is `delay`.
void expect_response(const analyzer::effect_analysis& a, const known_system& system, double taken_off) {
  ASSERT_FALSE(a.response.empty());
  for (const analyzer::response_point& p : a.response) {
    const double w = 2 * pi * p.hz / a.rate;
    const std::complex<double> h = system.response(p.hz, a.rate) * std::polar(1.0, w * (taken_off - system.delay));
    EXPECT_NEAR(p.db, 20 * std::log10(std::abs(h)), 1e-4) << p.hz;
    EXPECT_NEAR(std::remainder(p.degrees - std::arg(h) * 180 / pi, 360.0), 0.0, 1e-3) << p.hz;
  }
}

// Filters of every kind of phase, held back or not: magnitude and phase after the latency as
// computed exactly, the latency measured.
TEST(Analysis, ResponseOfFiltersIsTheExactOne) {
  const struct {
    const char* name;
    std::vector<double> taps;
    std::size_t delay;
    double latency;  // where its impulse response peaks
  } cases[] = {
      {"the strength effect at 137 %", {2.37, -1.37}, 0, 0},
      {"a two-point average", {0.5, 0.5}, 0, 0},
      {"a linear-phase smoother held back 300 frames", {0.25, 0.5, 0.25}, 300, 301},
      {"a pure delay of 4096 frames", {1.0}, 4096, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    known_system system;
    system.taps = c.taps;
    system.delay = c.delay;
    system.reported = c.latency;
    const analyzer::effect_analysis a = analyzer::analyze(system, c.name, 2, quick_settings());
    EXPECT_TRUE(a.fault.empty());
    ASSERT_EQ(a.latency.size(), 2u);
    ASSERT_TRUE(a.latency[0].measured.has_value());
    EXPECT_EQ(*a.latency[0].measured, c.latency);
    expect_response(a, system, c.latency);
    EXPECT_FALSE(a.variance.variant) << a.variance.largest_db << " dB " << a.variance.largest_degrees;
    EXPECT_TRUE(a.findings.empty()) << a.findings.front();
  }
}

// A pure delay's group delay is its latency; a symmetric 3-tap filter's is one frame more.
TEST(Analysis, GroupDelayIncludesTheLatency) {
  known_system system;
  system.taps = {0.25, 0.5, 0.25};
  system.delay = 100;
  system.reported = 101;
  const analyzer::effect_analysis a = analyzer::analyze(system, "smoother", 1, quick_settings());
  // The phase's slope between neighbours 1/12 octave apart: float rounding of 1e-6 radians in the
  // phase is 0.01 frames at 20 Hz.
  for (const analyzer::response_point& p : a.response) EXPECT_NEAR(p.group_delay_frames, 101.0, 0.01) << p.hz;
}

TEST(Analysis, LatencyReportedFalselyIsAFindingWithBothFigures) {
  known_system system;
  system.delay = 64;
  system.reported = 0;
  const analyzer::effect_analysis a = analyzer::analyze(system, "\"late\"", 2, quick_settings());
  ASSERT_FALSE(a.findings.empty());
  EXPECT_EQ(a.findings[0],
            "in blocks of 512 frames \"late\" reports a latency of 0 frames, but an impulse comes out 64 frames late");
  // Measured after the latency it has, the response is flat.
  for (const analyzer::response_point& p : a.response) EXPECT_NEAR(p.db, 0.0, 1e-5);
}

// y = x + c x^3: at amplitude A the tone is A + 3cA^3/4 and the third harmonic cA^3/4, nothing else.
TEST(Analysis, HarmonicsOfACubicAreTheExactOnes) {
  const double c = 0.1;
  known_system system;
  system.shape = [c](double y, std::size_t, uint32_t) { return y + c * y * y * y; };
  const analyzer::effect_analysis a = analyzer::analyze(system, "cubic", 2, quick_settings());
  ASSERT_EQ(a.harmonics.size(), 9u);
  const double amplitude = std::pow(10.0, -6.0 / 20.0);
  const double tone = amplitude + 0.75 * c * std::pow(amplitude, 3), third = 0.25 * c * std::pow(amplitude, 3);
  ASSERT_TRUE(a.harmonics[1].dbc.has_value());
  EXPECT_EQ(a.harmonics[1].order, 3);
  EXPECT_NEAR(*a.harmonics[1].dbc, 20 * std::log10(third / tone), 1e-3);
  for (const analyzer::harmonic_level& h : a.harmonics)
    if (h.order != 3) {
      EXPECT_LT(*h.dbc, -120.0) << h.order;
    }
  for (const analyzer::thd_point& p : a.thd) {
    const double x = std::pow(10.0, p.dbfs / 20.0), f = x + 0.75 * c * x * x * x, h3 = 0.25 * c * x * x * x;
    // THD+N against the whole output; THD against the tone.
    if (p.dbfs >= -30) {
      EXPECT_NEAR(p.thd_n_db, 10 * std::log10(h3 * h3 / (f * f + h3 * h3)), 1e-3) << p.dbfs;
      EXPECT_NEAR(p.thd_db, 20 * std::log10(h3 / f), 1e-3) << p.dbfs;
    }
  }
  // The level curve follows the tone's amplitude, above full scale too.
  for (const analyzer::level_point& p : a.level) {
    const double x = std::pow(10.0, p.in_dbfs / 20.0);
    EXPECT_NEAR(p.out_dbfs, 20 * std::log10(x + 0.75 * c * x * x * x), 1e-4) << p.in_dbfs;
  }
  // Its third harmonic of tones above a quarter of the rate folds back: aliasing, unless it folds
  // onto the tone itself.
  for (const analyzer::aliasing_point& p : a.aliasing) {
    const double folded = std::fabs(48000 * std::round(3 * p.hz / 48000) - 3 * p.hz);
    if (std::fabs(folded - p.hz) < 500 || folded < 500) continue;
    EXPECT_NEAR(p.dbc, 20 * std::log10(0.25 * c * 0.125 / (0.5 + 0.75 * c * 0.125)), 0.01) << p.hz;
  }
}

TEST(Analysis, ALinearSystemShowsNoDistortionOrAliasing) {
  known_system system;
  system.taps = {2.0, -1.0};
  const analyzer::effect_analysis a = analyzer::analyze(system, "linear", 2, quick_settings());
  for (const analyzer::thd_point& p : a.thd) EXPECT_LT(p.thd_n_db, -120.0) << p.dbfs;
  for (const analyzer::aliasing_point& p : a.aliasing) EXPECT_LT(p.dbc, -120.0) << p.hz;
}

// A response that changes after a while, or with the block size, is time-variant, with the look
// that shows it.
TEST(Analysis, TimeVarianceIsFoundWhereItIs) {
  const struct {
    const char* name;
    std::function<double(double, std::size_t, uint32_t)> shape;
    const char* where;
  } cases[] = {
      {"a gain that falls after 0.5 s", [](double y, std::size_t n, uint32_t) { return n > 24000 ? 0.9 * y : y; },
       "after 1 s of noise"},
      {"a gain that follows the block size", [](double y, std::size_t, uint32_t b) { return b == 512 ? y : 0.99 * y; },
       "in blocks of 1001 frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    known_system system;
    system.shape = c.shape;
    const analyzer::effect_analysis a = analyzer::analyze(system, c.name, 2, quick_settings());
    EXPECT_TRUE(a.variance.variant);
    EXPECT_EQ(a.variance.where, c.where);
    EXPECT_NEAR(a.variance.largest_db, c.where[0] == 'a' ? -20 * std::log10(0.9) : -20 * std::log10(0.99), 1e-3);
    EXPECT_NE(analyzer::analysis_text(a).find("time-variant"), std::string::npos);
  }
}

TEST(Analysis, AFaultEndsTheMeasurement) {
  known_system system;
  system.fault = "it gave NaN or infinity for finite input";
  const analyzer::effect_analysis a = analyzer::analyze(system, "nan", 2, quick_settings());
  EXPECT_EQ(a.fault, system.fault);
  EXPECT_TRUE(a.response.empty());
  EXPECT_TRUE(a.thd.empty());
  EXPECT_EQ(system.blocks_seen.size(), 1u);
  EXPECT_NE(analyzer::analysis_json({a}, nullptr).find("\"fault\": \"it gave NaN or infinity for finite input\""),
            std::string::npos);
}

TEST(Analysis, NullDepthIsTheLevelOfTheDifference) {
  const struct {
    const char* name;
    double gain;
    std::size_t delay;
    double null_db;
  } cases[] = {
      {"the same system, held back apart", 1.0, 777, -400.0},
      {"a gain 0.1 % apart", 1.001, 0, 20 * std::log10(0.001)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    known_system first, second;
    first.taps = {1.5, -0.5};
    second.taps = {1.5 * c.gain, -0.5 * c.gain};
    second.delay = c.delay;
    second.reported = static_cast<double>(c.delay);
    const analyzer::comparison cmp = analyzer::compare(first, second, "second", quick_settings());
    EXPECT_TRUE(cmp.fault.empty());
    EXPECT_NEAR(cmp.null_db, c.null_db, 0.01);
    EXPECT_EQ(cmp.response.size(), 122u);
  }
}

}  // namespace
