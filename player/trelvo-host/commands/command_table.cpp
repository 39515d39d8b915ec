// Every command of trelvo-host and its options: what the parser accepts and what --help prints.

#include "player/trelvo-host/commands/commands.h"
#include "module/component_identity.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/exit_status.h"

// A const at namespace scope is private to its file unless an earlier declaration says extern.
// commands.h gives these that declaration, so the include is what lets other files compare against
// them. The two nulls mean no short form and no value: --force is a switch.
const option_spec force_option = {"--force", nullptr, nullptr,
                                  "replace an output that is read-only too (it stays read-only)"};
// The 30 is only text: nothing in this table sets the default. take_component_option reads the
// value as a decimal from 0 to 86400, so "0.5" is accepted and a day is the longest limit short of
// none.
const option_spec timeout_option = {
    "--timeout", nullptr, "SECONDS",
    "the time the component may take to load and for each call (default 30; 0: no limit);\n"
    "one that takes longer ends the run, naming the call"};
// The range is stated twice: here for the user, and in take_run_option, which enforces it as 1 to
// 1u << 20, that is 1048576. Change both together.
const option_spec block_option = {"--block", "-b", "FRAMES", "frames per block, 1 to 1048576 (default 4096)"};
const option_spec no_drain_option = {
    "--no-drain", nullptr, nullptr,
    "end as the player does: the last input block carries the end of playback and\n"
    "what the effects still hold is lost"};
// Keep these names in step with parse_output_encoding, which also takes "float" for float32 and
// lists the names again in its error.
const option_spec format_option = {"--format", "-f", "F",
                                   "output samples: float32 (default), float64, pcm8, pcm16, pcm24 or pcm32"};
const option_spec effect_option = {"--effect", "-e", "EFFECT",
                                   "the next effect of the chain: its display name (letter case ignored) or {GUID}"};
const option_spec out_dir_option = {
    "--out-dir", "-o", "DIR",
    "write each IN.wav to DIR under its own name (DIR and the folders above it are made\n"
    "if missing); the files go through the effects several at a time, each with instances\n"
    "of its own. An output that would replace one of the inputs is refused"};
const option_spec in_place_option = {"--in-place", nullptr, nullptr,
                                     "with --out-dir: let outputs replace the inputs of the same name"};
const option_spec jobs_option = {"--jobs", "-j", "N", "with --out-dir: files at once, 1 to 64 (default: the number of cores)"};
// Which effect a preset belongs to depends on order, and parse_command hands options over in the
// order given. "-e A -p 50% -e B" gives A the 50% and leaves B with its own default, so options
// must not be sorted or grouped before they are paired.
const option_spec preset_option = {
    "--preset", "-p", "PRESET",
    "the preset of the effect before it: N% (the strength effect) or hex:BYTES (any effect);\n"
    "default: the effect's own"};

const option_spec signal_option = {"--signal", nullptr, "S", "sweep-noise (default), sweep, noise, impulse or silence"};
const option_spec seconds_option = {"--seconds", nullptr, "S", "length in seconds (default 4)"};
// At the default rate the default 4 seconds are 176400 frames (4 x 44100). A length in frames
// stays the same when --rate changes; one in seconds gives another count.
const option_spec frames_option = {"--frames", nullptr, "N", "length in frames, instead of --seconds"};
const option_spec rate_option = {"--rate", nullptr, "HZ", "sample rate (default 44100)"};
const option_spec channels_option = {"--channels", nullptr, "N", "1 to 8 (default 2)"};
const option_spec mask_option = {"--mask", nullptr, "M",
                                 "speaker mask, one bit a channel (default: the usual layout of the count)"};
const option_spec amplitude_option = {"--amplitude", nullptr, "A", "peak (default 0.5)"};
const option_spec seed_option = {"--seed", nullptr, "N", "of the noise"};

