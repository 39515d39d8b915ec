#include "ui/strength_dialog.h"

// Placeholder until the dialog exists: opens nothing.
void run_strength_dialog(const dsp_preset& /*initial*/, HWND /*parent*/, preset_edit_callback& /*callback*/) {}
