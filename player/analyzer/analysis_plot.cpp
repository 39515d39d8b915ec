// A gnuplot script with the measurements as data blocks ($name << EOD), so that it needs no file
// but itself and writes the picture to its standard output.

#include "player/analyzer/analysis_plot.h"
#include "player/analyzer/text_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace analyzer {

namespace {

// Text inside a double-quoted gnuplot string.
std::string escaped(const std::string& s) {
  // A line feed is dropped, so that a name cannot break the script line it stands in; a quote or
  // backslash gets a backslash, so that it does not end or alter the string.
  std::string e;
  for (const char c : s) {
    if (c == '"' || c == '\\') e += '\\';
    if (c != '\n') e += c;
  }
  return e;
}

std::string quoted(const std::string& s) { return "\"" + escaped(s) + "\""; }

// Levels of nothing (-400 dB) drawn at the bottom of the plots rather than far below them.
double shown(double db) { return std::max(db, -200.0); }

// The plots pick these columns by number: 1 is the frequency, 2 the gain, 3 the phase and 4 the
// group delay. A change of order here needs the same change in each "using".
std::string response_block(const std::string& name, const std::vector<response_point>& r) {
  std::string b = "$" + name + " << EOD\n";
  for (const response_point& p : r)
    b += format("%.6f %.6f %.6f %.6f\n", p.hz, shown(p.db), p.degrees, p.group_delay_frames);
  return b + "EOD\n";
}

// The doubled backslash puts a backslash and an n into the script, which gnuplot turns into a line
// break in the label. This text must therefore not go through escaped, which would double the
// backslash again.
std::string latency_words(const std::vector<latency_figure>& latency) {
  std::string t;
  for (const latency_figure& f : latency)
    t += format("blocks of %u: reported %.6g, ", f.block, f.reported) +
         (f.measured ? format("measured %.6g frames\\n", *f.measured) : std::string("no impulse came out\\n"));
  return t;
}

// A y range around a column of the response that stays flat (a delay's group delay, a flat
// magnitude), which gnuplot would otherwise widen with a warning.
std::string flat_range(const std::vector<response_point>& r, double response_point::*field) {
  // Also keeps r[0] below from being read on an empty response.
  if (r.empty()) return "set autoscale y\n";
  double low = r[0].*field, high = low;
  for (const response_point& p : r) low = std::min(low, p.*field), high = std::max(high, p.*field);
  // A spread above 0.001 is left to gnuplot; anything flatter gets one unit of room on each side,
  // so a constant delay of 512 frames is drawn in [511:513].
  if (high - low > 1e-3) return "set autoscale y\n";
  return format("set yrange [%.6f:%.6f]\n", low - 1.0, high + 1.0);
}

}  // namespace

// Goes by the last four characters in any case, so "a.PNG" is a png. When it returns false, out is
// untouched.
bool plot_format_of(const std::string& path, plot_format& out) {
  std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") out = plot_format::png;
  else if (extension == ".svg") out = plot_format::svg;
  else return false;
  return true;
}

