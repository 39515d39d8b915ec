// The measurements of analysis.h, each a run of its own signal through a fresh instance.

#include "player/analyzer/analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "player/analyzer/sine_fit.h"
#include "player/analyzer/test_tones.h"

namespace analyzer {

namespace {

constexpr double pi = 3.141592653589793238463;
constexpr double tone_hz = 997.0;      // shares no period with the common rates (AES17)
constexpr double linear_amplitude = 0.25;  // -12 dBFS: room above for gains up to +12 dB
constexpr uint64_t noise_seed = 1;
// A response that moves less than this is the same response: far below what an ear or a plot
// shows, far above the rounding of float arithmetic.
constexpr double same_db = 0.01, same_degrees = 0.1;

// A run whose output cannot be measured ends the analysis.
struct fault_stop {
  std::string what;
};

struct runner {
  system_under_test& system;
  const analysis_settings& settings;
  double frames_sent = 0.0;

  run_result run(const std::vector<float>& input, uint32_t block) {
    frames_sent += static_cast<double>(input.size());
    run_result r = system.run(input, block);
    if (!r.fault.empty()) throw fault_stop{r.fault};
    r.output.resize(input.size(), 0.0f);
    return r;
  }
  double rate() const { return settings.rate; }
  // Silence after a signal, so that what the effect holds back comes out too.
  std::size_t tail(double latency, uint32_t block) const {
    return static_cast<std::size_t>(std::max(0.0, std::ceil(latency))) + 2 * static_cast<std::size_t>(block) +
           settings.rate / 10;
  }
};

long whole_frames(double frames) { return static_cast<long>(std::lround(frames)); }

// An impulse after silence: where the largest output sample is, against where the impulse went
// in, is the latency. The impulse lies off the block grid.
latency_figure probe_latency(runner& r, uint32_t block) {
  const std::size_t lead = static_cast<std::size_t>(block) + block / 3;
  std::size_t tail = r.tail(r.rate(), block);
  for (int attempt = 0;; ++attempt) {
    std::vector<float> input(lead + tail, 0.0f);
    input[lead] = 0.5f;
    const run_result out = r.run(input, block);
    // An effect that reports more than the silence after the impulse holds gets one more try.
    if (attempt == 0 && out.reported_latency_frames + static_cast<double>(2 * block) > static_cast<double>(tail) &&
        out.reported_latency_frames < 600.0 * r.rate()) {
      tail = r.tail(out.reported_latency_frames + r.rate(), block);
      continue;
    }
    latency_figure f;
    f.block = block;
    f.reported = out.reported_latency_frames;
    std::size_t peak = 0;
    float largest = 0.0f;
    for (std::size_t i = 0; i < out.output.size(); ++i)
      if (std::fabs(out.output[i]) > largest) largest = std::fabs(out.output[i]), peak = i;
    if (largest > 0.0f) f.measured = static_cast<double>(peak) - static_cast<double>(lead);
    return f;
  }
}

// The frames to take off the output before it lines up with the input: the measured latency,
// or the reported one when no impulse came out.
long alignment(const latency_figure& f) { return whole_frames(f.measured ? *f.measured : f.reported); }

struct stepped_run {
  stepped_sine signal;
  run_result out;
};

stepped_run run_steps(runner& r, stepped_sine signal, uint32_t block, double latency) {
  signal.add_silence(r.tail(latency, block));
  stepped_run s{std::move(signal), {}};
  s.out = r.run(s.signal.samples(), block);
  return s;
}

// The output's stretch of a step, `shift` frames later than the input's; null past the end.
const float* output_stretch(const stepped_run& s, const tone_step& step, long shift) {
  const long at = static_cast<long>(step.measured_start()) + shift;
  if (at < 0 || static_cast<std::size_t>(at) + step.measured > s.out.output.size()) return nullptr;
  return s.out.output.data() + at;
}

const float* input_stretch(const stepped_run& s, const tone_step& step) {
  return s.signal.samples().data() + step.measured_start();
}

stepped_sine linear_tones(const analysis_settings& settings, std::size_t noise_frames) {
  stepped_sine signal;
  if (noise_frames != 0) signal.add_noise(noise_frames, linear_amplitude, noise_seed);
  for (const double hz : log_frequencies(20.0, 0.45 * settings.rate, 12.0))
    signal.add(hz, linear_amplitude, settings.rate, 0.02, 0.05);
  return signal;
}

double wrapped_degrees(double radians) {
  double d = std::remainder(radians, 2.0 * pi) * 180.0 / pi;
  if (d <= -180.0) d += 360.0;
  return d;
}

// Output against input at every tone, `shift` frames of the output taken off first.
std::vector<response_point> response_of(const stepped_run& s, long shift, double rate) {
  std::vector<response_point> points;
  std::vector<double> unwrapped;
  for (const tone_step& step : s.signal.steps()) {
    const float* out = output_stretch(s, step, shift);
    if (out == nullptr) break;
    const std::vector<double> cycles{step.hz / rate};
    const fitted_tone in = fit_sines(input_stretch(s, step), step.measured, cycles).tones[0];
    const fitted_tone got = fit_sines(out, step.measured, cycles).tones[0];
    const double radians = got.radians - in.radians;
    response_point p;
    p.hz = step.hz;
    p.db = amplitude_db(got.amplitude / in.amplitude);
    p.degrees = wrapped_degrees(radians);
    points.push_back(p);
    // The phase made continuous along frequency, for its slope.
    double u = std::remainder(radians, 2.0 * pi);
    if (!unwrapped.empty()) u += 2.0 * pi * std::round((unwrapped.back() - u) / (2.0 * pi));
    unwrapped.push_back(u);
  }
  // Group delay: minus the slope of the phase against radians per frame, from the neighbours on
  // both sides (one side at the ends), with the frames taken off put back.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::size_t a = i == 0 ? 0 : i - 1, b = i + 1 < points.size() ? i + 1 : i;
    const double dw = 2.0 * pi * (points[b].hz - points[a].hz) / rate;
    const double slope = b == a ? 0.0 : (unwrapped[b] - unwrapped[a]) / dw;
    points[i].group_delay_frames = -slope + static_cast<double>(shift);
  }
  return points;
}

// The largest difference between two responses at the same frequencies; points where both are
// too faint to have a phase are left out.
struct response_difference {
  double db = 0.0, degrees = 0.0, hz = 0.0;
};
response_difference difference(const std::vector<response_point>& a, const std::vector<response_point>& b) {
  response_difference d;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i].db < -100.0 && b[i].db < -100.0) continue;
    const double db = std::fabs(a[i].db - b[i].db);
    const double degrees = std::fabs(wrapped_degrees((a[i].degrees - b[i].degrees) * pi / 180.0));
    if (db / same_db + degrees / same_degrees > d.db / same_db + d.degrees / same_degrees) d = {db, degrees, a[i].hz};
  }
  return d;
}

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

