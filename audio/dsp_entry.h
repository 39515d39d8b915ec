#pragma once
// Effect descriptors: how the host learns of an effect class and makes instances of it.
//
// Descriptors are static services that live as long as the module and hold no mutable state:
// any thread may call them. Objects handed in (strings, presets, windows, callbacks) are the
// host's and valid for the call only. Failures are exceptions (std::bad_alloc when memory runs
// out); a preset a descriptor cannot use is answered with false, never with an exception.

#include "audio/dsp.h"
#include "foundation/platform_types.h"
#include "foundation/string_base.h"
#include "services/interface_guids.h"
#include "services/service_base.h"

class dsp_preset;
class preset_edit_callback;

// An effect descriptor, one static object per effect class; implemented by the module, called by
// the host.
class dsp_entry : public service_base {
 public:
  static constexpr GUID interface_guid = interface_guids::dsp_entry;
  using parent_interface = service_base;

  // Replaces the text of the host's string `out` with the effect's display name (UTF-8).
  // [any-thread] [fills out] throws: pass-through
  virtual void display_name(corvil::string_base& out) = 0;
  // Makes the host's `preset` the effect's default settings (owner and bytes); true.
  // [any-thread] [fills preset] throws: pass-through
  virtual bool make_default_preset(dsp_preset& preset) = 0;
  // Assigns a new effect built from `preset` into the host's reference `out` (which then holds
  // the only reference); false, `out` untouched, for a preset of another owner or that the
  // effect cannot use. std::bad_alloc leaves `out` untouched too.
  // [any-thread] [adds-ref out] [borrows preset] throws: std::bad_alloc, pass-through
  virtual bool create_effect(service_ref<dsp>& out, const dsp_preset& preset) = 0;
  // The effect's class GUID, stored in *out; returns out. A result pointer rather than a GUID
  // returned by value, so that the call reads the same to every compiler (see docs/boundary.md).
  // [any-thread] [fills out] nothrow
  virtual GUID* effect_guid(GUID* out) = 0;
  // Whether edit_preset and edit_preset_live open a dialog. Constant.
  // [any-thread] nothrow
  virtual bool has_settings_dialog() = 0;
  // Runs the modal settings dialog on the calling thread, owned by `parent` (may be null), and
  // returns when it has closed: true if the preset ended different and was rewritten.
  // [dialog-thread] [fills preset] [borrows parent] throws: std::bad_alloc, pass-through
  virtual bool edit_preset(dsp_preset& preset, HWND parent) = 0;

  GUID effect_guid() {
    GUID guid;
    return *effect_guid(&guid);
  }

 protected:
  ~dsp_entry() = default;
};

// A descriptor whose settings dialog reports every change at once (live preview).
class dsp_entry_v2 : public dsp_entry {
 public:
  static constexpr GUID interface_guid = interface_guids::dsp_entry_v2;
  using parent_interface = dsp_entry;

  // Runs the modal settings dialog on the calling thread and returns when it has closed,
  // reporting every change to `callback` at once, on this thread; Cancel reports the starting
  // preset again. What the callback throws ends the dialog and comes out of this call.
  // [dialog-thread] [borrows preset, parent, callback] throws: std::bad_alloc, pass-through
  virtual void edit_preset_live(const dsp_preset& preset, HWND parent, preset_edit_callback& callback) = 0;

 protected:
  ~dsp_entry_v2() = default;
};
