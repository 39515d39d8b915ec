/*
 * Gives a component sample storage fenced by guard samples, and a block list that records misuse.
 * Size changes go through set_storage(), which builds a new buffer with fresh guards, and
 * guards_intact() later compares those guards bit for bit. The list owns its blocks, and its
 * checked operations write misuse_ before they throw, so the host can still read the message
 * afterwards.
 */
#include "player/host_kit/guarded_chunk.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "boundary/host/host_boundary.h"
#include "player/host_kit/host_error.h"

namespace {

constexpr uint32_t guard_bits = 0x7FC0DEADu;  // a quiet NaN nobody computes
constexpr uint32_t largest_block_samples = 64u << 20;  // 256 MB: more is a component's mistake

}  // namespace

// Layout is 32 guards, n samples, 32 guards, so n = 0 still holds 64 floats. Going from 100 to 480
// samples copies the first 100 and leaves the other 380 at 0.0. Because the guards are written
// anew, guards_intact() speaks only for the time since the last call here.
void guarded_chunk::set_storage(uint32_t n) {
  std::vector<float> kept(static_cast<std::size_t>(n) + 2 * guard_count);
  float guard;
  std::memcpy(&guard, &guard_bits, sizeof guard);
  std::fill(kept.begin(), kept.begin() + guard_count, guard);
  std::fill(kept.end() - guard_count, kept.end(), guard);
  const uint32_t keep = std::min(n, capacity_);
  if (keep != 0) std::memcpy(kept.data() + guard_count, memory_.data() + guard_count, keep * sizeof(float));
  memory_.swap(kept);
  capacity_ = n;
}

void guarded_chunk::resize_samples(uint32_t n) {
  host_boundary::guard([&] {
    if (n > largest_block_samples) throw std::bad_alloc();
    // An equal size keeps the buffer, and with it the pointers a component already holds; another
    // size replaces both.
    if (n != capacity_) set_storage(n);
  });
}

void guarded_chunk::fill(const float* samples, uint32_t frames, uint32_t channels, uint32_t rate, uint32_t mask) {
  const uint32_t n = frames * channels;
  set_storage(n);
  if (n != 0) std::memcpy(memory_.data() + guard_count, samples, n * sizeof(float));
  frames_ = frames;
  channels_ = channels;
  rate_ = rate;
  mask_ = mask;
}

bool guarded_chunk::guards_intact() const {
  for (std::size_t i = 0; i < memory_.size(); ++i) {
    if (i >= guard_count && i < guard_count + capacity_) continue;
    uint32_t bits;
    // Compared as bits, since a NaN is unequal even to itself as a float.
    std::memcpy(&bits, &memory_[i], sizeof bits);
    if (bits != guard_bits) return false;
  }
  return true;
}

audio_chunk* guarded_list::block_at(uint32_t index) {
  return host_boundary::guard([&]() -> audio_chunk* {
    if (index >= blocks_.size()) {
      misuse_ = "asked for block " + std::to_string(index) + " of a list of " + std::to_string(blocks_.size());
      throw host_error(misuse_);
    }
    return blocks_[index].get();
  });
}

void guarded_list::remove_at(uint32_t index) {
  host_boundary::guard([&] {
    if (index >= blocks_.size()) {
      misuse_ = "removed block " + std::to_string(index) + " of a list of " + std::to_string(blocks_.size());
      throw host_error(misuse_);
    }
    blocks_.erase(blocks_.begin() + index);
  });
}

void guarded_list::unused_operation() {
  host_boundary::guard([&] {
    misuse_ = "called the list's fourth operation, which components do not call";
    throw host_error(misuse_);
  });
}

audio_chunk* guarded_list::insert_at(uint32_t index, uint32_t) {
  return host_boundary::guard([&]() -> audio_chunk* {
    if (index > blocks_.size()) {
      misuse_ = "inserted at " + std::to_string(index) + " into a list of " + std::to_string(blocks_.size());
      throw host_error(misuse_);
    }
    blocks_.insert(blocks_.begin() + index, std::make_unique<guarded_chunk>());
    return blocks_[index].get();
  });
}
