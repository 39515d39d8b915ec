// The strength dialog opened by edit_preset_live on this thread, as the player opens it, and
// driven from a second thread as a user would. The order of the two threads is forced: the
// driver starts only when the dialog's modal loop tells the owner window it is idle
// (WM_ENTERIDLE, so the dialog exists and has registered itself), and the checks run only after
// the driver thread has ended. Every wait is bounded and says which one ran out.

#include "tests/msvc_host/cases.h"

namespace {

constexpr int slider_id = 1000, ok_id = 1, cancel_id = 2;
constexpr UINT bm_click = 0xF5;
constexpr DWORD appear_timeout_ms = 10000, send_timeout_ms = 5000, return_timeout_ms = 10000;

// One driven run: what the driver does, and what it saw.
struct dialog_run {
  int moves[4];
  int move_count;
  bool press_ok;
  bool press_cancel = false;
  HANDLE appeared = nullptr;  // set by the owner window when the dialog's loop first idles
  HANDLE returned = nullptr;  // set by the test thread when edit_preset_live has come back
  HWND dialog = nullptr;
  char failure[256] = {};
};
dialog_run* active_run = nullptr;

LRESULT __stdcall owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ENTERIDLE && wparam == MSGF_DIALOGBOX && active_run != nullptr && active_run->dialog == nullptr) {
    active_run->dialog = reinterpret_cast<HWND>(lparam);
    SetEvent(active_run->appeared);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_owner_window() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = owner_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"msvc_host_owner";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, L"msvc_host_owner", L"host", 0, 0, 0, 100, 100, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

bool send(dialog_run& run, HWND target, UINT message, WPARAM wparam, LPARAM lparam, const char* what) {
  DWORD result = 0;
  if (SendMessageTimeoutW(target, message, wparam, lparam, 0, send_timeout_ms, &result) != 0) return true;
  _snprintf(run.failure, sizeof run.failure - 1, "%s was not answered within %lu ms (error %lu)", what,
            send_timeout_ms, GetLastError());
  return false;
}

DWORD __stdcall drive(void* parameter) {
  dialog_run& run = *static_cast<dialog_run*>(parameter);
  if (WaitForSingleObject(run.appeared, appear_timeout_ms) != WAIT_OBJECT_0) {
    _snprintf(run.failure, sizeof run.failure - 1, "the dialog did not appear within %lu ms", appear_timeout_ms);
    return 0;
  }
  HWND slider = GetDlgItem(run.dialog, slider_id);
  for (int i = 0; i < run.move_count; ++i) {
    const int position = run.moves[i];
    if (!send(run, slider, TBM_SETPOS, 1, position, "TBM_SETPOS") ||
        !send(run, run.dialog, WM_HSCROLL, TB_THUMBPOSITION | (static_cast<uint32_t>(position) & 0xFFFF) << 16,
              reinterpret_cast<LPARAM>(slider), "WM_HSCROLL"))
      return 0;
  }
  if (run.press_ok && !send(run, GetDlgItem(run.dialog, ok_id), bm_click, 0, 0, "OK")) return 0;
  if (run.press_cancel && !send(run, GetDlgItem(run.dialog, cancel_id), bm_click, 0, 0, "Cancel")) return 0;
  if (WaitForSingleObject(run.returned, return_timeout_ms) != WAIT_OBJECT_0) {
    // The dialog's thread is stuck in it: say so from here and end the case's process.
    char line[256];
    const int n = _snprintf(line, sizeof line - 1, "edit_preset_live had not returned %lu ms after the last move%s%s",
                            return_timeout_ms, run.failure[0] != 0 ? "; " : "", run.failure);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, n > 0 ? static_cast<DWORD>(n) : 0, &written, nullptr);
    ExitProcess(1);
  }
  return 0;
}

// What one edit_preset_live run brought back.
struct edit_outcome {
  bool threw_host_failure = false;
  bool intact = false;  // the host's exception came back with its contents
  int32_t switch_calls = 0, open_dialogs = 0;
  int start_preset_calls = 0;  // callback calls handed the host's own preset that the edit started from
};

// Opens the dialog from a preset of `start` percent and lets the driver run the script; false
// (with the failure in ctx) if the threads did not meet as planned.
bool edit_live(case_context& ctx, HWND owner, dialog_run& run, player_callback& callback, int32_t start,
               edit_outcome& outcome) {
  const component& dll = *ctx.dll;
  const int32_t switches_before = dll.stand_in_count("stand_in_modal_switch_calls");
  const int32_t open_before = dll.stand_in_count("stand_in_modal_open_count");
  run.appeared = CreateEventW(nullptr, 1, 0, nullptr);
  run.returned = CreateEventW(nullptr, 1, 0, nullptr);
  active_run = &run;
  HANDLE driver = CreateThread(nullptr, 0, drive, &run, 0, nullptr);
  player_preset preset(guids::with_presets, start);
  auto* entry = static_cast<dsp_entry_v2*>(dll.descriptor(with_presets_factory));
  try {
    entry->edit_preset_live(preset, owner, callback);
  } catch (const host_failure& e) {
    outcome.threw_host_failure = true;
    outcome.intact = e.code == 0x54 && e.self == &e && strcmp(e.detail, "host callback refused") == 0;
  }
  for (int i = 0; i < callback.calls && i < player_callback::max_calls; ++i)
    outcome.start_preset_calls += callback.presets[i] == &preset;
  SetEvent(run.returned);
  const bool joined = WaitForSingleObject(driver, appear_timeout_ms + return_timeout_ms) == WAIT_OBJECT_0;
  active_run = nullptr;
  CloseHandle(driver);
  CloseHandle(run.appeared);
  CloseHandle(run.returned);
  outcome.switch_calls = dll.stand_in_count("stand_in_modal_switch_calls") - switches_before;
  outcome.open_dialogs = dll.stand_in_count("stand_in_modal_open_count") - open_before;
  if (!joined) {
    ctx.fail("the driving thread did not end");
    return false;
  }
  if (IsWindow(run.dialog)) {
    ctx.fail("the dialog is still open after edit_preset_live came back%s%s", run.failure[0] != 0 ? "; " : "",
             run.failure);
    return false;
  }
  if (run.failure[0] != 0) {
    ctx.fail("%s", run.failure);
    return false;
  }
  return true;
}

