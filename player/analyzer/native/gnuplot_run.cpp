// gnuplot through a pipe of the C library: the native build draws the same scripts, for its
// tests. The script goes in as a file, the picture comes back through the pipe.

#include "player/analyzer/gnuplot_run.h"

#include <cstdio>
#include <cstdlib>

namespace analyzer {

gnuplot_outcome draw_with_gnuplot(const std::string& script) {
  gnuplot_outcome outcome;
  const char* named = std::getenv("TRELVO_GNUPLOT");
  const std::string program = named != nullptr && *named != '\0' ? named : "gnuplot";
  if (std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) != 0) {
    outcome.missing = true;
    outcome.reason = program + " is not installed (not found on PATH)";
    return outcome;
  }
  char name[] = "/tmp/plot-script-XXXXXX";
  const int fd = mkstemp(name);
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
  if (file == nullptr || std::fwrite(script.data(), 1, script.size(), file) != script.size() || std::fclose(file) != 0) {
    outcome.reason = "cannot write the plot script";
    return outcome;
  }
  FILE* pipe = popen(("'" + program + "' < '" + name + "'").c_str(), "r");
  if (pipe != nullptr) {
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) != 0) outcome.picture.append(buffer, got);
    outcome.drawn = pclose(pipe) == 0 && !outcome.picture.empty();
  }
  std::remove(name);
  if (!outcome.drawn) {
    outcome.reason = program + " drew no picture";
    outcome.picture.clear();
  }
  return outcome;
}

}  // namespace analyzer
