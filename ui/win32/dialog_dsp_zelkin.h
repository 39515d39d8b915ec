#pragma once
// The strength dialog of the difference-emphasis effect: a slider from -50 % to 200 % whose
// every move goes to the host at once as a new preset; Cancel sends the starting preset back.

#include "effects/strength_params.h"
#include "ui/win32/dialog_modal.h"

class dsp_preset;
class preset_edit_callback;

class dialog_dsp_zelkin final : public dialog_helper::dialog_modal {
 public:
  // Neither is owned; both must outlive the dialog. `initial` has been checked to be readable.
  dialog_dsp_zelkin(const dsp_preset& initial, preset_edit_callback& host_callback);
  ~dialog_dsp_zelkin() = default;

 protected:
  // Answers every message with 0.
  INT_PTR handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  // Reads the slider into params, sends it as a preset if it has moved, and updates the label.
  void refresh();

  bool changed = false;
  const dsp_preset* initial_preset;
  strength_params params;
  preset_edit_callback* callback;
};
