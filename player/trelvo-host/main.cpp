// trelvo-host: runs a Trelvo component outside the player.
//
//   trelvo-host info COMPONENT.dll                     what the host learns from the component
//   trelvo-host effects COMPONENT.dll                  its effects, one a line
//   trelvo-host process COMPONENT.dll IN.wav OUT.wav   audio through a chain of its effects
//   trelvo-host generate OUT.wav                       a test signal
//   trelvo-host save-config COMPONENT.dll FILE         the component's configuration to a file
//   trelvo-host load-config COMPONENT.dll FILE         and back into the component
//   trelvo-host edit COMPONENT.dll EFFECT [IN OUT]     an effect's settings dialog, live

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/host_error.h"

namespace {

void print_usage(FILE* out) {
  std::fputs(
      "usage: trelvo-host COMMAND ARGUMENTS\n"
      "commands:\n"
      "  info COMPONENT.dll      print what the component reports\n"
      "  effects COMPONENT.dll   list its effects: GUID, a tab, the display name\n"
      "  process COMPONENT.dll IN.wav OUT.wav --effect EFFECT [--preset PRESET] ... [OPTIONS]\n"
      "      run IN.wav through the effects in the order given and write OUT.wav\n"
      "      EFFECT            display name (letter case ignored) or {GUID}\n"
      "      PRESET            N% (strength effect) or hex:BYTES (any effect); default: the effect's own\n"
      "      --block FRAMES    frames per block, 1 to 1048576 (default 4096)\n"
      "      --no-drain        end as the player does: the last input block carries the end of\n"
      "                        playback and what the effects still hold is lost\n"
      "      --format F        float32 (default), float64, pcm8, pcm16, pcm24 or pcm32\n"
      "  generate OUT.wav [OPTIONS]\n"
      "      write a test signal\n"
      "      --signal S        sweep-noise (default), sweep, noise, impulse or silence\n"
      "      --seconds S | --frames N   length (default 4 s)\n"
      "      --rate HZ  --channels N  --mask M  --amplitude A (peak, default 0.5)  --seed N\n"
      "      --format F        as for process\n"
      "  save-config COMPONENT.dll FILE   save the component's configuration to FILE\n"
      "  load-config COMPONENT.dll FILE   hand FILE's configuration records to the component\n"
      "  edit COMPONENT.dll EFFECT [--preset PRESET] [IN.wav OUT.wav [--block FRAMES] [--no-drain] [--format F]]\n"
      "      open the effect's settings dialog and print each preset it hands over, the final last\n"
      "      EFFECT   display name (letter case ignored) or {GUID}\n"
      "      PRESET   N% (strength effect) or hex:BYTES; default: the effect's own\n"
      "      IN.wav OUT.wav   play IN.wav through the effect while the dialog is open, at the pace\n"
      "               of playback, each preset heard from the next block on (a new instance of the\n"
      "               effect, starting afresh); the rest with the final preset once it has closed.\n"
      "               OUT.wav is what was heard. --block, --no-drain and --format as for process\n",
      out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Plain line ends on both streams, also when they are pipes on a POSIX system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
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
    if (command == "effects") return run_effects(rest);
    if (command == "process") return run_process(rest);
    if (command == "generate") return run_generate(rest);
    if (command == "save-config") return run_save_config(rest);
    if (command == "load-config") return run_load_config(rest);
    if (command == "edit") return run_edit(rest);
    throw host_error("unknown command '" + command + "' (try trelvo-host --help)");
  } catch (const host_error& e) {
    std::fprintf(stderr, "trelvo-host: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "trelvo-host: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trelvo-host: the component failed: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "trelvo-host: the component failed with an exception of unknown type\n");
    return 1;
  }
}
