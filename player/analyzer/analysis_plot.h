#pragma once
// The page of plots of an analysis, as a gnuplot script that holds its data: the response's
// magnitude, phase and group delay (with a second effect's over it), THD+N against level, the
// harmonics, aliasing, the level curve and the latency and time variance in words.

#include <string>

#include "player/analyzer/analysis.h"

namespace analyzer {

enum class plot_format { png, svg };

// The format named by the file's extension (.png, .svg, letter case ignored); false otherwise.
bool plot_format_of(const std::string& path, plot_format& out);

// The script; gnuplot draws the page to its standard output.
std::string plot_script(const effect_analysis& a, const comparison* against, plot_format format);

}  // namespace analyzer
