#pragma once
// The analysis as JSON, for scripts: every figure measured, in the units analysis.h gives.

#include <string>
#include <vector>

#include "player/analyzer/analysis.h"

namespace analyzer {

// One effect: an object; several: an object whose "effects" holds one each. `against`, when
// given, goes into the (one) effect's object as "against".
std::string analysis_json(const std::vector<effect_analysis>& effects, const comparison* against);

}  // namespace analyzer
