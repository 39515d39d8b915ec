// The validator's tests of loading, services, descriptors (levels 1 to 3) and of configuration,
// dialogs and lifetimes (level 5).

#include "player/trelvo-host/validate_tests.h"

#include "foundation/platform_types.h"  // windows.h before commctrl.h

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "module/component_version.h"
#include "module/module_client_interface.h"
#include "player/trelvo-host/component_file.h"
#include "player/host_kit/host_string.h"
#include "player/trelvo-host/validate_identity.h"
#include "player/trelvo-host/validate_probes.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

std::string name_of_path(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return to_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

std::wstring full_path(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return n != 0 && n < MAX_PATH ? std::wstring(full, n) : path;
}

std::wstring host_folder() {
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring folder(exe, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A folder of the test's own in the temporary folder, removed with what is in it.
class scratch_folder {
 public:
  scratch_folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"trelvo-validate-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~scratch_folder() {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path_ + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW((path_ + data.cFileName).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

const char* class_name_of(const GUID& g) {
  if (g == interface_guids::dsp_entry) return "dsp_entry";
  if (g == interface_guids::componentversion) return "componentversion";
  if (g == interface_guids::dsp_entry_v2) return "dsp_entry_v2";
  return nullptr;
}

// Host strings that hold a text already, a short one and a long one: a slot that writes a text
// replaces what is there.
std::vector<std::string> texts_held_before() {
  return {"a text the host's string held before", std::string(5000, '#') + " and more"};
}

// "" when `slot` replaces the text of strings that held one with `expected`, else what it gave.
template <class Slot>
std::string replaced_or_not(const std::string& name, const std::string& expected, Slot slot) {
  for (const std::string& before : texts_held_before()) {
    host_string text(before);
    call(name + " into a string that holds a text", [&] { slot(text); });
    if (text.str() != expected)
      return name + " does not replace the text of the host's string: into one that held " +
             std::to_string(before.size()) + " bytes it gives \"" + printable(text.str()) + "\" (" +
             std::to_string(text.str().size()) + " bytes), not \"" + printable(expected) + "\"";
  }
  return "";
}

// The one client of a component loaded by hand, as a player loads it: its imports are found only
// among the modules loaded (shared.dll) and the system DLLs, never in the current folder, PATH or
// this program's folder, which holds GCC's runtime DLLs that a player does not have. Wine honours
// LOAD_LIBRARY_SEARCH_SYSTEM32 for the imports too (a plain LoadLibraryW finds them there).
struct raw_load {
  HMODULE shared = nullptr;
  HMODULE module = nullptr;
  module_client_interface* client = nullptr;

  raw_load(const std::wstring& path, findings& found) {
    shared = LoadLibraryW((host_folder() + L"shared.dll").c_str());
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD error;
    {
      const component_call scope("loading " + name_of_path(path) + " (its DllMain)");
      module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      error = GetLastError();
    }
    SetErrorMode(mode);
    if (module == nullptr) {
      std::string text = "it does not load: " + system_message(error);
      const std::vector<std::string> missing = imports_not_found(path);
      for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i == 0 ? "; it needs " : ", ") + missing[i] +
                (i + 1 == missing.size() ? ", which a player does not have (neither loaded nor a system DLL)" : "");
      throw test_stop{text};
    }
    auto entry = reinterpret_cast<trelvo_get_interface_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "trelvo_get_interface")));
    if (entry == nullptr) throw test_stop{"no export trelvo_get_interface"};
    client = call("trelvo_get_interface", [&] { return entry(nullptr, module); });
    if (client == nullptr) throw test_stop{"trelvo_get_interface returned no client object"};
    (void)found;
  }
  ~raw_load() {
    if (module != nullptr) FreeLibrary(module);
    if (shared != nullptr) FreeLibrary(shared);
  }
};

// ------------------------------------------------------------------ level 1

