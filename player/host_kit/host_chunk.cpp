/*
 * Manages the host's audio blocks and the list that passes them to components. A block's samples
 * sit either in its own buffer or in borrowed memory, and size_ counts them in both cases. The
 * list owns its blocks through owned_, while blocks_ and spare_ hold plain pointers to them;
 * removing a block or clearing the list only moves pointers to spare_. take_spare() leaves the
 * block it returns in spare_, so its callers pop it once the block is in the list.
 */
#include "player/host_kit/host_chunk.h"

#include <algorithm>
#include <string>

#include "boundary/host/host_boundary.h"
#include "player/host_kit/host_error.h"

void host_chunk::prepare(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask) {
  // Multiplied in 64 bits, since 65536 frames of 65536 channels would wrap to 0 in 32.
  const uint64_t n = static_cast<uint64_t>(frames) * channels;
  if (n > UINT32_MAX) throw host_error("a block of " + std::to_string(frames) + " frames is too large");
  // Without this, resize_samples() would leave a borrowed block that fits in the lender's memory,
  // while fill_silence() writes to samples_.
  if (borrowed_ != nullptr) own_samples();
  resize_samples(static_cast<uint32_t>(n));
  frames_ = frames;
  channels_ = channels;
  rate_ = sample_rate;
  mask_ = mask;
}

void host_chunk::borrow(float* data, uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask) {
  const uint64_t n = static_cast<uint64_t>(frames) * channels;
  if (n > UINT32_MAX) throw host_error("a block of " + std::to_string(frames) + " frames is too large");
  borrowed_ = data;
  borrowed_capacity_ = size_ = static_cast<uint32_t>(n);
  frames_ = frames;
  channels_ = channels;
  rate_ = sample_rate;
  mask_ = mask;
}

// Needs borrowed_ set. The buffer grows before borrowed_ is cleared, so a failed allocation leaves
// the block as it was.
void host_chunk::own_samples() {
  if (samples_.size() < size_) samples_.resize(size_);
  std::copy(borrowed_, borrowed_ + size_, samples_.begin());
  borrowed_ = nullptr;
  borrowed_capacity_ = 0;
}

void host_chunk::fill_silence(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask) {
  prepare(frames, channels, sample_rate, mask);
  std::fill(samples_.begin(), samples_.begin() + size_, 0.0f);
}

uint32_t host_chunk::readable_frames() const {
  if (channels_ == 0) return 0;
  // Whole frames only: 7 samples of 2 channels hold 3, even if the frame count says 4.
  const uint64_t stored = size_ / channels_;
  return stored < frames_ ? static_cast<uint32_t>(stored) : frames_;
}

void host_chunk::reset() {
  borrowed_ = nullptr;
  borrowed_capacity_ = 0;
  size_ = 0;
  rate_ = channels_ = mask_ = frames_ = 0;
}

audio_chunk* host_chunk_list::block_at(uint32_t index) {
  return host_boundary::guard([&] {
    if (index >= blocks_.size())
      throw host_error("the component asked for block " + std::to_string(index) + " of a list of " +
                       std::to_string(blocks_.size()));
    return blocks_[index];
  });
}

void host_chunk_list::remove_at(uint32_t index) {
  host_boundary::guard([&] {
    if (index >= blocks_.size())
      throw host_error("the component removed block " + std::to_string(index) + " of a list of " +
                       std::to_string(blocks_.size()));
    spare_.push_back(blocks_[index]);
    blocks_.erase(blocks_.begin() + index);
  });
}

void host_chunk_list::unused_operation() {
  host_boundary::guard([&] {
    throw host_error("the component called a chunk_list operation that components do not use");
  });
}

audio_chunk* host_chunk_list::insert_at(uint32_t index, uint32_t) {
  return host_boundary::guard([&] {
    if (index > blocks_.size())
      throw host_error("the component inserted at " + std::to_string(index) + " into a list of " +
                       std::to_string(blocks_.size()));
    host_chunk& block = take_spare();
    // Reserve the slot first, so that a failure cannot lose the block from the pool.
    blocks_.insert(blocks_.begin() + index, &block);
    spare_.pop_back();
    return &block;
  });
}

host_chunk& host_chunk_list::append() {
  host_chunk& block = take_spare();
  blocks_.push_back(&block);
  spare_.pop_back();
  return block;
}

void host_chunk_list::clear() {
  spare_.insert(spare_.end(), blocks_.begin(), blocks_.end());
  blocks_.clear();
}

host_chunk& host_chunk_list::take_spare() {
  if (spare_.empty()) {
    owned_.push_back(std::make_unique<host_chunk>());
    spare_.push_back(owned_.back().get());
    // Removals hand blocks back to the pool without allocating.
    blocks_.reserve(owned_.size());
    // blocks_ and spare_ together hold no more pointers than owned_ has blocks, so this capacity
    // is enough for clear() as well.
    spare_.reserve(owned_.size());
  }
  host_chunk& block = *spare_.back();
  // Drops the format and any borrowing left from the block's last use, which its next user would
  // otherwise inherit.
  block.reset();
  return block;
}
