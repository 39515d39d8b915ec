// trelvo-host: runs a Trelvo component outside the player.
//
//   trelvo-host info COMPONENT.dll     what the host learns from the component
//   trelvo-host save-config COMPONENT.dll FILE   the component's configuration to a file
//   trelvo-host load-config COMPONENT.dll FILE   and back into the component
//   trelvo-host edit COMPONENT.dll EFFECT [--preset PRESET]   an effect's settings dialog

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/host_error.h"

namespace {

void print_usage(FILE* out) {
  std::fputs(
      "usage: trelvo-host COMMAND COMPONENT.dll [ARGUMENTS]\n"
      "commands:\n"
      "  info COMPONENT.dll   print what the component reports\n"
      "  save-config COMPONENT.dll FILE   save the component's configuration to FILE\n"
      "  load-config COMPONENT.dll FILE   hand FILE's configuration records to the component\n"
      "  edit COMPONENT.dll EFFECT [--preset PRESET]\n"
      "      open the effect's settings dialog and print each preset it hands over, the final last\n"
      "      EFFECT   display name (letter case ignored) or {GUID}\n"
      "      PRESET   N% (strength effect) or hex:BYTES; default: the effect's own\n",
      out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(to_utf8(argv[i]));
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print_usage(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  try {
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "info") return run_info(rest);
    if (command == "save-config") return run_save_config(rest);
    if (command == "load-config") return run_load_config(rest);
    if (command == "edit") return run_edit(rest);
    throw host_error("unknown command '" + command + "' (try trelvo-host --help)");
  } catch (const host_error& e) {
    std::fprintf(stderr, "trelvo-host: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trelvo-host: the component failed: %s\n", e.what());
    return 1;
  }
}
