#pragma once
// Descriptor templates that publish an effect class E, and their factories. They know nothing
// of a particular effect: they call E's static class operations and build E inside
// service_impl_t.
//
// E provides, for both templates: class_guid() and class_name(string_base&); for the one
// without presets a constructor without arguments; for the one with presets a constructor from
// a dsp_preset, class_default_preset(dsp_preset&), class_has_settings_dialog() and
// class_edit_preset_live(const dsp_preset&, HWND, preset_edit_callback&).

#include "audio/dsp.h"
#include "audio/dsp_entry.h"
#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "boundary/module/host_object.h"
#include "boundary/module/module_boundary.h"
#include "foundation/platform_types.h"
#include "foundation/string_base.h"
#include "host/host_objects.h"
#include "services/service_factory.h"
#include "services/service_factory_impl.h"
#include "services/service_impl.h"

// What both descriptor templates do alike for the effect class E. Not a base class: each
// template derives from its descriptor interface alone.
template <typename E>
struct dsp_entry_common_t {
  static void display_name(corvil::string_base& out) {
    module_boundary::slot([&](module_boundary::caller from) {
      const module_boundary::host_object<corvil::string_base> name(out, from);
      E::class_name(name.get());
    });
  }
  // What fill(preset) answers, having written the host's preset.
  template <typename Fill>
  static bool make_default_preset(dsp_preset& preset, Fill fill) {
    return module_boundary::slot([&](module_boundary::caller from) {
      const module_boundary::host_object<dsp_preset> target(preset, from);
      return fill(target.get());
    });
  }
  // Assigns make(preset) to `out` when the preset's owner is E's class and make gives an effect
  // (null: the template refuses the preset). False leaves `out` alone, as does std::bad_alloc
  // when no memory is left for the effect.
  template <typename Make>
  static bool create_effect(service_ref<dsp>& out, const dsp_preset& preset, Make make) {
    return module_boundary::slot([&](module_boundary::caller from) {
      const module_boundary::host_object<const dsp_preset> source(preset, from);
      if (source.get().owner_guid() != E::class_guid()) return false;
      dsp* const effect = make(source.get());
      if (effect == nullptr) return false;
      out = effect;
      return true;
    });
  }
  static GUID* effect_guid(GUID* out) {
    *out = E::class_guid();
    return out;
  }
};

// An effect without settings: its preset is its class GUID with no data.
template <typename E, typename I = dsp_entry>
class dsp_entry_impl_nopreset_t : public I {
 public:
  using registered_interface = dsp_entry;

  // dsp_entry alone.
  bool query(service_ref<service_base>& out, const GUID& guid) override {
    return query_interface_chain<I>(this, out, guid);
  }
  void display_name(corvil::string_base& out) override { dsp_entry_common_t<E>::display_name(out); }
  bool make_default_preset(dsp_preset& preset) override {
    return dsp_entry_common_t<E>::make_default_preset(preset, [](dsp_preset& target) {
      target.assign_owner(E::class_guid());
      target.assign_bytes(nullptr, 0);
      return true;
    });
  }
  // Only the effect's own owner with no data; false leaves `out` alone. std::bad_alloc when no
  // memory is left for the effect, again with `out` untouched.
  bool create_effect(service_ref<dsp>& out, const dsp_preset& preset) override {
    return dsp_entry_common_t<E>::create_effect(out, preset, [](const dsp_preset& source) -> dsp* {
      if (source.byte_count() != 0) return nullptr;
      return new service_impl_t<E>();  // throws std::bad_alloc rather than give null
    });
  }
  GUID* effect_guid(GUID* out) override { return dsp_entry_common_t<E>::effect_guid(out); }
  using I::effect_guid;
  bool has_settings_dialog() override { return false; }
  // There is nothing to edit: no dialog, the preset stays as it is.
  bool edit_preset(dsp_preset& /*preset*/, HWND /*parent*/) override { return false; }

 protected:
  ~dsp_entry_impl_nopreset_t() = default;
};

// The callback that edit_preset hands to the live dialog: every reported preset is assigned
// to the working copy.
class preset_capture_callback final : public preset_edit_callback {
 public:
  explicit preset_capture_callback(dsp_preset_impl& target) : target_(&target) {}
  void preset_changed(const dsp_preset& preset) override { *target_ = preset; }

 private:
  dsp_preset_impl* target_;
};

// An effect with settings in its preset and a live settings dialog.
template <typename E, typename I = dsp_entry_v2>
class dsp_entry_v2_impl_t : public I {
 public:
  using registered_interface = dsp_entry;

  // dsp_entry_v2, then dsp_entry.
  bool query(service_ref<service_base>& out, const GUID& guid) override {
    return query_interface_chain<I>(this, out, guid);
  }
  void display_name(corvil::string_base& out) override { dsp_entry_common_t<E>::display_name(out); }
  bool make_default_preset(dsp_preset& preset) override {
    return dsp_entry_common_t<E>::make_default_preset(preset, E::class_default_preset);
  }
  // Only the effect's own owner; the data is the effect's to read. False leaves `out` alone.
  bool create_effect(service_ref<dsp>& out, const dsp_preset& preset) override {
    return dsp_entry_common_t<E>::create_effect(out, preset, [](const dsp_preset& source) -> dsp* {
      return new service_impl_t<E>(source);  // throws std::bad_alloc rather than give null
    });
  }
  GUID* effect_guid(GUID* out) override { return dsp_entry_common_t<E>::effect_guid(out); }
  using I::effect_guid;
  bool has_settings_dialog() override { return E::class_has_settings_dialog(); }

  // Runs the live dialog on a working copy; writes it back and answers true only if it ends
  // different from what the host passed in.
  bool edit_preset(dsp_preset& preset, HWND parent) override {
    return module_boundary::slot([&](module_boundary::caller from) {
      const module_boundary::host_object<dsp_preset> target(preset, from);
      dsp_preset_impl working(target.get());
      preset_capture_callback capture(working);
      this->edit_preset_live(target.get(), parent, capture);
      if (working == target.get()) return false;
      target.get() = working;
      return true;
    });
  }
  void edit_preset_live(const dsp_preset& preset, HWND parent, preset_edit_callback& callback) override {
    module_boundary::slot([&](module_boundary::caller from) {
      const module_boundary::host_object<const dsp_preset> start(preset, from);
      const module_boundary::host_object<preset_edit_callback> changes(callback, from);
      E::class_edit_preset_live(start.get(), parent, changes.get());
    });
  }

 protected:
  ~dsp_entry_v2_impl_t() = default;
};

// The factory record of an effect without settings: one static descriptor, registered under
// dsp_entry.
template <typename E>
class dsp_factory_nopreset_t : public service_factory_single_t<dsp_entry_impl_nopreset_t<E, dsp_entry>> {};

// The factory record of an effect with settings: registered under dsp_entry, although its
// descriptor answers dsp_entry_v2 as well.
template <typename E>
class dsp_factory_t : public service_factory_single_t<dsp_entry_v2_impl_t<E, dsp_entry_v2>> {};
