#pragma once
// Outputs that replace a file. A read-only file is protected: an output of its name is refused
// unless --force is given. A file that is replaced keeps its protection: its security
// descriptor (under Wine: its mode, where Wine can express it) and its read-only attribute go
// over to the file that takes its name.

#include <string>

// --force: read-only outputs are replaced too (for the whole run).
void replace_protected_outputs();

// host_error naming `name` if `target` is a read-only file and --force was not given.
void check_replaceable(const std::wstring& target, const std::string& name);

// Renames `temporary` onto `target`, replacing it, with the target's protection carried over
// first; checks the target again (check_replaceable). False with GetLastError's code when the
// rename fails; `flags` are added to MOVEFILE_REPLACE_EXISTING.
bool replace_output(const std::wstring& temporary, const std::wstring& target, const std::string& name,
                    unsigned long flags = 0);
