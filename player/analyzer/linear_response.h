#pragma once
// The linear response from a stepped sine: magnitude and phase of the output's tone against the
// input's at every step, and the group delay from the phase's slope.

#include <cstddef>
#include <vector>

#include "player/analyzer/measurement_runs.h"

namespace analyzer {

// 12 tones an octave from 20 Hz to 0.45 x the rate at -12 dBFS, after `noise_frames` of noise.
stepped_sine linear_tones(const analysis_settings& settings, std::size_t noise_frames);

double wrapped_degrees(double radians);

// Output against input at every tone, `shift` frames of the output taken off first.
std::vector<response_point> response_of(const stepped_run& s, long shift, double rate);

// A response that moves less than this is the same response: far below what an ear or a plot
// shows, far above the rounding of float arithmetic.
inline constexpr double same_db = 0.01, same_degrees = 0.1;

// The largest difference between two responses at the same frequencies; points where both are
// too faint to have a phase are left out.
struct response_difference {
  double db = 0.0, degrees = 0.0, hz = 0.0;
  // Weighed by the thresholds above, to rank differences of both kinds.
  double weight() const { return db / same_db + degrees / same_degrees; }
};
response_difference difference(const std::vector<response_point>& a, const std::vector<response_point>& b);

}  // namespace analyzer