void test_load(const std::wstring& component, findings& found) {
  scratch_folder folder;
  const std::wstring copy = folder.path() + from_utf8(name_of_path(component));
  if (!CopyFileW(full_path(component).c_str(), copy.c_str(), FALSE))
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
  if (version != 73) found.warn("protocol version " + std::to_string(version) + " (the player's is 73)");
  if (call("is_debug_build", [&] { return client.is_debug_build(); })) found.note("a debug build");
  service_factory_base* head = call("get_factory_list", [&] { return client.get_factory_list(); });
  if (call("get_factory_list", [&] { return client.get_factory_list(); }) != head)
    found.fail("get_factory_list gives another head on the second call");
  quiet_abort abort;
  memory_writer writer;
  call("save_config", [&] { client.save_config(&writer, abort); });
  memory_reader empty({});
  call("load_config of an empty stream", [&] { client.load_config(&empty, abort); });
  memory_reader saved(writer.all());
  call("load_config of what save_config wrote", [&] { client.load_config(&saved, abort); });
  const std::string path = to_utf8(full_path(component));
  call("set_module_location", [&] { client.set_module_location(path.c_str(), c.component().file_name().c_str()); });
  call("set_services_ready(false)", [&] { client.set_services_ready(false); });
  call("set_services_ready(true)", [&] { client.set_services_ready(true); });
  found.note("protocol " + std::to_string(version) + ", configuration of " + std::to_string(writer.all().size()) +
             " bytes");
}

void test_factory_list(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  if (c.records().empty()) found.fail("the factory list is empty");
  std::string classes;
  for (std::size_t i = 0; i < c.records().size(); ++i) {
    service_factory_base* f = c.records()[i];
    const std::string which = "record " + std::to_string(i + 1);
    MEMORY_BASIC_INFORMATION info;
    if (f->service_class_guid == nullptr || VirtualQuery(f->service_class_guid, &info, sizeof info) == 0 ||
        info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) {
      found.fail(which + " has no readable class GUID");
      continue;
    }
    const char* name = class_name_of(*f->service_class_guid);
    classes += (classes.empty() ? "" : ", ") + std::string(name != nullptr ? name : guid_text(*f->service_class_guid).c_str());
    service_ref<service_base> service;
    call("create_instance of " + which, [&] { f->create_instance(service); });
    if (!service) found.fail(which + ": create_instance gives no service");
  }
  found.note(std::to_string(c.records().size()) + " records: " + classes);
}

// As the player starts a component: where it is, its saved configuration (none), services
// ready, then its services. `problem` says why the walk of the records stopped early, if it did.
std::vector<service_factory_base*> start_as_player(module_client_interface& client, const std::wstring& path,
                                                   trelvo_io::abort_callback& abort, std::string& problem) {
  const std::string path_text = to_utf8(path), name = name_of_path(path);
  call("set_module_location", [&] { client.set_module_location(path_text.c_str(), name.c_str()); });
  memory_reader stored({});
  call("load_config", [&] { client.load_config(&stored, abort); });
  call("set_services_ready(true)", [&] { client.set_services_ready(true); });
  return walk_factories(call("get_factory_list", [&] { return client.get_factory_list(); }), problem);
}

void test_startup(const std::wstring& component, findings& found) {
  const std::wstring path = full_path(component);
  raw_load load(path, found);
  quiet_abort abort;
  std::string problem;
  start_as_player(*load.client, path, abort, problem);
  if (!problem.empty()) found.fail(problem);
}

// ------------------------------------------------------------------ level 2

const GUID known_interfaces[] = {interface_guids::componentversion, interface_guids::dsp_entry,
                                 interface_guids::dsp_entry_v2, interface_guids::dsp, interface_guids::dsp_v2};

// Asks `service` for `guid`; checks that a refusal leaves the host's reference alone.
bool query_checked(service_base* service, const GUID& guid, const std::string& what, findings& found) {
  sentinel_service sentinel;
  service_ref<service_base> holder(&sentinel);
  const int calls_before = sentinel.calls;
  const bool answered = call("query of " + what, [&] { return service->query(holder, guid); });
  if (answered) {
    if (holder.get() == &sentinel || holder.get() == nullptr)
      found.fail(what + " answers " + guid_text(guid) + " but gives no object");
    if (sentinel.count != 1) found.fail(what + " answers " + guid_text(guid) + " without releasing what the reference held");
  } else if (holder.get() != &sentinel || sentinel.calls != calls_before || sentinel.count != 2) {
    found.fail(what + " refuses " + guid_text(guid) + " but touched the host's reference");
  }
  return answered;
}

