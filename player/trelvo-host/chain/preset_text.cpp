/*
 * Reads a preset argument into its data bytes and writes preset bytes back as text.
 * preset_bytes_from_text sends text starting with "hex:" to parse_hex and reads the rest as a
 * percentage; input that fits neither ends in a usage_error that quotes it through escaped_text.
 * hex_text and preset_argument go the other way.
 */
#include "player/trelvo-host/chain/preset_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "player/player_kit/guid_text.h"
#include "player/player_kit/escaped_text.h"
#include "player/player_kit/host_error.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string quoted(const std::string& text) { return "'" + escaped_text(text) + "'"; }

std::vector<uint8_t> parse_hex(const std::string& digits, const std::string& whole) {
  std::vector<uint8_t> bytes;
  std::size_t i = 0;
  while (i < digits.size()) {
    const char c = digits[i];
    if (c == ' ' || c == ':') {
      ++i;
      continue;
    }
    const int high = hex_digit(c);
    // A single digit at the end, or a separator inside a pair as in "6 4", makes low -1 and is
    // refused; separators count only between whole pairs.
    const int low = i + 1 < digits.size() ? hex_digit(digits[i + 1]) : -1;
    if (high < 0 || low < 0)
      throw usage_error("preset " + quoted(whole) + ": hex bytes are pairs of digits 0-9, A-F (for example hex:64000000)");
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> preset_bytes_from_text(const std::string& text, const GUID& effect,
                                            const std::string& effect_name) {
  if (text.compare(0, 4, "hex:") == 0) return parse_hex(text.substr(4), text);

  std::string number = text;
  if (!number.empty() && number.back() == '%') number.pop_back();
  char* end = nullptr;
  errno = 0;
  // For "%" alone number is empty, strtoll is skipped and end stays null; the test below looks at
  // empty() first.
  const long long value = number.empty() ? 0 : std::strtoll(number.c_str(), &end, 10);
  // Every character taken by the number: a NUL inside the text ends the C string early.
  if (number.empty() || end != number.c_str() + number.size())
    throw usage_error("preset " + quoted(text) + " is neither a percentage (150%) nor raw bytes (hex:64000000)");
  if (effect != strength_effect_guid)
    throw usage_error("a percentage is a preset of the strength effect only; give " + quoted(effect_name) +
                     " its preset as raw bytes (hex:...)");
  // strtoll clamps to the 64-bit limits and sets ERANGE, while the comparisons catch what fits 64
  // bits but not 32.
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    throw usage_error("preset " + quoted(text) + ": the percentage does not fit in 32 bits");
  // Shifting gives little-endian order on any host: 150 becomes 96 00 00 00, and -1 becomes FF FF
  // FF FF.
  const auto v = static_cast<uint32_t>(static_cast<int32_t>(value));
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::string hex_text(const std::vector<uint8_t>& bytes, const char* empty) {
  if (bytes.empty()) return empty;
  std::string text;
  char pair[4];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

std::string preset_argument(const dsp_preset& preset, const GUID& effect) {
  std::string text = "hex:";
  const uint8_t* bytes = preset.byte_data();
  // Null data counts as no bytes, whatever byte_count says.
  const uint32_t count = bytes != nullptr ? preset.byte_count() : 0;
  char pair[4];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  // Only text without this suffix can be read back: parse_hex refuses the '('.
  if (preset.owner_guid() != effect) text += " (owner " + guid_to_text(preset.owner_guid()) + ")";
  return text;
}
