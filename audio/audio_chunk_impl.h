#pragma once
// The module's own audio block.

#include <cstdint>

#include "audio/audio_chunk.h"
#include "foundation/growable_array.h"

// The module's own chunk over a growable float array. Only the alloc_standard instance is used.
template <typename P>
class audio_chunk_impl_t : public audio_chunk {
 public:
  audio_chunk_impl_t() = default;
  audio_chunk_impl_t(const audio_chunk_impl_t&) = delete;
  audio_chunk_impl_t& operator=(const audio_chunk_impl_t&) = delete;
  ~audio_chunk_impl_t() = default;

  const float* sample_data() const override { return data.get_items(); }
  float* sample_data() override { return data.get_items(); }
  uint32_t sample_capacity() const override { return data.get_count(); }
  // A refused resize, a shrinking one too, leaves the storage as it was.
  void resize_samples(uint32_t n) override { data.set_count_or_keep(n); }
  uint32_t get_sample_rate() const override { return sample_rate; }
  void set_sample_rate(uint32_t rate) override { sample_rate = rate; }
  uint32_t channel_count() const override { return channels; }
  uint32_t channel_mask() const override { return channel_config; }
  void set_channel_layout(uint32_t count, uint32_t config) override {
    channels = count;
    channel_config = config;
  }
  uint32_t frame_count() const override { return sample_count; }
  void set_frame_count(uint32_t count) override { sample_count = count; }

 private:
  corvil::growable_array_t<float, P> data;
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint32_t channel_config = 0;
  uint32_t sample_count = 0;
};

using audio_chunk_impl = audio_chunk_impl_t<corvil::alloc_standard>;
