#include "audio/audio_chunk.h"

#include <cstring>

#include "foundation/checked_math.h"

namespace {

// Default speaker layouts of the Windows multichannel wave format, by channel count.
constexpr uint32_t default_masks[9] = {0x00, 0x04, 0x03, 0x0B, 0x33, 0x3B, 0x3F, 0xFB, 0xFF};

// Resizes `target` to sample_count × channels floats and fills them: the first `available`
// from `samples` (none when it is null), silence after that. Then frame count, layout, rate.
// The size is computed before anything is touched, so an overflow or a refused allocation
// leaves the chunk as it was.
void fill_prefix(audio_chunk& target, const float* samples, uint32_t available, uint32_t sample_count,
                 uint32_t channels, uint32_t sample_rate, uint32_t channel_config) {
  const uint32_t n = corvil::multiply_or_throw(sample_count, channels);
  target.resize_samples(n);
  const uint32_t copied = samples != nullptr ? (available < n ? available : n) : 0;
  if (n != 0) {
    float* out = target.sample_data();
    if (copied != 0) std::memcpy(out, samples, static_cast<std::size_t>(copied) * sizeof(float));
    for (uint32_t i = copied; i < n; ++i) out[i] = 0.0f;
  }
  target.set_frame_count(sample_count);
  target.set_channel_layout(channels, channel_config);
  target.set_sample_rate(sample_rate);
}

}  // namespace

void audio_chunk::fill_from(const float* samples, uint32_t sample_count, uint32_t channels, uint32_t sample_rate,
                            uint32_t channel_config) {
  fill_prefix(*this, samples, UINT32_MAX, sample_count, channels, sample_rate, channel_config);
}

void audio_chunk::copy_from(const audio_chunk& source) {
  const uint32_t config = source.channel_mask();
  const uint32_t rate = source.get_sample_rate();
  const uint32_t channels = source.channel_count();
  const uint32_t count = source.frame_count();
  if (&source == this) {
    // Resizing would move the samples being copied. The chunk keeps what its storage holds
    // and gains silence up to its frame count × channel count.
    const uint32_t held = sample_capacity();
    const uint32_t n = corvil::multiply_or_throw(count, channels);
    resize_samples(n);
    float* out = sample_data();
    for (uint32_t i = held; i < n; ++i) out[i] = 0.0f;
    return;
  }
  // A host chunk's storage may hold fewer samples than its counts promise: copy only those.
  const float* samples = source.sample_data();
  fill_prefix(*this, samples, samples != nullptr ? source.sample_capacity() : 0, count, channels, rate, config);
}

void audio_chunk::set_channel_count(uint32_t count) { set_channel_layout(count, default_channel_mask(count)); }

void audio_chunk::clear() {
  set_frame_count(0);
  set_sample_rate(0);
  set_channel_count(0);
  resize_samples(0);
}

double audio_chunk::duration_seconds() const {
  const uint32_t rate = get_sample_rate();
  const uint32_t count = frame_count();
  if (rate == 0 || count == 0) return 0.0;
  return static_cast<double>(count) / static_cast<double>(rate);
}

bool audio_chunk::has_no_audio() const {
  return channel_count() == 0 || get_sample_rate() == 0 || frame_count() == 0;
}

uint32_t audio_chunk::default_channel_mask(uint32_t count) { return count < 9 ? default_masks[count] : 0; }
