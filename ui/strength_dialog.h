#pragma once
// Opens the modal strength dialog of the difference-emphasis effect on the calling thread.

#include "foundation/platform_types.h"

class dsp_preset;
class preset_edit_callback;

// Runs the dialog for `initial` (only read) under `parent`, reporting every slider move to
// `callback`; returns when the dialog has closed. A preset the effect cannot read opens nothing.
void run_strength_dialog(const dsp_preset& initial, HWND parent, preset_edit_callback& callback);
