/*
 * Maps each sample encoding to its width in bytes and its display name, and each channel count to
 * the speaker mask assumed when none is given.
 */
#include "player/trelvo-host/wav_format.h"

uint32_t bytes_per_sample_of(sample_encoding encoding) {
  switch (encoding) {
    case sample_encoding::pcm_u8: return 1;
    case sample_encoding::pcm_s16: return 2;
    case sample_encoding::pcm_s24: return 3;
    case sample_encoding::pcm_s32: return 4;
    case sample_encoding::float32: return 4;
    case sample_encoding::float64: return 8;
  }
  return 0;
}

const char* encoding_name(sample_encoding encoding) {
  switch (encoding) {
    case sample_encoding::pcm_u8: return "8-bit PCM";
    case sample_encoding::pcm_s16: return "16-bit PCM";
    case sample_encoding::pcm_s24: return "24-bit PCM";
    case sample_encoding::pcm_s32: return "32-bit PCM";
    case sample_encoding::float32: return "32-bit float";
    case sample_encoding::float64: return "64-bit float";
  }
  return "unknown";
}

// The index is the channel count, and each mask has that many bits set: 0x33 for 4, 0x3F for 6.
// Counts above 8 get 0. The writer picks a plain header by comparing with this table.
uint32_t default_channel_mask(uint32_t channels) {
  static const uint32_t masks[] = {0x00, 0x04, 0x03, 0x0B, 0x33, 0x3B, 0x3F, 0xFB, 0xFF};
  return channels < sizeof masks / sizeof masks[0] ? masks[channels] : 0;
}
