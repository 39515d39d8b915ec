#pragma once
// The strength of the difference-emphasis effect as a whole percentage, and its preset format:
// owner {7F6BAF16-1B65-40A4-0999-7360A753736F}, data exactly 4 bytes, the percentage as a signed
// 32-bit little-endian integer.

#include <cstdint>

#include "foundation/guid.h"

class dsp_preset;

// {7F6BAF16-1B65-40A4-0999-7360A753736F}
inline constexpr GUID dsp_zelkin_class_guid = {0x7F6BAF16, 0x1B65, 0x40A4,
                                               {0x09, 0x99, 0x73, 0x60, 0xA7, 0x53, 0x73, 0x6F}};

class strength_params {
 public:
  static constexpr int32_t default_percent = 100;

  explicit strength_params(int32_t value = default_percent) : percent(value) {}

  // Reads the percentage from a preset of this effect with exactly 4 bytes of data; false
  // (and percent unchanged) for any other preset.
  bool read_from_preset(const dsp_preset& preset);
  // Makes `preset` this effect's preset holding percent.
  void write_to_preset(dsp_preset& preset) const;

  int32_t percent;
};
