// trelvo-host effects: the component's effects, one a line, for scripts.

#include <cstdio>

#include "player/player_kit/win32/host_output.h"
#include "player/trelvo-host/commands/command_start.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/component.h"
#include "player/trelvo-host/chain/effect_catalog.h"
#include "player/player_kit/guid_text.h"
#include "player/player_kit/host_error.h"

int run_effects(const std::vector<std::string>& args) {
  const parsed_command start = command_start("effects", args);
  if (start.help) return 0;
  // Declared before the catalog and so destroyed after it: the catalog is built from this
  // component's own factory list.
  const loaded_component component(from_utf8(start.arguments[0]));
  const effect_catalog catalog(component.factory_list());
  // The GUID comes first and a tab ends it, so a name with spaces stays one field. An empty
  // catalog prints nothing and still returns 0.
  for (const effect_entry& e : catalog.effects()) std::fprintf(host_stdout(), "%s\t%s\n", guid_to_text(e.guid).c_str(), e.name.c_str());
  return 0;
}
