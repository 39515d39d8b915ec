// Growable arrays, their growth policies, the block functions and the overflow-tested
// arithmetic, with the heap refusing chosen requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "foundation/block.h"
#include "foundation/checked_math.h"
#include "foundation/growable_array.h"
#include "tests/support/failing_heap.h"

namespace {

using corvil::alloc_fast_aggressive;
using corvil::alloc_standard;
using corvil::growable_array_t;

using bytes_standard = growable_array_t<char, alloc_standard>;
using bytes_fast = growable_array_t<char, alloc_fast_aggressive>;
using floats_standard = growable_array_t<float, alloc_standard>;
using floats_fast = growable_array_t<float, alloc_fast_aggressive>;

struct count_step {
  uint32_t count;
  uint32_t capacity;  // expected afterwards
};

// One array goes through all the steps, so an expected capacity depends on the steps before it.
// The items pointer must be null exactly when the capacity is 0.
template <typename Array>
void run_steps(const std::vector<count_step>& steps) {
  Array array;
  for (const count_step& step : steps) {
    array.set_count(step.count);
    EXPECT_EQ(array.get_count(), step.count) << "after set_count(" << step.count << ")";
    EXPECT_EQ(array.get_capacity(), step.capacity) << "after set_count(" << step.count << ")";
    EXPECT_EQ(array.get_items() == nullptr, step.capacity == 0) << "after set_count(" << step.count << ")";
  }
}

TEST(GrowthPolicy, FastAggressiveDoublesFromOneAndNeverShrinks) {
  // The capacity doubles from 1 until the count fits: 5 passes 1, 2 and 4 and stops at 8, 9 needs
  // 16 and 17 needs 32. Smaller counts, even 0, keep what was reached.
  run_steps<bytes_fast>({{5, 8}, {3, 8}, {9, 16}, {0, 16}, {16, 16}, {17, 32}, {1, 32}});
  // A new array asked for 0 elements still takes capacity 1, because the doubling starts there.
  run_steps<bytes_fast>({{0, 1}, {1, 1}, {2, 2}, {3, 4}});
  run_steps<floats_fast>({{1000, 1024}, {1025, 2048}});
}

TEST(GrowthPolicy, StandardKeepsExactlyTheCountAndZeroFreesTheBlock) {
  // Capacity follows the count both ways: 5 to 3 shrinks the block, 0 gives it up, and 7 starts a
  // new one.
  run_steps<bytes_standard>({{5, 5}, {3, 3}, {0, 0}, {7, 7}, {7, 7}, {100, 100}});
  run_steps<floats_standard>({{0, 0}, {1, 1}, {0, 0}});
}

TEST(GrowthPolicy, ElementsBelowTheSmallerCountKeepTheirValues) {
  bytes_standard standard;
  standard.assign("abcde", 5);
  standard.set_count(3);
  // Only the first three bytes are compared afterwards. The shrink gave up 'd' and 'e', and the
  // elements added here have no promised value.
  standard.set_count(40);
  EXPECT_EQ(std::string(standard.get_items(), 3), "abc");

  floats_fast fast;
  fast.set_count(3);
  // 0, 0.5 and 1 are exact in binary, so the comparisons below need no tolerance.
  for (uint32_t i = 0; i < 3; ++i) fast.item_at(i) = 0.5f * static_cast<float>(i);
  fast.set_count(300);
  EXPECT_EQ(fast.item_at(0), 0.0f);
  EXPECT_EQ(fast.item_at(1), 0.5f);
  EXPECT_EQ(fast.item_at(2), 1.0f);
}

TEST(GrowthPolicy, KeepingTheCapacityDoesNotCallTheHeap) {
  failing_heap heap;
  bytes_fast fast;
  fast.set_count(5);
  bytes_standard standard;
  standard.set_count(5);
  // Clears the count of the two allocations above, leaving only the calls under test.
  heap.reset();
  // 2, 8 and 0 all fit the capacity of 8 that set_count(5) took; the standard array below is asked
  // for the count it already has.
  fast.set_count(2);
  fast.set_count(8);
  fast.set_count(0);
  standard.set_count(5);
  EXPECT_EQ(heap.requests(), 0u);
}

TEST(GrowableArray, DestructionFreesTheBlockWhateverThePolicy) {
  // Declared before the arrays and in an outer scope, so it is still there to count blocks after
  // their destructors have run.
  failing_heap heap;
  {
    bytes_fast fast;
    fast.set_count(0);  // capacity 1: a block even for no elements
    EXPECT_NE(fast.get_items(), nullptr);
    floats_standard standard;
    standard.set_count(12);
    EXPECT_EQ(heap.live_blocks(), 2u);
    // One byte for the empty fast array and 12 floats of four bytes each: 49 in all.
    EXPECT_EQ(heap.live_bytes(), 1u + 12u * sizeof(float));
  }
  EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(GrowableArray, FillWritesOnlyTheElementsInUse) {
  bytes_fast array;
  array.assign("12345678", 8);
  // The count drops to 3 but the block stays, so bytes 3 to 7 still hold "45678" and show whether
  // fill went too far.
  array.set_count(3);
  array.fill('x');
  array.set_count(8);  // same block: the capacity stays 8
  EXPECT_EQ(std::string(array.get_items(), 8), "xxx45678");
  array.set_count(0);
  // With a count of 0 this must write nothing, although the block still has eight bytes.
  array.fill('y');
  array.set_count(8);
  EXPECT_EQ(std::string(array.get_items(), 8), "xxx45678");
}

TEST(GrowableArray, AssignSizesThenCopies) {
  floats_standard array;
  const float samples[] = {1.0f, -2.5f, 3.25f};
  array.assign(samples, 3);
  ASSERT_EQ(array.get_count(), 3u);
  EXPECT_EQ(array.get_capacity(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(array.item_at(i), samples[i]);
  // A null source is accepted with a count of 0, and under the standard policy this also frees the
  // block.
  array.assign(nullptr, 0);
  EXPECT_EQ(array.get_count(), 0u);
  EXPECT_EQ(array.get_items(), nullptr);
}

TEST(GrowableArray, OwnsExactlyTheAddressesOfItsBlock) {
  floats_fast array;
  const char outside = 0;
  // The array has no block yet and its items pointer is null, yet null must not count as an owned
  // address.
  EXPECT_FALSE(array.owns(nullptr));
  EXPECT_FALSE(array.owns(&outside));
  EXPECT_FALSE(array.owns(&array));
  array.set_count(3);  // capacity 4: the slack belongs to the block too
  const float* items = array.get_items();
  EXPECT_TRUE(array.owns(items));
  EXPECT_TRUE(array.owns(items + 3));
  // Ownership is decided by byte: the block has 4 * 4 = 16 bytes, so offset 15 is inside and
  // offset 16, tested next, is outside.
  EXPECT_TRUE(array.owns(reinterpret_cast<const char*>(items + 4) - 1));
  EXPECT_FALSE(array.owns(items + 4));
  EXPECT_FALSE(array.owns(reinterpret_cast<const char*>(items) - 1));
  EXPECT_FALSE(array.owns(&outside));
}

// What a refused request leaves: the old block, items and capacity, and the old count when
// the array was growing.
template <typename Array>
void expect_refused_growth_changes_nothing(uint32_t from, uint32_t to) {
  failing_heap heap;
  Array array;
  array.set_count(from);
  for (uint32_t i = 0; i < from; ++i) array.item_at(i) = static_cast<char>('a' + i % 26);
  const auto* items = array.get_items();
  const uint32_t capacity = array.get_capacity();
  // Restarts the numbering, so that the growth below makes request 1, the one to be refused.
  heap.reset();
  heap.refuse_request(1);
  EXPECT_THROW(array.set_count(to), std::bad_alloc);
  // Exactly one refusal: the array gives up at once and does not retry with another size.
  EXPECT_EQ(heap.refused(), 1u);
  EXPECT_EQ(array.get_items(), items);
  EXPECT_EQ(array.get_capacity(), capacity);
  EXPECT_EQ(array.get_count(), from);
  for (uint32_t i = 0; i < from; ++i) EXPECT_EQ(array.item_at(i), static_cast<char>('a' + i % 26));
  // The array stays usable once the heap gives again.
  heap.refuse_nothing();
  array.set_count(to);
  EXPECT_EQ(array.get_count(), to);
  // An array that began empty has no old element to check.
  if (from != 0) {
    EXPECT_EQ(array.item_at(0), 'a');
  }
}

TEST(RefusedHeap, GrowthLeavesTheArrayUnchanged) {
  expect_refused_growth_changes_nothing<bytes_standard>(5, 6);
  expect_refused_growth_changes_nothing<bytes_standard>(0, 1);
  // A fast array makes a request only when the count passes its capacity. 8 fills the block and 9
  // needs 16; going from 5 to 6 would stay inside it and nothing would be refused.
  expect_refused_growth_changes_nothing<bytes_fast>(8, 9);
  expect_refused_growth_changes_nothing<bytes_fast>(0, 100);
}

TEST(RefusedHeap, StandardShrinkKeepsTheBlockButTakesTheNewCount) {
  failing_heap heap;
  bytes_standard array;
  array.assign("abcdefgh", 8);
  const char* items = array.get_items();
  heap.reset();
  // Refuses by kind instead of by number, so growth would still succeed.
  heap.refuse_when([](const heap_request& r) { return r.kind == heap_request::shrink; });
  // The count is stored before the block is resized, so the exception leaves count 3 with capacity
  // 8. That state is valid because a shrink always fits the old block.
  EXPECT_THROW(array.set_count(3), std::bad_alloc);
  EXPECT_EQ(heap.refused(), 1u);
  EXPECT_EQ(array.get_items(), items);
  EXPECT_EQ(array.get_capacity(), 8u);
  EXPECT_EQ(array.get_count(), 3u);  // already the new count, which fits the old block
  EXPECT_EQ(std::string(array.get_items(), 3), "abc");
  EXPECT_EQ(heap.live_blocks(), 1u);
  // Freeing to zero is no request and cannot be refused.
  array.set_count(0);
  EXPECT_EQ(array.get_items(), nullptr);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

// An array of `count` elements asked for each of `too_many`: every request is refused before the
// heap is asked, and the array keeps its count, its capacity and its block.
template <typename Array>
void expect_counts_refused_before_the_heap(failing_heap& heap, uint32_t count, uint32_t capacity,
                                           std::initializer_list<uint32_t> too_many) {
  Array array;
  array.set_count(count);
  const auto* items = array.get_items();
  heap.reset();
  // The same array takes every attempt, so a refusal that altered it would also upset the checks
  // that follow.
  for (uint32_t n : too_many) EXPECT_THROW(array.set_count(n), std::bad_alloc) << n;
  EXPECT_EQ(heap.requests(), 0u);
  EXPECT_EQ(array.get_count(), count);
  EXPECT_EQ(array.get_capacity(), capacity);
  EXPECT_EQ(array.get_items(), items);
}

TEST(Overflow, ByteCountsBeyond32BitsAreRefusedBeforeTheHeap) {
  failing_heap heap;
  // 2^30 floats = 2^32 bytes
  expect_counts_refused_before_the_heap<floats_standard>(heap, 4, 4, {1u << 30, UINT32_MAX});

  floats_fast fast;  // doubles to 2^30 elements, whose byte count overflows
  EXPECT_THROW(fast.set_count((1u << 29) + 1), std::bad_alloc);
  // The array was empty before the attempt, so unchanged means no capacity and no block.
  EXPECT_EQ(fast.get_capacity(), 0u);
  EXPECT_EQ(fast.get_items(), nullptr);
  EXPECT_EQ(heap.requests(), 0u);
}

TEST(Overflow, DoublingPast2To31IsRefusedBeforeAnythingChanges) {
  failing_heap heap;
  // For one-byte elements the multiplication cannot overflow, so the doubling itself has to
  // notice. From 4 the capacity reaches 2^31, which is still too small, and the next doubling
  // would push the only set bit out and give 0.
  expect_counts_refused_before_the_heap<bytes_fast>(heap, 3, 4, {(1u << 31) + 1, UINT32_MAX});
}

TEST(CheckedMath, MultiplyTable) {
  struct row {
    uint32_t a, b;
    bool throws;
    uint32_t product;
  };
  // The rows meet at the limit: 65537 * 65535 is 2^32 - 1, the largest product that fits, and
  // 65536 * 65536 is 2^32, the first that does not. The product in a throwing row is not read.
  const row rows[] = {
      {0, 7, false, 0},
      {7, 0, false, 0},
      {0, UINT32_MAX, false, 0},
      {1, UINT32_MAX, false, UINT32_MAX},
      {(1u << 30) - 1, 4, false, 0xFFFFFFFCu},
      {1u << 30, 4, true, 0},
      {65537, 65535, false, UINT32_MAX},
      {65536, 65536, true, 0},
      {UINT32_MAX, 2, true, 0},
      {2, 1u << 31, true, 0},
      {UINT32_MAX, UINT32_MAX, true, 0},
  };
  for (const row& r : rows) {
    if (r.throws) {
      EXPECT_THROW(corvil::multiply_or_throw(r.a, r.b), std::bad_alloc) << r.a << " x " << r.b;
    } else {
      EXPECT_EQ(corvil::multiply_or_throw(r.a, r.b), r.product) << r.a << " x " << r.b;
    }
  }
}

TEST(CheckedMath, MultiplyThrowsExactlyWhenTheProductNeedsMoreThan32Bits) {
  // A fixed seed gives the same pairs on every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  for (int i = 0; i < 20000; ++i) {
    // Factors of every magnitude, so both outcomes are common.
    const uint32_t a = random() >> (random() % 32);
    const uint32_t b = random() >> (random() % 32);
    // The product of two 32-bit factors fits in 64 bits, so this reference cannot overflow itself.
    const uint64_t exact = static_cast<uint64_t>(a) * b;
    if (exact > UINT32_MAX) {
      EXPECT_THROW(corvil::multiply_or_throw(a, b), std::bad_alloc) << a << " x " << b;
    } else {
      EXPECT_EQ(corvil::multiply_or_throw(a, b), exact) << a << " x " << b;
    }
  }
}

TEST(CheckedMath, ShiftLeftThrowsWhenASetBitFallsOut) {
  EXPECT_EQ(corvil::shift_left_or_throw(1u << 30, 1), 1u << 31);
  EXPECT_THROW(corvil::shift_left_or_throw(1u << 31, 1), std::bad_alloc);
  EXPECT_EQ(corvil::shift_left_or_throw(0, 1), 0u);
  EXPECT_EQ(corvil::shift_left_or_throw(0x7FFFFFFFu, 1), 0xFFFFFFFEu);
  // A wrapped result would be 2, which looks valid; the lost top bit must throw even though other
  // bits remain.
  EXPECT_THROW(corvil::shift_left_or_throw(0x80000001u, 1), std::bad_alloc);
  EXPECT_EQ(corvil::shift_left_or_throw(3, 4), 48u);
  // Bit 28 moved by 4 would land on bit 32, just outside; 3 shifted by 4 above stays well inside.
  EXPECT_THROW(corvil::shift_left_or_throw(0x10000000u, 4), std::bad_alloc);
}

TEST(BlockFunctions, ZeroBytesIsNoRequestAndNullIsNoBlock) {
  failing_heap heap;
  // Every request would be refused, so the null results below can only come from calls that never
  // reach the heap.
  heap.refuse_from(1);
  EXPECT_EQ(corvil::block_alloc(0), nullptr);
  EXPECT_EQ(corvil::block_realloc(nullptr, 0), nullptr);
  corvil::block_free(nullptr);
  EXPECT_EQ(heap.requests(), 0u);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(BlockFunctions, AllocateResizeAndFree) {
  failing_heap heap;
  auto* block = static_cast<char*>(corvil::block_realloc(nullptr, 4));  // null block: a new one
  ASSERT_NE(block, nullptr);
  // Four bytes take the terminator along, so the text can be compared as a string after the move.
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(corvil::block_realloc(block, 4000));
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(heap.live_bytes(), 4000u);
  EXPECT_EQ(corvil::block_realloc(block, 0), nullptr);  // 0 bytes frees
  EXPECT_EQ(heap.live_blocks(), 0u);
  // The first allocation and the resize count as requests; freeing does not.
  EXPECT_EQ(heap.requests(), 2u);
}

TEST(BlockFunctions, RefusalsThrowAndKeepTheOldBlock) {
  failing_heap heap;
  heap.refuse_from(1);
  EXPECT_THROW(corvil::block_alloc(16), std::bad_alloc);
  heap.refuse_nothing();
  auto* block = static_cast<char*>(corvil::block_alloc(8));
  std::memcpy(block, "kept", 5);
  heap.refuse_from(1);
  EXPECT_THROW(corvil::block_realloc(block, 64), std::bad_alloc);
  // Making a block smaller can be refused as well, so callers must expect an exception there too.
  EXPECT_THROW(corvil::block_realloc(block, 2), std::bad_alloc);
  EXPECT_STREQ(block, "kept");
  EXPECT_EQ(heap.live_blocks(), 1u);
  corvil::block_free(block);
  EXPECT_EQ(heap.live_blocks(), 0u);

  int marker = 0;
  // A block that is not null passes through unchanged. The address of a local will do, since
  // nothing is allocated or freed.
  EXPECT_EQ(corvil::require_block(&marker), &marker);
  EXPECT_THROW(corvil::require_block(nullptr), std::bad_alloc);
}

TEST(FailingHeap, SweepRefusesEveryRequestOfARunOnce) {
  failing_heap heap;
  std::vector<uint32_t> refused_at;
  const uint32_t total = for_each_refused_request(heap, [&](failing_heap& h, uint32_t k) {
    {
      // The inner scope destroys the array before the live blocks are counted, whether or not a
      // growth threw.
      bytes_fast array;
      try {
        // The three counts need capacities 4, 32 and 512, so each makes one request and the run
        // has three in all.
        array.set_count(3);
        array.set_count(30);
        array.set_count(300);
        // Reached only when no growth was refused, which must be run 0.
        EXPECT_EQ(k, 0u);
      } catch (const std::bad_alloc&) {
        refused_at.push_back(k);
        EXPECT_EQ(h.refused(), 1u);
      }
    }
    EXPECT_EQ(h.live_blocks(), 0u);
  });
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(refused_at, (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
