/*
 * Loads a component DLL the way a player would and brings it to the point where its client object
 * can be used. The constructor checks the file, loads the host's shared.dll, loads the component,
 * fetches its client object through trelvo_get_interface, and then passes it its location before
 * announcing that services are ready. Calls into the component run while a component_call naming
 * the step is alive.
 */
#include "player/player_kit/win32/component.h"

#include "boundary/player_side/host_boundary.h"
#include "player/player_kit/win32/component_file.h"
#include "player/player_kit/win32/component_timeout.h"
#include "player/player_kit/win32/program_path.h"
#include "player/player_kit/host_error.h"

namespace {

// shared.dll beside this program, loaded first: a player has its own helper library loaded
// before any component, and the component's import of it is resolved to that one.
HMODULE load_host_library() {
  const std::wstring folder = program_folder();
  if (folder.empty()) throw host_error("cannot find the folder of trelvo-host");
  HMODULE library = LoadLibraryW((folder + L"shared.dll").c_str());
  if (library == nullptr)
    throw host_error("cannot load the host's shared.dll beside trelvo-host: " + system_message(GetLastError()));
  return library;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

HMODULE load_as_player(const std::wstring& path, const std::string& shown_name, DWORD& error) {
  // With these modes a missing DLL or file comes back as an error code instead of opening a system
  // dialog that would hold up the program.
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module;
  {
    const component_call call("loading " + shown_name + " (its DllMain)");
    // The flag limits the search for the component's imports to System32, so a DLL lying beside
    // the component is not found. Modules already loaded, such as shared.dll, still satisfy an
    // import by name.
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Read at once, before a later call can overwrite it; it means something only when module is
    // null.
    error = GetLastError();
  }
  SetErrorMode(previous_mode);
  return module;
}

loaded_component::loaded_component(const std::wstring& path) {
  const std::wstring full_path = full_path_of(path);
  check_component_file(full_path, to_utf8(path));

  shared_ = load_host_library();

  DWORD load_error;
  module_ = load_as_player(full_path, to_utf8(path), load_error);
  if (module_ == nullptr) {
    // The destructor does not run for an object whose constructor throws, so the library is freed
    // here. load_error was saved earlier and is unaffected by this call.
    FreeLibrary(shared_);
    shared_ = nullptr;
    const std::vector<std::string> missing =
        load_error == ERROR_MOD_NOT_FOUND ? imports_not_found(full_path) : std::vector<std::string>();
    if (!missing.empty())
      throw host_error("cannot load component " + to_utf8(path) + ": it needs " + joined(missing) +
                       ", which a player does not have (neither loaded nor a system DLL)");
    throw host_error("cannot load component " + to_utf8(path) + ": " + system_message(load_error));
  }

  auto entry = reinterpret_cast<trelvo_get_interface_fn>(
      reinterpret_cast<void*>(GetProcAddress(module_, "trelvo_get_interface")));
  if (entry == nullptr) {
    FreeLibrary(module_);
    FreeLibrary(shared_);
    module_ = shared_ = nullptr;
    throw host_error(to_utf8(path) + " is not a Trelvo component: it has no trelvo_get_interface export");
  }
  {
    const component_call call("trelvo_get_interface of " + to_utf8(path));
    client_ = host_boundary::call_module([&] { return entry(nullptr, module_); });
  }
  if (client_ == nullptr) {
    FreeLibrary(module_);
    FreeLibrary(shared_);
    module_ = shared_ = nullptr;
    throw host_error(to_utf8(path) + " returned no client object");
  }
  // Keeps what follows the last separator of either kind: C:\fx\eq.dll gives eq.dll.
  const std::size_t slash = full_path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? full_path : full_path.substr(slash + 1);
  file_name_ = to_utf8(name);
  const component_call call("set_module_location and set_services_ready of " + to_utf8(path));
  // A named string, so that the pointer from c_str() stays valid throughout the call below.
  const std::string path_text = to_utf8(full_path);
  host_boundary::call_module([&] {
    client_->set_module_location(path_text.c_str(), file_name_.c_str());
    client_->set_services_ready(true);
  });
}

loaded_component::~loaded_component() {
  // The component goes first because it may import from shared.dll. Its client object's code
  // leaves with it, so client_ must not be used after this.
  if (module_ != nullptr) FreeLibrary(module_);
  if (shared_ != nullptr) FreeLibrary(shared_);
}
