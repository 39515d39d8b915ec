// The player kit's blocks reached as the module reaches them: each operation by its slot. Their
// table is built from the interface declaration that the module shares, so a reordering on both
// sides would pass every test of the effects; this test holds it to the order of the slots.
#include <gtest/gtest.h>

#include <cstdint>

#include "player/player_kit/host_chunk.h"
#include "tests/host_side/loaded_module.h"

namespace {

using setter = void(HOST_THISCALL*)(void*, uint32_t);
using getter = uint32_t(HOST_THISCALL*)(void*);

TEST(HostChunkSlots, EveryOperationSitsInItsSlot) {
  for (const host_chunk::storage kind : {host_chunk::storage::reused, host_chunk::storage::guarded}) {
    host_chunk block(kind);
    void* const object = &block;
    slot_of<setter>(object, 3)(object, 6u);                                                  // resize_samples
    slot_of<setter>(object, 5)(object, 48000u);                                              // set_sample_rate
    slot_of<void(HOST_THISCALL*)(void*, uint32_t, uint32_t)>(object, 8)(object, 2u, 0x30u);  // set_channel_layout
    slot_of<setter>(object, 10)(object, 3u);                                                 // set_frame_count
    EXPECT_EQ(block.sample_capacity(), 6u);
    EXPECT_EQ(block.get_sample_rate(), 48000u);
    EXPECT_EQ(block.channel_count(), 2u);
    EXPECT_EQ(block.channel_mask(), 0x30u);
    EXPECT_EQ(block.frame_count(), 3u);

    // Both sample_data slots give the same pointer, so either order of the two serves.
    for (const int slot : {0, 1}) {
      EXPECT_EQ(slot_of<float*(HOST_THISCALL*)(void*)>(object, slot)(object), block.sample_data()) << slot;
    }
    ASSERT_NE(block.sample_data(), nullptr);
    const struct {
      int slot;
      uint32_t value;
      const char* operation;
    } reads[] = {{2, 6u, "sample_capacity"},
                 {4, 48000u, "get_sample_rate"},
                 {6, 2u, "channel_count"},
                 {7, 0x30u, "channel_mask"},
                 {9, 3u, "frame_count"}};
    for (const auto& r : reads) EXPECT_EQ(slot_of<getter>(object, r.slot)(object), r.value) << r.operation;
  }
}

}  // namespace
