// Presets as written on trelvo-host's command line.
#include <gtest/gtest.h>

#include "player/player_kit/host_error.h"
#include "player/player_kit/host_services.h"
#include "player/trelvo-host/chain/preset_text.h"

namespace {

const GUID other_effect = {0x22BA0124, 0x5DDB, 0x42EE, {0xB5, 0x2A, 0xC9, 0x33, 0x89, 0x5A, 0xF0, 0x99}};

TEST(PresetText, PercentagesBecomeTheStrengthEffectsFourLittleEndianBytes) {
  struct row {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  // Covers a missing percent sign, a negative value and both ends of int32_t: -50 is 0xFFFFFFCE,
  // so its low byte CE comes first.
  const row rows[] = {
      {"100%", {0x64, 0x00, 0x00, 0x00}}, {"100", {0x64, 0x00, 0x00, 0x00}}, {"-50%", {0xCE, 0xFF, 0xFF, 0xFF}},
      {"0", {0, 0, 0, 0}},                {"200%", {0xC8, 0, 0, 0}},          {"2147483647", {0xFF, 0xFF, 0xFF, 0x7F}},
      {"-2147483648%", {0, 0, 0, 0x80}},
  };
  for (const row& r : rows) EXPECT_EQ(preset_bytes_from_text(r.text, strength_effect_guid, "s"), r.bytes) << r.text;
}

TEST(PresetText, HexGivesAnyEffectItsRawBytes) {
  EXPECT_EQ(preset_bytes_from_text("hex:64000000", other_effect, "d"), (std::vector<uint8_t>{0x64, 0, 0, 0}));
  // Bytes may be parted by spaces or colons or not at all, with hex digits in either case.
  EXPECT_EQ(preset_bytes_from_text("hex:ce ff:FF ff", strength_effect_guid, "s"),
            (std::vector<uint8_t>{0xCE, 0xFF, 0xFF, 0xFF}));
  // No digits after the prefix mean an empty preset, not an error; preset_argument writes this
  // form for one.
  EXPECT_TRUE(preset_bytes_from_text("hex:", other_effect, "d").empty());
}

TEST(PresetText, RefusesWhatItCannotRead) {
  // Among them are half a byte, a byte split by a space, and the first number past each end of
  // int32_t.
  const char* bad[] = {"", "%", "abc", "12.5%", "hex:6", "hex:6g", "hex:6 4", "2147483648", "-2147483649%"};
  for (const char* text : bad) EXPECT_THROW(preset_bytes_from_text(text, strength_effect_guid, "s"), host_error) << text;
  // The same text is accepted for strength_effect_guid above, so the refusal here comes from the
  // GUID.
  EXPECT_THROW(preset_bytes_from_text("100%", other_effect, "Other"), host_error) << "percentages are the strength's";
  // A NUL ends the C string the number is read from, not the text.
  for (const std::string& text : {std::string("\0", 1), std::string("5\0x", 3)})
    EXPECT_THROW(preset_bytes_from_text(text, strength_effect_guid, "s"), host_error) << text.size() << " bytes";
}

TEST(PresetText, AMessageShowsControlCharactersEscapedOnOneLine) {
  try {
    preset_bytes_from_text("1\n2\x1B", strength_effect_guid, "s");
    // Reached when nothing was thrown; without it the test would pass on accepted text.
    ADD_FAILURE() << "accepted";
  } catch (const host_error& e) {
    // An escape has two hex digits, so the 2 after \x0A is the text's own character.
    EXPECT_STREQ(e.what(), "preset '1\\x0A2\\x1B' is neither a percentage (150%) nor raw bytes (hex:64000000)");
  }
}

TEST(PresetText, HexTextOfBytes) {
  EXPECT_EQ(hex_text({0x64, 0x00, 0xCE}), "64 00 CE");
  EXPECT_EQ(hex_text({}), "(no data)");
  EXPECT_EQ(hex_text({}, "no data"), "no data");
}

TEST(PresetText, PresetArgumentsReadBackAsTheSameBytes) {
  const host_preset strength(strength_effect_guid, {0xCE, 0xFF, 0xFF, 0xFF});
  // The owner equals the effect here, so no owner is added; the last check passes a different
  // effect and gets the owner's GUID in brackets.
  const std::string text = preset_argument(strength, strength_effect_guid);
  EXPECT_EQ(text, "hex:ceffffff");
  EXPECT_EQ(preset_bytes_from_text(text, strength_effect_guid, "s"), strength.bytes());
  EXPECT_EQ(preset_argument(host_preset(other_effect, {}), other_effect), "hex:");
  EXPECT_EQ(preset_argument(strength, other_effect), "hex:ceffffff (owner {7F6BAF16-1B65-40A4-0999-7360A753736F})");
}

}  // namespace
