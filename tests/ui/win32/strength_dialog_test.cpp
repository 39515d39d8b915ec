// The strength dialog for real: the module's code with the built DLL's dialog resource, the
// trackbar of comctl32 and the stand-in shared.dll, driven from a second thread.
#include <atomic>
#include <stdexcept>

#include "audio/dsp_preset_impl.h"
#include "tests/ui/win32/dialog_fixture.h"

namespace dialog_test {
namespace {

// {22BA0124-5DDB-42EE-B52A-C933895AF099}, the effect without presets.
constexpr GUID other_effect_guid = {0x22BA0124, 0x5DDB, 0x42EE, {0xB5, 0x2A, 0xC9, 0x33, 0x89, 0x5A, 0xF0, 0x99}};

// The user's actions, as the driving thread performs them.
void move_slider(dialog_view& d, int position) {
  // TBM_SETPOS moves the thumb without telling the parent, so the scroll message is sent by hand.
  // The dialog ignores the position in wParam and asks the trackbar instead; for -50 the word
  // would be 0xFFCE.
  HWND slider = d.item(slider_id);
  d.send(slider, TBM_SETPOS, TRUE, position);
  d.send(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(position)), reinterpret_cast<LPARAM>(slider));
}
// BM_CLICK makes the button send its own WM_COMMAND, so the test covers the control's identifier
// as well as the handler.
void click(dialog_view& d, int button) { d.send(d.item(button), BM_CLICK, 0, 0); }
void expect_label(dialog_view& d, const std::string& text) {
  const std::string shown = d.text_of(label_id);
  d.expect(shown == text, "label shows '" + shown + "', expected '" + text + "'");
}
// Waits for the callback to have received `n` presets (keys are posted, not sent).
void await_presets(dialog_view& d, const recording_callback& callback, std::size_t n) {
  // An empty result means the presets arrived in time; otherwise the text says what was waited
  // for, and the number received is added to it.
  const std::string ran_out = wait_for(std::to_string(n) + " presets arriving", [&] { return callback.count() >= n; });
  if (!ran_out.empty()) d.fail(ran_out + ", got " + std::to_string(callback.count()));
}

TEST_F(StrengthDialogTest, OpensAtTheStartingValueBroughtIntoTheSlidersRangeAndSendsNothing) {
  struct opening {
    int32_t start;
    int position;
    const char* label;
  };
  // Starting values outside -50 to 200 are cut by the trackbar itself: for 300 the dialog sends
  // TBM_SETPOS with 300, reads 200 back and shows "200%".
  const opening cases[] = {
      {100, 100, "100%"}, {0, 0, "0%"},          {-50, -50, "-50%"},         {200, 200, "200%"},
      {300, 200, "200%"}, {-51, -50, "-50%"},    {INT32_MIN, -50, "-50%"},   {INT32_MAX, 200, "200%"},
      {7, 7, "7%"},
  };
  for (const opening& c : cases) {
    SCOPED_TRACE("starting at " + std::to_string(c.start));
    session s;
    const dsp_preset_impl start = strength_preset(c.start);
    run(s, start, [&](dialog_view& d) {
      d.expect(d.slider_position(slider_id) == c.position,
               "slider at " + std::to_string(d.slider_position(slider_id)));
      expect_label(d, c.label);
      HWND slider = d.item(slider_id);
      d.expect(d.send(slider, TBM_GETRANGEMIN, 0, 0) == -50, "range starts at -50");
      d.expect(d.send(slider, TBM_GETRANGEMAX, 0, 0) == 200, "range ends at 200");
      // Both ends carry a tick: (200 - (-50)) / 25 + 1 = 11.
      d.expect(d.send(slider, TBM_GETNUMTICS, 0, 0) == 11, "a tick every 25 from -50 to 200");
      // The refresh during WM_INITDIALOG runs with changed still false, so it sets the label
      // without calling the callback.
      d.expect(s.callback.count() == 0, "nothing is sent before the slider moves");
      click(d, IDCANCEL);
    });
    EXPECT_TRUE(s.drive.dialog_seen);
    EXPECT_TRUE(s.drive.closed_by_script);
    // Cancel hands back the starting preset as it was, also when the slider could not show it.
    EXPECT_EQ(s.callback.percents(), std::vector<int64_t>{c.start});
    // One call registers the dialog on WM_INITDIALOG and one unregisters it after the modal loop.
    EXPECT_EQ(s.switch_calls, 2);
  }
}

TEST_F(StrengthDialogTest, AMoveSendsTheStrengthPresetAtOnceAndUpdatesTheLabel) {
  session s;
  const dsp_preset_impl start = strength_preset(100);
  run(s, start, [&](dialog_view& d) {
    move_slider(d, 150);
    expect_label(d, "150%");
    const std::vector<received_preset> got = s.callback.received();
    d.expect(got.size() == 1, "one preset per move");
    // The size is tested again because d.expect does not leave the script, and indexing an empty
    // list would be undefined.
    if (got.size() == 1) {
      d.expect(got[0].owner == dsp_zelkin_class_guid, "owned by the strength effect");
      // 150 is 0x96, and the lowest byte comes first.
      d.expect(got[0].bytes == std::vector<uint8_t>{0x96, 0x00, 0x00, 0x00}, "150 as 4 little-endian bytes");
    }
    move_slider(d, -50);
    expect_label(d, "-50%");
    // -50 is 0xFFFFFFCE in two's complement, so the sign fills the three upper bytes.
    d.expect(s.callback.received().back().bytes == std::vector<uint8_t>{0xCE, 0xFF, 0xFF, 0xFF}, "-50");
    move_slider(d, 0);
    expect_label(d, "0%");
    click(d, IDOK);
  });
  EXPECT_TRUE(s.drive.closed_by_script);
  EXPECT_EQ(s.callback.percents(), (std::vector<int64_t>{150, -50, 0})) << "OK sends nothing more";
  EXPECT_EQ(s.switch_calls, 2);
}

// How each way of closing ends, after the given moves.
TEST_F(StrengthDialogTest, OkEnterCancelEscapeAndTheCloseButton) {
  // The expected list holds the moves in order, followed by the starting 100 when the way of
  // closing counts as a cancel.
  struct closing {
    const char* name;
    std::vector<int> moves;
    std::function<void(dialog_view&)> close;
    std::vector<int64_t> expected;
  };
  // Enter, Escape, SC_CLOSE and WM_CLOSE have no case of their own in the dialog's handler. The
  // system's dialog handling turns them into IDOK or IDCANCEL commands, which these cases confirm.
  // Moving back to 100 is still sent, since positions are not compared with the start.
  const std::vector<closing> cases = {
      {"OK clicked after a move", {150}, [](dialog_view& d) { click(d, IDOK); }, {150}},
      {"OK clicked at once", {}, [](dialog_view& d) { click(d, IDOK); }, {}},
      {"OK after moving back to the start", {150, 100}, [](dialog_view& d) { click(d, IDOK); }, {150, 100}},
      {"Cancel clicked after moves", {150, 120}, [](dialog_view& d) { click(d, IDCANCEL); }, {150, 120, 100}},
      {"Cancel clicked at once", {}, [](dialog_view& d) { click(d, IDCANCEL); }, {100}},
      {"IDOK command", {30}, [](dialog_view& d) { d.send(WM_COMMAND, IDOK, 0); }, {30}},
      {"IDCANCEL command", {30}, [](dialog_view& d) { d.send(WM_COMMAND, IDCANCEL, 0); }, {30, 100}},
      {"Enter in the slider", {150}, [](dialog_view& d) { d.press_key(d.item(slider_id), VK_RETURN); }, {150}},
      {"Escape in the slider", {150}, [](dialog_view& d) { d.press_key(d.item(slider_id), VK_ESCAPE); }, {150, 100}},
      {"Escape at once", {}, [](dialog_view& d) { d.press_key(VK_ESCAPE); }, {100}},
      {"the close button", {30}, [](dialog_view& d) { d.send(WM_SYSCOMMAND, SC_CLOSE, 0); }, {30, 100}},
      {"WM_CLOSE", {}, [](dialog_view& d) { d.send(WM_CLOSE, 0, 0); }, {100}},
  };
  for (const closing& c : cases) {
    SCOPED_TRACE(c.name);
    session s;
    const dsp_preset_impl start = strength_preset(100);
    run(s, start, [&](dialog_view& d) {
      for (int position : c.moves) move_slider(d, position);
      c.close(d);
      // Posted keys are handled after press_key has returned, so the script waits for the end
      // instead of checking at once.
      d.expect(d.wait_closed(), "the dialog closes");
    });
    EXPECT_TRUE(s.drive.closed_by_script);
    EXPECT_EQ(s.callback.percents(), c.expected);
    EXPECT_EQ(s.switch_calls, 2);
  }
}

TEST_F(StrengthDialogTest, TheKeyboardMovesTheRealTrackbarAndEveryScrollMessageSendsAPreset) {
  session s;
  const dsp_preset_impl start = strength_preset(100);
  run(s, start, [&](dialog_view& d) {
    // The slider gets real key messages here, so the trackbar produces the WM_HSCROLL messages
    // itself, unlike in move_slider.
    HWND slider = d.item(slider_id);
    // A failure names its step by the label it expected or the presets it waited for.
    struct key_step {
      UINT key;
      const char* label;
    };
    // VK_NEXT moves a page, a fifth of the range, to the right.
    const key_step steps[] = {
        {VK_RIGHT, "101%"}, {VK_END, "200%"}, {VK_HOME, "-50%"}, {VK_NEXT, "0%"}, {VK_LEFT, "-1%"},
    };
    // A running total over the steps, because the callback keeps the presets of earlier keys: 2
    // after the first key, 10 after the fifth.
    std::size_t presets = 0;
    for (const key_step& step : steps) {
      d.press_key(slider, step.key);
      presets += 2;  // the trackbar reports each key twice: the step on key-down, the end of tracking on key-up
      // Waiting comes before reading the label, which could otherwise still show the value from
      // before the key.
      await_presets(d, s.callback, presets);
      expect_label(d, step.label);
    }
    d.press_key(slider, VK_RETURN);
    d.expect(d.wait_closed(), "Enter closes");
  });
  EXPECT_TRUE(s.drive.closed_by_script);
  // Two equal entries per key. From -50 the page key adds 250 / 5 = 50 and gives 0; Enter adds
  // nothing, as it closes like OK.
  EXPECT_EQ(s.callback.percents(),
            (std::vector<int64_t>{101, 101, 200, 200, -50, -50, 0, 0, -1, -1}));
}

TEST_F(StrengthDialogTest, AScrollMessageSendsThePositionEvenWhenItDidNotChange) {
  session s;
  const dsp_preset_impl start = strength_preset(300);
  run(s, start, [&](dialog_view& d) {
    // TB_ENDTRACK moves nothing, yet the handler sets changed on any WM_HSCROLL and so sends the
    // current position again.
    d.send(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(d.item(slider_id)));
    d.send(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(d.item(slider_id)));
    click(d, IDCANCEL);
  });
  // The slider's value (200, not the starting 300) twice, then the starting preset itself.
  EXPECT_EQ(s.callback.percents(), (std::vector<int64_t>{200, 200, 300}));
}

TEST_F(StrengthDialogTest, OtherCommandsDoNothing) {
  session s;
  const dsp_preset_impl start = strength_preset(100);
  run(s, start, [&](dialog_view& d) {
    // The handler compares the whole wParam. A notification code in the high word, here 6 for
    // BN_SETFOCUS, gives 0x00060001, which is not IDOK. A button click has code 0 and does match.
    d.send(WM_COMMAND, MAKEWPARAM(IDOK, BN_SETFOCUS), 0);
    d.send(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_KILLFOCUS), 0);
    // 1000 is the slider's identifier, and like 0 below it matches neither button.
    d.send(WM_COMMAND, 1000, 0);
    d.send(WM_COMMAND, 0, 0);
    d.expect(d.is_open(), "the dialog stays open");
    d.expect(s.callback.count() == 0, "nothing is sent");
    click(d, IDOK);
  });
  EXPECT_TRUE(s.drive.closed_by_script);
  EXPECT_TRUE(s.callback.percents().empty());
}

