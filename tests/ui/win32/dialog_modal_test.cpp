// The modal-dialog base: binding the object to its window, the record handed to the host's
// ModalDialog_Switch and the rule of one registration and one unregistration per dialog.
#include <cstring>

#include "tests/ui/win32/dialog_fixture.h"
#include "ui/win32/dialog_modal.h"

namespace dialog_test {
namespace {

// Records what reaches it; ends the dialog from WM_INITDIALOG when asked to.
class probe_dialog final : public dialog_helper::dialog_modal {
 public:
  // The default -2 means leaving the dialog open, so a test can still ask for other end codes,
  // such as 0 or 7.
  explicit probe_dialog(INT_PTR end_on_init = -2) : end_on_init_(end_on_init) {}
  ~probe_dialog() = default;

  std::vector<UINT> messages;
  // Raw bytes rather than a modal_record, so that the test checks offsets 0, 4 and 8 as the host
  // would read them.
  uint8_t record_bytes_at_init[12] = {};
  // Stays -1 if WM_INITDIALOG never arrives, which no real count can be.
  int32_t switches_before_init = -1;
  LONG user_slot_at_init = 0;

 protected:
  INT_PTR handle_message(UINT message, WPARAM, LPARAM) override {
    messages.push_back(message);
    if (message == WM_INITDIALOG) {
      // The copy has to be taken here: dialog_proc fills in the record before calling
      // handle_message, and show_modal clears the registered byte again before it returns.
      std::memcpy(record_bytes_at_init, &record(), sizeof record_bytes_at_init);
      switches_before_init = stand_in_counts::get().switch_calls();
      // Offset 8 is DWL_USER in a 32-bit dialog. It is read now because the window no longer
      // exists once show_modal has returned.
      user_slot_at_init = GetWindowLongW(window(), 8);
      // Ending the dialog during its own initialisation lets show_modal return without a second
      // thread to close it.
      if (end_on_init_ != -2) close_with_code(end_on_init_);
    }
    return 0;
  }

 private:
  INT_PTR end_on_init_;
};

int32_t switch_calls() { return stand_in_counts::get().switch_calls(); }

class ModalDialog : public StrengthDialogTest {};

TEST_F(ModalDialog, TheRecordTheHostSeesHoldsTheWindowAndTheFlag) {
  EXPECT_EQ(sizeof(dialog_helper::modal_record), 12u);
  probe_dialog dialog(7);
  // Dialogs of earlier tests may have raised the count already, so the checks use the difference
  // from this value.
  const int32_t before = switch_calls();
  EXPECT_EQ(dialog.show_modal(116, nullptr, resources), 7) << "the end code passes through";
  ASSERT_FALSE(dialog.messages.empty());
  EXPECT_EQ(dialog.messages.front(), static_cast<UINT>(WM_INITDIALOG))
      << "messages before WM_INITDIALOG (WM_SETFONT) reach no object";
  // Registered once, before the dialog's own WM_INITDIALOG handling ran.
  EXPECT_EQ(dialog.switches_before_init - before, 1);
  // The handle is still stored after closing, since nothing resets it. The window itself is gone,
  // so the value serves for comparison alone.
  HWND wnd = dialog.window();
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(std::memcmp(dialog.record_bytes_at_init, &wnd, 4), 0) << "the handle at offset 0";
  EXPECT_EQ(dialog.record_bytes_at_init[4], 1) << "the flag byte at offset 4";
  EXPECT_EQ(dialog.record_bytes_at_init[8], 1) << "registered at offset 8";
  EXPECT_EQ(dialog.user_slot_at_init, reinterpret_cast<LONG>(&dialog)) << "the object in DWL_USER";
  // Unregistered once after the modal loop.
  EXPECT_EQ(switch_calls() - before, 2);
  EXPECT_FALSE(dialog.record().registered);
}

TEST_F(ModalDialog, ADialogThatCannotBeCreatedRegistersNothing) {
  const int32_t before = switch_calls();
  {
    // The inner block runs the destructor before the last count is taken. Its unregister finds
    // registered still false and makes no host call.
    probe_dialog dialog;
    EXPECT_EQ(dialog.show_modal(999, nullptr, resources), -1) << "no resource 999";
    EXPECT_TRUE(dialog.messages.empty());
    EXPECT_EQ(dialog.window(), nullptr);
  }
  EXPECT_EQ(switch_calls() - before, 0);
}

// The dialog procedure on a window of our own with a dialog's extra bytes.
class ModalDialogProc : public StrengthDialogTest {
 protected:
  void SetUp() override {
    StrengthDialogTest::SetUp();
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    // The extra bytes hold the slot at offset 8 that dialog_proc reads and writes. Windows sets
    // them to zero, which is how dialog_proc recognises a window with no object yet.
    cls.cbWndExtra = DLGWINDOWEXTRA;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"zelkin_test_bound";
    // The class is never unregistered, so a second test in the same process gets a failure here.
    // That does not matter, because CreateWindowExW finds the existing class.
    RegisterClassW(&cls);
    wnd = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr, cls.hInstance, nullptr);
    ASSERT_NE(wnd, nullptr);
  }
  // By now the slot points to a probe_dialog that has gone out of scope. The messages of
  // destruction go to DefWindowProcW, not to dialog_proc, so nothing follows that pointer.
  void TearDown() override { DestroyWindow(wnd); }
  HWND wnd = nullptr;
};

TEST_F(ModalDialogProc, MessagesReachTheObjectOnlyAfterWmInitDialog) {
  probe_dialog dialog;
  EXPECT_EQ(dialog_helper::dialog_modal::dialog_proc(wnd, WM_USER + 1, 0, 0), 0);
  EXPECT_TRUE(dialog.messages.empty());
  // Passes the object in lParam, just as DialogBoxParamW does with its last argument.
  dialog_helper::dialog_modal::dialog_proc(wnd, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&dialog));
  dialog_helper::dialog_modal::dialog_proc(wnd, WM_USER + 1, 0, 0);
  EXPECT_EQ(dialog.messages, (std::vector<UINT>{WM_INITDIALOG, WM_USER + 1}));
  EXPECT_EQ(dialog.window(), wnd);
}

TEST_F(ModalDialogProc, ASecondWmInitDialogDoesNotRegisterAgainAndTheDestructorUnregisters) {
  const int32_t before = switch_calls();
  const int32_t open_before = stand_in_counts::get().open_count();
  {
    // No show_modal runs here, so the destructor at the end of this block is what makes the second
    // host call.
    probe_dialog dialog;
    dialog_helper::dialog_modal::dialog_proc(wnd, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&dialog));
    dialog_helper::dialog_modal::dialog_proc(wnd, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&dialog));
    EXPECT_EQ(switch_calls() - before, 1);
    EXPECT_TRUE(dialog.record().registered);
    EXPECT_EQ(stand_in_counts::get().open_count(), open_before + 1);
  }
  EXPECT_EQ(switch_calls() - before, 2);
  EXPECT_EQ(stand_in_counts::get().open_count(), open_before);
}

}  // namespace
}  // namespace dialog_test
