/*
 * Maps encodings to sizes and names, channel counts to speaker masks, and a format to a line of
 * text. The sample sizes feed the frame size that the header code divides by and checks against.
 */
#include "player/trelvo-host/wav/wav_format.h"

#include <cstdio>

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

uint32_t default_channel_mask(uint32_t channels) {
  // Indexed by channel count, with as many bits set as there are channels: 6 gives 0x3F. The bound
  // check turns 9 and above into 0.
  static const uint32_t masks[] = {0x00, 0x04, 0x03, 0x0B, 0x33, 0x3B, 0x3F, 0xFB, 0xFF};
  return channels < sizeof masks / sizeof masks[0] ? masks[channels] : 0;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g s", seconds);
  return text;
}

std::string format_summary(const wav_format& f, uint64_t frames) {
  char text[160];
  // The division is done in double, so 22050 frames at 44100 Hz print as 0.5 s.
  std::snprintf(text, sizeof text, "%u channel%s, %u Hz, %s, mask 0x%X, %llu frame%s (%s)", f.channels,
                f.channels == 1 ? "" : "s", f.sample_rate, encoding_name(f.encoding), f.channel_mask,
                static_cast<unsigned long long>(frames), frames == 1 ? "" : "s",
                seconds_text(static_cast<double>(frames) / f.sample_rate).c_str());
  return text;
}
