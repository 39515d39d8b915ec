/*
 * Converts the percentage to and from its four preset bytes, lowest byte first, in both directions
 * by shifts, so the host's byte order doesn't matter.
 */
#include "effects/strength_params.h"

#include "audio/dsp_preset.h"

bool strength_params::read_from_preset(const dsp_preset& preset) {
  if (preset.owner_guid() != dsp_zelkin_class_guid) return false;
  if (preset.byte_count() != 4) return false;
  const uint8_t* b = preset.byte_data();
  // Assembled unsigned, then reinterpreted as signed: bytes 9C FF FF FF give 0xFFFFFF9C, which is
  // -100.
  percent = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

void strength_params::write_to_preset(dsp_preset& preset) const {
  const auto v = static_cast<uint32_t>(percent);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 24)};
  preset.assign_owner(dsp_zelkin_class_guid);
  preset.assign_bytes(bytes, 4);
}