void test_services(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  for (std::size_t i = 0; i < c.records().size(); ++i) {
    service_factory_base* f = c.records()[i];
    const std::string what = "the service of record " + std::to_string(i + 1);
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    if (!service) continue;
    if (!query_checked(service.get(), *f->service_class_guid, what, found))
      found.fail(what + " does not answer for its own class " + guid_text(*f->service_class_guid));
    for (const GUID& g : known_interfaces) {
      if (g == *f->service_class_guid) continue;
      const bool answered = query_checked(service.get(), g, what, found);
      const bool extension = g == interface_guids::dsp_entry_v2 && *f->service_class_guid == interface_guids::dsp_entry;
      if (answered && !extension) found.fail(what + " (a " + guid_text(*f->service_class_guid) + ") answers for " + guid_text(g));
    }
    for (int k = 0; k < 8; ++k) {
      GUID g;
      for (std::size_t b = 0; b < sizeof g; b += 8) {
        const uint64_t r = rng.next();
        std::memcpy(reinterpret_cast<unsigned char*>(&g) + b, &r, 8);
      }
      if (query_checked(service.get(), g, what, found)) found.fail(what + " answers for the random GUID " + guid_text(g));
    }
  }
}

void test_references(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  for (std::size_t i = 0; i < c.records().size(); ++i) {
    service_ref<service_base> service;
    call("create_instance", [&] { c.records()[i]->create_instance(service); });
    if (!service) continue;
    const std::string what = "the service of record " + std::to_string(i + 1);
    for (int k = 0; k < 100; ++k) {
      const int32_t added = call("add_ref of " + what, [&] { return service->add_ref(); });
      const int32_t released = call("release of " + what, [&] { return service->release(); });
      if (released < 1 || released > added) {
        found.fail(what + ": add_ref gives " + std::to_string(added) + ", the release after it " + std::to_string(released));
        break;
      }
    }
  }
  // Effects: counted, and destroyed by the release that brings the count to 0.
  for (service_factory_base* f : c.records()) {
    if (*f->service_class_guid != interface_guids::dsp_entry) continue;
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    service_ref<dsp_entry> entry;
    call("query", [&] { entry = query_service<dsp_entry>(service.get()); });
    if (!entry) continue;
    checked_preset preset;
    if (!call("make_default_preset", [&] { return entry->make_default_preset(preset); })) continue;
    auto life = [&](bool check) {
      dsp* raw = nullptr;
      {
        service_ref<dsp> made;
        if (!call("create_effect", [&] { return entry->create_effect(made, preset); }) || !made) return;
        raw = made.get();
        call("add_ref", [&] { raw->add_ref(); });  // the host's own reference, beside `made`
      }
      const int32_t two = call("add_ref", [&] { return raw->add_ref(); });
      const int32_t one = call("release", [&] { return raw->release(); });
      if (check && (two != 2 || one != 1))
        found.fail("a new effect counts " + std::to_string(two) + " after one more add_ref and " + std::to_string(one) +
                   " after the release (2 and 1 expected)");
      const int32_t zero = call("the last release", [&] { return raw->release(); });
      if (check && zero != 0) found.fail("the last release of an effect gives " + std::to_string(zero));
    };
    life(false);  // anything the first instance sets up once
    const uint64_t heap = probes::heap_bytes_in_use();
    for (int k = 0; k < 20; ++k) life(true);
    const uint64_t after = probes::heap_bytes_in_use();
    if (after > heap)
      found.fail("20 effects created and released hold " + std::to_string(after - heap) +
                 " bytes of the heap still: the last release does not destroy them");
  }
}

