#include "player/validator/harness/findings.h"

#include <cstdio>

#include "player/player_kit/win32/host_output.h"

namespace validate {

namespace {
finding_sink the_sink = nullptr;
}  // namespace

void set_finding_sink(finding_sink sink) { the_sink = sink; }

void findings::add(severity s, const std::string& text) {
  if (s == severity::failure) ++failures_;
  // A test that finds the same fault in every block says so a few times, not a thousand.
  if (++printed_ > 24) return;
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  const char* kind = s == severity::failure ? "failure" : s == severity::warning ? "warning" : "note";
  if (the_sink != nullptr) {
    the_sink(kind, line);
    return;
  }
  std::fprintf(host_stdout(), "finding %s %s\n", kind, line.c_str());
  std::fflush(host_stdout());
}

}  // namespace validate