TEST_F(StrengthDialogTest, APresetTheEffectCannotReadOpensNothing) {
  // Each case breaks one condition: the owner is another effect, or the data is not exactly 4
  // bytes long. With the right owner, 0x64 and three zero bytes would be a readable 100.
  struct refused {
    const char* name;
    GUID owner;
    std::vector<uint8_t> bytes;
  };
  const refused cases[] = {
      {"another effect's preset", other_effect_guid, {0x64, 0, 0, 0}},
      {"3 bytes", dsp_zelkin_class_guid, {0x64, 0, 0}},
      {"5 bytes", dsp_zelkin_class_guid, {0x64, 0, 0, 0, 0}},
      {"no data", dsp_zelkin_class_guid, {}},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.name);
    dsp_preset_impl start;
    start.assign_owner(c.owner);
    start.assign_bytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    session s;
    // The script exists to report a dialog that should not be there; the checks below confirm that
    // it found none.
    run(s, start, [&](dialog_view& d) { d.fail("a dialog opened"); });
    EXPECT_FALSE(s.drive.dialog_seen);
    EXPECT_EQ(s.callback.count(), 0u);
    // run_strength_dialog returns before show_modal, so the host is never told of a dialog.
    EXPECT_EQ(s.switch_calls, 0);
  }
}

