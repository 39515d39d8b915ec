#pragma once
// What one test found, as the test process reports it: failures, warnings and notes, and the
// two ways a test ends early (a failure that stops it, a skip for want of something here).

#include <cstdint>
#include <string>

namespace validate {

enum class severity { note, warning, failure };

// What one test found. The child process that runs the test prints each finding as it is made
// (so that a crash keeps what came before) and "done" at the end.
class findings {
 public:
  findings(int level, uint64_t seed) : level_(level), seed_(seed) {}

  void fail(const std::string& text) { add(severity::failure, text); }
  void warn(const std::string& text) { add(severity::warning, text); }
  void note(const std::string& text) { add(severity::note, text); }
  // A failure at level 5, a warning below: for what only the strictest level refuses.
  void strict(const std::string& text) { add(level_ >= 5 ? severity::failure : severity::warning, text); }
  bool failed() const { return failures_ > 0; }
  int level() const { return level_; }
  uint64_t seed() const { return seed_; }

 private:
  void add(severity s, const std::string& text);

  int level_;
  uint64_t seed_;
  int failures_ = 0;
  int printed_ = 0;
};

// Where findings go instead of the test process's report, when set: validate --in-process
// collects them in the one process.
using finding_sink = void (*)(const char* kind, const std::string& text);
void set_finding_sink(finding_sink sink);

// A failure that ends the test at once (the rest of it would only repeat it).
struct test_stop {
  std::string text;
};

// The test cannot run here, through no fault of the component (no window can be made, say): it
// ends at once and is reported as skipped, with the reason and what would let it run.
struct test_skip {
  std::string text;
};

}  // namespace validate
