#include "player/validator/levels/test_helpers.h"

#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/component.h"
#include "player/player_kit/win32/component_file.h"
#include "player/player_kit/win32/program_path.h"
#include "player/player_kit/win32/text_encoding.h"
#include "services/service_factory.h"

namespace validate {

std::string name_of_path(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return to_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

raw_load::raw_load(const std::wstring& path, findings& found) {
  // The host's own library first, as a player has it: if it does not load, that is this
  // installation's fault, and the component's import of it would be blamed on the component.
  shared = LoadLibraryW((program_folder() + L"shared.dll").c_str());
  if (shared == nullptr)
    throw test_stop{"the host's shared.dll beside trelvo-host does not load (" + system_message(GetLastError()) +
                    "): the fault is this installation's, not the component's"};
  DWORD error;
  module = load_as_player(path, name_of_path(path), error);
  if (module == nullptr) {
    std::string text = "it does not load: " + system_message(error);
    const std::vector<std::string> missing = imports_not_found(path);
    for (std::size_t i = 0; i < missing.size(); ++i)
      text += (i == 0 ? "; it needs " : ", ") + missing[i] +
              (i + 1 == missing.size() ? ", which a player does not have (neither loaded nor a system DLL)" : "");
    throw test_stop{text};
  }
  // A constructor that throws runs no destructor: the DLL is let go here, so that the folder it
  // was copied into can be removed.
  try {
    auto entry = reinterpret_cast<trelvo_get_interface_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "trelvo_get_interface")));
    if (entry == nullptr) throw test_stop{"no export trelvo_get_interface"};
    client = call("trelvo_get_interface", [&] { return entry(nullptr, module); });
    if (client == nullptr) throw test_stop{"trelvo_get_interface returned no client object"};
  } catch (...) {
    FreeLibrary(module);
    if (shared != nullptr) FreeLibrary(shared);
    throw;
  }
  (void)found;
}

raw_load::~raw_load() {
  if (module != nullptr) FreeLibrary(module);
  if (shared != nullptr) FreeLibrary(shared);
}

std::vector<service_factory_base*> start_as_player(module_client_interface& client, const std::wstring& path,
                                                   trelvo_io::abort_callback& abort, std::string& problem) {
  const std::string path_text = to_utf8(path), name = name_of_path(path);
  call("set_module_location", [&] { client.set_module_location(path_text.c_str(), name.c_str()); });
  memory_reader stored({});
  call("load_config", [&] { client.load_config(&stored, abort); });
  call("set_services_ready(true)", [&] { client.set_services_ready(true); });
  return walk_factories(call("get_factory_list", [&] { return client.get_factory_list(); }), problem);
}

}  // namespace validate
