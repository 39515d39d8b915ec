#pragma once

#include <string>
#include <vector>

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
