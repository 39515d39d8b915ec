#pragma once
// What a WAV file holds: the sample encoding, the channel layout and the rate.

#include <cstdint>
#include <string>

enum class sample_encoding { pcm_u8, pcm_s16, pcm_s24, pcm_s32, float32, float64 };

struct wav_format {
  sample_encoding encoding = sample_encoding::float32;
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t channel_mask = 0;
  // The header was WAVE_FORMAT_EXTENSIBLE (its mask came from the file, not from the default).
  bool extensible = false;

  uint32_t bytes_per_sample() const;
  uint32_t bytes_per_frame() const { return bytes_per_sample() * channels; }
};

inline constexpr uint32_t max_wav_channels = 8;
// A frame count not known yet: a stream read to its end, an output of unknown length.
inline constexpr uint64_t unknown_length = UINT64_MAX;

uint32_t bytes_per_sample_of(sample_encoding encoding);
// "16-bit PCM", "32-bit float", ...
const char* encoding_name(sample_encoding encoding);

// The speaker mask a host assumes when a header carries none: front centre for mono, front
// left and right for stereo, up to 7.1 for eight channels; 0 for any other count.
uint32_t default_channel_mask(uint32_t channels);

// "0.0928798 s".
std::string seconds_text(double seconds);
// "2 channels, 44100 Hz, 32-bit float, mask 0x3, 176400 frames (4 s)".
std::string format_summary(const wav_format& f, uint64_t frames);

inline uint32_t wav_format::bytes_per_sample() const { return bytes_per_sample_of(encoding); }
