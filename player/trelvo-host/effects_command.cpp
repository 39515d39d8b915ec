// trelvo-host effects: the component's effects, one a line, for scripts.

#include <cstdio>

#include "player/trelvo-host/command_line.h"
#include "player/host_kit/win32/host_output.h"
#include "player/trelvo-host/commands.h"
#include "player/host_kit/win32/component.h"
#include "player/trelvo-host/effect_catalog.h"
#include "player/host_kit/guid_text.h"
#include "player/host_kit/host_error.h"

int run_effects(const std::vector<std::string>& args_in) {
  const parsed_arguments parsed = parse_arguments(command_named("effects"), args_in);
  // Help is answered before the argument count is checked, so it needs no component.
  if (parsed.help) {
    print_command_usage(command_named("effects"), host_stdout());
    return 0;
  }
  for (const auto& option : parsed.options)
    if (!take_component_option(option.first, option.second)) unhandled_option(option.first);
  const std::vector<std::string>& args = parsed.positional;
  if (args.size() != 1) throw host_error("effects takes one argument: the component DLL");
  // Declared before the catalog, whose entries hold service references obtained from the
  // component: locals are destroyed in reverse order, so those references go first.
  const loaded_component component(from_utf8(args[0]));
  const effect_catalog catalog(component.factory_list());
  // The GUID comes before the tab, so a script can split at the first tab whatever the display
  // name contains.
  for (const effect_entry& e : catalog.effects()) std::fprintf(host_stdout(), "%s\t%s\n", guid_to_text(e.guid).c_str(), e.name.c_str());
  return 0;
}
