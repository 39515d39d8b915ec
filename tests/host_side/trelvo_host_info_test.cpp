// What `trelvo-host info` prints about the two effects of the built DLL.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/host_side/host_program.h"

namespace {

// The match is on the whole line, indentation and column padding included, so changed spacing
// fails like a missing line.
bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

TEST(TrelvoHostInfo, ListsBothEffectsWithGuidNameDialogAndDefaultPreset) {
  const program_result r = run_trelvo_host(L"info dsp_zelkin.dll");
  ASSERT_EQ(r.exit_code, 0u) << r.out;
  const std::vector<std::string> lines = r.lines();
  // Each effect's line and the two under it.
  struct effect_lines {
    const char* effect;
    const char* dialog;
    const char* preset;
  };
  // The bytes 64 00 00 00 are the 32-bit value 100, low byte first.
  const effect_lines effects[] = {
      {"  effect:         {7F6BAF16-1B65-40A4-0999-7360A753736F} Zelkin DSP with presets", "  dialog:         yes",
       "  default preset: 64 00 00 00"},
      {"  effect:         {22BA0124-5DDB-42EE-B52A-C933895AF099} Zelkin DSP without presets", "  dialog:         no",
       "  default preset: no data"},
  };
  for (const effect_lines& e : effects) {
    SCOPED_TRACE(e.effect);
    // The effect's own line anchors the check, so a dialog or preset line printed under the other
    // effect can't satisfy it.
    const auto effect = std::find(lines.begin(), lines.end(), e.effect);
    ASSERT_NE(effect, lines.end()) << r.out;
    // The count includes the effect's line itself; with fewer than 3 left, effect[1] or effect[2]
    // would read past the end.
    ASSERT_GE(lines.end() - effect, 3);
    EXPECT_EQ(effect[1], e.dialog);
    EXPECT_EQ(effect[2], e.preset);
  }
  EXPECT_TRUE(has_line(lines, "service 1:        {0D048731-8AA8-4704-8AD6-189E24D48C88} dsp_entry"));
}

}  // namespace
