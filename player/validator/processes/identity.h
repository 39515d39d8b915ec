#pragma once
// A component's identity as a player keeps it from one run to the next, in the order of its
// factory list: each effect's GUID and display name, its default preset, and the component
// version's name, version and about text. It must not depend on the process: the validator
// compares what it reads with what a second process reads (this program again, with the
// internal command __validate-identity, report_identity).

#include <string>
#include <vector>

#include "player/validator/harness/component_under_test.h"

namespace validate {

// Which of it: each effect's "{GUID} \"name\"", each effect's default preset ("\"name\": owner
// {GUID}, bytes 00 01 ..."), or each component version's "name \"...\", version \"...\", about
// text \"...\"". Only what is asked for is called, so that a test of a lower level asks for no more
// than its own.
enum class identity_part { effects, presets, versions };

std::vector<std::string> identity_of(component_under_test& c, identity_part part);
// The same, read by a second process; test_stop when it does not report.
std::vector<std::string> identity_in_another_process(const std::wstring& component, identity_part part);
// How each effect sounds, as a player would find it after a restart: load_config of `config`,
// then an instance from the default preset, fed a fixed input; a line each, "\"name\": N
// frames out, digest XXXXXXXX".
std::vector<std::string> sound_of(component_under_test& c, const std::vector<uint8_t>& config);
// The same, in a second process; test_stop when it does not report.
std::vector<std::string> sound_in_another_process(const std::wstring& component, const std::vector<uint8_t>& config);
// "" when `here` and `there` (of `what`) agree, else the first difference.
std::string identity_difference(const std::vector<std::string>& here, const std::vector<std::string>& there,
                                const std::string& what);

// The second process's side (the internal command __validate-identity): `part_name` ("effects",
// "presets", "versions", or "sound:" and the configuration stream in hex) of `component`, a line "identity ..." each on host_stdout(), then
// "done"; host_error when there is no such part or the component does not load.
void report_identity(const std::wstring& component, const std::string& part_name);

}  // namespace validate