namespace {

// The name must equal the one passed to command_start, as run_save_config does with "save-config",
// or command_named throws before anything is parsed. An option missing from a command's list is
// bad usage for it: edit takes its effect as an argument, so --effect is refused there. A count is
// a plain range, so edit's {2, 4} also lets three arguments through to run_edit.
// run_validate_child and run_validate_identity have no entry, so the usage text and find_command
// do not know them.
const std::vector<command_spec> commands = {
    {"info",
     "COMPONENT.dll",
     "print what the component reports",
     {&timeout_option},
     {1, 1, "info takes one argument: the component DLL"},
     run_info,
     nullptr},
    {"effects",
     "COMPONENT.dll",
     "list its effects: GUID, a tab, the display name",
     {&timeout_option},
     {1, 1, "effects takes one argument: the component DLL"},
     run_effects,
     nullptr},
    // The count of arguments depends on --out-dir.
    {"process",
     "COMPONENT.dll IN.wav OUT.wav --effect EFFECT [--preset PRESET] ...\n"
     "COMPONENT.dll IN.wav... --out-dir DIR --effect EFFECT [--preset PRESET] ...",
     "run IN.wav through the effects in the order given and write OUT.wav;\n"
     "'-' as IN.wav reads standard input, as OUT.wav writes standard output (the report then\n"
     "goes to standard error); WAV and RF64 in, RF64 out past 4 GiB. With --out-dir, every\n"
     "IN.wav with the same effects and options, one line each and a total; a file that fails\n"
     "leaves no output and the others go on (exit status 1 if any failed); Ctrl+C stops all;\n"
     "an output that would replace a read-only file fails, unless --force",
     {&effect_option, &preset_option, &out_dir_option, &in_place_option, &jobs_option, &block_option, &no_drain_option, &format_option,
      &force_option, &timeout_option},
     counted_by_command,
     run_process,
     nullptr},
    {"generate",
     "OUT.wav",
     "write a test signal ('-': standard output)",
     {&signal_option, &seconds_option, &frames_option, &rate_option, &channels_option, &mask_option, &amplitude_option,
      &seed_option, &format_option, &force_option},
     {1, 1, "generate takes one file name: OUT.wav (try trelvo-host --help)"},
     run_generate,
     nullptr},
    {"save-config",
     "COMPONENT.dll FILE",
     "save the component's configuration to FILE",
     {&force_option, &timeout_option},
     {2, 2, "save-config takes two arguments: the component DLL and the file to write"},
     run_save_config,
     nullptr},
    {"load-config",
     "COMPONENT.dll FILE",
     "hand FILE's configuration records to the component",
     {&timeout_option},
     {2, 2, "load-config takes two arguments: the component DLL and the file to read"},
     run_load_config,
     nullptr},
    {"edit",
     "COMPONENT.dll EFFECT [--preset PRESET] [IN.wav OUT.wav]",
     "open the effect's settings dialog and print each preset it hands over, the final last;\n"
     "with IN.wav OUT.wav, play IN.wav through the effect while the dialog is open, at the\n"
     "pace of playback, each preset heard from the next block on (a new instance of the\n"
     "effect, starting afresh), the rest with the final preset once it has closed; OUT.wav is\n"
     "what was heard. Ctrl+C closes the dialog as Cancel does (exit status 130)",
     {&preset_option, &block_option, &no_drain_option, &format_option, &force_option, &timeout_option},
     {2, 4, "edit takes COMPONENT.dll EFFECT [IN.wav OUT.wav] (try trelvo-host --help)"},
     run_edit,
     nullptr},
    // Without an argument only with --list.
    {"validate",
     "COMPONENT.dll|DIR ...",
     "check any Trelvo DSP component from the outside: tests grouped in levels 1 to 5, each\n"
     "in a process of its own, so that a crash or a hang is reported and the run goes on;\n"
     "a table of results for each component, a total for several. DIR: every DLL in it, as\n"
     "a player's components folder holds them; one without trelvo_get_interface is listed\n"
     "as not a component. A test that cannot run here (the dialogs without a display) is\n"
     "skipped, naming what it needs",
     {&level_option, &validate_seed_option, &repeat_option, &only_option, &skip_option, &strict_option, &list_option,
      &json_option, &junit_option, &timeout_option, &only_failed_option, &trace_option, &in_process_option},
     counted_by_command,
     run_validate,
     print_validate_help},
    {"analyze",
     "COMPONENT.dll [-e EFFECT [-p PRESET]] [--against DLL2 -e EFFECT2 [-p PRESET2]]",
     "measure what an effect does to sound (every effect of the component without\n"
     "--effect): its response (magnitude, phase, group delay from 20 Hz to 0.45 x the rate),\n"
     "its latency measured against the one it reports, THD+N at 997 Hz against level and\n"
     "its harmonics, aliasing, its level curve, and whether it changes with time or the\n"
     "block size; by stepped sines fitted by least squares, after the effect's latency",
     {&analyze_effect_option, &analyze_preset_option, &analyze_rate_option, &analyze_channels_option, &block_option,
      &json_option,
      &plot_option, &against_option, &timeout_option},
     {1, 1, "analyze takes one argument: the component DLL (try trelvo-host analyze --help)"},
     run_analyze,
     nullptr},
};

}  // namespace

// The table is filled during start-up and does not change after, so references and pointers into
// it hold until the program ends. Initialisers of other files that run before main cannot count on
// it being filled.
const std::vector<command_spec>& all_commands() { return commands; }

// Names match exactly, letter case included: "Info" does not find "info". Null leaves the answer
// to an unknown name to the caller, where command_named throws.
const command_spec* find_command(const std::string& name) {
  // By reference, as the address returned must be that of the table's entry, not of a copy that
  // ends with the loop.
  for (const command_spec& c : commands)
    if (name == c.name) return &c;
  return nullptr;
}

// For names written in the code, where a miss means that the caller and the table disagree. `name`
// must not be null, since a std::string is made from it.
const command_spec& command_named(const char* name) {
  const command_spec* c = find_command(name);
  if (c == nullptr) throw host_error(std::string("no command ") + name);
  return *c;
}

void print_usage(FILE* out) {
  std::fputs(
      "usage: trelvo-host COMMAND ARGUMENTS [OPTIONS]; trelvo-host COMMAND --help for one command\n"
      "       trelvo-host --help | --version\n"
      "commands:\n",
      out);
  // The short form of each command, in table order, so a new entry shows up without a change here.
  // What more_help prints is left to COMMAND --help.
  for (const command_spec& c : commands) print_command_usage(c, out);
  // fputs adds no newline and reads no format, so this text has to end its own last line and may
  // hold a '%' as it stands.
  std::fputs(exit_status_table, out);
}

// The host is released with the component, under its version.
void print_version(FILE* out) { std::fprintf(out, "trelvo-host %s\n", ZELKIN_VERSION_TEXT); }