void measure_distortion(runner& r, long shift, double latency, effect_analysis& a) {
  const double rate = r.rate();
  // THD+N against level, and the harmonics of the tone at -6 dBFS.
  stepped_sine levels;
  std::vector<double> dbfs_steps;
  // -60 to 0 dBFS in 6 dB steps, and -20 dBFS, the level at which converters are commonly quoted.
  for (int db = -60; db <= 0; db += 6) {
    if (db == -18) dbfs_steps.push_back(-20.0);
    dbfs_steps.push_back(db);
  }
  for (const double db : dbfs_steps) levels.add(tone_hz, std::pow(10.0, db / 20.0), rate, 0.05, 0.25);
  const stepped_run thd_run = run_steps(r, std::move(levels), a.block, latency);
  for (std::size_t i = 0; i < thd_run.signal.steps().size(); ++i) {
    const tone_step& step = thd_run.signal.steps()[i];
    const float* out = output_stretch(thd_run, step, shift);
    if (out == nullptr) break;
    const tone_analysis t = analyze_tone(out, step.measured, rate);
    thd_point p;
    p.dbfs = dbfs_steps[i];
    p.thd_n_db = power_db(t.rest_mean_square / t.total_power);
    p.thd_db = power_db(t.harmonic_power / (t.tone.amplitude * t.tone.amplitude / 2.0));
    a.thd.push_back(p);
    if (dbfs_steps[i] == a.harmonics_dbfs) a.harmonics = t.harmonics;
  }

  // Aliasing: tones from 0.25 to 0.49 of the rate, whose harmonics all lie above half the rate.
  stepped_sine high;
  for (int hundredths = 25; hundredths <= 49; ++hundredths) high.add(rate * hundredths / 100.0, 0.5, rate, 0.02, 0.1);
  const stepped_run alias_run = run_steps(r, std::move(high), a.block, latency);
  for (const tone_step& step : alias_run.signal.steps()) {
    const float* out = output_stretch(alias_run, step, shift);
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

  // The level curve at 997 Hz, from -90 to +6 dBFS.
  stepped_sine curve;
  std::vector<double> in_steps;
  for (int db = -90; db <= 6; db += 6) {
    curve.add(tone_hz, std::pow(10.0, db / 20.0), rate, 0.02, 0.1);
    in_steps.push_back(db);
  }
  const stepped_run level_run = run_steps(r, std::move(curve), a.block, latency);
  for (std::size_t i = 0; i < level_run.signal.steps().size(); ++i) {
    const tone_step& step = level_run.signal.steps()[i];
    const float* out = output_stretch(level_run, step, shift);
    if (out == nullptr) break;
    const tone_analysis t = analyze_tone(out, step.measured, rate);
    a.level.push_back({in_steps[i], amplitude_db(t.tone.amplitude), power_db(2.0 * t.total_power)});
  }
}

std::string frames_text(double frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", frames);
  return text;
}

void note_latency(const std::string& effect, const latency_figure& f, effect_analysis& a) {
  if (!f.measured) {
    a.findings.push_back("no impulse came out in blocks of " + std::to_string(f.block) + " frames");
  } else if (std::fabs(*f.measured - f.reported) >= 1.0) {
    a.findings.push_back("in blocks of " + std::to_string(f.block) + " frames " + effect + " reports a latency of " +
                         frames_text(f.reported) + " frames, but an impulse comes out " + frames_text(*f.measured) +
                         " frames late");
  }
}

double latest(const latency_figure& f) { return std::max(f.reported, f.measured ? *f.measured : 0.0); }

}  // namespace