void test_component_version(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  int versions = 0;
  for (service_factory_base* f : c.records()) {
    if (*f->service_class_guid != interface_guids::componentversion) continue;
    ++versions;
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    service_ref<componentversion> version;
    call("query", [&] { version = query_service<componentversion>(service.get()); });
    if (!version) {
      found.fail("a componentversion record whose service does not answer as one");
      continue;
    }
    host_string texts[4];
    call("report_file_name", [&] { version->report_file_name(texts[0]); });
    call("report_name", [&] { version->report_name(texts[1]); });
    call("report_version", [&] { version->report_version(texts[2]); });
    call("report_about_text", [&] { version->report_about_text(texts[3]); });
    const char* names[] = {"file name", "name", "version", "about text"};
    for (int k = 0; k < 4; ++k)
      if (!is_utf8(texts[k].str())) found.fail("the " + std::string(names[k]) + " is not UTF-8: " + printable(texts[k].str()));
    if (texts[1].str().empty()) found.fail("the name is empty");
    if (texts[2].str().empty()) found.fail("the version is empty");
    if (texts[0].str() != c.component().file_name())
      found.warn("the file name is \"" + printable(texts[0].str()) + "\", not \"" + c.component().file_name() + "\"");
    const std::string replaced[] = {
        replaced_or_not("report_file_name", texts[0].str(), [&](host_string& s) { version->report_file_name(s); }),
        replaced_or_not("report_name", texts[1].str(), [&](host_string& s) { version->report_name(s); }),
        replaced_or_not("report_version", texts[2].str(), [&](host_string& s) { version->report_version(s); }),
        replaced_or_not("report_about_text", texts[3].str(), [&](host_string& s) { version->report_about_text(s); })};
    for (const std::string& problem : replaced)
      if (!problem.empty()) found.fail(problem);
    found.note("\"" + printable(texts[1].str()) + "\" " + printable(texts[2].str()));
  }
  if (versions == 0) found.warn("no componentversion record: a player shows no name or version");
  const std::string other =
      identity_difference(identity_of(c, identity_part::versions),
                          identity_in_another_process(component, identity_part::versions), "the component version");
  if (!other.empty()) found.fail(other);
}

// ------------------------------------------------------------------ level 3

void test_descriptors(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  const std::vector<effect_info>& effects = c.effects();
  if (effects.empty()) found.warn("no effect descriptor");
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const effect_info& e = effects[i];
    const std::string what = "\"" + printable(e.name) + "\"";
    for (int k = 0; k < 3; ++k) {
      std::string problem;
      const GUID again = call("effect_guid", [&] { return effect_guid_of(e.entry, problem); });
      if (!problem.empty()) {
        found.fail(what + ": " + problem);
        break;
      }
      if (again != e.guid) found.fail(what + ": effect_guid changes from one call to the next");
    }
    for (std::size_t j = 0; j < i; ++j)
      if (effects[j].guid == e.guid) found.fail(what + " and \"" + effects[j].name + "\" share the GUID " + guid_text(e.guid));
    if (e.name.empty()) found.fail("the effect " + guid_text(e.guid) + " has an empty display name");
    if (!is_utf8(e.name)) found.fail("the display name " + what + " is not UTF-8");
    host_string again;
    call("display_name", [&] { e.entry->display_name(again); });
    if (again.str() != e.name) found.fail(what + ": display_name changes from one call to the next");
    const std::string replaced =
        replaced_or_not("display_name", e.name, [&](host_string& s) { e.entry->display_name(s); });
    if (!replaced.empty()) found.fail(what + ": " + replaced);
    const bool dialog = call("has_settings_dialog", [&] { return e.entry->has_settings_dialog(); });
    found.note(what + " " + guid_text(e.guid) + (e.entry_v2 != nullptr ? ", dsp_entry_v2" : "") +
               (dialog ? ", a settings dialog" : ""));
  }
  const std::string other =
      identity_difference(identity_of(c, identity_part::effects),
                          identity_in_another_process(component, identity_part::effects), "effect");
  if (!other.empty()) found.fail(other);
}

void test_default_presets(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  const std::vector<std::string> here = identity_of(c, identity_part::presets);  // before any effect is made
  for (const effect_info& e : c.effects()) {
    checked_preset preset;
    if (!call("make_default_preset", [&] { return e.entry->make_default_preset(preset); })) {
      found.fail("\"" + e.name + "\" gives no default preset");
      continue;
    }
    if (preset.owner() != e.guid)
      found.fail("the default preset of \"" + e.name + "\" belongs to " + guid_text(preset.owner()) + ", not to the effect");
    // Effects made from other presets, taken or refused, leave the default as it was.
    std::vector<std::vector<uint8_t>> others = {{}, preset.bytes(), preset.bytes()};
    for (uint8_t& b : others[1]) b = static_cast<uint8_t>(b + 1);
    others[2].push_back(0x5A);
    for (int k = 0; k < 8; ++k) {
      std::vector<uint8_t> bytes(rng.between(0, 16));
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
      others.push_back(bytes);
    }
    int taken = 0;
    for (const std::vector<uint8_t>& bytes : others) {
      checked_preset other(e.guid, bytes);
      if (create_effect(e, other)) ++taken;
    }
    checked_preset again;
    if (!call("make_default_preset", [&] { return e.entry->make_default_preset(again); })) {
      found.fail("\"" + e.name + "\" gives no default preset after effects were made from other presets");
    } else if (again.owner() != preset.owner() || again.bytes() != preset.bytes()) {
      found.fail("the default preset of \"" + e.name + "\" changes after effects were made from " + std::to_string(taken) +
                 " other presets: " + std::to_string(preset.bytes().size()) + " bytes of " + guid_text(preset.owner()) +
                 " first, " + std::to_string(again.bytes().size()) + " bytes of " + guid_text(again.owner()) + " then");
    }
  }
  const std::string other =
      identity_difference(here, identity_in_another_process(component, identity_part::presets), "default preset");
  if (!other.empty()) found.fail(other);
  if (checked_preset::misdirected_calls() != 0)
    found.fail("the component called owner_guid of a preset in another convention than MSVC's");
}

