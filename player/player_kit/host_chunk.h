#pragma once
// The host's audio blocks and the chunk_list it hands to effects. Blocks live in a pool that
// the list reuses, so a steady stream of equal blocks allocates nothing after the first ones.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_chunk.h"
#include "boundary/player_side/host_boundary.h"
#include "host/host_objects.h"

// One block of interleaved float audio, in one of two kinds of storage, chosen when it is made:
//
//   reused   the buffer stays when the block shrinks and serves the next block, so a steady stream
//            of equal blocks allocates nothing; the block can also work in samples it does not own
//            (borrow).
//   guarded  for checking a component from the outside: the storage lies between guard samples
//            that a component must never touch, is made afresh at its exact size whenever the size
//            changes, refuses sizes no block needs (std::bad_alloc), and every resize_samples a
//            component asks for is noted.
//
// The operations a component calls read fields only; the kind matters to resizes alone.
class host_chunk final : public audio_chunk {
 public:
  enum class storage { reused, guarded };
  static constexpr uint32_t guard_count = 32;  // guard samples on each side of guarded storage

  explicit host_chunk(storage kind = storage::reused);
  host_chunk(const host_chunk&) = delete;
  host_chunk& operator=(const host_chunk&) = delete;
  ~host_chunk() = default;

  const float* sample_data() const override { return data_; }
  float* sample_data() override { return data_; }
  uint32_t sample_capacity() const override { return size_; }
  // std::bad_alloc when memory runs out, and the storage stays as it was. Reused storage keeps
  // the buffer when it is large enough and leaves samples beyond the old size unspecified (a
  // reused buffer is not cleared again); a borrowed block that has to grow moves its samples
  // into storage of its own. Guarded storage keeps the first min(old, n) samples, the rest 0.0.
  void resize_samples(uint32_t n) override;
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

  // Host-side helpers (the interface's own helpers belong to the component). None of them is
  // noted among the resizes.

  // Sets the format and sizes the storage for `frames`; the samples are left as they were.
  // host_error if frames × channels does not fit in 32 bits.
  void prepare(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask);
  // prepare(), then frames × channels samples copied from `samples`.
  void fill(const float* samples, uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask);
  // prepare(), then every sample 0.0.
  void fill_silence(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask);
  // Storage of exactly `samples`, whatever the format says: a host may promise more frames
  // than it stores, or fewer.
  void store(const std::vector<float>& samples);
  // The format alone; the storage is left as it is.
  void set_format(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask);
  // Reused storage only: prepare(), with the samples left where they are: in `data`, which holds
  // frames × channels floats and stays valid until the block is reset or prepared again. The
  // effects then work in that memory unless they ask for more room.
  void borrow(float* data, uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask);
  // Whether the samples are still the ones given to borrow().
  bool is_borrowed() const { return borrowed_ != nullptr; }

  // No channels, rate or frames.
  bool is_empty() const { return channels_ == 0 || rate_ == 0 || frames_ == 0; }
  // The frames a reader can take from this block: its frame count, or fewer when a component
  // left less storage than frames × channels.
  uint32_t readable_frames() const;
  // frames × channels: the samples the format promises.
  uint64_t wanted_samples() const { return static_cast<uint64_t>(frames_) * channels_; }
  // A copy of what the storage holds.
  std::vector<float> samples() const;
  // Whether every guard sample still holds its pattern (always, for reused storage).
  bool guards_intact() const;
  // The sizes a component asked resize_samples for, in order (guarded storage only).
  const std::vector<uint32_t>& resizes() const { return resizes_; }
  // Format 0, no samples, no resizes noted; a reused buffer is kept for reuse.
  void reset();

 private:
  void set_size(uint32_t n);
  void make_guarded(uint32_t n);
  void own_samples();
  void point_at_samples();

  std::vector<float> samples_;  // the buffer; the block's samples start at lead_ and number size_
  float* data_ = nullptr;       // what sample_data gives: null while the storage is empty
  float* borrowed_ = nullptr;   // when set, the block's samples live there instead
  uint32_t borrowed_capacity_ = 0;
  uint32_t size_ = 0;
  uint32_t rate_ = 0;
  uint32_t channels_ = 0;
  uint32_t mask_ = 0;
  uint32_t frames_ = 0;
  bool guarded_;
  std::vector<uint32_t> resizes_;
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