bool prepare(case_context& ctx, HWND& owner) {
  if (ctx.dll->stand_in_count("stand_in_modal_switch_calls") < 0) {
    ctx.fail("shared.dll is not the stand-in: it has no stand_in_modal_switch_calls");
    return false;
  }
  auto init = reinterpret_cast<BOOL(__stdcall*)(const INITCOMMONCONTROLSEX*)>(
      GetProcAddress(LoadLibraryW(L"comctl32.dll"), "InitCommonControlsEx"));
  const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
  owner = make_owner_window();
  if (init == nullptr || !init(&controls) || owner == nullptr) {
    ctx.fail("no common controls or no owner window");
    return false;
  }
  return true;
}

// What the driver does, and what the callback must then have received: the percentages in
// order, and in how many of those calls the host's own preset that the edit started from.
struct edit_script {
  dialog_run run;
  int32_t percents[2];
  int start_preset_calls;
};

void check_edit(case_context& ctx, edit_script script) {
  HWND owner = nullptr;
  if (!prepare(ctx, owner)) return;
  player_callback callback;
  edit_outcome outcome;
  if (!edit_live(ctx, owner, script.run, callback, 100, outcome)) return;
  REQUIRE(!outcome.threw_host_failure, "edit_preset_live threw");
  REQUIRE(callback.calls == 2 && callback.percents[0] == script.percents[0] &&
              callback.percents[1] == script.percents[1],
          "the callback received %d presets (%d, %d), expected %d, %d", callback.calls, callback.percents[0],
          callback.percents[1], script.percents[0], script.percents[1]);
  REQUIRE(callback.table_changes == 0, "owner_guid wrote over the table pointer of the component's preset");
  REQUIRE(callback.owners[0] == guids::with_presets && callback.owners[1] == guids::with_presets,
          "the component's preset reported owner %s", guid_text(callback.owners[0]).text);
  REQUIRE(outcome.switch_calls == 2 && outcome.open_dialogs == 0,
          "ModalDialog_Switch: %d calls, %d records left open; expected 2 and 0", outcome.switch_calls,
          outcome.open_dialogs);
  REQUIRE(outcome.start_preset_calls == script.start_preset_calls,
          "the callback got the host's own starting preset in %d calls, not %d", outcome.start_preset_calls,
          script.start_preset_calls);
}

// Two moves and OK: the callback receives the component's preset (its owner GUID by value).
void dialog_live_edit(case_context& ctx) { check_edit(ctx, {{{150, 120}, 2, true}, {150, 120}, 0}); }

// A move, then Cancel: the component's preset of the move, then the preset the edit started
// from, which is the host's and goes back as the host's own object, not as a stand-in of it.
void dialog_cancel_hands_back_the_start(case_context& ctx) {
  check_edit(ctx, {{{150}, 1, false, true}, {150, 100}, 1});
}

// The host's callback throws at the first move: the dialog ends and unregisters, and the
// exception comes back out of edit_preset_live. A second edit works as before.
void dialog_callback_exception(case_context& ctx) {
  HWND owner = nullptr;
  if (!prepare(ctx, owner)) return;
  {
    dialog_run run = {{150}, 1, false};
    player_callback callback;
    callback.throw_at = 0;
    edit_outcome outcome;
    if (!edit_live(ctx, owner, run, callback, 100, outcome)) return;
    REQUIRE(outcome.threw_host_failure, "the callback's exception did not come back out of edit_preset_live");
    REQUIRE(outcome.intact, "the callback's exception came back changed");
    REQUIRE(callback.calls == 1 && callback.percents[0] == 150, "the callback was called %d times", callback.calls);
    REQUIRE(outcome.switch_calls == 2 && outcome.open_dialogs == 0,
            "ModalDialog_Switch: %d calls, %d records left open; expected 2 and 0", outcome.switch_calls,
            outcome.open_dialogs);
    REQUIRE(live_host_exceptions == 0, "%d copies of the host's exception were left alive", live_host_exceptions);
  }
  dialog_run again = {{75}, 1, true};
  player_callback callback;
  edit_outcome outcome;
  if (!edit_live(ctx, owner, again, callback, 100, outcome)) return;
  REQUIRE(callback.calls == 1 && callback.percents[0] == 75, "the second edit sent %d presets", callback.calls);
  REQUIRE(outcome.switch_calls == 2 && outcome.open_dialogs == 0, "the second edit: %d switch calls",
          outcome.switch_calls);
}

const test_case cases[] = {
    {"dialog_live_edit", dialog_live_edit, true},
    {"dialog_callback_exception", dialog_callback_exception, true},
    {"dialog_cancel_hands_back_the_start", dialog_cancel_hands_back_the_start, true},
};

}  // namespace

case_group dialog_cases() { return {cases, sizeof cases / sizeof cases[0]}; }
