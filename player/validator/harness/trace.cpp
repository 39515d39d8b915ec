/*
 * Writes a trace of one test process to a file. start_trace opens the file, keeps the test's name
 * and start time, and registers trace_call last, once there is something to write to. Without an
 * open file, trace_line drops its text.
 */
#include "player/validator/harness/trace.h"

#include <chrono>

#include "foundation/platform_types.h"
#include "player/player_kit/win32/component_timeout.h"

namespace validate {

namespace {

FILE* trace_file = nullptr;
std::string trace_test;
std::chrono::steady_clock::time_point trace_start;

void trace_call(const std::string& what, bool open) { trace_line((open ? "> " : "< ") + what); }

}  // namespace

void start_trace(const std::string& path, const std::string& test) {
  trace_file = std::fopen(path.c_str(), "ab");  // lines end in \n alone
  if (trace_file == nullptr) return;
  trace_test = test;
  trace_start = std::chrono::steady_clock::now();
  set_component_call_tracer(&trace_call);
}

bool tracing() { return trace_file != nullptr; }

void trace_line(const std::string& text) {
  if (trace_file == nullptr) return;
  // Steady time, so setting the system clock cannot make the times jump.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - trace_start).count();
  std::fprintf(trace_file, "%s %10.3f ms thread %lu %s\n", trace_test.c_str(), ms,
               static_cast<unsigned long>(GetCurrentThreadId()), text.c_str());
  std::fflush(trace_file);
}

}  // namespace validate
