/*
 * Prints what a component says about itself as labelled lines: its protocol and build, its
 * identity, then each service it offers. run_info loads the component and walks its linked factory
 * list twice, first through print_component_version for the identity and then in its own loop for
 * the services. For a dsp_entry record the effect catalog supplies the entry that print_effect
 * describes. Calls on the component's objects go through host_boundary::call_module, and their
 * results are held in locals before they are printed.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "module/component_version.h"
#include "boundary/player_side/host_boundary.h"
#include "player/player_kit/win32/host_output.h"
#include "player/trelvo-host/commands/command_start.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/component.h"
#include "player/player_kit/win32/component_timeout.h"
#include "player/trelvo-host/chain/effect_catalog.h"
#include "player/player_kit/guid_text.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/host_services.h"
#include "player/player_kit/host_string.h"
#include "player/trelvo-host/chain/preset_text.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace {

// Compares the class GUID a factory declares, without creating an instance. An unrecognised class
// still gets a label, so its service stays in the list.
const char* interface_name(const GUID& g) {
  if (g == interface_guids::componentversion) return "componentversion";
  if (g == interface_guids::dsp_entry) return "dsp_entry";
  if (g == interface_guids::dsp_entry_v2) return "dsp_entry_v2";
  return "unknown service class";
}

// What an effect descriptor tells the host: the effect's GUID and name, whether it has a
// settings dialog, and its default preset.
void print_effect(const effect_entry* effect) {
  // The catalog has no entry for this record. That is told in the listing rather than thrown, so
  // the services after it are still shown.
  if (effect == nullptr) {
    std::fprintf(host_stdout(), "  effect:         the service does not answer dsp_entry\n");
    return;
  }
  std::fprintf(host_stdout(), "  effect:         %s %s\n", guid_to_text(effect->guid).c_str(), effect->name.c_str());
  const bool dialog = host_boundary::call_module([&] { return effect->entry->has_settings_dialog(); });
  std::fprintf(host_stdout(), "  dialog:         %s\n", dialog ? "yes" : "no");
  host_preset preset;
  // On false the preset is not read at all; having no default is an ordinary answer, not an error.
  if (!host_boundary::call_module([&] { return effect->entry->make_default_preset(preset); })) {
    std::fprintf(host_stdout(), "  default preset: none\n");
    return;
  }
  const std::string bytes = hex_text(preset.bytes(), "no data");
  // The owner is printed only when it differs from the effect's own GUID, which is the case a
  // reader needs to notice.
  if (preset.owner_guid() == effect->guid) {
    std::fprintf(host_stdout(), "  default preset: %s\n", bytes.c_str());
  } else {
    std::fprintf(host_stdout(), "  default preset: %s (owner %s)\n", bytes.c_str(), guid_to_text(preset.owner_guid()).c_str());
  }
}

// Prints a possibly multi-line text after its label, later lines under the first.
void print_field(const char* label, const std::string& text) {
  std::string indented;
  for (const char c : text) {
    indented += c;
    // As wide as the %-18s label column below, so "a\nb" puts b right under a. A text that ends in
    // a newline leaves a last line of spaces.
    if (c == '\n') indented += "                  ";
  }
  std::fprintf(host_stdout(), "%-18s%s\n", label, indented.c_str());
}

// The component's identity, as its component-version service reports it.
void print_component_version(service_factory_base* list) {
  for (service_factory_base* f = list; f != nullptr; f = f->next) {
    // The first matching record is the one reported: the function returns after it, and later ones
    // are not looked at.
    if (*f->service_class_guid != interface_guids::componentversion) continue;
    // Both references live outside the lambda, because the version object is used again in the
    // second guarded call.
    service_ref<service_base> created;
    service_ref<componentversion> version;
    host_boundary::call_module([&] {
      f->create_instance(created);
      version = query_service<componentversion>(created.get());
    });
    // A record that exists but does not deliver the service ends the command with an error,
    // whereas a component without such a record just gets "none" below.
    if (!version) throw host_error("the component's version record gives no componentversion service");
    host_string file_name, name, number, about;
    // All four texts are fetched before the first is printed, so a call that fails leaves no
    // half-printed identity.
    host_boundary::call_module([&] {
      version->report_file_name(file_name);
      version->report_name(name);
      version->report_version(number);
      version->report_about_text(about);
    });
    print_field("file name:", file_name.str());
    print_field("name:", name.str());
    print_field("version:", number.str());
    print_field("about:", about.str());
    return;
  }
  std::fprintf(host_stdout(), "component version: none\n");
}

}  // namespace

int run_info(const std::vector<std::string>& args) {
  const parsed_command start = command_start("info", args);
  if (start.help) return 0;
  const loaded_component component(from_utf8(start.arguments[0]));
  module_client_interface& client = component.client();
  // Each call is quick: one time box for all that info asks.
  const component_call call(std::string("the calls of info"));
  std::fprintf(host_stdout(), "component:        %s\n", component.file_name().c_str());
  const int32_t protocol = host_boundary::call_module([&] { return client.protocol_version(); });
  const bool debug = host_boundary::call_module([&] { return client.is_debug_build(); });
  std::fprintf(host_stdout(), "protocol version: %d\n", static_cast<int>(protocol));
  std::fprintf(host_stdout(), "debug build:      %s\n", debug ? "yes" : "no");
  print_component_version(component.factory_list());
  // Made after the identity is printed, and kept for the whole loop because print_effect works on
  // pointers to its entries.
  const effect_catalog catalog(component.factory_list());
  int index = 0;
  // Numbered from 1 in list order, every record included; index still being 0 afterwards means
  // that the list was empty.
  for (service_factory_base* f = component.factory_list(); f != nullptr; f = f->next) {
    const GUID& cls = *f->service_class_guid;
    std::fprintf(host_stdout(), "service %d:        %s %s\n", ++index, guid_to_text(cls).c_str(), interface_name(cls));
    if (cls == interface_guids::dsp_entry) print_effect(catalog.of_record(f));
  }
  if (index == 0) std::fprintf(host_stdout(), "services:         none\n");
  return 0;
}
