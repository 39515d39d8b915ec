/*
 * Keeps a block's samples in one of three places: a reused buffer, memory borrowed from the host,
 * or a buffer between guard samples. data_ is a cached pointer into the current place, so code
 * that changes size_, samples_ or borrowed_ ends by calling point_at_samples. The format fields
 * are separate from the storage and may promise more than it holds. host_chunk_list moves blocks
 * between its list and a spare pool, while owned_ keeps them alive until the list object is
 * destroyed.
 */
#include "player/player_kit/host_chunk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "boundary/player_side/host_boundary.h"
#include "player/player_kit/host_error.h"

namespace {

constexpr uint32_t guard_bits = 0x7FC0DEADu;             // a quiet NaN nobody computes
constexpr uint32_t largest_guarded_samples = 64u << 20;  // 256 MB: more is a component's mistake

uint32_t checked_size(uint32_t frames, uint32_t channels) {
  // Multiplied in 64 bits because 32 would wrap: 2^31 frames of 2 channels make 2^32 samples,
  // which is refused here instead of becoming 0.
  const uint64_t n = static_cast<uint64_t>(frames) * channels;
  if (n > UINT32_MAX) throw host_error("a block of " + std::to_string(frames) + " frames is too large");
  return static_cast<uint32_t>(n);
}

}  // namespace

host_chunk::host_chunk(storage kind) : guarded_(kind == storage::guarded) {
  if (guarded_) make_guarded(0);
}

void host_chunk::resize_samples(uint32_t n) {
  host_boundary::guard([&] {
    if (guarded_) {
      // Noted before the limit is tested, so refused sizes appear in resizes() too.
      resizes_.push_back(n);
      if (n > largest_guarded_samples) throw std::bad_alloc();
      if (n != size_) make_guarded(n);
      return;
    }
    if (borrowed_ != nullptr) {
      if (n <= borrowed_capacity_) {
        size_ = n;
        point_at_samples();
        return;
      }
      // The borrowed samples are copied before set_size grows the buffer; vector::resize then
      // carries them over, so growing a borrowed block loses nothing.
      own_samples();
    }
    set_size(n);
  });
}

void host_chunk::prepare(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask) {
  const uint32_t n = checked_size(frames, channels);
  if (guarded_) {
    make_guarded(n);
  } else {
    if (borrowed_ != nullptr) own_samples();
    set_size(n);
  }
  set_format(frames, channels, sample_rate, mask);
}

void host_chunk::fill(const float* samples, uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask) {
  prepare(frames, channels, sample_rate, mask);
  // An empty block has a null data_, which memcpy must not be given even for zero bytes.
  if (size_ != 0) std::memcpy(data_, samples, size_ * sizeof(float));
}

void host_chunk::fill_silence(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask) {
  prepare(frames, channels, sample_rate, mask);
  std::fill(data_, data_ + size_, 0.0f);
}

void host_chunk::store(const std::vector<float>& samples) {
  const auto n = static_cast<uint32_t>(samples.size());
  if (guarded_) {
    make_guarded(n);
  } else {
    if (borrowed_ != nullptr) own_samples();
    set_size(n);
  }
  std::copy(samples.begin(), samples.end(), data_);
}

void host_chunk::set_format(uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask) {
  frames_ = frames;
  channels_ = channels;
  rate_ = sample_rate;
  mask_ = mask;
}

void host_chunk::borrow(float* data, uint32_t frames, uint32_t channels, uint32_t sample_rate, uint32_t mask) {
  // Guards can only surround memory this block allocates itself.
  if (guarded_) throw host_error("a guarded block keeps its samples between its guards and cannot borrow");
  const uint32_t n = checked_size(frames, channels);
  borrowed_ = data;
  borrowed_capacity_ = size_ = n;
  point_at_samples();
  set_format(frames, channels, sample_rate, mask);
}

