#pragma once
// What a non-linear effect adds: THD+N against level and the harmonics at 997 Hz, aliasing of
// tones near half the rate, and the level curve.

#include "player/analyzer/measurement_runs.h"

namespace analyzer {

// Fills a.thd, a.harmonics, a.aliasing and a.level, the output taken `shift` frames later.
void measure_distortion(runner& r, long shift, double latency, effect_analysis& a);

}  // namespace analyzer
