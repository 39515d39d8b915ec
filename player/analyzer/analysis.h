#pragma once
// What an effect does to sound, measured from the outside with stepped sines fitted by least
// squares: its linear response (magnitude, phase, group delay), its latency measured against the
// one it reports, harmonic distortion against level, aliasing near half the rate, its level
// curve, and whether its response changes with time or the block size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/analyzer/system_under_test.h"

namespace analyzer {

struct analysis_settings {
  uint32_t rate = 48000;
  uint32_t block = 4096;
  // The block size of the second look at the response (time variance); 0: one chosen apart
  // from `block`.
  uint32_t other_block = 0;
  double noise_seconds = 10.0;  // of noise before the response is measured again
};

// The block size time variance compares with `block`: an odd size, which shows block edges.
uint32_t other_block_for(uint32_t block);

// Every figure in dB is a ratio (dB), a level against full scale (dBFS: a sine of peak 1 is 0 dBFS,
// noise is given as the sine of the same mean square) or against the output's tone (dBc).
struct response_point {
  double hz = 0.0;
  double db = 0.0;
  double degrees = 0.0;  // after the measured latency is taken off, in (-180, 180]
  double group_delay_frames = 0.0;  // the measured latency included
};

struct latency_figure {
  uint32_t block = 0;
  double reported = 0.0;               // frames
  std::optional<double> measured;       // frames; none when no impulse came out
};

struct thd_point {
  double dbfs = 0.0;     // the input tone's level
  double thd_n_db = 0.0;  // everything but the tone, against the whole output
  double thd_db = 0.0;    // harmonics 2 to 10 against the tone
};

struct harmonic_level {
  int order = 0;
  double hz = 0.0;        // where it comes out: folded below half the rate when above it
  bool folded = false;    // above half the rate, so aliased down to `hz`
  std::optional<double> dbc;  // none: too near the tone, another harmonic, 0 Hz or half the rate to be told apart
};

struct aliasing_point {
  double hz = 0.0;        // the input tone
  double dbc = 0.0;       // what is neither the tone nor a harmonic below half the rate, against the tone
  double dbfs = 0.0;
};

struct level_point {
  double in_dbfs = 0.0;
  double out_dbfs = 0.0;        // the output's tone
  double out_total_dbfs = 0.0;  // the whole output
};

struct time_variance {
  bool variant = false;
  double largest_db = 0.0, largest_degrees = 0.0;  // the largest difference from the first response
  double at_hz = 0.0;
  std::string where;  // "after 10 s of noise" or "in blocks of N frames": the look that differed most
};

struct effect_analysis {
  std::string effect;  // as the caller names it
  uint32_t rate = 0, channels = 0, block = 0;
  // Not empty: the effect could not be measured (it changed the format, gave NaN or infinity),
  // and nothing after the latency is filled in.
  std::string fault;
  std::vector<latency_figure> latency;  // at `block` first, then at the other block size
  std::vector<response_point> response;
  std::vector<thd_point> thd;
  double harmonics_dbfs = -6.0;  // the level of the tone whose harmonics are given
  std::vector<harmonic_level> harmonics;
  std::vector<aliasing_point> aliasing;
  std::vector<level_point> level;
  time_variance variance;
  std::vector<std::string> findings;  // what an author should look at: a latency that is not the one reported, ...
  double audio_seconds = 0.0;  // of audio sent through the effect, every run together
  double wall_seconds = 0.0;   // that the analysis took
};

// A second effect beside the first: its response and how deep the difference of the two goes.
struct comparison {
  std::string effect;
  std::string fault;
  std::vector<latency_figure> latency;
  std::vector<response_point> response;
  // The difference of the two outputs on the same noise, each after its measured latency,
  // against the first's output (dB; very negative: the two are the same).
  double null_db = 0.0;
  double audio_seconds = 0.0;
};

// Measures `system` (`name` for the report); `channels` for the report only.
effect_analysis analyze(system_under_test& system, const std::string& name, uint32_t channels,
                        const analysis_settings& settings);

// The second effect's latency and response, and the null depth against the first.
comparison compare(system_under_test& first, system_under_test& second, const std::string& second_name,
                   const analysis_settings& settings);

}  // namespace analyzer