void test_create_effect(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  const std::vector<effect_info>& effects = c.effects();
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const effect_info& e = effects[i];
    const std::string what = "\"" + e.name + "\"";
    checked_preset standard;
    default_preset_of(e, standard);
    {
      service_ref<dsp> made = create_effect(e, standard);
      if (!made) found.fail(what + " refuses its own default preset");
      if (made && !query_service<dsp>(made.get())) found.fail(what + ": the effect does not answer as a dsp");
    }
    // Presets of other owners are refused, and the host's reference is left alone.
    std::vector<GUID> others;
    for (const effect_info& other : effects)
      if (other.guid != e.guid) others.push_back(other.guid);
    GUID random_owner;
    for (std::size_t b = 0; b < sizeof random_owner; b += 8) {
      const uint64_t r = rng.next();
      std::memcpy(reinterpret_cast<unsigned char*>(&random_owner) + b, &r, 8);
    }
    others.push_back(random_owner);
    for (const GUID& owner : others) {
      checked_preset foreign(owner, standard.bytes());
      sentinel_service sentinel;
      // The host's reference, holding a service of the host's: one pointer, as the host passes it.
      service_ref<dsp> holder;
      service_base* held = &sentinel;
      std::memcpy(static_cast<void*>(&holder), &held, sizeof held);
      const bool made = call("create_effect with a preset of " + guid_text(owner),
                             [&] { return e.entry->create_effect(holder, foreign); });
      void* now = nullptr;
      std::memcpy(&now, static_cast<const void*>(&holder), sizeof now);
      std::memset(static_cast<void*>(&holder), 0, sizeof holder);
      if (made) {
        found.fail(what + " takes a preset of another owner, " + guid_text(owner));
        if (now != &sentinel && now != nullptr) call("release", [&] { static_cast<dsp*>(now)->release(); });
      } else if (now != &sentinel || sentinel.calls != 0) {
        found.fail(what + " refuses a preset of another owner but touched the host's reference");
      }
    }
    // Random bytes of the right owner: taken or refused, never a crash.
    int taken = 0;
    for (int k = 0; k < 200; ++k) {
      const uint32_t size = k < 20 ? static_cast<uint32_t>(k) : rng.between(0, 600);
      std::vector<uint8_t> bytes(size);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
      checked_preset odd(e.guid, bytes);
      service_ref<dsp> made = create_effect(e, odd);
      if (made) ++taken;
    }
    found.note(what + " takes " + std::to_string(taken) + " of 200 presets of random bytes");
  }
  if (checked_preset::misdirected_calls() != 0)
    found.fail("the component called owner_guid of a preset in another convention than MSVC's (" +
               std::to_string(checked_preset::misdirected_calls()) + " calls)");
}

// ------------------------------------------------------------------ level 5

void test_config_roundtrip(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  quiet_abort abort;
  memory_writer first;
  call("save_config", [&] { client.save_config(&first, abort); });
  memory_reader back(first.all());
  call("load_config", [&] { client.load_config(&back, abort); });
  memory_writer second;
  call("save_config", [&] { client.save_config(&second, abort); });
  if (second.all() != first.all())
    found.fail("save_config after load_config of its own stream writes another stream (" +
               std::to_string(first.all().size()) + " bytes, then " + std::to_string(second.all().size()) + ")");
  found.note(std::to_string(first.all().size()) + " bytes of configuration");
}

