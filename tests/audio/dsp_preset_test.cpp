// Presets: the module's implementation and the assignment and comparison helpers, which work
// between any two implementations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "player/player_kit/memory_streams.h"
#include "audio/abort_callback.h"
#include "audio/abort_callback_impl.h"
#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "tests/support/vector_preset.h"
#include "foundation/block.h"
#include "host/host_objects.h"

namespace {

constexpr GUID owner_a = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// Only the last byte differs from owner_a, so a comparison must cover the whole GUID to tell them
// apart.
constexpr GUID owner_b = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};


using byte_reader = player_kit::memory_reader<>;

// A preset without data returns a null pointer, so the pointer is read only when the count is not
// 0.
std::vector<uint8_t> bytes_of(const dsp_preset& p) {
  return p.byte_count() != 0 ? std::vector<uint8_t>(p.byte_data(), p.byte_data() + p.byte_count())
                             : std::vector<uint8_t>();
}

dsp_preset_impl make_preset(const GUID& owner, const std::vector<uint8_t>& bytes) {
  dsp_preset_impl p;
  p.assign_owner(owner);
  p.assign_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return p;
}

TEST(Preset, AssigningNoBytesLeavesNoData) {
  dsp_preset_impl p = make_preset(owner_a, {1, 2, 3});
  // The owner must survive: assigning bytes replaces the data and nothing else.
  p.assign_bytes(nullptr, 0);
  EXPECT_EQ(p.byte_count(), 0u);
  EXPECT_EQ(p.byte_data(), nullptr);
  EXPECT_EQ(p.owner_guid(), owner_a);
}

TEST(Preset, ReadingFromAStreamTakesExactlyTheSize) {
  trelvo_io::abort_callback_impl abort;
  dsp_preset_impl p = make_preset(owner_a, {9, 9});
  byte_reader reader({1, 2, 3, 4, 5, 6});
  // Reading zero bytes still has an effect on the preset: the two old bytes are dropped.
  p.read_bytes_from(reader, 0, abort);
  EXPECT_EQ(p.byte_count(), 0u);
  EXPECT_EQ(p.byte_data(), nullptr);
  EXPECT_EQ(reader.calls, 0);  // the stream is not touched at all

  p.read_bytes_from(reader, 4, abort);
  EXPECT_EQ(bytes_of(p), std::vector<uint8_t>({1, 2, 3, 4}));
  EXPECT_EQ(reader.position, 4u);
  EXPECT_EQ(reader.exact_calls, 1);
  EXPECT_EQ(p.owner_guid(), owner_a);

  // A stream that cannot deliver: its exception passes through, the size is the new one.
  EXPECT_THROW(p.read_bytes_from(reader, 5, abort), std::runtime_error);
  EXPECT_EQ(p.byte_count(), 5u);
}

