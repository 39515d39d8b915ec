// The lines of the report: a few figures of each measurement, the whole of it being in the JSON.

#include "player/analyzer/analysis_text.h"
#include "player/analyzer/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace analyzer {

namespace {

// Frames divided by the rate give the seconds: 480 frames at 48000 Hz read as 0.01 s.
std::string latency_text(const std::vector<latency_figure>& latency, double rate) {
  std::string t;
  for (std::size_t i = 0; i < latency.size(); ++i) {
    const latency_figure& f = latency[i];
    // The first figure stands without its block size; each later one opens with a separator and
    // names its own.
    t += i == 0 ? "" : "; in blocks of " + std::to_string(f.block) + ": ";
    t += format("reported %.6g frames (%.6g s), ", f.reported, f.reported / rate);
    // A measured latency of 0 frames is still a figure; the words appear only where the optional
    // is empty, as probe_latency leaves it when every output sample is zero.
    t += f.measured ? format("measured %.6g frames (%.6g s)", *f.measured, *f.measured / rate) : "no impulse came out";
  }
  return t;
}

// The point of the response nearest `hz`, on a log scale.
const response_point& nearest(const std::vector<response_point>& r, double hz) {
  // Distance is the size of the log ratio, so 50 Hz and 200 Hz are equally far from 100 Hz. The
  // list must not be empty, since the end iterator would then be dereferenced; response_text
  // returns before that. The reference points into `r`.
  return *std::min_element(r.begin(), r.end(), [hz](const response_point& a, const response_point& b) {
    return std::fabs(std::log(a.hz / hz)) < std::fabs(std::log(b.hz / hz));
  });
}

std::string response_text(const std::vector<response_point>& r) {
  if (r.empty()) return "nothing measured";
  // The extremes start from the first point, not from zero, so a response between -9 and -3 dB
  // isn't reported as reaching 0 dB.
  double low = r[0].db, high = r[0].db, fewest = r[0].group_delay_frames, most = r[0].group_delay_frames;
  for (const response_point& p : r) {
    low = std::min(low, p.db), high = std::max(high, p.db);
    fewest = std::min(fewest, p.group_delay_frames), most = std::max(most, p.group_delay_frames);
  }
  std::string t = format("%zu tones, %.0f to %.0f Hz:", r.size(), r.front().hz, r.back().hz);
  // Marks above the highest tone are skipped: with a top of 7200 Hz, 10000 Hz is left out. The
  // last entry is the top tone itself, so it is printed at any rate.
  for (const double hz : {100.0, 1000.0, 10000.0, r.back().hz}) {
    if (hz > r.back().hz) continue;
    const response_point& p = nearest(r, hz);
    t += format(" %+.3f dB %+.2f deg at %.0f Hz;", p.db, p.degrees, p.hz);
  }
  return t + format(" gain %+.3f to %+.3f dB, group delay %.3f to %.3f frames", low, high, fewest, most);
}

}  // namespace

std::string analysis_text(const effect_analysis& a) {
  std::string t = format("effect:    %s, %u Hz, %u %s, blocks of %u frames\n", a.effect.c_str(), a.rate, a.channels,
                         a.channels == 1 ? "channel" : "channels", a.block);
  // Latency comes before the fault check, so figures taken before a run failed still reach the
  // report.
  if (!a.latency.empty()) t += "latency:   " + latency_text(a.latency, a.rate) + "\n";
  if (!a.fault.empty()) return t + "fault:     " + a.fault + ": not measured further\n";
  t += "linear:    " + response_text(a.response) + "\n";
  t += "harmonic:  THD+N at 997 Hz";
  // Exact comparison of doubles holds here because measure_thd fills the levels from whole
  // numbers. The other levels, such as -20 dBFS, are passed over.
  for (const thd_point& p : a.thd)
    if (p.dbfs == 0.0 || p.dbfs == -6.0 || p.dbfs == -30.0 || p.dbfs == -60.0)
      t += format(" %.1f dB at %g dBFS,", p.thd_n_db, p.dbfs);
  const harmonic_level* loudest = nullptr;
  // Harmonics that couldn't be told apart from the tone carry no dbc and are skipped. Of equal
  // ones the lowest order stays, as the comparison is strict.
  for (const harmonic_level& h : a.harmonics)
    if (h.dbc && (loudest == nullptr || *h.dbc > *loudest->dbc)) loudest = &h;
  if (loudest != nullptr)
    t += format(" the loudest harmonic at %g dBFS H%d %.1f dBc", a.harmonics_dbfs, loudest->order, *loudest->dbc);
  t += "\n";
  if (!a.aliasing.empty()) {
    // The worst tone is picked by its level relative to the tone that came out, so the dBFS
    // printed beside it belongs to that tone and needn't be the highest of the list.
    const aliasing_point& worst = *std::max_element(
        a.aliasing.begin(), a.aliasing.end(), [](const aliasing_point& x, const aliasing_point& y) { return x.dbc < y.dbc; });
    t += format("aliasing:  tones of 0.25 to 0.49 x the rate at -6 dBFS: at most %.1f dBc (%.1f dBFS), for %.0f Hz\n",
                worst.dbc, worst.dbfs, worst.hz);
  }
  if (!a.level.empty()) {
    // Both start beyond any real gain, so the first point replaces them.
    double low = 1e9, high = -1e9;
    // Gain is output less input: -6 dBFS in and -9 dBFS out count as -3 dB. The line below takes
    // its range from the first and last points, which relies on the ascending order measure_level
    // adds them in.
    for (const level_point& p : a.level) low = std::min(low, p.out_dbfs - p.in_dbfs), high = std::max(high, p.out_dbfs - p.in_dbfs);
    t += format("level:     997 Hz, %g to %+g dBFS in: gain %+.3f to %+.3f dB (%.1f dBFS out at %+g dBFS)\n",
                a.level.front().in_dbfs, a.level.back().in_dbfs, low, high, a.level.back().out_dbfs, a.level.back().in_dbfs);
  }
  t += a.variance.variant ? format("time:      time-variant: up to %.3g dB, %.3g degrees apart at %.0f Hz, %s\n",
                                   a.variance.largest_db, a.variance.largest_degrees, a.variance.at_hz,
                                   a.variance.where.c_str())
                          : format("time:      invariant: the same response after noise and in other blocks (within "
                                   "%.2g dB, %.2g degrees)\n",
                                   a.variance.largest_db, a.variance.largest_degrees);
  for (const std::string& f : a.findings) t += "finding:   " + f + "\n";
  // Without a measured time there is no speed line, which also keeps the division from zero. 60 s
  // of audio in 0.5 s reads as 120x.
  if (a.wall_seconds > 0.0)
    t += format("speed:     %.0fx real time (%.1f s of audio in %.3g s)\n", a.audio_seconds / a.wall_seconds,
                a.audio_seconds, a.wall_seconds);
  return t;
}

std::string comparison_text(const comparison& c, double rate) {
  std::string t = "against:   " + c.effect + "\n";
  if (!c.latency.empty()) t += "latency:   " + latency_text(c.latency, rate) + "\n";
  if (!c.fault.empty()) return t + "fault:     " + c.fault + ": not measured further\n";
  t += "linear:    " + response_text(c.response) + "\n";
  // The null depth is negative and printed with its sign turned: -80 becomes 80.0 dB below the
  // signal.
  t += c.null_db <= -400.0 ? std::string("null:      the outputs on noise are the same, sample for sample\n")
                           : format("null:      the difference on noise is %.1f dB below the signal\n", -c.null_db);
  return t;
}

}  // namespace analyzer
