// The analysis of analysis.h: the latency at two block sizes, then each measurement a run of its
// own signal through a fresh instance.

#include "player/analyzer/analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "player/analyzer/distortion.h"
#include "player/analyzer/linear_response.h"
#include "player/analyzer/measurement_runs.h"
#include "player/analyzer/test_tones.h"

namespace analyzer {

namespace {

// Six significant digits with no trailing zeros, so 512.0 reads "512" and 512.25 stays "512.25".
std::string frames_text(double frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", frames);
  return text;
}

// Adds at most one finding for a block size. A gap below one whole frame passes: 512 reported and
// 512.4 measured says nothing, while 513 measured is noted.
void note_latency(const std::string& effect, const latency_figure& f, effect_analysis& a) {
  if (!f.measured) {
    a.findings.push_back("no impulse came out in blocks of " + std::to_string(f.block) + " frames");
  } else if (std::fabs(*f.measured - f.reported) >= 1.0) {
    a.findings.push_back("in blocks of " + std::to_string(f.block) + " frames " + effect + " reports a latency of " +
                         frames_text(f.reported) + " frames, but an impulse comes out " + frames_text(*f.measured) +
                         " frames late");
  }
}

}  // namespace

// Never returns its argument, so the second look differs in block size from the first: 4096 gives
// 1001, and 1001 gives 4096.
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
    // The order matters: latency[0] has to be the figure for settings.block and latency[1] the one
    // for the other size, as the code below indexes them so.
    for (const uint32_t block : {settings.block, other}) {
      a.latency.push_back(probe_latency(r, block));
      note_latency(name, a.latency.back(), a);
    }
    // A reference into the vector: it holds as long as nothing more is pushed to a.latency.
    const latency_figure& main = a.latency[0];
    const long shift = alignment(main);

    // This run serves twice, for the reported response with the measured latency taken off and as
    // the reference for time variance.
    const stepped_run first = run_steps(r, linear_tones(settings, 0), settings.block, latest(main));
    a.response = response_of(first, shift, r.rate());
    measure_distortion(r, shift, latest(main), a);

    // Time variance: the response again after noise, and in other blocks, each with the latency
    // the effect reports there taken off.
    const auto noise = static_cast<std::size_t>(settings.noise_seconds * settings.rate);
    // Aligned by the reported latency, as both later looks are. Mixing it with the measured one
    // would turn any offset into a phase difference: one frame at 12000 Hz and a rate of 48000 is
    // already 90 degrees.
    const std::vector<response_point> reference =
        response_of(first, whole_frames(first.out.reported_latency_frames), r.rate());
    struct look {
      std::string where;
      stepped_run run;
    };
    char after[64];
    std::snprintf(after, sizeof after, "after %g s of noise", settings.noise_seconds);
    // Both runs happen here, in this order, before anything is compared; a fault_stop in either
    // leaves a.variance at its defaults.
    const look looks[] = {
        {after, run_steps(r, linear_tones(settings, noise), settings.block, latest(main))},
        {"in blocks of " + std::to_string(other) + " frames",
         run_steps(r, linear_tones(settings, 0), other, latest(a.latency[1]))},
    };
    for (const look& l : looks) {
      const response_difference d =
          difference(reference, response_of(l.run, whole_frames(l.run.out.reported_latency_frames), r.rate()));
      // On equal weight the later look wins, so a look that differs by nothing can still fill in
      // at_hz and where.
      if (d.weight() >= response_difference{a.variance.largest_db, a.variance.largest_degrees, 0.0}.weight()) {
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
    // Results stored before the throw stay: a fault in the second probe leaves one latency figure.
    // Exceptions of other types leave the function.
    a.fault = stop.what;
    a.findings.push_back("not measured: " + stop.what);
  }
  // Outside the try block, so that a faulted analysis also tells how much audio and time it took.
  a.audio_seconds = r.frames_sent / settings.rate;
  a.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return a;
}

// The first system is run just for its latency and the noise; the response, latency and audio
// seconds in the result are those of the second.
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
    // Silence after the noise lets the delayed end come out of the slower of the two; length still
    // counts the noise alone.
    noise.resize(length + one.tail(std::max(latest(a), latest(b)), settings.block), 0.0f);
    const run_result x = one.run(noise, settings.block), y = two.run(noise, settings.block);
    const long sa = alignment(a), sb = alignment(b);
    double signal = 0.0, rest = 0.0;
    // Frame i of the noise is looked up in each output at its own shift: with shifts of 0 and 512,
    // frame 100 is x[100] against y[612]. Pairs with an index outside the range are skipped.
    for (std::size_t i = 0; i < length; ++i) {
      const long ia = static_cast<long>(i) + sa, ib = static_cast<long>(i) + sb;
      if (ia < 0 || ib < 0 || static_cast<std::size_t>(std::max(ia, ib)) >= x.output.size()) continue;
      const double p = x.output[static_cast<std::size_t>(ia)], q = y.output[static_cast<std::size_t>(ib)];
      signal += p * p;
      rest += (p - q) * (p - q);
    }
    // A remainder of a hundredth of the amplitude is a power ratio of 1e-4, or -40 dB. A silent
    // first output gives 0 instead of a division by zero.
    c.null_db = signal > 0.0 ? power_db(rest / signal) : 0.0;
  } catch (const fault_stop& stop) {
    // null_db keeps its 0.0 here, so readers must look at fault before they use it.
    c.fault = stop.what;
  }
  c.audio_seconds = two.frames_sent / settings.rate;
  return c;
}

}  // namespace analyzer
