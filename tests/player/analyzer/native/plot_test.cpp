// The page of plots: gnuplot draws the script into a picture, and a missing gnuplot is named.

#include "player/analyzer/analysis_plot.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "player/analyzer/gnuplot_run.h"
#include "tests/player/analyzer/known_systems.h"

namespace {

// The delay is reported truthfully, so after the latency is taken off the response is flat. The
// name holds double quotes and backslashes, which the plot script has to carry through to gnuplot
// without breaking its own strings.
analyzer::effect_analysis delay_analysis() {
  known_system system;
  system.delay = 512;
  system.reported = 512;
  analyzer::analysis_settings s;
  s.block = 512;
  s.noise_seconds = 0.5;
  return analyzer::analyze(system, "\"a \\\"quoted\\\" delay\"", 2, s);
}

// The extension is matched without regard to case and needs its dot: "png" alone is a name without
// an extension.
TEST(AnalysisPlot, FormatFollowsTheFileName) {
  analyzer::plot_format f;
  EXPECT_TRUE(analyzer::plot_format_of("page.PNG", f));
  EXPECT_EQ(f, analyzer::plot_format::png);
  EXPECT_TRUE(analyzer::plot_format_of("a/b.svg", f));
  EXPECT_EQ(f, analyzer::plot_format::svg);
  EXPECT_FALSE(analyzer::plot_format_of("page.gif", f));
  EXPECT_FALSE(analyzer::plot_format_of("png", f));
}

TEST(AnalysisPlot, GnuplotDrawsThePageOfAFlatResponse) {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) GTEST_SKIP() << "gnuplot is not installed";
  const analyzer::effect_analysis a = delay_analysis();
  const analyzer::gnuplot_outcome png = analyzer::draw_with_gnuplot(plot_script(a, nullptr, analyzer::plot_format::png));
  ASSERT_TRUE(png.drawn) << png.reason;
  // The first byte of a PNG file is not a letter, so the comparison starts at the second.
  EXPECT_EQ(png.picture.substr(1, 3), "PNG");
  const analyzer::gnuplot_outcome svg = analyzer::draw_with_gnuplot(plot_script(a, nullptr, analyzer::plot_format::svg));
  ASSERT_TRUE(svg.drawn) << svg.reason;
  EXPECT_NE(svg.picture.find("<svg"), std::string::npos);
}

TEST(AnalysisPlot, MissingGnuplotIsNamed) {
  setenv("TRELVO_GNUPLOT", "/no/such/gnuplot", 1);
  const analyzer::gnuplot_outcome drawn = analyzer::draw_with_gnuplot("plot x\n");
  // Removed before the checks, so the override cannot reach a later test in the same process.
  unsetenv("TRELVO_GNUPLOT");
  EXPECT_FALSE(drawn.drawn);
  EXPECT_TRUE(drawn.missing);
  EXPECT_NE(drawn.reason.find("/no/such/gnuplot is not installed"), std::string::npos);
}

}  // namespace
