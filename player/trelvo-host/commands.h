#pragma once

#include <string>
#include <vector>

// Each command takes the arguments after its name and returns the process exit code.
int run_info(const std::vector<std::string>& args);
int run_edit(const std::vector<std::string>& args);
