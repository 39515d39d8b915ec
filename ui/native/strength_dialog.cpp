// The native configuration has no windows: the dialog opens nothing.
#include "ui/strength_dialog.h"

void run_strength_dialog(const dsp_preset& /*initial*/, HWND /*parent*/, preset_edit_callback& /*callback*/) {}
