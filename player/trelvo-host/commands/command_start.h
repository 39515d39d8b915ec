#pragma once
// A command's start-up in trelvo-host: its arguments parsed by its entry in the command table,
// its usage for --help on the host's standard output, the component's options (--timeout) taken
// for every command that loads one, the count of arguments checked.
//   const parsed_command start = command_start("info", args);
//   if (start.help) return 0;

#include <string>
#include <vector>

#include "player/trelvo-host/commands/command_line.h"
#include "player/trelvo-host/chain/effect_chain.h"
#include "player/trelvo-host/wav/wav_format.h"

// `take` is the command's own options; what it leaves goes to the component's, then nowhere.
parsed_command command_start(const char* name, const std::vector<std::string>& args, const option_taker& take = {});

// float32 (or float), float64, pcm8, pcm16, pcm24, pcm32.
sample_encoding parse_output_encoding(const std::string& text);

// How audio goes through effects into a file: the options that process and edit share.
struct run_options {
  chain_options chain;
  sample_encoding encoding = sample_encoding::float32;
};
// Takes --block, --no-drain or --format into `options`; false for any other option.
bool take_run_option(const option_spec* option, const std::string& value, run_options& options);
