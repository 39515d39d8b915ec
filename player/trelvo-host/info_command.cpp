#include <cstdio>

#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/guid_text.h"
#include "player/trelvo-host/host_error.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace {

const char* interface_name(const GUID& g) {
  if (g == interface_guids::componentversion) return "componentversion";
  if (g == interface_guids::dsp_entry) return "dsp_entry";
  if (g == interface_guids::dsp_entry_v2) return "dsp_entry_v2";
  return "unknown service class";
}

}  // namespace

int run_info(const std::vector<std::string>& args) {
  if (args.size() != 1) throw host_error("info takes one argument: the component DLL");
  const loaded_component component(from_utf8(args[0]));
  module_client& client = component.client();
  std::printf("component:        %s\n", component.file_name().c_str());
  std::printf("protocol version: %d\n", static_cast<int>(client.protocol_version()));
  std::printf("debug build:      %s\n", client.is_debug_build() ? "yes" : "no");
  int index = 0;
  for (service_factory_base* f = component.factory_list(); f != nullptr; f = f->next) {
    const GUID& cls = *f->service_class_guid;
    std::printf("service %d:        %s %s\n", ++index, guid_to_text(cls).c_str(), interface_name(cls));
  }
  if (index == 0) std::printf("services:         none\n");
  return 0;
}
