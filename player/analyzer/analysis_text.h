#pragma once
// The short report of an analysis that trelvo-host analyze prints: a line for each measurement,
// then the findings.

#include <string>

#include "player/analyzer/analysis.h"

namespace analyzer {

std::string analysis_text(const effect_analysis& a);
// The second effect of --against: its latency, response and the null depth.
std::string comparison_text(const comparison& c, double rate);

}  // namespace analyzer
