// Level 1, loading: the component loads alone in a folder of its own with its imports from the
// system and shared.dll, its client's operations, its factory list and its start-up as a
// player starts it.

#include "player/validator/harness/test_table.h"

#include "foundation/platform_types.h"

#include <string>
#include <vector>

#include "player/player_kit/win32/program_path.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/validator/levels/test_helpers.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

// Gives nullptr for a class it does not know; the caller then prints the GUID itself.
const char* class_name_of(const GUID& g) {
  if (g == interface_guids::dsp_entry) return "dsp_entry";
  if (g == interface_guids::componentversion) return "componentversion";
  if (g == interface_guids::dsp_entry_v2) return "dsp_entry_v2";
  return nullptr;
}

void test_load(const std::wstring& component, findings& found) {
  // Declared before the load, so the copy is unloaded before the folder goes. Windows does not
  // delete the file of a DLL that is still loaded.
  scratch_folder folder;
  const std::wstring copy = folder.path() + from_utf8(name_of_path(component));
  if (!CopyFileW(full_path_of(component).c_str(), copy.c_str(), FALSE))
    throw test_stop{"cannot copy the component into a folder of its own: " + system_message(GetLastError())};
  {
    raw_load load(copy, found);
    found.note("loads alone in a folder, its imports from the system and shared.dll; "
               "trelvo_get_interface gives a client");
  }
}

void test_client(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  const int32_t version = call("protocol_version", [&] { return client.protocol_version(); });
  // Another version is only a warning, and the operations below are tried all the same.
  if (version != 73) found.warn("protocol version " + std::to_string(version) + " (the player's is 73)");
  if (call("is_debug_build", [&] { return client.is_debug_build(); })) found.note("a debug build");
  // The list is asked for twice and only the heads are compared: a component that builds a new
  // list on each call gives another address and fails.
  service_factory_base* head = call("get_factory_list", [&] { return client.get_factory_list(); });
  if (call("get_factory_list", [&] { return client.get_factory_list(); }) != head)
    found.fail("get_factory_list gives another head on the second call");
  quiet_abort abort;
  memory_writer writer;
  call("save_config", [&] { client.save_config(&writer, abort); });
  // The empty stream stands for a player that has no configuration saved yet. It is loaded after
  // the save, so the bytes in `writer` are the component's state before it, and the next load puts
  // that state back.
  memory_reader empty({});
  call("load_config of an empty stream", [&] { client.load_config(&empty, abort); });
  memory_reader saved(writer.all());
  call("load_config of what save_config wrote", [&] { client.load_config(&saved, abort); });
  const std::string path = to_utf8(full_path_of(component));
  // Here the location comes after the configuration and the ready calls go false, then true; the
  // startup test goes through the player's own order.
  call("set_module_location", [&] { client.set_module_location(path.c_str(), c.component().file_name().c_str()); });
  call("set_services_ready(false)", [&] { client.set_services_ready(false); });
  call("set_services_ready(true)", [&] { client.set_services_ready(true); });
  found.note("protocol " + std::to_string(version) + ", configuration of " + std::to_string(writer.all().size()) +
             " bytes");
}

void test_factory_list(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  if (c.all_records().empty()) found.fail("the factory list is empty");
  std::string classes;
  // Goes over all_records(), where a record may lack a readable GUID, so that check comes before
  // anything dereferences the pointer. Such a record is reported and left, and the others are
  // still tested.
  for (std::size_t i = 0; i < c.all_records().size(); ++i) {
    service_factory_base* f = c.all_records()[i];
    const std::string which = "record " + std::to_string(i + 1);
    if (!readable_guid(f->service_class_guid)) {
      found.fail(which + " has no readable class GUID");
      continue;
    }
    // Reported without leaving the record: its service is still created below.
    if (*f->service_class_guid == interface_guids::dsp_entry_v2)
      found.fail(which + " is registered under dsp_entry_v2: a player finds descriptors under dsp_entry only");
    const char* name = class_name_of(*f->service_class_guid);
    // The text of guid_text is a temporary, but it lives until the end of the statement, and
    // std::string has copied it by then. Two records give, for example, "dsp_entry,
    // componentversion".
    classes += (classes.empty() ? "" : ", ") + std::string(name != nullptr ? name : guid_text(*f->service_class_guid).c_str());
    service_ref<service_base> service;
    call("create_instance of " + which, [&] { f->create_instance(service); });
    if (!service) found.fail(which + ": create_instance gives no service");
  }
  found.note(std::to_string(c.records().size()) + " records: " + classes);
}

void test_startup(const std::wstring& component, findings& found) {
  const std::wstring path = full_path_of(component);
  // Loads the component from its own path, since that path is also handed to it as its location
  // during the start-up.
  raw_load load(path, found);
  quiet_abort abort;
  std::string problem;
  // The records it returns are not needed here; `problem` stays empty when the start-up went well.
  start_as_player(*load.client, path, abort, problem);
  if (!problem.empty()) found.fail(problem);
}

}  // namespace

void add_level1_tests(std::vector<test_case>& tests) {
  // The last text of a row may name several items, separated by spaces.
  tests.push_back(
      {"load", 1, "loads alone, imports only from the system and shared.dll; the export gives a client", test_load, "O-imports O-export O-quiet-load O-no-stdout"});
  tests.push_back({"client", 1, "the client's operations", test_client, "O-protocol O-client-any-order"});
  tests.push_back({"factory-list", 1, "the factory list: readable records, no circle, a service each", test_factory_list, "O-factory-list"});
  tests.push_back({"startup", 1, "set_module_location, load_config, services ready, as the player starts it", test_startup, "O-client-any-order O-factory-list O-location-copied"});
}

}  // namespace validate
