// The runs of measurement_runs.h.

#include "player/analyzer/measurement_runs.h"

#include <algorithm>
#include <cmath>

namespace analyzer {

// Frames are counted before the run, so one that ends in a fault counts too.
run_result runner::run(const std::vector<float>& input, uint32_t block) {
  frames_sent += static_cast<double>(input.size());
  run_result r = system.run(input, block);
  if (!r.fault.empty()) throw fault_stop{r.fault};
  // A short output is filled with silence and a long one cut, so output and input indices cover
  // the same range.
  r.output.resize(input.size(), 0.0f);
  return r;
}

// Latency 100.5, blocks of 512 and 48000 Hz give 101 + 1024 + 4800 = 5925 frames. A negative
// latency counts as zero.
std::size_t runner::tail(double latency, uint32_t block) const {
  return static_cast<std::size_t>(std::max(0.0, std::ceil(latency))) + 2 * static_cast<std::size_t>(block) +
         settings.rate / 10;
}

long whole_frames(double frames) { return static_cast<long>(std::lround(frames)); }

latency_figure probe_latency(runner& r, uint32_t block) {
  // For blocks of 512 the impulse goes in at 512 + 170 = 682, inside the second block.
  const std::size_t lead = static_cast<std::size_t>(block) + block / 3;
  std::size_t tail = r.tail(r.rate(), block);
  for (int attempt = 0;; ++attempt) {
    std::vector<float> input(lead + tail, 0.0f);
    input[lead] = 0.5f;
    const run_result out = r.run(input, block);
    // An effect that reports more than the silence after the impulse holds gets one more try.
    if (attempt == 0 && out.reported_latency_frames + static_cast<double>(2 * block) > static_cast<double>(tail) &&
        out.reported_latency_frames < 600.0 * r.rate()) {
      // At 48000 Hz and blocks of 512 the first tail is 53824 frames; a reported 60000 lengthens
      // it to 113824. The 600 s limit bounds the buffer, and the second attempt always returns.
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
    // A peak at 782 with the impulse at 682 measures 100 frames. Of equal peaks the earliest
    // counts.
    if (largest > 0.0f) f.measured = static_cast<double>(peak) - static_cast<double>(lead);
    return f;
  }
}

long alignment(const latency_figure& f) { return whole_frames(f.measured ? *f.measured : f.reported); }

stepped_run run_steps(runner& r, stepped_sine signal, uint32_t block, double latency) {
  // The silence joins the signal itself, so the padded output covers it and late stretches stay
  // within bounds.
  signal.add_silence(r.tail(latency, block));
  stepped_run s{std::move(signal), {}};
  s.out = r.run(s.signal.samples(), block);
  return s;
}

const float* output_stretch(const stepped_run& s, const tone_step& step, long shift) {
  const long at = static_cast<long>(step.measured_start()) + shift;
  // The sign is tested before the cast, which would turn a negative start into a huge index.
  if (at < 0 || static_cast<std::size_t>(at) + step.measured > s.out.output.size()) return nullptr;
  return s.out.output.data() + at;
}

const float* input_stretch(const stepped_run& s, const tone_step& step) {
  return s.signal.samples().data() + step.measured_start();
}

double latest(const latency_figure& f) { return std::max(f.reported, f.measured ? *f.measured : 0.0); }

}  // namespace analyzer
