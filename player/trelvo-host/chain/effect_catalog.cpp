/*
 * Goes through the component's factory list once, keeps the descriptor, GUID and name of the
 * effects in it, and answers lookups from that store. The free functions work on an entry found
 * there: one fills a preset, one makes an instance from it, and one warns about an odd length.
 * Descriptors are called through host_boundary::call_module while a component_call naming the work
 * is alive. A refused preset or instance becomes a host_error, except in the warning, which then
 * stays silent.
 */
#include "player/trelvo-host/chain/effect_catalog.h"

#include <cctype>
#include <cstdio>

#include "boundary/player_side/host_boundary.h"
#include "player/player_kit/win32/component_timeout.h"
#include "player/player_kit/guid_text.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/host_string.h"
#include "player/trelvo-host/chain/preset_text.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace {

std::string lower(std::string text) {
  // tolower must not be given a negative value other than EOF, and a UTF-8 byte above 127 may be a
  // negative char, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

effect_catalog::effect_catalog(service_factory_base* head) {
  const component_call call(std::string("the component's factory list and effect descriptors"));
  for (service_factory_base* f = head; f != nullptr; f = f->next) {
    if (*f->service_class_guid != interface_guids::dsp_entry) continue;
    service_ref<service_base> service;
    effect_entry e;
    host_string name;
    host_boundary::call_module([&] {
      f->create_instance(service);
      e.entry = query_service<dsp_entry>(service.get());
      // Leaves only the lambda; the empty entry then makes the loop skip this record.
      if (!e.entry) return;
      e.guid = e.entry->effect_guid();
      e.entry->display_name(name);
    });
    e.record = f;
    if (!e.entry) continue;
    e.name = name.str();
    effects_.push_back(std::move(e));
  }
}

const effect_entry& effect_catalog::find(const std::string& name_or_guid) const {
  GUID guid;
  // Text that parses as a GUID is compared with GUIDs only, not with names. The first match wins,
  // and the reference points into effects_, so it lives no longer than the catalog.
  const bool is_guid = guid_from_text(name_or_guid, guid);
  for (const effect_entry& e : effects_) {
    if (is_guid ? e.guid == guid : lower(e.name) == lower(name_or_guid)) return e;
  }
  throw usage_error("unknown effect '" + name_or_guid + "'; the component offers " + known_effects());
}

const effect_entry* effect_catalog::of_record(const service_factory_base* record) const {
  for (const effect_entry& e : effects_) {
    if (e.record == record) return &e;
  }
  return nullptr;
}

std::string effect_catalog::known_effects() const {
  std::string list;
  for (const effect_entry& e : effects_) {
    if (!list.empty()) list += ", ";
    list += "\"" + e.name + "\" " + guid_to_text(e.guid);
  }
  return list.empty() ? "none" : list;
}

void requested_preset(const effect_entry& effect, const std::string* text, host_preset& out) {
  const component_call call("make_default_preset of effect '" + effect.name + "'");
  if (text == nullptr) {
    if (!host_boundary::call_module([&] { return effect.entry->make_default_preset(out); }))
      throw host_error("effect '" + effect.name + "' gave no default preset");
    return;
  }
  const std::vector<uint8_t> bytes = preset_bytes_from_text(*text, effect.guid, effect.name);
  out.assign_owner(effect.guid);
  out.assign_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

service_ref<dsp> instance_of(const effect_entry& effect, const host_preset& preset) {
  service_ref<dsp> instance;
  const component_call call("create_effect of effect '" + effect.name + "'");
  // A call that reports success but leaves the reference empty counts as a refusal too.
  if (!host_boundary::call_module([&] { return effect.entry->create_effect(instance, preset); }) || !instance)
    throw host_error("effect '" + effect.name + "' refused the preset " + guid_to_text(preset.owner_guid()) + " " +
                     hex_text(preset.bytes()));
  return instance;
}

void warn_if_preset_length_differs(const effect_entry& effect, const host_preset& preset) {
  host_preset standard;
  {
    // The inner scope ends this component_call before the next one starts.
    const component_call call("make_default_preset of effect '" + effect.name + "'");
    // Without a default preset there is no length to compare with, so there is no warning.
    if (!host_boundary::call_module([&] { return effect.entry->make_default_preset(standard); })) return;
  }
  if (standard.byte_count() == preset.byte_count()) return;
  // A trial instance, dropped on return, shows whether the effect takes the preset at all; the
  // warning's text holds only if it does.
  service_ref<dsp> instance;
  {
    const component_call call("create_effect of effect '" + effect.name + "'");
    if (!host_boundary::call_module([&] { return effect.entry->create_effect(instance, preset); }) || !instance)
      return;  // refused: the error says it
  }
  const bool strength = effect.guid == strength_effect_guid;
  std::fprintf(stderr, "trelvo-host: warning: the preset has %u bytes, the default preset of '%s' %u; %s\n",
               preset.byte_count(), effect.name.c_str(), standard.byte_count(),
               strength ? "the effect takes it, but reads no strength from it: the strength is 0 % and the audio "
                          "passes unchanged"
                        : "the effect takes it, but may not read it as meant");
}
