// The strength effect's preset format.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/dsp_preset_impl.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "effects/strength_params.h"
#include "tests/support/effect_test_support.h"

namespace {

TEST(StrengthParams, WritesItsOwnerAndFourLittleEndianBytes) {
  struct format_case {
    int32_t percent;
    std::vector<uint8_t> bytes;
  };
  const format_case cases[] = {
      {100, {0x64, 0x00, 0x00, 0x00}}, {-50, {0xCE, 0xFF, 0xFF, 0xFF}}, {200, {0xC8, 0x00, 0x00, 0x00}},
      {0, {0, 0, 0, 0}},               {INT32_MIN, {0, 0, 0, 0x80}},    {0x12345678, {0x78, 0x56, 0x34, 0x12}},
  };
  // The preset starts with six bytes under another guid, so a write that appended, or that left
  // the old owner or a tail of old bytes behind, would fail. The stored form is two's complement
  // with the low byte first: -50 is 0xFFFFFFCE and becomes CE FF FF FF.
  for (const format_case& c : cases) {
    dsp_preset_impl preset = preset_with(dsp_zelkin_nopreset_class_guid, {1, 2, 3, 4, 5, 6});
    strength_params(c.percent).write_to_preset(preset);
    EXPECT_EQ(guid_bytes(preset.owner_guid()), (std::vector<uint8_t>{0x16, 0xAF, 0x6B, 0x7F, 0x65, 0x1B, 0xA4, 0x40,
                                                                      0x09, 0x99, 0x73, 0x60, 0xA7, 0x53, 0x73, 0x6F}));
    EXPECT_EQ(bytes_of(preset), c.bytes) << c.percent;

    // Starts at 7, which no case uses, so a read that returned true without storing would show.
    strength_params read(7);
    EXPECT_TRUE(read.read_from_preset(preset));
    EXPECT_EQ(read.percent, c.percent);
  }
  EXPECT_EQ(strength_params().percent, 100);
}

TEST(StrengthParams, RefusesOtherOwnersAndSizesLeavingThePercentage) {
  // Each preset differs in one respect: the first has four bytes but another owner, the others
  // have 0, 3 or 5 bytes.
  const dsp_preset_impl refused[] = {
      preset_with(dsp_zelkin_nopreset_class_guid, {0x64, 0, 0, 0}),
      preset_with(dsp_zelkin_class_guid, {}),
      preset_with(dsp_zelkin_class_guid, {0x64, 0, 0}),
      preset_with(dsp_zelkin_class_guid, {0x64, 0, 0, 0, 0}),
  };
  for (const dsp_preset_impl& preset : refused) {
    strength_params params(42);
    EXPECT_FALSE(params.read_from_preset(preset));
    EXPECT_EQ(params.percent, 42);
  }
}

}  // namespace
