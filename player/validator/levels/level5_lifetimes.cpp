// Level 5, besides the strict findings of level 4: 100 lives of the component.

#include "player/validator/harness/test_table.h"

#include <string>
#include <vector>

#include "player/player_kit/win32/program_path.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/validator/harness/checked_preset.h"
#include "player/validator/probes/probes.h"
#include "player/validator/levels/test_helpers.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

// One life of the component: load, the host's usual calls, unload.
void one_life(const std::wstring& path, findings& found) {
  // Declared first and so destroyed last: the services and effects made below are released before
  // the component goes.
  raw_load load(path, found);
  module_client_interface& client = *load.client;
  quiet_abort abort;
  std::string problem;
  const auto records = start_as_player(client, path, abort, problem);
  for (service_factory_base* f : records) {
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    // The class GUID is checked for readability before it is dereferenced. Services of other
    // classes have been created by now, and that is all they are put through.
    if (!readable_guid(f->service_class_guid) || *f->service_class_guid != interface_guids::dsp_entry || !service)
      continue;
    service_ref<dsp_entry> entry;
    call("query", [&] { entry = query_service<dsp_entry>(service.get()); });
    if (!entry) continue;
    checked_preset preset;
    if (!call("make_default_preset", [&] { return entry->make_default_preset(preset); })) continue;
    service_ref<dsp> made;
    if (!call("create_effect", [&] { return entry->create_effect(made, preset); }) || !made) continue;
    effect_driver driver(made, "an effect");
    // Gives up the local reference; from here on the effect is used through the driver alone.
    made = nullptr;
    guarded_list list;
    std::vector<float> samples(512, 0.125f);
    list.append().fill(samples.data(), 256, 2, 44100, 3);
    driver.run(list, 0, found);
    // Runs the same list again, so the input is whatever the first run left in it, this time with
    // the end of playback flagged.
    driver.run(list, dsp::flag_end_of_playback, found);
  }
  memory_writer writer;
  call("save_config", [&] { client.save_config(&writer, abort); });
  // The last call to the client, made once the services from the loop are gone and the
  // configuration is saved.
  call("set_services_ready", [&] { client.set_services_ready(false); });
}

// Takes a baseline after a few lives, runs 100 more and compares. Only growth counts as a failure,
// so a figure that falls passes.
void test_lifetimes(const std::wstring& component, findings& found) {
  // A copy under a name of its own, so that nothing else keeps it loaded.
  scratch_folder folder;
  // The loader tells modules apart by path, so the copy counts as a module separate from the
  // original, even if that one is loaded in this process.
  const std::wstring copy = folder.path() + L"lives-" + from_utf8(name_of_path(component));
  if (!CopyFileW(full_path_of(component).c_str(), copy.c_str(), FALSE))
    throw test_stop{"cannot copy the component: " + system_message(GetLastError())};
  // Held across all the lives, so that loading and unloading this library isn't part of what is
  // measured. A failed load is tolerated, and the release at the end checks for it.
  const HMODULE shared = LoadLibraryW((program_folder() + L"shared.dll").c_str());  // as the player keeps it
  for (int i = 0; i < 5; ++i) one_life(copy, found);  // the loader's and the runtime's first-time work
  const int handles = probes::valid_handle_count();
  const int threads = probes::thread_count();
  const uint64_t heap = probes::heap_bytes_in_use();
  for (int i = 0; i < 100; ++i) one_life(copy, found);
  // All three figures are read before any message is built, so the strings of the findings don't
  // count as heap growth.
  const int handles_after = probes::valid_handle_count();
  const int threads_after = probes::thread_count();
  const uint64_t heap_after = probes::heap_bytes_in_use();
  // There is no tolerance: going from 60 handles to 61 fails just as 60 to 160 does, though the
  // latter points to one handle lost in each life.
  if (handles_after > handles) found.fail("100 lives leave " + std::to_string(handles_after - handles) + " handles open");
  if (threads_after > threads) found.fail("100 lives leave " + std::to_string(threads_after - threads) + " threads");
  if (heap_after > heap) found.fail("100 lives leave " + std::to_string(heap_after - heap) + " more bytes in use in the heaps");
  // GetModuleHandleW adds no reference, so asking doesn't itself keep the module loaded.
  if (GetModuleHandleW(copy.c_str()) != nullptr) found.fail("the component stays loaded after its last FreeLibrary");
  found.note("heaps " + std::to_string(heap) + " -> " + std::to_string(heap_after) + " bytes, " +
             std::to_string(handles) + " handles, " + std::to_string(threads) + " threads");
  if (shared != nullptr) FreeLibrary(shared);
}

}  // namespace

void add_level5_lifetime_tests(std::vector<test_case>& tests) {
  tests.push_back({"lifetimes", 5, "100 loads and unloads leave no handle, thread or heap growth", test_lifetimes, "O-unload-frees"});
}

}  // namespace validate
