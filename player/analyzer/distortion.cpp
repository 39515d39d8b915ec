// The distortion measurements of distortion.h, each a stepped sine of its own.

#include "player/analyzer/distortion.h"

#include <cmath>
#include <vector>

#include "player/analyzer/sine_fit.h"

namespace analyzer {

namespace {

// h × f folded into [0, rate/2].
double folded_hz(double hz, double rate) {
  const double f = std::fmod(hz, rate);
  return f > rate / 2.0 ? rate - f : f;
}

// The 997 Hz tone of a stretch with its harmonics 2 to 10, fitted together: over a stretch of no
// whole number of periods a harmonic left out of the model would leak into the tone's estimate.
struct tone_analysis {
  fitted_tone tone;
  std::vector<harmonic_level> harmonics;
  double harmonic_power = 0.0;  // mean square of the harmonics told apart
  double rest_mean_square = 0.0;  // everything but the tone: distortion and noise
  double total_power = 0.0;       // the tone's and the rest's
};

tone_analysis analyze_tone(const float* out, std::size_t n, double rate) {
  // The harmonics that can be told apart from the tone and from each other.
  std::vector<double> cycles{tone_hz / rate};
  tone_analysis t;
  const double apart = 4.0 / static_cast<double>(n);  // cycles per sample
  for (int order = 2; order <= 10; ++order) {
    harmonic_level h;
    h.order = order;
    h.hz = folded_hz(order * tone_hz, rate);
    h.folded = order * tone_hz > rate / 2.0;
    const double c = h.hz / rate;
    bool separate = c > apart && c < 0.5 - apart;
    for (const double other : cycles) separate = separate && std::fabs(other - c) > apart;
    if (separate) cycles.push_back(c);
    t.harmonics.push_back(h);
  }
  sine_fit all = fit_sines(out, n, cycles);
  t.tone = all.tones[0];
  std::size_t k = 1;
  for (harmonic_level& h : t.harmonics) {
    if (k >= cycles.size() || std::fabs(cycles[k] - h.hz / rate) > 1e-12) continue;
    const double amplitude = all.tones[k++].amplitude;
    t.harmonic_power += amplitude * amplitude / 2.0;
    h.dbc = amplitude_db(amplitude / t.tone.amplitude);
  }
  // Powers from the fit, each tone's as A^2 / 2: a stretch of no whole number of periods holds a
  // tone's mean square only roughly. The rest is the harmonics and what no tone explains.
  t.rest_mean_square = t.harmonic_power + all.residual_mean_square;
  t.total_power = t.tone.amplitude * t.tone.amplitude / 2.0 + t.rest_mean_square;
  return t;
}

// The 997 Hz tone at each level in dBFS, each stretch analysed with its harmonics.
template <class Take>
void for_each_level(runner& r, const std::vector<double>& dbfs, double measured_seconds, long shift, double latency,
                    uint32_t block, Take take) {
  stepped_sine tones;
  for (const double db : dbfs) tones.add(tone_hz, std::pow(10.0, db / 20.0), r.rate(), 0.05, measured_seconds);
  const stepped_run run = run_steps(r, std::move(tones), block, latency);
  for (std::size_t i = 0; i < run.signal.steps().size(); ++i) {
    const tone_step& step = run.signal.steps()[i];
    const float* out = output_stretch(run, step, shift);
    if (out == nullptr) break;
    take(dbfs[i], analyze_tone(out, step.measured, r.rate()));
  }
}

// THD+N against level, and the harmonics of the tone at -6 dBFS.
void measure_thd(runner& r, long shift, double latency, effect_analysis& a) {
  std::vector<double> dbfs;
  // -60 to 0 dBFS in 6 dB steps, and -20 dBFS, the level at which converters are commonly quoted.
  for (int db = -60; db <= 0; db += 6) {
    if (db == -18) dbfs.push_back(-20.0);
    dbfs.push_back(db);
  }
  for_each_level(r, dbfs, 0.25, shift, latency, a.block, [&](double db, const tone_analysis& t) {
    thd_point p;
    p.dbfs = db;
    p.thd_n_db = power_db(t.rest_mean_square / t.total_power);
    p.thd_db = power_db(t.harmonic_power / (t.tone.amplitude * t.tone.amplitude / 2.0));
    a.thd.push_back(p);
    if (db == a.harmonics_dbfs) a.harmonics = t.harmonics;
  });
}

// Tones from 0.25 to 0.49 of the rate, whose harmonics all lie above half the rate: what comes
// out besides the tone is aliasing (or noise).
void measure_aliasing(runner& r, long shift, double latency, effect_analysis& a) {
  const double rate = r.rate();
  stepped_sine high;
  for (int hundredths = 25; hundredths <= 49; ++hundredths) high.add(rate * hundredths / 100.0, 0.5, rate, 0.02, 0.1);
  const stepped_run run = run_steps(r, std::move(high), a.block, latency);
  for (const tone_step& step : run.signal.steps()) {
    const float* out = output_stretch(run, step, shift);
    if (out == nullptr) break;
    std::vector<double> cycles{step.hz / rate};
    for (int order = 2; order * step.hz < rate / 2.0 - 4.0 * rate / static_cast<double>(step.measured); ++order)
      cycles.push_back(order * step.hz / rate);
    const sine_fit fit = fit_sines(out, step.measured, cycles);
    const double amplitude = fit.tones[0].amplitude;
    aliasing_point p;
    p.hz = step.hz;
    p.dbc = power_db(fit.residual_mean_square / (amplitude * amplitude / 2.0));
    p.dbfs = power_db(2.0 * fit.residual_mean_square);
    a.aliasing.push_back(p);
  }
}

// The level curve at 997 Hz, from -90 to +6 dBFS.
void measure_level(runner& r, long shift, double latency, effect_analysis& a) {
  std::vector<double> dbfs;
  for (int db = -90; db <= 6; db += 6) dbfs.push_back(db);
  for_each_level(r, dbfs, 0.1, shift, latency, a.block, [&](double db, const tone_analysis& t) {
    a.level.push_back({db, amplitude_db(t.tone.amplitude), power_db(2.0 * t.total_power)});
  });
}

}  // namespace

void measure_distortion(runner& r, long shift, double latency, effect_analysis& a) {
  measure_thd(r, shift, latency, a);
  measure_aliasing(r, shift, latency, a);
  measure_level(r, shift, latency, a);
}

}  // namespace analyzer
