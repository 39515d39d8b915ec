#pragma once
// Draws a plot script with gnuplot, the program: its standard input the script, the picture
// what it writes to its standard output.

#include <string>

namespace analyzer {

struct gnuplot_outcome {
  bool drawn = false;
  std::string picture;  // the bytes of the picture, when drawn
  bool missing = false;  // no gnuplot found: `reason` names the program and where it was looked for
  std::string reason;
};

// The program is TRELVO_GNUPLOT when the environment names one, otherwise gnuplot found on the
// system's path (under Wine also in the Unix folders /usr/bin and /usr/local/bin). gnuplot's
// messages go to this program's standard error.
gnuplot_outcome draw_with_gnuplot(const std::string& script);

}  // namespace analyzer
