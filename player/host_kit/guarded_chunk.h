#pragma once
// A host's blocks whose storage lies between guard samples that a component must never touch,
// and the block list that holds them, noting what a component did wrong with it: for programs
// that check a component from the outside.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_chunk.h"
#include "host/host_objects.h"

// A block of interleaved float audio whose storage lies between guard samples that a
// component must never touch.
class guarded_chunk final : public audio_chunk {
 public:
  static constexpr uint32_t guard_count = 32;

  guarded_chunk() { set_storage(0); }
  guarded_chunk(const guarded_chunk&) = delete;
  guarded_chunk& operator=(const guarded_chunk&) = delete;
  ~guarded_chunk() = default;

  const float* sample_data() const override { return capacity_ != 0 ? memory_.data() + guard_count : nullptr; }
  float* sample_data() override { return capacity_ != 0 ? memory_.data() + guard_count : nullptr; }
  uint32_t sample_capacity() const override { return capacity_; }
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

  // Host side.
  void fill(const float* samples, uint32_t frames, uint32_t channels, uint32_t rate, uint32_t mask);
  bool guards_intact() const;
  bool is_empty() const { return channels_ == 0 || rate_ == 0 || frames_ == 0; }
  // frames × channels samples, or what the storage holds when a component left it shorter.
  uint64_t wanted_samples() const { return static_cast<uint64_t>(frames_) * channels_; }

 private:
  void set_storage(uint32_t n);

  std::vector<float> memory_;
  uint32_t capacity_ = 0;
  uint32_t rate_ = 0, channels_ = 0, mask_ = 0, frames_ = 0;
};

// The host's list of blocks for one processing call.
class guarded_list final : public chunk_list {
 public:
  guarded_list() = default;
  guarded_list(const guarded_list&) = delete;
  guarded_list& operator=(const guarded_list&) = delete;
  ~guarded_list() = default;

  uint32_t block_count() override { return static_cast<uint32_t>(blocks_.size()); }
  audio_chunk* block_at(uint32_t index) override;
  void remove_at(uint32_t index) override;
  void unused_operation() override;
  audio_chunk* insert_at(uint32_t index, uint32_t size_hint) override;

  guarded_chunk& append() {
    blocks_.push_back(std::make_unique<guarded_chunk>());
    return *blocks_.back();
  }
  guarded_chunk& at(std::size_t i) { return *blocks_.at(i); }
  std::size_t size() const { return blocks_.size(); }
  void clear() { blocks_.clear(); }
  // What the component did wrong with the list, if anything ("" otherwise).
  const std::string& misuse() const { return misuse_; }

 private:
  std::vector<std::unique_ptr<guarded_chunk>> blocks_;
  std::string misuse_;
};