void test_config_damaged(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  random rng(found.seed());
  quiet_abort abort;
  memory_writer saved;
  call("save_config", [&] { client.save_config(&saved, abort); });
  const std::vector<uint8_t>& good = saved.all();
  int streams = 0, refused = 0;
  auto feed = [&](std::vector<uint8_t> bytes) {
    ++streams;
    memory_reader reader(std::move(bytes));
    try {
      call("load_config of damaged stream " + std::to_string(streams), [&] { client.load_config(&reader, abort); });
    } catch (const std::exception&) {
      ++refused;  // an exception is a fair answer to a damaged stream; a crash is not
    }
  };
  // The saved stream cut at every length, and with bytes changed.
  for (std::size_t n = 0; n < good.size() && n < 512; ++n) feed(std::vector<uint8_t>(good.begin(), good.begin() + n));
  for (int k = 0; k < 100 && !good.empty(); ++k) {
    std::vector<uint8_t> bytes = good;
    for (int flips = 0; flips < 4; ++flips) bytes[rng.between(0, static_cast<uint32_t>(bytes.size() - 1))] = static_cast<uint8_t>(rng.next());
    feed(bytes);
  }
  // Records of random GUIDs, or of the GUIDs the saved stream holds, with lengths that lie.
  std::vector<std::vector<uint8_t>> keys;
  for (std::size_t at = 0; at + 20 <= good.size() && keys.size() < 16;) {
    keys.emplace_back(good.begin() + static_cast<std::ptrdiff_t>(at), good.begin() + static_cast<std::ptrdiff_t>(at + 16));
    uint32_t length;
    std::memcpy(&length, &good[at + 16], 4);
    at += 20 + length;
  }
  for (int k = 0; k < 300; ++k) {
    std::vector<uint8_t> bytes;
    const uint32_t records = rng.between(1, 4);
    for (uint32_t r = 0; r < records; ++r) {
      if (!keys.empty() && rng.between(0, 1) == 0) {
        const auto& key = keys[rng.between(0, static_cast<uint32_t>(keys.size() - 1))];
        bytes.insert(bytes.end(), key.begin(), key.end());
      } else {
        for (int b = 0; b < 16; ++b) bytes.push_back(static_cast<uint8_t>(rng.next()));
      }
      const uint32_t payload = rng.between(0, 64);
      const uint32_t pick = rng.between(0, 3);
      const uint32_t length = pick == 0 ? payload : pick == 1 ? 0xFFFFFFFFu : pick == 2 ? payload + rng.between(1, 100) : static_cast<uint32_t>(rng.next());
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(length >> (8 * b)));
      for (uint32_t b = 0; b < payload; ++b) bytes.push_back(static_cast<uint8_t>(rng.next()));
    }
    if (rng.between(0, 3) == 0) bytes.resize(rng.between(0, static_cast<uint32_t>(bytes.size())));
    feed(bytes);
  }
  for (int k = 0; k < 50; ++k) {
    std::vector<uint8_t> bytes(rng.between(0, 4096));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
    feed(bytes);
  }
  found.note(std::to_string(streams) + " damaged streams, " + std::to_string(refused) + " refused with an exception");
}

// The host's receiver of live presets: records what comes and checks the owner.
class recording_callback final : public preset_edit_callback {
 public:
  explicit recording_callback(const GUID& owner) : owner_(owner) {}
  void preset_changed(const dsp_preset& preset) override {
    host_boundary::guard([&] {
      GUID owner;
      preset.owner_guid(&owner);
      if (owner != owner_) wrong_owner = true;
      const uint8_t* data = preset.byte_data();
      last.assign(data, data + (data != nullptr ? preset.byte_count() : 0));
      ++calls;
    });
  }
  std::vector<uint8_t> last;
  int calls = 0;
  bool wrong_owner = false;

 private:
  GUID owner_;
};

