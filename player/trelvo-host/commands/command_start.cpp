/*
 * Turns a command's raw arguments into a parsed_command by its table entry, printing help to the
 * host's standard output. Options are recognised by the address of their option_spec, not by
 * spelling, so a table entry must list the shared object itself. take_run_option is there for a
 * command's own taker to call; what that taker refuses falls through to --force and --timeout, and
 * an option both refuse becomes a host_error in parse_command.
 */
#include "player/trelvo-host/commands/command_start.h"

#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/component_timeout.h"
#include "player/player_kit/win32/host_output.h"
#include "player/player_kit/host_error.h"
#include "player/trelvo-host/wav/protected_output.h"

namespace {

// --timeout: the time box of the component's load and calls; --force, for the outputs.
bool take_component_option(const option_spec* option, const std::string& value) {
  if (option == &force_option) {
    replace_protected_outputs();
    return true;
  }
  if (option != &timeout_option) return false;
  set_component_timeout(parse_number(value, "--timeout", 0.0, 86400.0));
  return true;
}

}  // namespace

parsed_command command_start(const char* name, const std::vector<std::string>& args, const option_taker& take) {
  return parse_command(
      command_named(name), args,
      [&](const option_spec* option, const std::string& value) {
        // The command goes first, so it could claim --timeout or --force for itself. An empty
        // `take`, the default, is skipped, as calling an empty std::function throws.
        return (take && take(option, value)) || take_component_option(option, value);
      },
      host_stdout());
}

sample_encoding parse_output_encoding(const std::string& text) {
  if (text == "float32" || text == "float") return sample_encoding::float32;
  if (text == "float64") return sample_encoding::float64;
  if (text == "pcm8") return sample_encoding::pcm_u8;
  if (text == "pcm16") return sample_encoding::pcm_s16;
  if (text == "pcm24") return sample_encoding::pcm_s24;
  if (text == "pcm32") return sample_encoding::pcm_s32;
  throw usage_error("unknown output format '" + text + "' (float32, float64, pcm8, pcm16, pcm24 or pcm32)");
}

bool take_run_option(const option_spec* option, const std::string& value, run_options& options) {
  if (option == &block_option) {
    options.chain.block_frames = parse_count(value, "the block size", 1, 1u << 20);
  } else if (option == &no_drain_option) {
    options.chain.drain = false;
  } else if (option == &format_option) {
    options.encoding = parse_output_encoding(value);
  } else {
    return false;
  }
  return true;
}
