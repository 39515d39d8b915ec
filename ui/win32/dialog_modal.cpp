/*
 * Binds a dialog_modal to its window and carries control between the system and handle_message.
 * WM_INITDIALOG stores the object in the window and registers it; later messages fetch it from
 * there. An exception is parked in failure until show_modal has left the system's modal loop and
 * can throw it again.
 */
#include "ui/win32/dialog_modal.h"

#include "boundary/module/module_boundary.h"
#include "host/shared_imports.h"

namespace dialog_helper {
namespace {

// The window's DWL_USER slot, where the object is found for every later message.
constexpr int dialog_user_slot = 8;
static_assert(DWLP_USER == dialog_user_slot, "DWL_USER of a 32-bit dialog");

}  // namespace

dialog_modal::~dialog_modal() { unregister(); }

INT_PTR dialog_modal::show_modal(uint32_t resource_id, HWND parent, HINSTANCE instance) {
  const INT_PTR code = DialogBoxParamW(instance, MAKEINTRESOURCEW(resource_id), parent, &dialog_modal::dialog_proc,
                                       reinterpret_cast<LPARAM>(this));
  // Comes before the rethrow, so the host learns of the closing after a failure too.
  unregister();
  if (failure) {
    std::exception_ptr pending = failure;
    failure = nullptr;
    std::rethrow_exception(pending);
  }
  return code;
}

void dialog_modal::close_with_code(INT_PTR code) { EndDialog(wnd, code); }

void dialog_modal::unregister() {
  // Lets show_modal and the destructor both call this with a single host call as the result.
  if (!modal_record.registered) return;
  module_boundary::call_host([&] { ModalDialog_Switch(&modal_record); });
  modal_record.registered = false;
}

INT_PTR CALLBACK dialog_modal::dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  dialog_modal* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<dialog_modal*>(lparam);
    self->wnd = window;
    SetWindowLongW(window, dialog_user_slot, static_cast<LONG>(lparam));
    if (!self->modal_record.registered) {
      self->modal_record.registered = true;
      self->modal_record.flag = 1;
      self->modal_record.wnd = window;
      module_boundary::call_host([&] { ModalDialog_Switch(&self->modal_record); });
    }
  } else {
    self = reinterpret_cast<dialog_modal*>(GetWindowLongW(window, dialog_user_slot));
    if (self == nullptr) return 0;  // before WM_INITDIALOG
  }
  if (self->failure) return 0;  // ending after a failure: the object handles nothing more
  try {
    return self->handle_message(message, wparam, lparam);
  } catch (...) {
    self->failure = std::current_exception();
    // EndDialog does not stop the loop at once, so more messages can arrive; the check of failure
    // above answers those with 0.
    EndDialog(window, -1);
    return 0;
  }
}

}  // namespace dialog_helper
