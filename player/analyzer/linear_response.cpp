// The response of linear_response.h: each tone fitted in the input and in the output.

#include "player/analyzer/linear_response.h"

#include <algorithm>
#include <cmath>

#include "player/analyzer/sine_fit.h"

namespace analyzer {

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

response_difference difference(const std::vector<response_point>& a, const std::vector<response_point>& b) {
  response_difference d;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i].db < -100.0 && b[i].db < -100.0) continue;
    const double db = std::fabs(a[i].db - b[i].db);
    const double degrees = std::fabs(wrapped_degrees((a[i].degrees - b[i].degrees) * pi / 180.0));
    const response_difference here{db, degrees, a[i].hz};
    if (here.weight() > d.weight()) d = here;
  }
  return d;
}

}  // namespace analyzer
