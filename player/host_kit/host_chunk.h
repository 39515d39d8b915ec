#pragma once
// The host's audio blocks and the chunk_list it hands to effects. Blocks live in a pool that
// the list reuses, so a steady stream of equal blocks allocates nothing after the first ones.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_chunk.h"
#include "boundary/host/host_boundary.h"
#include "host/host_objects.h"

class host_chunk final : public audio_chunk {
 public:
  host_chunk() = default;
  host_chunk(const host_chunk&) = delete;
  host_chunk& operator=(const host_chunk&) = delete;
  ~host_chunk() = default;

  const float* sample_data() const override { return size_ == 0 ? nullptr : borrowed_ != nullptr ? borrowed_ : samples_.data(); }
  float* sample_data() override { return size_ == 0 ? nullptr : borrowed_ != nullptr ? borrowed_ : samples_.data(); }
  uint32_t sample_capacity() const override { return size_; }
  // Keeps the buffer when it is large enough; std::bad_alloc when memory runs out. Samples
  // beyond the old size are unspecified (a reused buffer is not cleared again).
  // A borrowed block that has to grow moves its samples into storage of its own.
  void resize_samples(uint32_t n) override {
    host_boundary::guard([&] {
      if (borrowed_ != nullptr) {
        if (n <= borrowed_capacity_) {
          size_ = n;
          return;
        }
        own_samples();
      }
      if (n > samples_.size()) samples_.resize(n);
      size_ = n;
    });
  }
  uint32_t get_sample_rate() const override { return rate_; }
  void set_sample_rate(uint32_t rate) override { rate_ = rate; }
  uint32_t channel_count() const override { return channels_; }
  uint32_t channel_mask() const override { return mask_; }
  void set_channel_layout(uint32_t count, uint32_t config) override {
    channels_ = count;
    mask_ = config;
  }
  uint32_t frame_count() const override { return frames_; }
  void set_frame_count(uint32_t count) override { frames_ = count; }

  // Host-side helpers (the interface's own helpers belong to the component).

  // Sets the format and sizes the storage for `frames`; the samples are left as they were.
  // host_error if frames × channels does not fit in 32 bits.
  void prepare(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask);
  // prepare(), with the samples left where they are: in `data`, which holds frames × channels
  // floats and stays valid until the block is reset or prepared again. The effects then work
  // in that memory unless they ask for more room.
  void borrow(float* data, uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask);
  // Whether the samples are still the ones given to borrow().
  bool is_borrowed() const { return borrowed_ != nullptr; }
  // prepare(), then every sample 0.0.
  void fill_silence(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask);
  // No channels, rate or frames.
  bool is_empty() const { return channels_ == 0 || rate_ == 0 || frames_ == 0; }
  // The frames a reader can take from this block: its frame count, or fewer when a component
  // left less storage than frames × channels.
  uint32_t readable_frames() const;
  // Format 0, no samples; the buffer is kept for reuse.
  void reset();

 private:
  void own_samples();

  std::vector<float> samples_;  // the buffer; only its first size_ samples are the block's
  float* borrowed_ = nullptr;   // when set, the block's samples live there instead
  uint32_t borrowed_capacity_ = 0;
  uint32_t size_ = 0;
  uint32_t rate_ = 0;
  uint32_t channels_ = 0;
  uint32_t mask_ = 0;
  uint32_t frames_ = 0;
};

class host_chunk_list final : public chunk_list {
 public:
  host_chunk_list() = default;
  host_chunk_list(const host_chunk_list&) = delete;
  host_chunk_list& operator=(const host_chunk_list&) = delete;
  ~host_chunk_list() = default;

  uint32_t block_count() override { return static_cast<uint32_t>(blocks_.size()); }
  // host_error for an index at or beyond the count: a component that asks for one is broken.
  audio_chunk* block_at(uint32_t index) override;
  void remove_at(uint32_t index) override;
  // Never called by components; one that does is told so by a host_error.
  void unused_operation() override;
  // A new empty block at index (at most the count).
  audio_chunk* insert_at(uint32_t index, uint32_t size_hint) override;

  // Host side.
  host_chunk& append();
  host_chunk& at(uint32_t index) { return *blocks_[index]; }
  // Returns every block to the pool.
  void clear();

 private:
  host_chunk& take_spare();

  std::vector<host_chunk*> blocks_;
  std::vector<host_chunk*> spare_;
  std::vector<std::unique_ptr<host_chunk>> owned_;
};
