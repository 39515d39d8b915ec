#pragma once
// A component DLL loaded by path, with its client object.

#include <string>

#include "boundary/player_side/host_boundary.h"
#include "foundation/platform_types.h"
#include "module/module_client_interface.h"
#include "player/player_kit/win32/text_encoding.h"

class service_factory_base;

// Loads `path` as a player loads a component: its imports resolved from what is loaded and the
// system folders only, never from this program's folder (whose C++ runtime a player does not
// have), without Windows' error boxes, inside a component call that names its DllMain after
// `shown_name`. Null on a failure, its code in `error`.
HMODULE load_as_player(const std::wstring& path, const std::string& shown_name, DWORD& error);

class loaded_component {
 public:
  // Loads the DLL and calls its export; throws host_error with a one-line reason.
  explicit loaded_component(const std::wstring& path);
  loaded_component(const loaded_component&) = delete;
  loaded_component& operator=(const loaded_component&) = delete;
  ~loaded_component();

  module_client_interface& client() const { return *client_; }
  service_factory_base* factory_list() const {
    return host_boundary::call_module([&] { return client_->get_factory_list(); });
  }
  const std::string& file_name() const { return file_name_; }

 private:
  HMODULE shared_ = nullptr;  // the host's own shared.dll, loaded before the component
  HMODULE module_ = nullptr;
  module_client_interface* client_ = nullptr;
  std::string file_name_;
};
