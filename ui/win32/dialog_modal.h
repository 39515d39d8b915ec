#pragma once
// The modal-dialog base: ties a Windows dialog to an object and registers the open dialog with
// the host's helper library, so that the host knows a modal dialog of ours is up.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "foundation/platform_types.h"

namespace dialog_helper {

// The record handed to ModalDialog_Switch. The host's library reads the handle and the flag;
// `registered` is the module's own.
struct modal_record {
  HWND wnd = nullptr;       // the dialog, stored just before registering
  uint8_t flag = 0;         // set to 1 just before registering
  uint8_t reserved[3] = {};
  bool registered = false;  // between the two ModalDialog_Switch calls
};

static_assert(offsetof(modal_record, wnd) == 0, "the host reads the handle at offset 0");
static_assert(offsetof(modal_record, flag) == 4, "the host reads the flag byte at offset 4");
static_assert(offsetof(modal_record, registered) == 8, "registered lies at offset 8");
static_assert(sizeof(HWND) == 4, "a 32-bit target");

class dialog_modal {
 public:
  dialog_modal() = default;
  dialog_modal(const dialog_modal&) = delete;
  dialog_modal& operator=(const dialog_modal&) = delete;

  // Runs dialog resource `resource_id` of `instance` modally under `parent` on this thread and
  // returns its end code once it has closed (DialogBoxParamW's -1 or 0 if it never opened).
  // Unregisters before returning. An exception thrown while handling a message (by the host's
  // callback, say) ends the dialog and is rethrown here: it must not unwind through the
  // system's message dispatch.
  INT_PTR show_modal(uint32_t resource_id, HWND parent, HINSTANCE instance);
  // Ends the dialog with `code` as the result of show_modal.
  void close_with_code(INT_PTR code);

  // The dialog's window; null until WM_INITDIALOG.
  HWND window() const { return wnd; }
  const dialog_helper::modal_record& record() const { return modal_record; }

  // The dialog procedure: on WM_INITDIALOG binds the object in lParam to the window (DWL_USER)
  // and registers it with the host once; forwards every message to handle_message. Messages
  // before WM_INITDIALOG find no object and are answered with 0.
  static INT_PTR CALLBACK dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  // Unregisters if the dialog is still registered (never destroyed through this class).
  ~dialog_modal();

  // Every message after WM_INITDIALOG's binding, WM_INITDIALOG included; the result is the
  // dialog procedure's.
  virtual INT_PTR handle_message(UINT message, WPARAM wparam, LPARAM lparam) = 0;

  HWND wnd = nullptr;
  dialog_helper::modal_record modal_record;

 private:
  void unregister();

  std::exception_ptr failure;  // caught in dialog_proc, rethrown by show_modal
};

}  // namespace dialog_helper
