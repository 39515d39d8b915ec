// Preset text as a user gives it (`N%`, `N`, `hex:BYTES`), against a model of the grammar: the
// first input byte picks the effect (the strength effect or another), the rest is the text.
// Every refusal is one host_error with a message, never another exception; accepted bytes are
// the model's, and written back as text (both forms) they parse to the same bytes. No heap
// request is larger than the text can explain.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/allocation_watch.h"
#include "fuzz/fuzz_support.h"
#include "player/player_kit/host_error.h"
#include "player/trelvo-host/chain/preset_text.h"
#include "tests/support/vector_preset.h"

namespace {

constexpr GUID other_effect = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// hex:BYTES: pairs of hex digits with ' ' and ':' anywhere between the pairs.
std::optional<std::vector<uint8_t>> model_hex(const std::string& digits) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size();) {
    if (digits[i] == ' ' || digits[i] == ':') {
      ++i;
    } else if (i + 1 < digits.size() && hex_value(digits[i]) >= 0 && hex_value(digits[i + 1]) >= 0) {
      bytes.push_back(static_cast<uint8_t>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1])));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// N% or N: white space before, a sign, decimal digits, an optional '%'; none other (a NUL
// included). `fits`: the value is a 32-bit signed number.
bool model_percent(const std::string& text, bool& fits, int32_t& value) {
  std::size_t i = 0, end = text.size();
  if (end > 0 && text[end - 1] == '%') --end;
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == end) return false;
  long long v = 0;
  fits = true;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    if (fits) {
      v = v * 10 + (text[i] - '0');
      if (v > 2147483648LL) fits = false;
    }
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) fits = false;
  if (fits) value = static_cast<int32_t>(v);
  return true;
}

std::optional<std::vector<uint8_t>> parse(const std::string& text, const GUID& effect) {
  // The messages quote the text, a control character as four: a request may be the text's size
  // a few times over, and no more.
  const allocation_watch watch;
  std::optional<std::vector<uint8_t>> bytes;
  try {
    bytes = preset_bytes_from_text(text, effect, "the effect");
  } catch (const host_error& e) {
    const std::string message = e.what();
    FUZZ_CHECK(message.size() > 20, "a refusal without a reason: '%s'", e.what());
    for (char c : message)
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character in '%s'", e.what());
  } catch (const std::exception& e) {
    FUZZ_CHECK(false, "%s instead of a host_error", e.what());
  }
  FUZZ_CHECK(watch.largest() <= 8 * text.size() + 512, "a request of %zu bytes for %zu bytes of text",
             watch.largest(), text.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool strength = (data[0] & 1) != 0;
  const GUID& effect = strength ? strength_effect_guid : other_effect;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<std::vector<uint8_t>> bytes = parse(text, effect);

  std::optional<std::vector<uint8_t>> want;
  if (text.compare(0, 4, "hex:") == 0) {
    want = model_hex(text.substr(4));
  } else {
    bool fits = false;
    int32_t value = 0;
    if (model_percent(text, fits, value) && strength && fits) {
      const auto v = static_cast<uint32_t>(value);
      want = std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 24)};
    }
  }
  FUZZ_CHECK(bytes.has_value() == want.has_value(), "'%s' %s, the model %s", text.c_str(),
             bytes ? "accepted" : "refused", want ? "accepts it" : "refuses it");
  if (!bytes) return 0;
  FUZZ_CHECK(*bytes == *want, "'%s': other bytes than the model's", text.c_str());

  // Both written forms give the bytes back.
  const std::string spaced = "hex:" + hex_text(*bytes, "");
  const std::optional<std::vector<uint8_t>> again = parse(spaced, effect);
  FUZZ_CHECK(again && *again == *bytes, "'%s' does not give its bytes back", spaced.c_str());
  const std::string argument = preset_argument(vector_preset(effect, *bytes), effect);
  const std::optional<std::vector<uint8_t>> as_argument = parse(argument, effect);
  FUZZ_CHECK(as_argument && *as_argument == *bytes, "'%s' does not give its bytes back", argument.c_str());
  return 0;
}
