#pragma once
// Drives a real modal dialog from a second thread, as a user would: the dialog runs on the
// calling thread inside its modal loop, and the driving thread finds its window and sends it
// Win32 messages and keystrokes. Header only and free of the module's code, so that tests of
// the module and tests through the built DLL can both use it.
//
// Every wait here is for the event itself (the window appears, a message is answered, the window
// closes), however long a loaded machine takes for it. Nothing can hang a test: each wait also
// has the bound of tests/support/bounded_wait.h, which only turns a hang into a failure that
// names the wait and how long it took (printed at once as well, in case the test is then ended
// from outside), and a dialog that is still up when its script ends is cancelled, then closed;
// one that will not close ends the process.

#include "foundation/platform_types.h"  // windows.h, before commctrl.h

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bounded_wait.h"

namespace dialog_test {

// The bound of every wait, in milliseconds.
constexpr int guard_ms = static_cast<int>(test_wait::hang_guard.count() * 1000);

// Registers the trackbar class, as the player does at start-up. comctl32 is loaded at run time
// so that programs that do not link it (the host-side tests) can call this too.
inline bool init_common_controls() {
  using init_fn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  if (comctl == nullptr) return false;
  auto init = reinterpret_cast<init_fn>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  return init != nullptr && init(&controls) != FALSE;
}

// Checks `done` every millisecond until it holds, for at most timeout_ms (the guard unless a
// test waits for something it expects not to happen); whether it holds.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = guard_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The same, with "WHAT did not happen within 60 s (waited 60.0 s)" when it runs out, else "".
inline std::string wait_for(const std::string& what, const std::function<bool()>& done) {
  const auto start = std::chrono::steady_clock::now();
  if (wait_until(done)) return {};
  return test_wait::ran_out(what, std::chrono::steady_clock::now() - start);
}

// A failure seen on a thread that is not the test's: printed at once, and collected for the test.
inline void report(std::vector<std::string>& failures, const std::string& what) {
  std::fprintf(stderr, "dialog_driver: %s\n", what.c_str());
  std::fflush(stderr);
  failures.push_back(what);
}

// The open dialog as the driving thread sees it. Failures are collected, not thrown, and
// checked by the test on its own thread once the dialog has closed.
class dialog_view {
 public:
  dialog_view(HWND dialog, DWORD thread, std::vector<std::string>& failures)
      : dialog_(dialog), thread_(thread), failures_(failures) {}

  HWND window() const { return dialog_; }
  HWND item(int id) const { return GetDlgItem(dialog_, id); }
  bool is_open() const { return IsWindow(dialog_) != FALSE; }

  // SendMessageW, bounded by the guard; a message left unanswered is recorded as a failure.
  LRESULT send(HWND target, UINT message, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR result = 0;
    const auto start = std::chrono::steady_clock::now();
    if (SendMessageTimeoutW(target, message, wparam, lparam, SMTO_NORMAL, static_cast<UINT>(guard_ms), &result) ==
            0 &&
        IsWindow(target)) {
      char id[16];
      std::snprintf(id, sizeof id, "0x%04X", message);
      fail(test_wait::ran_out(std::string("an answer to message ") + id, std::chrono::steady_clock::now() - start));
    }
    return static_cast<LRESULT>(result);
  }
  LRESULT send(UINT message, WPARAM wparam, LPARAM lparam) { return send(dialog_, message, wparam, lparam); }

  // A control's text, read through the dialog's thread.
  std::string text_of(int id) {
    wchar_t buffer[256] = {};
    send(item(id), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
    std::string text;
    for (const wchar_t* c = buffer; *c != 0; ++c) text += static_cast<char>(*c);
    return text;
  }

  int slider_position(int slider_id) { return static_cast<int>(send(item(slider_id), TBM_GETPOS, 0, 0)); }

  // The user drags the slider to `position`: the trackbar moves and tells the dialog.
  void drag_slider(int slider_id, int position) {
    HWND slider = item(slider_id);
    send(slider, TBM_SETPOS, TRUE, position);
    send(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(position)), reinterpret_cast<LPARAM>(slider));
    send(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
  }

  // A key pressed and released in `target`, as if it had the keyboard focus. Posted to that
  // window, so that it goes through the modal loop's dialog-key handling (Escape, Enter, Tab)
  // before it reaches the control. Not SendInput: that goes to whichever window of the desktop
  // is in front, and test programs running side by side share one desktop.
  void press_key(HWND target, UINT key) {
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, static_cast<LPARAM>(1 | scan << 16));
    PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(1 | scan << 16 | 3u << 30));
  }

