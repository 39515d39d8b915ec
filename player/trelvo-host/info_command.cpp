/*
 * Prints what a component DLL reports about itself: protocol version, build kind, identity and
 * services, with more detail for its effects. run_info loads the component and goes through its
 * linked list of factories twice, first for the version record and then to number and name each
 * service. For a dsp_entry factory it creates an instance and asks it for its GUID, name, dialog
 * and default preset, which the instance writes into an info_preset. A version record without its
 * service ends the command with a host_error, while an effect record without its service only gets
 * a line saying so.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "audio/dsp_entry.h"
#include "audio/dsp_preset.h"
#include "module/component_version.h"
#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/guid_text.h"
#include "player/trelvo-host/host_error.h"
#include "player/trelvo-host/host_string.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace {

// Returns string literals, so the caller frees nothing. An unrecognised class still gets a label,
// which keeps it in the listing.
const char* interface_name(const GUID& g) {
  if (g == interface_guids::componentversion) return "componentversion";
  if (g == interface_guids::dsp_entry) return "dsp_entry";
  if (g == interface_guids::dsp_entry_v2) return "dsp_entry_v2";
  return "unknown service class";
}

// The host's own preset, for the descriptors to fill.
class info_preset final : public dsp_preset {
 public:
  info_preset() = default;
  info_preset(const info_preset&) = delete;
  info_preset& operator=(const info_preset&) = delete;

  GUID owner_guid() const override { return owner_; }
  void assign_owner(const GUID& owner) override { owner_ = owner; }
  // An empty preset gives null, so callers have to look at byte_count before reading.
  const uint8_t* byte_data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t byte_count() const override { return static_cast<uint32_t>(bytes_.size()); }
  void assign_bytes(const void* bytes, uint32_t size) override {
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The bytes are copied and replace the earlier ones, so the caller's buffer need not outlive
    // the call.
    bytes_.assign(b, b + size);
  }
  void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override {
    // The vector gets its full size first because read_exact writes straight into it. A size of 0
    // empties the preset without touching the reader.
    bytes_.assign(size, 0);
    if (size != 0) reader.read_exact(bytes_.data(), size, abort);
  }

 private:
  GUID owner_{};
  std::vector<uint8_t> bytes_;
};

std::string hex_bytes(const uint8_t* bytes, uint32_t count) {
  // Returns before bytes is touched, since info_preset hands over null when it is empty.
  if (count == 0) return "no data";
  std::string text;
  // Room for two hex digits and the terminating zero. The bytes 0x0A 0xFF come out as "0A FF".
  char two[4];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    if (i != 0) text += ' ';
    text += two;
  }
  return text;
}

// What an effect descriptor tells the host: the effect's GUID and name, whether it has a
// settings dialog, and its default preset.
void print_effect(service_factory_base& factory) {
  service_ref<service_base> instance;
  factory.create_instance(instance);
  // The factory hands out a general service, so the descriptor interface has to be queried for and
  // may be absent.
  const service_ref<dsp_entry> entry = query_service<dsp_entry>(instance.get());
  if (!entry) {
    std::printf("  effect:         the service does not answer dsp_entry\n");
    return;
  }
  const GUID effect = entry->effect_guid();
  host_string name;
  entry->display_name(name);
  std::printf("  effect:         %s %s\n", guid_to_text(effect).c_str(), name.str().c_str());
  std::printf("  dialog:         %s\n", entry->has_settings_dialog() ? "yes" : "no");
  info_preset preset;
  // A false return means that the effect has no default preset, which differs from an empty one:
  // that prints as "no data".
  if (!entry->make_default_preset(preset)) {
    std::printf("  default preset: none\n");
    return;
  }
  const std::string bytes = hex_bytes(preset.byte_data(), preset.byte_count());
  // The owner is printed only when it is not the effect itself, so a preset made out to another
  // GUID stands out.
  if (preset.owner_guid() == effect) {
    std::printf("  default preset: %s\n", bytes.c_str());
  } else {
    std::printf("  default preset: %s (owner %s)\n", bytes.c_str(), guid_to_text(preset.owner_guid()).c_str());
  }
}

// Prints a possibly multi-line text after its label, later lines under the first.
void print_field(const char* label, const std::string& text) {
  std::string indented;
  for (const char c : text) {
    indented += c;
    // The indent is as wide as the padded label below, so "a\nb" puts b directly under a.
    if (c == '\n') indented += "                  ";
  }
  std::printf("%-18s%s\n", label, indented.c_str());
}

// The component's identity, as its component-version service reports it.
void print_component_version(service_factory_base* list) {
  for (service_factory_base* f = list; f != nullptr; f = f->next) {
    // Other services are passed over, and the return at the end of the body means that only the
    // first version record is printed.
    if (*f->service_class_guid != interface_guids::componentversion) continue;
    service_ref<service_base> created;
    f->create_instance(created);
    const service_ref<componentversion> version = query_service<componentversion>(created.get());
    // Here the record's class and the created service contradict each other, so the whole command
    // stops.
    if (!version) throw host_error("the component's version record gives no componentversion service");
    host_string file_name, name, number, about;
    version->report_file_name(file_name);
    version->report_name(name);
    version->report_version(number);
    version->report_about_text(about);
    print_field("file name:", file_name.str());
    print_field("name:", name.str());
    print_field("version:", number.str());
    print_field("about:", about.str());
    return;
  }
  std::printf("component version: none\n");
}

}  // namespace

int run_info(const std::vector<std::string>& args) {
  if (args.size() != 1) throw host_error("info takes one argument: the component DLL");
  const loaded_component component(from_utf8(args[0]));
  module_client& client = component.client();
  std::printf("component:        %s\n", component.file_name().c_str());
  std::printf("protocol version: %d\n", static_cast<int>(client.protocol_version()));
  std::printf("debug build:      %s\n", client.is_debug_build() ? "yes" : "no");
  print_component_version(component.factory_list());
  int index = 0;
  // The head may be null, in which case index stays 0 and the line after the loop reports no
  // services.
  for (service_factory_base* f = component.factory_list(); f != nullptr; f = f->next) {
    const GUID& cls = *f->service_class_guid;
    std::printf("service %d:        %s %s\n", ++index, guid_to_text(cls).c_str(), interface_name(cls));
    // Only the exact dsp_entry class is opened up; a factory registered as dsp_entry_v2 is listed
    // by name alone.
    if (cls == interface_guids::dsp_entry) print_effect(*f);
  }
  if (index == 0) std::printf("services:         none\n");
  return 0;
}