// Data blocks come first, as the plot commands refer to them by name. Settings in gnuplot last
// from one plot to the next, so each panel has to undo what the one before it set; moving a panel
// means checking both its neighbours.
std::string plot_script(const effect_analysis& a, const comparison* against, plot_format format_) {
  std::string s = format_ == plot_format::png ? "set terminal pngcairo size 1200,1500 font \"sans,10\"\n"
                                              : "set terminal svg size 1200,1500 dynamic font \"sans,10\"\n";
  s += "set encoding utf8\nset grid\nset key top left\n";
  s += response_block("response", a.response);
  if (against != nullptr) s += response_block("against", against->response);
  s += "$thd << EOD\n";
  for (const thd_point& p : a.thd) s += format("%g %.6f %.6f\n", p.dbfs, shown(p.thd_n_db), shown(p.thd_db));
  s += "EOD\n$harmonics << EOD\n";
  // A harmonic without a level gets no row, and so no bar.
  for (const harmonic_level& h : a.harmonics)
    if (h.dbc) s += format("%d %.6f\n", h.order, shown(*h.dbc));
  s += "EOD\n$aliasing << EOD\n";
  for (const aliasing_point& p : a.aliasing) s += format("%.3f %.6f\n", p.hz, shown(p.dbc));
  s += "EOD\n$level << EOD\n";
  for (const level_point& p : a.level) s += format("%g %.6f %.6f\n", p.in_dbfs, shown(p.out_dbfs), shown(p.out_total_dbfs));
  s += "EOD\n";

  const std::string other = against != nullptr ? ", $against using 1:COLUMN with lines lw 2 dt 2 title " +
                                                     quoted(against->effect)
                                               : std::string();
  // Gives the second curve for one column: with_other("3") plots $against using 1:3. Without a
  // comparison the text is empty, nothing is found and nothing is added. The first COLUMN is
  // replaced, which stands before the title, so an effect's name is never altered.
  auto with_other = [&](const char* column) {
    std::string o = other;
    const std::size_t at = o.find("COLUMN");
    if (at != std::string::npos) o.replace(at, 6, column);
    return o;
  };
  // Eight cells: seven plots in the order of their commands, then the words.
  s += "set multiplot layout 4,2 title " +
       quoted(a.effect + format(", %u Hz, blocks of %u frames", a.rate, a.block)) + " font \",13\"\n";
  // The logarithmic axis cannot start at 0, so it runs from 20 Hz to half the rate, 24000 at
  // 48000. The first three panels share it.
  s += format("set logscale x\nset xrange [20:%g]\nset xlabel \"frequency / Hz\"\n", 0.5 * a.rate);
  s += flat_range(a.response, &response_point::db);
  s += "set title \"magnitude\"\nset ylabel \"gain / dB\"\n"
       "plot $response using 1:2 with lines lw 2 title \"measured\"" + with_other("2") + "\n";
  s += "set title \"phase, latency taken off\"\nset ylabel \"phase / degrees\"\nset yrange [-180:180]\nset ytics 45\n"
       "plot $response using 1:3 with lines lw 2 title \"measured\"" + with_other("3") + "\n";
  // Undoes the phase panel's ticks, and flat_range replaces its fixed y range whichever way it
  // decides.
  s += "set ytics autofreq\n" + flat_range(a.response, &response_point::group_delay_frames);
  s += "set title \"group delay, latency included\"\nset ylabel \"frames\"\n"
       "plot $response using 1:4 with lines lw 2 title \"measured\"" + with_other("4") + "\n";
  s += "set autoscale y\nunset logscale x\nset autoscale x\n";
  // At a rate of 48000 the axis runs from 11520 to 24000 Hz, now linear.
  s += format("set title \"aliasing: tones of 0.25 to 0.49 x the rate at -6 dBFS\"\nset xrange [%g:%g]\n"
              "set ylabel \"neither the tone nor its harmonics / dBc\"\n"
              "set key bottom right\nplot $aliasing using 1:2 with linespoints lw 2 title \"what else comes out\"\n",
              0.24 * a.rate, 0.5 * a.rate);
  // The x range must go first: the axis changes from frequencies to input levels, which would lie
  // far outside it.
  s += "set autoscale x\nset key center right\nset title \"THD+N at 997 Hz against level\"\nset xlabel \"input / dBFS\"\nset ylabel \"dB\"\n"
       "plot $thd using 1:2 with linespoints lw 2 title \"THD+N\", $thd using 1:3 with linespoints lw 2 title "
       "\"THD (harmonics 2 to 10)\"\n";
  // Each bar is a vector from -200 upwards with a length of the level plus 200: -80 dBc gives 120
  // and ends at -80. The floor that shown applies is the same -200, so a harmonic of nothing has
  // length 0.
  s += format("set title \"harmonics of 997 Hz at %g dBFS\"\nset xlabel \"harmonic\"\nset ylabel \"dBc\"\n"
              // Bars stand up from the floor of the range: boxes would hang down from 0 dBc and make
              // the quietest harmonic look the largest.
              "set xrange [1.5:10.5]\nset yrange [-200:0]\nset xtics 1\n"
              "plot $harmonics using 1:(-200):(0):($2 + 200) with vectors nohead lw 18 notitle\n",
              a.harmonics_dbfs);
  s += "set autoscale x\nset autoscale y\nset xtics autofreq\n";
  // The bare x is gnuplot's own variable: the line where output equals input.
  s += "set key top left\nset title \"level curve at 997 Hz\"\nset xlabel \"input / dBFS\"\nset ylabel \"output / dBFS\"\n"
       "plot $level using 1:2 with linespoints lw 2 title \"the tone\", $level using 1:3 with lines dt 2 title "
       "\"the whole output\", x with lines lc \"gray\" title \"unity\"\n";
  std::string words = "latency (frames)\\n" + latency_words(a.latency) + "\\n";
  words += a.variance.variant ? format("time-variant: up to %.3g dB, %.3g degrees apart\\nat %.0f Hz, %s\\n",
                                       a.variance.largest_db, a.variance.largest_degrees, a.variance.at_hz,
                                       a.variance.where.c_str())
                              : std::string("time-invariant: the same response after noise\\nand in other blocks\\n");
  // Skipped after a fault, when null_db is no measurement. The sign is turned for the wording: -80
  // reads as "80.0 dB below the signal".
  if (against != nullptr && against->fault.empty())
    words += "\\nnull depth against " + escaped(against->effect) +
             format(":\\n%.1f dB below the signal\\n", -against->null_db);
  // The label needs a plot to be drawn with, so a constant 2 is plotted outside the y range of 0
  // to 1 and stays unseen. Axes, grid and key are removed here, in the last cell, where no later
  // panel needs them.
  s += "unset title\nunset xlabel\nunset ylabel\nunset border\nunset tics\nunset grid\nunset key\n"
       "set xrange [0:1]\nset yrange [0:1]\nset label 1 \"" + words + "\" at 0.05,0.9 font \",12\"\n"
       "plot 2 notitle\nunset multiplot\n";
  return s;
}

}  // namespace analyzer
