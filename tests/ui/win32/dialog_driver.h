#pragma once
// Drives a real modal dialog from a second thread, as a user would: the dialog runs on the
// calling thread inside its modal loop, and the driving thread finds its window and sends it
// Win32 messages and keystrokes. Header only and free of the module's code, so that tests of
// the module and tests through the built DLL can both use it.
//
// Nothing here can hang a test: every cross-thread send has a timeout, every wait is bounded,
// and a dialog that is still up when its script ends is cancelled, then closed; one that will not
// close ends the process.

#include <commctrl.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dialog_test {

constexpr DWORD send_timeout_ms = 2000;
constexpr int find_timeout_ms = 5000;
constexpr int close_timeout_ms = 5000;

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

// Polls `done` every millisecond for at most timeout_ms.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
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

  // SendMessageW with a timeout; a timeout is recorded as a failure.
  LRESULT send(HWND target, UINT message, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(target, message, wparam, lparam, SMTO_NORMAL, send_timeout_ms, &result) == 0 &&
        IsWindow(target))
      fail("message " + std::to_string(message) + " was not answered in time");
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

  // Waits (bounded) for the dialog to close.
  bool wait_closed(int timeout_ms = close_timeout_ms) {
    return wait_until([&] { return !is_open(); }, timeout_ms);
  }

  void fail(const std::string& what) { failures_.push_back(what); }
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
  result.closed_by_script = view.wait_closed(3000);
  if (result.closed_by_script) return;
  // Clean up after a script that left it open or a dialog that ignored it.
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  if (view.wait_closed()) return;
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  if (view.wait_closed()) return;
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
    wait_until(
        [&] {
          EnumThreadWindows(dialog_thread, detail::find_dialog, reinterpret_cast<LPARAM>(&state));
          return state.found != nullptr || open_returned.load();
        },
        find_timeout_ms);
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
  wait_until(
      [&] {
        EnumWindows(detail::find_dialog, reinterpret_cast<LPARAM>(&state));
        return state.found != nullptr || !running();
      },
      find_timeout_ms);
  if (state.found != nullptr) detail::run_script(state.found, script, result);
  return result;
}

}  // namespace dialog_test
