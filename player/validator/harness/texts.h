#pragma once
// Texts of the component, as a finding quotes them.

#include <string>

#include "foundation/guid.h"

namespace validate {

std::string guid_text(const GUID& g);
// Whether `text` (`length` bytes) is valid UTF-8: shortest forms, no surrogates, at most U+10FFFF.
bool is_utf8(const std::string& text);
// A text for a finding: printable ASCII as it is, other bytes as \xNN.
std::string printable(const std::string& text);

}  // namespace validate
