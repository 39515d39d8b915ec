#pragma once
// Presets as a user writes them on the command line.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp_preset.h"
#include "foundation/guid.h"

// The one preset format trelvo-host knows by itself: the difference-emphasis effect
// {7F6BAF16-1B65-40A4-0999-7360A753736F} keeps its strength as a signed 32-bit little-endian
// percentage in exactly 4 bytes.
inline constexpr GUID strength_effect_guid = {0x7F6BAF16, 0x1B65, 0x40A4,
                                              {0x09, 0x99, 0x73, 0x60, 0xA7, 0x53, 0x73, 0x6F}};

// The data bytes for `text`:
//   hex:BYTES   raw bytes for any effect, two hex digits each, spaces and ':' allowed between
//               bytes; "hex:" alone is no data
//   N% or N     a whole percentage, for the strength effect only
// host_error with the reason otherwise.
std::vector<uint8_t> preset_bytes_from_text(const std::string& text, const GUID& effect, const std::string& effect_name);

// "64 00 00 00"; `empty` when there are no bytes.
std::string hex_text(const std::vector<uint8_t>& bytes, const char* empty = "(no data)");
// The preset as an argument that gives it back: "hex:64000000" ("hex:" without data), followed
// by " (owner {GUID})" when it belongs to another effect than `effect`.
std::string preset_argument(const dsp_preset& preset, const GUID& effect);
