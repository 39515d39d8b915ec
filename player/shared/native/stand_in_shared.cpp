// The host helper library's three functions for the native configuration, where there is no
// shared.dll: they behave like the stand-in and count their calls.
#include "player/shared/native_stand_in.h"

#include "foundation/string_base.h"
#include "host/shared_imports.h"

fake_shared_state fake_shared;

extern "C" int uSetDlgItemText(HWND /*dialog*/, uint32_t control_id, const char* text) {
  ++fake_shared.set_text_calls;
  fake_shared.last_control = control_id;
  fake_shared.last_text = text != nullptr ? text : "";
  return 1;
}

extern "C" int uFormatSystemErrorMessage(corvil::string_base& out, uint32_t code) {
  ++fake_shared.format_calls;
  fake_shared.last_code = code;
  if (fake_shared.system_text == nullptr) return 0;
  out.replace_text(fake_shared.system_text, corvil::whole_text);
  return 1;
}

extern "C" void ModalDialog_Switch(dialog_helper::modal_record* /*record*/) { ++fake_shared.modal_switch_calls; }