TEST_F(StrengthDialogTest, IsRegisteredWithTheHostExactlyWhileOpen) {
  const stand_in_counts& host = stand_in_counts::get();
  const int32_t open_before = host.open_count();
  session s;
  const dsp_preset_impl start = strength_preset(100);
  // Starting at -1 makes the checks fail if the script never runs, because both expect 1.
  int32_t switches_while_open = -1;
  int32_t open_while_open = -1;
  const int32_t before = host.switch_calls();
  run(s, start, [&](dialog_view& d) {
    switches_while_open = host.switch_calls() - before;
    open_while_open = host.open_count() - open_before;
    move_slider(d, 10);
    click(d, IDOK);
  });
  EXPECT_EQ(switches_while_open, 1);
  EXPECT_EQ(open_while_open, 1);
  EXPECT_EQ(s.switch_calls, 2);
  EXPECT_EQ(host.open_count(), open_before);
}

// What the host's callback throws: it must reach the host's call, not the system's dispatch.
class host_failure : public std::runtime_error {
 public:
  host_failure() : std::runtime_error("the host could not apply the preset") {}
};

// Counts a call before throwing, so the failed one is included and a further call during closing
// would show as 2.
class throwing_callback final : public preset_edit_callback {
 public:
  void preset_changed(const dsp_preset&) override {
    ++calls;
    throw host_failure();
  }
  std::atomic<int> calls{0};
};

