/*
 * Tries the starting preset on a throwaway strength_params, then runs the dialog from the stack;
 * its end code is dropped, as the presets went out through the callback.
 */
#include "ui/strength_dialog.h"

#include "effects/strength_params.h"
#include "module/module_state.h"
#include "ui/win32/dialog_dsp_zelkin.h"
#include "ui/win32/strength_dialog_ids.h"

void run_strength_dialog(const dsp_preset& initial, HWND parent, preset_edit_callback& callback) {
  strength_params check(strength_params::default_percent);
  if (!check.read_from_preset(initial)) return;  // not a preset of this effect: nothing opens
  dialog_dsp_zelkin dialog(initial, callback);
  dialog.show_modal(ZELKIN_IDD_STRENGTH, parent, module_instance);
}