uint32_t host_chunk::readable_frames() const {
  if (channels_ == 0) return 0;
  // Integer division drops an incomplete last frame: 7 samples of 2 channels hold 3 frames, so a
  // frame count of 5 gives 3 and a frame count of 2 gives 2.
  const uint64_t stored = size_ / channels_;
  return stored < frames_ ? static_cast<uint32_t>(stored) : frames_;
}

std::vector<float> host_chunk::samples() const { return std::vector<float>(data_, data_ + size_); }

bool host_chunk::guards_intact() const {
  if (!guarded_) return true;
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    // Skips the component's own samples. With size_ 4, indices 32 to 35 are skipped, while 0 to 31
    // and 36 to 67 are compared.
    if (i >= guard_count && i < guard_count + size_) continue;
    uint32_t bits;
    // Compared as bits, since a NaN is unequal even to itself as a float.
    std::memcpy(&bits, &samples_[i], sizeof bits);
    if (bits != guard_bits) return false;
  }
  return true;
}

void host_chunk::reset() {
  // Borrowing ends before the pointer is set again, and the borrowed memory is neither freed nor
  // changed.
  borrowed_ = nullptr;
  borrowed_capacity_ = 0;
  if (guarded_) {
    make_guarded(0);
  } else {
    size_ = 0;
    point_at_samples();
  }
  set_format(0, 0, 0, 0);
  resizes_.clear();
}

// Reused storage: grows the buffer when it is too small, never shrinks it.
void host_chunk::set_size(uint32_t n) {
  if (n > samples_.size()) samples_.resize(n);
  size_ = n;
  point_at_samples();
}

// Guarded storage: a new buffer of n samples between fresh guards, with the first min(old, n)
// samples of the old one.
void host_chunk::make_guarded(uint32_t n) {
  // The vector starts at 0.0, which is what samples beyond the old size hold. Everything is built
  // in `made` first, so a failed allocation leaves the block as it was.
  std::vector<float> made(static_cast<std::size_t>(n) + 2 * guard_count);
  float guard;
  std::memcpy(&guard, &guard_bits, sizeof guard);
  std::fill(made.begin(), made.begin() + guard_count, guard);
  std::fill(made.end() - guard_count, made.end(), guard);
  const uint32_t keep = std::min(n, size_);
  // Must run before the swap, while data_ still points into the old buffer. Growing from 4 to 6
  // copies 4 samples; shrinking from 6 to 4 copies the first 4.
  if (keep != 0) std::memcpy(made.data() + guard_count, data_, keep * sizeof(float));
  samples_.swap(made);
  size_ = n;
  point_at_samples();
}

void host_chunk::own_samples() {
  // The only step that can fail comes before borrowed_ is cleared, so on std::bad_alloc the block
  // goes on using the borrowed memory.
  if (samples_.size() < size_) samples_.resize(size_);
  std::copy(borrowed_, borrowed_ + size_, samples_.begin());
  borrowed_ = nullptr;
  borrowed_capacity_ = 0;
  point_at_samples();
}

void host_chunk::point_at_samples() {
  if (size_ == 0)
    data_ = nullptr;
  else if (borrowed_ != nullptr)
    data_ = borrowed_;
  else
    data_ = samples_.data() + (guarded_ ? guard_count : 0);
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
    // The block goes back to the pool with its contents; take_spare resets it when it is next
    // handed out, so a component must not keep using its pointer.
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

// Gives the block at the back of the pool but leaves it there; the caller pops it once the block
// is in blocks_. No other change to spare_ may come between, or pop_back would drop the wrong
// block.
host_chunk& host_chunk_list::take_spare() {
  if (spare_.empty()) {
    owned_.push_back(std::make_unique<host_chunk>());
    spare_.push_back(owned_.back().get());
    // Removals hand blocks back to the pool without allocating.
    blocks_.reserve(owned_.size());
    spare_.reserve(owned_.size());
  }
  host_chunk& block = *spare_.back();
  block.reset();
  return block;
}
