#pragma once
// trelvo-host's commands: the table of command_table.cpp that describes them, the options they
// take, and the function that runs each.

#include <cstdio>
#include <string>
#include <vector>

#include "player/trelvo-host/commands/command_line.h"

// The options every command that loads a component takes, and those several share.
extern const option_spec force_option, timeout_option, block_option, no_drain_option, format_option, effect_option, preset_option;
// process's batch.
extern const option_spec out_dir_option, in_place_option, jobs_option;
// generate's.
extern const option_spec signal_option, seconds_option, frames_option, rate_option, channels_option, mask_option,
    amplitude_option, seed_option;
// validate's (validate_command.cpp).
extern const option_spec level_option, validate_seed_option, repeat_option, only_option, skip_option, strict_option,
    list_option, json_option, junit_option, in_process_option, trace_option, only_failed_option;
// analyze's (analyze_command.cpp).
extern const option_spec analyze_effect_option, analyze_preset_option, analyze_rate_option, analyze_channels_option,
    plot_option, against_option;

// Every command, in the order of the usage text.
const std::vector<command_spec>& all_commands();
// The command of that name, or null.
const command_spec* find_command(const std::string& name);
const command_spec& command_named(const char* name);
// The usage of every command: what trelvo-host --help prints.
void print_usage(FILE* out);
// "trelvo-host 1.0.2": what trelvo-host --version prints.
void print_version(FILE* out);

// Each command takes the arguments after its name and returns the process exit code.
int run_info(const std::vector<std::string>& args);
int run_effects(const std::vector<std::string>& args);
int run_process(const std::vector<std::string>& args);
int run_generate(const std::vector<std::string>& args);
// save-config COMPONENT.dll FILE / load-config COMPONENT.dll FILE (config_command.cpp).
int run_save_config(const std::vector<std::string>& args);
int run_load_config(const std::vector<std::string>& args);
// edit COMPONENT.dll EFFECT [--preset PRESET] [IN.wav OUT.wav ...] (edit_command.cpp).
int run_edit(const std::vector<std::string>& args);
// validate COMPONENT.dll [--level N] ..., the internal command that runs one of its tests in a
// child process, and the one that reads a component's identity in a second process
// (validate_command.cpp, over the validator of player/validator/).
int run_validate(const std::vector<std::string>& args);
int run_validate_child(const std::vector<std::string>& args);
int run_validate_identity(const std::vector<std::string>& args);
// analyze COMPONENT.dll [-e EFFECT] [-p PRESET] ... [--against DLL2 -e EFFECT2] (analyze_command.cpp,
// over the analyzer of player/analyzer/).
int run_analyze(const std::vector<std::string>& args);
// What validate --help adds after the options: its tests and its exit statuses.
void print_validate_help(FILE* out);