TEST_F(StrengthDialogTest, AnExceptionFromTheCallbackClosesTheDialogAndReachesTheCaller) {
  throwing_callback callback;
  const dsp_preset_impl start = strength_preset(100);
  bool caught = false;
  const int32_t before = stand_in_counts::get().switch_calls();
  // Uses drive directly because this test needs its own callback and a catch around the call. The
  // failures collected by the script therefore have to be reported below.
  const drive_result result = drive(
      [&] {
        try {
          run_strength_dialog(start, nullptr, callback);
        } catch (const host_failure&) {
          caught = true;
        }
      },
      [&](dialog_view& d) {
        // The scroll message leads to refresh and the throwing callback. dialog_proc stores the
        // exception and ends the dialog, and show_modal throws it again on the thread that opened
        // it.
        move_slider(d, 150);
        d.expect(d.wait_closed(), "the dialog closes after the failure");
      });
  for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
  EXPECT_TRUE(result.closed_by_script);
  EXPECT_TRUE(caught) << "the host's exception, by its class";
  EXPECT_EQ(callback.calls, 1) << "nothing more is sent while the dialog ends";
  // Unregistering comes before the rethrow, so the second call is made on this path too.
  EXPECT_EQ(stand_in_counts::get().switch_calls() - before, 2);
}

TEST_F(StrengthDialogTest, IsOwnedByTheParentWindowWhichItDisablesWhileOpen) {
  // STATIC is a system class, so the parent needs no class registration of its own.
  HWND parent = CreateWindowExW(0, L"STATIC", L"host window", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  session s;
  const dsp_preset_impl start = strength_preset(100);
  // Both variables start with the opposite of what is expected, so a script that never ran cannot
  // pass.
  HWND owner = nullptr;
  bool parent_enabled = true;
  run(
      s, start,
      [&](dialog_view& d) {
        owner = GetWindow(d.window(), GW_OWNER);
        parent_enabled = IsWindowEnabled(parent) != FALSE;
        click(d, IDOK);
      },
      parent);
  EXPECT_EQ(owner, parent);
  EXPECT_FALSE(parent_enabled);
  // The system enables the owner again when the modal dialog ends.
  EXPECT_TRUE(IsWindowEnabled(parent));
  DestroyWindow(parent);
}

TEST_F(StrengthDialogTest, ShowsTheCaptionAndControlsOfResource116) {
  session s;
  const dsp_preset_impl start = strength_preset(100);
  run(s, start, [&](dialog_view& d) {
    // The 64 passed with WM_GETTEXT counts characters including the terminator, which matches this
    // buffer.
    wchar_t caption[64] = {};
    d.send(WM_GETTEXT, 64, reinterpret_cast<LPARAM>(caption));
    d.expect(std::wstring(caption) == L"Zelkin DSP with presets settings", "caption");
    wchar_t cls[64] = {};
    GetClassNameW(d.item(slider_id), cls, 64);
    // Window class names do not depend on case, so neither does the comparison.
    d.expect(_wcsicmp(cls, TRACKBAR_CLASSW) == 0, "control 1000 is the trackbar");
    d.expect(d.text_of(IDOK) == "OK" && d.text_of(IDCANCEL) == "Cancel", "the two buttons");
    click(d, IDCANCEL);
  });
  EXPECT_TRUE(s.drive.closed_by_script);
}

}  // namespace
}  // namespace dialog_test