  // A key pressed in the control with the keyboard focus (the dialog when none has it yet).
  void press_key(UINT key) { press_key(focus(), key); }

  HWND focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(thread_, &info) && info.hwndFocus != nullptr) return info.hwndFocus;
    return dialog_;
  }

  // Waits for the dialog to close; whether it has (a failure that says so when not).
  bool wait_closed() {
    const std::string ran_out = wait_for("the dialog closing", [&] { return !is_open(); });
    if (!ran_out.empty()) fail(ran_out);
    return ran_out.empty();
  }

  void fail(const std::string& what) { report(failures_, what); }
  void expect(bool condition, const std::string& what) {
    if (!condition) fail(what);
  }

 private:
  HWND dialog_;
  DWORD thread_;
  std::vector<std::string>& failures_;
};

// What one driven run saw.
struct drive_result {
  bool dialog_seen = false;
  bool closed_by_script = false;  // the script's actions closed it (not the driver's clean-up)
  std::vector<std::string> failures;
};

namespace detail {

struct find_state {
  DWORD process = 0;  // 0: any
  HWND found = nullptr;
};

inline BOOL CALLBACK find_dialog(HWND window, LPARAM param) {
  auto* state = reinterpret_cast<find_state*>(param);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (std::wstring(name) == L"#32770" && IsWindowVisible(window) && (state->process == 0 || process == state->process)) {
    state->found = window;
    return FALSE;
  }
  return TRUE;
}

// Runs `script` on an open dialog, then makes sure it closes.
inline void run_script(HWND dialog, const std::function<void(dialog_view&)>& script, drive_result& result) {
  result.dialog_seen = true;
  dialog_view view(dialog, GetWindowThreadProcessId(dialog, nullptr), result.failures);
  if (script) script(view);
  result.closed_by_script = view.wait_closed();
  if (result.closed_by_script) return;
  // Clean up after a script that left it open or a dialog that ignored it.
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  if (wait_until([&] { return !view.is_open(); })) return;
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  if (wait_until([&] { return !view.is_open(); })) return;
  std::fprintf(stderr, "dialog_driver: the dialog does not close; ending the test program\n");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
}

}  // namespace detail

// Runs `open` on this thread (it should open a modal dialog and return when it has closed) while
// a second thread waits for the dialog and runs `script` on it. Without a dialog, `script` is not
// run and dialog_seen stays false. `open` must not throw.
inline drive_result drive(const std::function<void()>& open, const std::function<void(dialog_view&)>& script) {
  drive_result result;
  const DWORD dialog_thread = GetCurrentThreadId();
  std::atomic<bool> open_returned{false};

  std::thread driver([&] {
    detail::find_state state;
    const auto found_or_returned = [&] {
      EnumThreadWindows(dialog_thread, detail::find_dialog, reinterpret_cast<LPARAM>(&state));
      return state.found != nullptr || open_returned.load();
    };
    const std::string ran_out = wait_for("the dialog appearing (or `open` returning without one)", found_or_returned);
    if (!ran_out.empty()) {
      report(result.failures, ran_out);
      // A dialog that shows even later would keep `open` from returning: one more bound for it.
      if (!wait_until(found_or_returned)) {
        std::fprintf(stderr, "dialog_driver: neither a dialog nor the end of `open`; ending the test program\n");
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
      }
    }
    if (state.found != nullptr) detail::run_script(state.found, script, result);
  });

  open();
  open_returned = true;
  driver.join();
  return result;
}

// The same for a dialog of another process (a host program started by the test), on this
// thread; `running` says whether that process is still alive.
inline drive_result drive_process(DWORD process, const std::function<bool()>& running,
                                  const std::function<void(dialog_view&)>& script) {
  drive_result result;
  detail::find_state state;
  state.process = process;
  const std::string ran_out = wait_for("the dialog of the program appearing (or the program ending)", [&] {
    EnumWindows(detail::find_dialog, reinterpret_cast<LPARAM>(&state));
    return state.found != nullptr || !running();
  });
  if (!ran_out.empty()) report(result.failures, ran_out);
  if (state.found != nullptr) detail::run_script(state.found, script, result);
  return result;
}

}  // namespace dialog_test
