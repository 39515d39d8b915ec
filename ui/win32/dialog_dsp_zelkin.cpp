/*
 * Turns slider messages into presets for the host. The constructor reads the starting percentage,
 * WM_INITDIALOG puts it into the slider, and each WM_HSCROLL sets changed and calls refresh, which
 * reads the slider back, sends a new preset and rewrites the label. Cancel sends the untouched
 * starting preset before closing.
 */
#include "ui/win32/dialog_dsp_zelkin.h"

#include <commctrl.h>

#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "foundation/number_text.h"
#include "foundation/string8.h"
#include "host/host_objects.h"
#include "boundary/module/module_boundary.h"
#include "host/shared_imports.h"
#include "ui/win32/strength_dialog_ids.h"

namespace {

// -50 in the low word (two's complement), 200 in the high word.
constexpr LPARAM slider_range = 0x00C8FFCE;
constexpr WPARAM slider_tick_every = 25;

}  // namespace

dialog_dsp_zelkin::dialog_dsp_zelkin(const dsp_preset& initial, preset_edit_callback& host_callback)
    : initial_preset(&initial), params(strength_params::default_percent), callback(&host_callback) {
  params.read_from_preset(initial);
}

INT_PTR dialog_dsp_zelkin::handle_message(UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND slider = GetDlgItem(wnd, ZELKIN_IDC_STRENGTH_SLIDER);
      // The range has to come before the position: a new trackbar runs from 0 to 100 and would cut
      // 150 to 100.
      SendMessageW(slider, TBM_SETRANGE, TRUE, slider_range);
      SendMessageW(slider, TBM_SETPOS, TRUE, static_cast<LPARAM>(params.percent));
      SendMessageW(slider, TBM_SETTICFREQ, slider_tick_every, 0);
      refresh();
      break;
    }
    case WM_COMMAND:
      if (wparam == IDOK) {
        close_with_code(1);  // the last move has already gone out
      } else if (wparam == IDCANCEL) {
        callback->preset_changed(*initial_preset);
        close_with_code(0);
      }
      break;
    case WM_HSCROLL:
      changed = true;
      refresh();
      break;
    default:
      break;
  }
  return 0;
}

void dialog_dsp_zelkin::refresh() {
  // The trackbar has the last word on the value, so a start of 300 becomes 200 here.
  params.percent = static_cast<int32_t>(SendDlgItemMessageW(wnd, ZELKIN_IDC_STRENGTH_SLIDER, TBM_GETPOS, 0, 0));
  if (changed) {
    dsp_preset_impl preset;
    params.write_to_preset(preset);
    // The preset is a local object, gone when this block ends.
    callback->preset_changed(preset);
    changed = false;
  }
  corvil::string8_t<corvil::alloc_fast_aggressive> label(corvil::number_text_signed(params.percent, 1, 10));
  label << "%";
  module_boundary::call_host([&] { return uSetDlgItemText(wnd, ZELKIN_IDC_STRENGTH_LABEL, label.text_pointer()); });
}