// The dialog a thread shows: its first visible top-level window.
HWND window_of_thread(DWORD thread) {
  HWND found = nullptr;
  struct each {
    static BOOL CALLBACK window(HWND w, LPARAM out) {
      if (!IsWindowVisible(w)) return TRUE;
      *reinterpret_cast<HWND*>(out) = w;
      return FALSE;
    }
  };
  EnumThreadWindows(thread, &each::window, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Why no window can be made in this process, or "" when one can: a window of the host's own,
// made and destroyed before the component is loaded, so that a host without a display is not
// taken for a component whose dialog does not appear.
std::string why_no_window() {
  const HWND probe = CreateWindowExW(0, L"STATIC", L"trelvo-host probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
  if (probe != nullptr) {
    DestroyWindow(probe);
    return "";
  }
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) return "no window can be made here (no interactive desktop), so no settings dialog can be shown";
  const bool display = GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0;
  // Changing the prefix is the user's to do: the validator only names the commands.
  return std::string("no window can be made here: Wine has no display driver (") +
         (display ? "the X display in DISPLAY cannot be opened" : "DISPLAY is not set") +
         "). Wine's null driver shows dialogs without a display: wine reg add 'HKCU\\Software\\Wine\\Drivers' /v "
         "Graphics /d null /f, then wineserver -k to restart the prefix's server";
}

void test_dialogs(const std::wstring& component, findings& found) {
  const std::string no_window = why_no_window();
  if (!no_window.empty()) throw test_skip{no_window};
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  component_under_test c(component, found);
  int dialogs = 0;
  for (const effect_info& e : c.effects()) {
    if (!call("has_settings_dialog", [&] { return e.entry->has_settings_dialog(); })) continue;
    ++dialogs;
    checked_preset start;
    default_preset_of(e, start);
    struct ending {
      const char* name;
      UINT message;
      WPARAM wparam;
    };
    const ending endings[] = {{"Cancel", WM_COMMAND, IDCANCEL}, {"OK", WM_COMMAND, IDOK}, {"the close button", WM_SYSCOMMAND, SC_CLOSE}};
    for (const ending& end : endings) {
      recording_callback callback(e.guid);
      checked_preset edited(e.guid, start.bytes());
      const DWORD thread = GetCurrentThreadId();
      std::atomic<bool> returned{false};
      std::atomic<bool> seen{false};
      // The user: waits for the dialog to appear, then ends it.
      std::thread user([&] {
        while (!returned) {
          HWND dialog = window_of_thread(thread);
          if (dialog != nullptr) {
            seen = true;
            PostMessageW(dialog, end.message, end.wparam, 0);
            return;
          }
          Sleep(5);  // polls for the window itself; nothing else is waited for
        }
      });
      bool changed = false;
      try {
        call("the settings dialog of \"" + e.name + "\", ended by " + end.name, [&] {
          if (e.entry_v2 != nullptr)
            e.entry_v2->edit_preset_live(start, nullptr, callback);
          else
            changed = e.entry->edit_preset(edited, nullptr);
        });
      } catch (...) {
        returned = true;
        user.join();
        throw;
      }
      returned = true;
      user.join();
      const std::string what = "the dialog of \"" + e.name + "\" ended by " + end.name;
      if (!seen) found.fail(what + ": no window appeared");
      if (callback.wrong_owner) found.fail(what + ": handed over a preset of another owner");
      const bool cancel = end.wparam != IDOK;
      if (cancel && callback.calls > 0 && callback.last != start.bytes())
        found.fail(what + ": the last preset handed over is not the starting one");
      if (cancel && changed) found.fail(what + ": edit_preset reports a change");
    }
    found.note("the dialog of \"" + e.name + "\" ends by Cancel, OK and the close button");
  }
  if (dialogs == 0) found.note("no descriptor has a settings dialog");
}

// One life of the component: load, the host's usual calls, unload.
void one_life(const std::wstring& path, findings& found) {
  raw_load load(path, found);
  module_client_interface& client = *load.client;
  quiet_abort abort;
  std::string problem;
  const auto records = start_as_player(client, path, abort, problem);
  for (service_factory_base* f : records) {
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    if (*f->service_class_guid != interface_guids::dsp_entry || !service) continue;
    service_ref<dsp_entry> entry;
    call("query", [&] { entry = query_service<dsp_entry>(service.get()); });
    if (!entry) continue;
    checked_preset preset;
    if (!call("make_default_preset", [&] { return entry->make_default_preset(preset); })) continue;
    service_ref<dsp> made;
    if (!call("create_effect", [&] { return entry->create_effect(made, preset); }) || !made) continue;
    effect_driver driver(made, "an effect");
    made = nullptr;
    guarded_list list;
    std::vector<float> samples(512, 0.125f);
    list.append().fill(samples.data(), 256, 2, 44100, 3);
    driver.run(list, 0, found);
    driver.run(list, dsp::flag_end_of_playback, found);
  }
  memory_writer writer;
  call("save_config", [&] { client.save_config(&writer, abort); });
  call("set_services_ready", [&] { client.set_services_ready(false); });
}

void test_lifetimes(const std::wstring& component, findings& found) {
  // A copy under a name of its own, so that nothing else keeps it loaded.
  scratch_folder folder;
  const std::wstring copy = folder.path() + L"lives-" + from_utf8(name_of_path(component));
  if (!CopyFileW(full_path(component).c_str(), copy.c_str(), FALSE))
    throw test_stop{"cannot copy the component: " + system_message(GetLastError())};
  const HMODULE shared = LoadLibraryW((host_folder() + L"shared.dll").c_str());  // as the player keeps it
  for (int i = 0; i < 5; ++i) one_life(copy, found);  // the loader's and the runtime's first-time work
  const int handles = probes::valid_handle_count();
  const int threads = probes::thread_count();
  const uint64_t heap = probes::heap_bytes_in_use();
  for (int i = 0; i < 100; ++i) one_life(copy, found);
  const int handles_after = probes::valid_handle_count();
  const int threads_after = probes::thread_count();
  const uint64_t heap_after = probes::heap_bytes_in_use();
  if (handles_after > handles) found.fail("100 lives leave " + std::to_string(handles_after - handles) + " handles open");
  if (threads_after > threads) found.fail("100 lives leave " + std::to_string(threads_after - threads) + " threads");
  if (heap_after > heap) found.fail("100 lives leave " + std::to_string(heap_after - heap) + " more bytes in use in the heaps");
  if (GetModuleHandleW(copy.c_str()) != nullptr) found.fail("the component stays loaded after its last FreeLibrary");
  found.note("heaps " + std::to_string(heap) + " -> " + std::to_string(heap_after) + " bytes, " +
             std::to_string(handles) + " handles, " + std::to_string(threads) + " threads");
  if (shared != nullptr) FreeLibrary(shared);
}

}  // namespace

void add_loading_tests(std::vector<test_case>& tests) {
  tests.push_back(
      {"load", 1, "loads alone, imports only from the system and shared.dll; the export gives a client", test_load});
  tests.push_back({"client", 1, "the client's operations", test_client});
  tests.push_back({"factory-list", 1, "the factory list: readable records, no circle, a service each", test_factory_list});
  tests.push_back({"startup", 1, "set_module_location, load_config, services ready, as the player starts it", test_startup});
  tests.push_back({"services", 2, "query answers its own classes only and leaves a refused reference alone", test_services});
  tests.push_back({"references", 2, "add_ref and release balance; the last release destroys", test_references});
  tests.push_back({"component-version", 2, "name, version, file name and about text: UTF-8, not empty, replaced, per process the same", test_component_version});
  tests.push_back({"descriptors", 3, "effect GUIDs in MSVC's convention, unique, stable across processes; names UTF-8, replaced", test_descriptors});
  tests.push_back({"default-presets", 3, "default presets owned by their effect, the same after other presets, across processes", test_default_presets});
  tests.push_back({"create-effect", 3, "the default preset taken, other owners refused, random bytes survived", test_create_effect});
}

void add_lifetime_tests(std::vector<test_case>& tests) {
  tests.push_back({"config-roundtrip", 5, "save_config, load_config, save_config: the same stream", test_config_roundtrip});
  tests.push_back({"config-damaged", 5, "load_config of cut, changed and random streams: no crash", test_config_damaged});
  tests.push_back({"dialogs", 5, "each settings dialog ends by Cancel, OK and the close button", test_dialogs});
  tests.push_back({"lifetimes", 5, "100 loads and unloads leave no handle, thread or heap growth", test_lifetimes});
}

const std::vector<test_case>& all_tests() {
  static const std::vector<test_case> tests = [] {
    std::vector<test_case> t;
    add_loading_tests(t);
    add_audio_tests(t);
    add_lifetime_tests(t);
    std::stable_sort(t.begin(), t.end(), [](const test_case& a, const test_case& b) { return a.level < b.level; });
    return t;
  }();
  return tests;
}

const test_case* find_test(const std::string& name) {
  for (const test_case& t : all_tests())
    if (name == t.name) return &t;
  return nullptr;
}

}  // namespace validate
