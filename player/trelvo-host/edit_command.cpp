// trelvo-host edit COMPONENT.dll EFFECT [--preset PRESET]
//
// Opens the settings dialog of one of the component's effects, as the player does from its DSP
// manager, and prints every preset the dialog hands over while it is open, then the preset that
// stays in force once it has closed:
//   received: hex:96000000
//   final: hex:96000000

#include "foundation/platform_types.h"  // windows.h, before commctrl.h

#include <commctrl.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/dsp_entry.h"
#include "audio/dsp_preset.h"
#include "host/host_objects.h"
#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/guid_text.h"
#include "player/trelvo-host/host_error.h"
#include "player/trelvo-host/host_string.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace {

// The host's own preset object.
class host_preset final : public dsp_preset {
 public:
  host_preset() : owner_() {}
  host_preset(const host_preset& other) : dsp_preset(), owner_(other.owner_), bytes_(other.bytes_) {}
  host_preset& operator=(const host_preset&) = delete;

  GUID owner_guid() const override { return owner_; }
  void assign_owner(const GUID& owner) override { owner_ = owner; }
  const uint8_t* byte_data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t byte_count() const override { return static_cast<uint32_t>(bytes_.size()); }
  void assign_bytes(const void* bytes, uint32_t size) override {
    const auto* b = static_cast<const uint8_t*>(bytes);
    bytes_.assign(b, b + size);
  }
  void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override {
    bytes_.assign(size, 0);
    if (size != 0) reader.read_exact(bytes_.data(), size, abort);
  }

  void copy_from(const dsp_preset& other) {
    owner_ = other.owner_guid();
    const uint8_t* b = other.byte_data();
    bytes_.assign(b, b + (b != nullptr ? other.byte_count() : 0));
  }

 private:
  GUID owner_;
  std::vector<uint8_t> bytes_;
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "hex:96000000", with the owner added when it is not the effect's own.
std::string preset_text(const dsp_preset& preset, const GUID& effect) {
  std::string text = "hex:";
  const uint8_t* bytes = preset.byte_data();
  char pair[3];
  for (uint32_t i = 0; bytes != nullptr && i < preset.byte_count(); ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  if (preset.owner_guid() != effect) text += " (owner " + guid_to_text(preset.owner_guid()) + ")";
  return text;
}

// PRESET as given on the command line: N% for the strength effect's 4-byte format, or hex:BYTES
// with an even number of hex digits (none for an empty preset); the owner is the effect.
host_preset parse_preset(const std::string& text, const GUID& effect) {
  host_preset preset;
  preset.assign_owner(effect);
  if (text.size() >= 2 && text.back() == '%') {
    const std::string digits = text.substr(0, text.size() - 1);
    std::size_t used = 0;
    long long value = 0;
    try {
      value = std::stoll(digits, &used, 10);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != digits.size() || value < INT32_MIN || value > INT32_MAX)
      throw host_error("bad preset '" + text + "': N% takes a whole number from -2147483648 to 2147483647");
    const auto v = static_cast<uint32_t>(static_cast<int32_t>(value));
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    preset.assign_bytes(bytes, 4);
    return preset;
  }
  if (text.compare(0, 4, "hex:") == 0) {
    const std::string hex = text.substr(4);
    auto nibble = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    std::vector<uint8_t> bytes;
    bool good = hex.size() % 2 == 0;
    for (std::size_t i = 0; good && i < hex.size(); i += 2) {
      const int hi = nibble(hex[i]);
      const int lo = nibble(hex[i + 1]);
      good = hi >= 0 && lo >= 0;
      if (good) bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    if (!good) throw host_error("bad preset '" + text + "': hex: takes pairs of hex digits");
    preset.assign_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return preset;
  }
  throw host_error("bad preset '" + text + "': write N% or hex:BYTES");
}

// Receives the dialog's presets and prints each one at once.
class printing_callback final : public preset_edit_callback {
 public:
  explicit printing_callback(const GUID& effect) : effect_(effect) {}
  void preset_changed(const dsp_preset& preset) override {
    last.copy_from(preset);
    received = true;
    std::printf("received: %s\n", preset_text(preset, effect_).c_str());
    std::fflush(stdout);
  }
  host_preset last;
  bool received = false;

 private:
  GUID effect_;
};

struct found_effect {
  service_ref<dsp_entry> entry;
  std::string name;
};

// The effect whose display name (letter case ignored) or {GUID} is `wanted`.
found_effect find_effect(const loaded_component& component, const std::string& wanted) {
  GUID wanted_guid{};
  const bool by_guid = guid_from_text(wanted, wanted_guid);
  for (service_factory_base* f = component.factory_list(); f != nullptr; f = f->next) {
    if (*f->service_class_guid != interface_guids::dsp_entry) continue;
    service_ref<service_base> service;
    f->create_instance(service);
    service_ref<dsp_entry> entry = query_service<dsp_entry>(service.get());
    if (!entry) continue;
    host_string name;
    entry->display_name(name);
    if (by_guid ? entry->effect_guid() == wanted_guid : lower(name.str()) == lower(wanted))
      return {entry, name.str()};
  }
  throw host_error("no effect '" + wanted + "' in " + component.file_name() +
                   " (trelvo-host info lists its services)");
}

// ModalDialog_Switch calls counted by our shared.dll, or -1 if another one is loaded.
int32_t modal_switch_calls() {
  using count_fn = int32_t (*)();
  HMODULE shared = GetModuleHandleW(L"shared.dll");
  auto count = shared == nullptr ? nullptr
                                 : reinterpret_cast<count_fn>(reinterpret_cast<void*>(
                                       GetProcAddress(shared, "stand_in_modal_switch_calls")));
  return count != nullptr ? count() : -1;
}

}  // namespace

int run_edit(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string preset_arg;
  bool has_preset = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--preset") {
      if (i + 1 >= args.size()) throw host_error("--preset needs a value: N% or hex:BYTES");
      preset_arg = args[++i];
      has_preset = true;
    } else if (args[i].compare(0, 2, "--") == 0) {
      throw host_error("edit: unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) throw host_error("edit takes COMPONENT.dll EFFECT [--preset PRESET]");

  const loaded_component component(from_utf8(positional[0]));
  const found_effect effect = find_effect(component, positional[1]);
  if (!effect.entry->has_settings_dialog()) throw host_error("effect '" + effect.name + "' has no settings dialog");
  const GUID effect_guid = effect.entry->effect_guid();

  host_preset start = has_preset ? parse_preset(preset_arg, effect_guid) : host_preset();
  if (!has_preset && !effect.entry->make_default_preset(start))
    throw host_error("effect '" + effect.name + "' gave no default preset");

  // The trackbar and the other common controls, as the player registers them at start-up.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  const int32_t switches_before = modal_switch_calls();
  host_preset final_preset(start);
  service_ref<dsp_entry_v2> live = query_service<dsp_entry_v2>(effect.entry.get());
  if (live) {
    printing_callback callback(effect_guid);
    live->edit_preset_live(start, nullptr, callback);
    if (callback.received) final_preset.copy_from(callback.last);
  } else {
    effect.entry->edit_preset(final_preset, nullptr);
  }
  if (switches_before >= 0 && modal_switch_calls() == switches_before)
    throw host_error("the settings dialog of '" + effect.name + "' did not open (it refused the preset " +
                     preset_text(start, effect_guid) + ")");
  std::printf("final: %s\n", preset_text(final_preset, effect_guid).c_str());
  return 0;
}
