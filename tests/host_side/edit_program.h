#pragma once
// trelvo-host's edit command started as a program, its settings dialog driven from the test's
// thread while the test watches what the program prints.

#include <functional>
#include <string>
#include <vector>

#include "tests/host_side/host_program.h"
#include "tests/support/win32/dialog_driver.h"

namespace edit_test {

constexpr int slider_id = 1000;
constexpr int label_id = 1001;

// The slider set to `position` and one WM_HSCROLL about it: exactly one preset sent.
inline void move_slider(dialog_test::dialog_view& d, int position) {
  HWND slider = d.item(slider_id);
  d.send(slider, TBM_SETPOS, TRUE, position);
  d.send(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(position)), reinterpret_cast<LPARAM>(slider));
}

inline void click(dialog_test::dialog_view& d, int button) { d.send(d.item(button), BM_CLICK, 0, 0); }

struct edit_run {
  dialog_test::drive_result drive;
  program_result program;
  std::vector<std::string> lines() const { return program.lines(); }
};

// `trelvo-host.exe edit ARGUMENTS`, with `script` run on its dialog if one opens.
inline edit_run run_edit(const std::wstring& arguments,
                         const std::function<void(dialog_test::dialog_view&, running_program&)>& script) {
  edit_run run;
  running_program program(L"edit " + arguments);
  if (!program.started()) {
    run.drive.failures.push_back("trelvo-host did not start");
    return run;
  }
  run.drive = dialog_test::drive_process(
      program.id(), [&] { return program.running(); }, [&](dialog_test::dialog_view& d) { script(d, program); });
  const std::string ran_out = program.await_end();
  if (!ran_out.empty()) dialog_test::report(run.drive.failures, ran_out);
  run.program = program.finish(0);
  return run;
}

}  // namespace edit_test
