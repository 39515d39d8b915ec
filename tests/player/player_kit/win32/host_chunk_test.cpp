// The player kit's block in its two kinds of storage: reused storage that allocates nothing for a
// steady stream and can borrow samples, guarded storage that shows a component's stray writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "player/player_kit/host_chunk.h"
#include "player/player_kit/host_error.h"

namespace {

TEST(HostChunk, ReusedStorageKeepsItsBufferAndBorrowsUntilItMustGrow) {
  host_chunk block;
  // 512 frames of 2 channels are 1024 samples, so the later growth from 16 back to 1024 still fits
  // the first allocation.
  block.fill_silence(512, 2, 44100, 3);
  const float* buffer = block.sample_data();
  block.resize_samples(16);
  block.resize_samples(1024);
  EXPECT_EQ(block.sample_data(), buffer) << "shrinking and growing back keep the buffer";
  EXPECT_TRUE(block.resizes().empty()) << "only guarded blocks note resizes";

  std::vector<float> outside = {1, 2, 3, 4};
  block.borrow(outside.data(), 2, 2, 48000, 3);
  EXPECT_EQ(block.sample_data(), outside.data());
  block.resize_samples(2);
  EXPECT_TRUE(block.is_borrowed()) << "what fits stays in the borrowed samples";
  // Eight samples exceed the four that were borrowed, so the block moves to storage of its own.
  // Only two values are compared because the resize to 2 had already cut the contents to {1, 2}.
  block.resize_samples(8);
  EXPECT_FALSE(block.is_borrowed());
  EXPECT_NE(block.sample_data(), outside.data());
  EXPECT_EQ(std::vector<float>(block.sample_data(), block.sample_data() + 2), std::vector<float>({1, 2}));
  block.reset();
  EXPECT_EQ(block.sample_data(), nullptr);
  EXPECT_TRUE(block.is_empty());
}

// The block holds 4 samples, at indices 0 to 3. The offsets are the nearest and the farthest guard
// element on each side, so a guard that is checked only in part would fail here.
TEST(HostChunk, GuardedStorageShowsAWriteJustOutsideIt) {
  for (const std::ptrdiff_t stray : {-1, 4, -static_cast<std::ptrdiff_t>(host_chunk::guard_count),
                                     4 + static_cast<std::ptrdiff_t>(host_chunk::guard_count) - 1}) {
    // A fresh block for each offset, since damage from an earlier write would hide a miss by the
    // next.
    host_chunk block(host_chunk::storage::guarded);
    const std::vector<float> samples = {1, 2, 3, 4};
    block.fill(samples.data(), 2, 2, 44100, 3);
    EXPECT_TRUE(block.guards_intact());
    block.sample_data()[stray] = 0.0f;
    EXPECT_FALSE(block.guards_intact()) << "a write at " << stray;
  }
}

TEST(HostChunk, GuardedStorageIsMadeAfreshAtEachSizeAndNotesTheResizes) {
  host_chunk block(host_chunk::storage::guarded);
  block.store({1, 2, 3});
  block.set_format(4, 1, 8000, 4);  // promises more than it stores
  EXPECT_EQ(block.sample_capacity(), 3u);
  EXPECT_EQ(block.frame_count(), 4u);
  block.resize_samples(5);
  EXPECT_EQ(block.samples(), std::vector<float>({1, 2, 3, 0, 0}));
  block.resize_samples(2);
  EXPECT_EQ(block.samples(), std::vector<float>({1, 2}));
  EXPECT_TRUE(block.guards_intact()) << "the guards follow the storage";
  // The refused size still appears in the list of resizes below: the request is noted whether or
  // not it succeeds.
  EXPECT_THROW(block.resize_samples(UINT32_MAX), std::bad_alloc);
  EXPECT_EQ(block.samples(), std::vector<float>({1, 2})) << "a refused size leaves the storage alone";
  EXPECT_EQ(block.resizes(), std::vector<uint32_t>({5, 2, UINT32_MAX}));
  std::vector<float> outside(2);
  // Guarded storage refuses to borrow: the caller's samples have no guards around them.
  EXPECT_THROW(block.borrow(outside.data(), 1, 2, 8000, 3), host_error);
  block.reset();
  EXPECT_TRUE(block.resizes().empty());
  EXPECT_EQ(block.sample_data(), nullptr);
  EXPECT_TRUE(block.guards_intact());
}

}  // namespace