TEST(Preset, AssignmentTakesOwnerAndExactlyTheSourcesBytes) {
  // Longer than the source, so bytes left over from the old ten would show.
  dsp_preset_impl target = make_preset(owner_a, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const vector_preset source(owner_b, {0xCE, 0xFF, 0xFF, 0xFF});
  target = source;
  EXPECT_EQ(target.owner_guid(), owner_b);
  EXPECT_EQ(bytes_of(target), source.bytes);

  // Into a preset of the other implementation, and back from one with no data.
  vector_preset host(owner_a, {1});
  // The cast selects the assignment of the interface, which works through its virtual calls,
  // rather than the one vector_preset has for its own type.
  static_cast<dsp_preset&>(host) = target;
  EXPECT_EQ(host.owner, owner_b);
  EXPECT_EQ(host.bytes, source.bytes);
  target = vector_preset(owner_a, {});
  EXPECT_EQ(target.byte_count(), 0u);
  EXPECT_EQ(target.owner_guid(), owner_a);
}

TEST(Preset, SelfAssignmentKeepsEverything) {
  dsp_preset_impl p = make_preset(owner_a, {5, 6, 7});
  dsp_preset& as_interface = p;
  // Assigning through the interface reference makes source and target the same object; clearing
  // the target first would lose the data.
  as_interface = p;
  EXPECT_EQ(bytes_of(p), std::vector<uint8_t>({5, 6, 7}));
  EXPECT_EQ(p.owner_guid(), owner_a);
  // The source range lies in the buffer being replaced, so the bytes must be moved before that
  // buffer is given up: from {5, 6, 7}, offset 1 and length 2 leave {6, 7}.
  p.assign_bytes(p.byte_data() + 1, 2);  // from inside its own buffer
  EXPECT_EQ(bytes_of(p), std::vector<uint8_t>({6, 7}));
}

TEST(Preset, ComparisonTestsOwnerThenSizeThenBytes) {
  struct compare_case {
    GUID owner_a;
    std::vector<uint8_t> a;
    GUID owner_b;
    std::vector<uint8_t> b;
    bool equal;
  };
  // The rows differ in one respect at a time. {1, 2, 3, 4} against the same with a trailing 0
  // shows that a common beginning is not enough.
  const compare_case cases[] = {
      {owner_a, {1, 2, 3, 4}, owner_a, {1, 2, 3, 4}, true},
      {owner_a, {}, owner_a, {}, true},
      {owner_a, {1, 2, 3, 4}, owner_b, {1, 2, 3, 4}, false},
      {owner_a, {1, 2, 3, 4}, owner_a, {1, 2, 3, 4, 0}, false},
      {owner_a, {1, 2, 3, 4}, owner_a, {1, 2, 3, 5}, false},
      {owner_a, {0x80}, owner_a, {0x7F}, false},
      {owner_a, {}, owner_a, {0}, false},
  };
  for (const compare_case& c : cases) {
    const dsp_preset_impl a = make_preset(c.owner_a, c.a);
    // The other implementation on purpose, and compared in both orders, so neither side may rely
    // on the other's internals.
    const vector_preset b(c.owner_b, c.b);
    EXPECT_EQ(a == b, c.equal) << c.a.size() << " vs " << c.b.size();
    EXPECT_EQ(b == a, c.equal);
    EXPECT_EQ(a != b, !c.equal);
  }
}

TEST(Preset, ACopyComparesEqualToItsSource) {
  const vector_preset host(owner_b, {0x64, 0, 0, 0});
  const dsp_preset_impl copy(host);
  EXPECT_TRUE(copy == host);
  const dsp_preset_impl copy_of_copy(copy);
  EXPECT_TRUE(copy_of_copy == host);
  // Equal contents at different addresses: each copy can change or go away without affecting the
  // other.
  EXPECT_NE(copy.byte_data(), copy_of_copy.byte_data());  // its own buffer
}

// Refuses to hand out memory but can still free, so blocks may be released while it is in place.
const corvil::block_heap refusing_heap = {[](std::size_t) -> void* { return nullptr; },
                                          [](void*, std::size_t) -> void* { return nullptr; },
                                          [](void* block) { std::free(block); }};

TEST(Preset, ARefusedAllocationThrowsAfterTheOwnerIsSet) {
  // Made before the heap is swapped, because its own byte needs an allocation.
  dsp_preset_impl target = make_preset(owner_a, {1});
  const vector_preset source(owner_b, {1, 2, 3, 4});
  const corvil::block_heap* previous = corvil::set_block_heap(&refusing_heap);
  EXPECT_THROW(target = source, std::bad_alloc);
  corvil::set_block_heap(previous);
  // A failed assignment leaves a mixture: the new owner with the old byte {1}. Callers that catch
  // bad_alloc cannot count on the earlier preset being intact.
  EXPECT_EQ(target.owner_guid(), owner_b);
  EXPECT_EQ(bytes_of(target), std::vector<uint8_t>({1}));
}

}  // namespace
