#pragma once
// Effect descriptors: how the host learns of an effect class and makes instances of it.

#include "audio/dsp.h"
#include "foundation/platform_types.h"
#include "foundation/string_base.h"
#include "services/interface_guids.h"
#include "services/service_base.h"

class dsp_preset;
class preset_edit_callback;

class dsp_entry : public service_base {
 public:
  static constexpr GUID interface_guid = interface_guids::dsp_entry;
  using parent_interface = service_base;

  // Replaces `out` with the effect's display name.
  virtual void display_name(corvil::string_base& out) = 0;
  // Fills `preset` with the default settings; true.
  virtual bool make_default_preset(dsp_preset& preset) = 0;
  // A new effect for `preset` in `out`; false (out untouched) for a preset it cannot use.
  virtual bool create_effect(service_ref<dsp>& out, const dsp_preset& preset) = 0;
  // The effect's class GUID, stored in *out; returns out. A result pointer rather than a GUID
  // returned by value, so that the call reads the same to every compiler (see docs/boundary.md).
  virtual GUID* effect_guid(GUID* out) = 0;
  virtual bool has_settings_dialog() = 0;
  // Runs the settings dialog on `preset`; true if it was changed (and rewritten).
  virtual bool edit_preset(dsp_preset& preset, HWND parent) = 0;

  GUID effect_guid() {
    GUID guid;
    return *effect_guid(&guid);
  }

 protected:
  ~dsp_entry() = default;
};

class dsp_entry_v2 : public dsp_entry {
 public:
  static constexpr GUID interface_guid = interface_guids::dsp_entry_v2;
  using parent_interface = dsp_entry;

  // Runs the modal settings dialog, reporting every change to `callback` at once.
  virtual void edit_preset_live(const dsp_preset& preset, HWND parent, preset_edit_callback& callback) = 0;

 protected:
  ~dsp_entry_v2() = default;
};