uint32_t other_block_for(uint32_t block) { return block == 1001 ? 4096 : 1001; }

effect_analysis analyze(system_under_test& system, const std::string& name, uint32_t channels,
                        const analysis_settings& settings) {
  const auto started = std::chrono::steady_clock::now();
  effect_analysis a;
  a.effect = name;
  a.rate = settings.rate;
  a.channels = channels;
  a.block = settings.block;
  runner r{system, settings};
  const uint32_t other = settings.other_block != 0 ? settings.other_block : other_block_for(settings.block);
  try {
    for (const uint32_t block : {settings.block, other}) {
      a.latency.push_back(probe_latency(r, block));
      note_latency(name, a.latency.back(), a);
    }
    const latency_figure& main = a.latency[0];
    const long shift = alignment(main);

    const stepped_run first = run_steps(r, linear_tones(settings, 0), settings.block, latest(main));
    a.response = response_of(first, shift, r.rate());
    measure_distortion(r, shift, latest(main), a);

    // Time variance: the response again after noise, and in other blocks, each with the latency
    // the effect reports there taken off.
    const auto noise = static_cast<std::size_t>(settings.noise_seconds * settings.rate);
    const std::vector<response_point> reference =
        response_of(first, whole_frames(first.out.reported_latency_frames), r.rate());
    struct look {
      std::string where;
      stepped_run run;
    };
    char after[64];
    std::snprintf(after, sizeof after, "after %g s of noise", settings.noise_seconds);
    const look looks[] = {
        {after, run_steps(r, linear_tones(settings, noise), settings.block, latest(main))},
        {"in blocks of " + std::to_string(other) + " frames",
         run_steps(r, linear_tones(settings, 0), other, latest(a.latency[1]))},
    };
    for (const look& l : looks) {
      const response_difference d =
          difference(reference, response_of(l.run, whole_frames(l.run.out.reported_latency_frames), r.rate()));
      if (d.db / same_db + d.degrees / same_degrees >=
          a.variance.largest_db / same_db + a.variance.largest_degrees / same_degrees) {
        a.variance.largest_db = d.db;
        a.variance.largest_degrees = d.degrees;
        a.variance.at_hz = d.hz;
        a.variance.where = l.where;
      }
    }
    a.variance.variant = a.variance.largest_db > same_db || a.variance.largest_degrees > same_degrees;
    if (a.variance.variant) {
      char text[160];
      std::snprintf(text, sizeof text, "time-variant: its response differs by up to %.3g dB and %.3g degrees (at %.0f Hz, %s)",
                    a.variance.largest_db, a.variance.largest_degrees, a.variance.at_hz, a.variance.where.c_str());
      a.findings.push_back(text);
    }
  } catch (const fault_stop& stop) {
    a.fault = stop.what;
    a.findings.push_back("not measured: " + stop.what);
  }
  a.audio_seconds = r.frames_sent / settings.rate;
  a.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return a;
}

comparison compare(system_under_test& first, system_under_test& second, const std::string& second_name,
                   const analysis_settings& settings) {
  comparison c;
  c.effect = second_name;
  runner one{first, settings}, two{second, settings};
  try {
    const latency_figure a = probe_latency(one, settings.block);
    c.latency.push_back(probe_latency(two, settings.block));
    const latency_figure& b = c.latency[0];
    const stepped_run linear = run_steps(two, linear_tones(settings, 0), settings.block, latest(b));
    c.response = response_of(linear, alignment(b), two.rate());

    // Two seconds of noise through both; the difference over what both give back.
    std::vector<float> noise;
    noise_into(noise, 2 * static_cast<std::size_t>(settings.rate), linear_amplitude, noise_seed + 1);
    const std::size_t length = noise.size();
    noise.resize(length + one.tail(std::max(latest(a), latest(b)), settings.block), 0.0f);
    const run_result x = one.run(noise, settings.block), y = two.run(noise, settings.block);
    const long sa = alignment(a), sb = alignment(b);
    double signal = 0.0, rest = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
      const long ia = static_cast<long>(i) + sa, ib = static_cast<long>(i) + sb;
      if (ia < 0 || ib < 0 || static_cast<std::size_t>(std::max(ia, ib)) >= x.output.size()) continue;
      const double p = x.output[static_cast<std::size_t>(ia)], q = y.output[static_cast<std::size_t>(ib)];
      signal += p * p;
      rest += (p - q) * (p - q);
    }
    c.null_db = signal > 0.0 ? power_db(rest / signal) : 0.0;
  } catch (const fault_stop& stop) {
    c.fault = stop.what;
  }
  c.audio_seconds = two.frames_sent / settings.rate;
  return c;
}

}  // namespace analyzer
