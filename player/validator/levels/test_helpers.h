#pragma once
// What the validator's tests of loading, services, descriptors and lifetimes share: the
// component's path and name, a scratch folder, the component loaded by hand and started as a
// player starts it, and the check that a slot replaces the text a host string held.

#include <string>
#include <vector>

#include "audio/abort_callback.h"
#include "foundation/platform_types.h"
#include "module/module_client_interface.h"
#include "player/player_kit/host_string.h"
#include "player/validator/harness/test_support.h"

class service_factory_base;

namespace validate {

std::string name_of_path(const std::wstring& path);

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

// Host strings that hold a text already, a short one and a long one: a slot that writes a text
// replaces what is there.
inline std::vector<std::string> texts_held_before() {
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

  // test_stop when it does not load or gives no client, naming the DLLs it needs that a player
  // does not have.
  raw_load(const std::wstring& path, findings& found);
  raw_load(const raw_load&) = delete;
  raw_load& operator=(const raw_load&) = delete;
  ~raw_load();
};

// As the player starts a component: where it is, its saved configuration (none), services
// ready, then its services. `problem` says why the walk of the records stopped early, if it did.
std::vector<service_factory_base*> start_as_player(module_client_interface& client, const std::wstring& path,
                                                   trelvo_io::abort_callback& abort, std::string& problem);

}  // namespace validate
