// trelvo-host effects: the component's effects, one a line, for scripts.

#include <cstdio>

#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/effect_catalog.h"
#include "player/trelvo-host/guid_text.h"
#include "player/trelvo-host/host_error.h"

int run_effects(const std::vector<std::string>& args) {
  if (args.size() != 1) throw host_error("effects takes one argument: the component DLL");
  const loaded_component component(from_utf8(args[0]));
  const effect_catalog catalog(component.factory_list());
  for (const effect_entry& e : catalog.effects()) std::printf("%s\t%s\n", guid_to_text(e.guid).c_str(), e.name.c_str());
  return 0;
}
