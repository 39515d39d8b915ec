#pragma once
// The commands' arguments. Every command and option is described once, in the table of
// command_table.cpp: the parser reads it to know the options and which of them take a value,
// and the usage text is printed from it, so the two cannot drift apart. Options are written
// "--name VALUE" or "--name=VALUE"; "-" alone is an argument (standard input or output).

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "player/trelvo-host/effect_chain.h"
#include "player/trelvo-host/wav_format.h"

struct option_spec {
  const char* name;   // "--block"
  const char* alias;  // "-b", or null
  const char* value;  // what the value is ("FRAMES"), or null for a switch
  const char* help;   // for the usage text; lines after the first start with '\n'
};

struct command_spec {
  const char* name;
  const char* arguments;  // "COMPONENT.dll IN.wav OUT.wav"
  const char* summary;    // for the usage text, lines separated by '\n'
  std::vector<const option_spec*> options;
  int (*run)(const std::vector<std::string>& args);
};

// The options every command takes, and those several share.
extern const option_spec help_option, timeout_option, block_option, no_drain_option, format_option, effect_option,
    preset_option;
// process's batch.
extern const option_spec out_dir_option, in_place_option, jobs_option;
// generate's.
extern const option_spec signal_option, seconds_option, frames_option, rate_option, channels_option, mask_option,
    amplitude_option, seed_option;
// validate's (validate_command.cpp).
extern const option_spec level_option, validate_seed_option, repeat_option, only_option, skip_option, strict_option,
    list_option, json_option, junit_option;

// Every command, in the order of the usage text.
const std::vector<command_spec>& all_commands();
// The command of that name, or null.
const command_spec* find_command(const std::string& name);
const command_spec& command_named(const char* name);
void print_usage(FILE* out);
void print_command_usage(const command_spec& command, FILE* out);

struct parsed_arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<const option_spec*, std::string>> options;  // in the order given
  bool help = false;  // --help was among them: print the command's usage and do nothing else
};
// Splits `args` by the command's table; host_error for an option it does not list or one whose
// value is missing.
parsed_arguments parse_arguments(const command_spec& command, const std::vector<std::string>& args);

// A whole number in [min, max]; host_error naming `what` otherwise.
uint32_t parse_count(const std::string& text, const std::string& what, uint32_t min, uint32_t max);
// A finite decimal number in [min, max].
double parse_number(const std::string& text, const std::string& what, double min, double max);
// float32 (or float), float64, pcm8, pcm16, pcm24, pcm32.
sample_encoding parse_output_encoding(const std::string& text);

// How audio goes through effects into a file: the options that process and edit share.
struct run_options {
  chain_options chain;
  sample_encoding encoding = sample_encoding::float32;
};
// Takes --block, --no-drain or --format into `options`; false for any other option.
bool take_run_option(const option_spec* option, const std::string& value, run_options& options);
// Takes --timeout (the time box of the component's calls); false for any other option.
bool take_component_option(const option_spec* option, const std::string& value);
// host_error for an option a command's table lists but its code does not take: a slip of ours.
[[noreturn]] void unhandled_option(const option_spec* option);
