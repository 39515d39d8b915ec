// Every allocation failure of presets, chunks, both effects and the descriptors' create_effect,
// one at a time: std::bad_alloc, the state each operation promises, no leaked block, and the
// object goes on working afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "player/player_kit/memory_streams.h"
#include "audio/abort_callback_impl.h"
#include "audio/dsp_entry.h"
#include "audio/dsp_preset_impl.h"
#include "effects/dsp_zelkin.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "services/service_factory.h"
#include "services/service_factory_impl.h"
#include "tests/support/effect_test_support.h"
#include "tests/reliability/fault_sweep.h"
#include "tests/support/reference_models.h"

namespace {

// Each test hands sweep_faults a callback that builds its target afresh, wraps only the operation
// under test in t.attempt, and then checks one of two outcomes: true means a memory request was
// refused, false means the operation completed. The total that sweep_faults returns is compared
// with an exact number, so the tests also pin how many requests an operation makes, and a change
// in allocation strategy shows up here even when the results stay right. The effect tests push
// lists of blocks through run() and keep using the same effect after a refusal, because its
// internal state can only be judged by what later blocks come out as.
constexpr GUID other_owner = {0x0BADF00D, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

using byte_reader = player_kit::memory_reader<>;

// Consecutive values make a shifted, truncated or stale byte visible. The cast wraps modulo 256,
// so values stay distinct only while n is at most 256.
std::vector<uint8_t> ramp(std::size_t n, uint8_t from) {
  std::vector<uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

// ------------------------------------------------------------------ presets

TEST(PresetFaults, ARefusedAssignKeepsOwnerAndBytes) {
  // Sizes in bytes before and after the assign. Old contents count from 1 and new ones from 100,
  // so the two never share a value at these lengths.
  struct step {
    const char* name;
    std::size_t from, to;
  };
  for (const step s : {step{"growing", 4, 10}, step{"shrinking", 10, 4}, step{"to nothing", 10, 0},
                       step{"same size", 6, 6}}) {
    const std::vector<uint8_t> old_bytes = ramp(s.from, 1), new_bytes = ramp(s.to, 100);
    const uint32_t faults = sweep_faults(s.name, [&](fault_trial& t) {
      // Built outside attempt, so its own allocation is not part of the expected count; the "same
      // size" step expects 0 although this line has to store 6 bytes.
      dsp_preset_impl p = preset_with(other_owner, old_bytes);
      if (t.attempt([&] { p.assign_bytes(new_bytes.data(), static_cast<uint32_t>(new_bytes.size())); })) {
        EXPECT_EQ(bytes_of(p), old_bytes) << s.name;
      } else {
        EXPECT_EQ(bytes_of(p), new_bytes) << s.name;
      }
      EXPECT_EQ(p.owner_guid(), other_owner);
    });
    // The condition groups as (same size or to nothing) ? 0 : 1. Shrinking from 10 to 4 still
    // expects one request, so a shrink is expected to reallocate and can be refused like a growth.
    EXPECT_EQ(faults, s.from == s.to || s.to == 0 ? 0u : 1u) << s.name;
  }
}

TEST(PresetFaults, ARefusedSelfAssignKeepsTheBytes) {
  // From a piece of its own data: a temporary copy first, then the resize.
  const std::vector<uint8_t> old_bytes = ramp(12, 1);
  const uint32_t faults = sweep_faults("self", [&](fault_trial& t) {
    dsp_preset_impl p = preset_with(other_owner, old_bytes);
    // The source is bytes 4 to 8 of the preset's own data, values 5 to 9. Resizing from 12 to 5
    // before copying them aside would read from storage that is being replaced, hence the two
    // requests expected below.
    if (t.attempt([&] { p.assign_bytes(p.byte_data() + 4, 5); })) {
      EXPECT_EQ(bytes_of(p), old_bytes);
    } else {
      EXPECT_EQ(bytes_of(p), std::vector<uint8_t>(old_bytes.begin() + 4, old_bytes.begin() + 9));
    }
  });
  EXPECT_EQ(faults, 2u);
}

TEST(PresetFaults, ARefusedStreamReadTakesNothingFromTheStream) {
  const uint32_t faults = sweep_faults("read_bytes_from", [&](fault_trial& t) {
    dsp_preset_impl p = preset_with(other_owner, {1, 2, 3});
    byte_reader reader(ramp(20, 50));
    trelvo_io::abort_callback_impl abort;
    // Asks for 12 of the 20 bytes available. Position 0 after a refusal means the storage has to
    // be obtained before the reader is touched; reading first would lose those bytes for a caller
    // who tries again.
    if (t.attempt([&] { p.read_bytes_from(reader, 12, abort); })) {
      EXPECT_EQ(bytes_of(p), (std::vector<uint8_t>{1, 2, 3}));
      EXPECT_EQ(reader.position, 0u);
    } else {
      EXPECT_EQ(bytes_of(p), ramp(12, 50));
      EXPECT_EQ(reader.position, 12u);
    }
  });
  EXPECT_EQ(faults, 1u);
}

TEST(PresetFaults, CopiesAndAssignmentsFailCleanly) {
  const dsp_preset_impl source = preset_with(dsp_zelkin_class_guid, ramp(30, 9));
  const uint32_t copy_faults = sweep_faults("copy construction", [&](fault_trial& t) {
    // The result of attempt is not needed: when construction is refused no copy exists to inspect,
    // and the comparison inside runs only once the copy is complete.
    t.attempt([&] {
      const dsp_preset_impl copy(source);
      EXPECT_TRUE(copy == source);
    });
  });
  EXPECT_EQ(copy_faults, 1u);

  // Assignment sets the owner first: a refusal leaves the new owner with the old bytes.
  const uint32_t assign_faults = sweep_faults("assignment", [&](fault_trial& t) {
    // Two bytes against the source's 30, so the assignment has to resize and there is a request to
    // refuse.
    dsp_preset_impl target = preset_with(other_owner, {7, 7});
    if (t.attempt([&] { target = source; })) {
      EXPECT_EQ(target.owner_guid(), dsp_zelkin_class_guid);
      EXPECT_EQ(bytes_of(target), (std::vector<uint8_t>{7, 7}));
    } else {
      EXPECT_TRUE(target == source);
    }
  });
  EXPECT_EQ(assign_faults, 1u);
}

TEST(PresetFaults, ARefusedStrengthPresetNeverReadsAsAStrength) {
  // Writing the 4-byte strength preset over a longer preset of another effect: a refusal must
  // not leave four stale bytes that read as a valid strength.
  const uint32_t faults = sweep_faults("write_to_preset", [&](fault_trial& t) {
    dsp_preset_impl p = preset_with(other_owner, ramp(10, 0xF0));
    if (t.attempt([&] { strength_params(150).write_to_preset(p); })) {
      // Starts at 7, a value different from the 150 written, so the success path cannot pass on a
      // leftover default.
      strength_params read(7);
      EXPECT_FALSE(read.read_from_preset(p)) << "read " << read.percent;
      EXPECT_EQ(bytes_of(p), ramp(10, 0xF0));
    } else {
      strength_params read(7);
      EXPECT_TRUE(read.read_from_preset(p));
      EXPECT_EQ(read.percent, 150);
    }
  });
  EXPECT_EQ(faults, 1u);
}

// ------------------------------------------------------------------ chunks

struct chunk_state {
  std::vector<float> samples;
  uint32_t capacity, frames, channels, rate, mask;
  bool operator==(const chunk_state& o) const {
    return reference::same_bits(samples, o.samples) && capacity == o.capacity && frames == o.frames &&
           channels == o.channels && rate == o.rate && mask == o.mask;
  }
};

chunk_state state_of(const audio_chunk& c) {
  return {samples_of(c), c.sample_capacity(), c.frame_count(), c.channel_count(), c.get_sample_rate(),
          c.channel_mask()};
}

std::vector<float> counting(std::size_t n, float from) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = from + static_cast<float>(i);
  return v;
}

TEST(ChunkFaults, ARefusedFillOrCopyLeavesTheChunkAsItWas) {
  struct step {
    const char* name;
    uint32_t from_frames, from_channels, to_frames, to_channels;
  };
  // Sample totals go 20 to 200, 200 to 20, 10 to 60 and 0 to 32. The total changes in each step,
  // which is why one request is expected throughout, for filling and for copying.
  for (const step s : {step{"growing", 10, 2, 100, 2}, step{"shrinking", 100, 2, 10, 2},
                       step{"more channels", 10, 1, 10, 6}, step{"from empty", 0, 0, 16, 2}}) {
    const std::vector<float> source_samples = counting(s.to_frames * s.to_channels, 1000.0f);
    for (const bool copy : {false, true}) {
      const uint32_t faults = sweep_faults(s.name, [&](fault_trial& t) {
        auto target = make_chunk(s.from_frames, s.from_channels, 8000, counting(s.from_frames * s.from_channels, 1.0f));
        const auto source = make_chunk(s.to_frames, s.to_channels, 96000, source_samples);
        const chunk_state before = state_of(*target);
        const bool failed = t.attempt([&] {
          if (copy) {
            target->copy_from(*source);
          } else {
            target->fill_from(source_samples.data(), s.to_frames, s.to_channels, 96000,
                              audio_chunk::default_channel_mask(s.to_channels));
          }
        });
        if (failed) {
          EXPECT_TRUE(state_of(*target) == before) << s.name << (copy ? " (copy)" : " (fill)");
        } else {
          // Comparing with a freshly made source also covers capacity: after shrinking, the target
          // must report that of a 20-sample chunk and not keep room for 200. The fill passes the
          // same rate and default mask, so one check serves both variants.
          EXPECT_TRUE(state_of(*target) == state_of(*source)) << s.name << (copy ? " (copy)" : " (fill)");
        }
      });
      EXPECT_EQ(faults, 1u) << s.name;
    }
  }
}

// ------------------------------------------------------------------ the strength effect

using zelkin = service_impl_t<dsp_zelkin>;
using delay = service_impl_t<dsp_zelkin_nopreset>;

// Blocks whose channel count changes (grows, shrinks, and back), with samples that processing
// is sure to change.
std::vector<reference::block> channel_change_blocks() {
  // Six entries differ from the one before, counting the first: 1, 2, 6, 1, 8, 3. The repeated 2
  // and 1 need no new history, so the plan yields six requests for eight blocks. Editing it
  // changes the count expected by the test below.
  const uint32_t plan[] = {1, 2, 2, 6, 1, 1, 8, 3};
  reference::signal_source src(77);
  std::vector<reference::block> blocks;
  for (const uint32_t channels : plan) {
    reference::block b;
    b.frames = src.between(1, 40);
    b.channels = channels;
    b.rate = 44100;
    b.mask = audio_chunk::default_channel_mask(channels);
    // The offset keeps samples well away from zero, which a gain would leave as it is. The search
    // for the refused block depends on this, since it recognises an unprocessed block by its
    // unchanged samples.
    for (uint32_t i = 0; i < b.frames * channels; ++i) b.samples.push_back(0.25f + static_cast<float>(src.between(1, 1000)) / 1024.0f);
    blocks.push_back(b);
  }
  return blocks;
}

// Starts at blocks[from], so block i lands at list position i - from. The mask is not passed on,
// which suits blocks that carry the default mask for their channel count.
void add_blocks(test_chunk_list& list, const std::vector<reference::block>& blocks, std::size_t from = 0) {
  for (std::size_t i = from; i < blocks.size(); ++i) {
    const reference::block& b = blocks[i];
    list.add(make_chunk(b.frames, b.channels, b.rate, b.samples));
  }
}

TEST(EffectFaults, ARefusedHistoryLeavesItsBlockAndTheHistoryForARetry) {
  const std::vector<reference::block> input = channel_change_blocks();
  std::vector<reference::block> expected = input;
  reference::strength_model model(reference::strength_of(150));
  // One model sees the blocks in order, so anything it carries from one block to the next is part
  // of the expected output.
  for (reference::block& b : expected) model.process(b);

  const uint32_t faults = sweep_faults("strength effect", [&](fault_trial& t) {
    zelkin fx(strength_preset(150));
    test_chunk_list list;
    add_blocks(list, input);
    if (!t.attempt([&] { run(fx, list); })) {
      // A failed ASSERT leaves only this callback, not the whole test.
      ASSERT_EQ(list.size(), input.size());
      for (std::size_t i = 0; i < input.size(); ++i) EXPECT_TRUE(reference::same_bits(samples_of(list.at(i)), expected[i].samples)) << i;
      return;
    }
    // The blocks before the refused one are processed, it and the rest are untouched.
    ASSERT_EQ(list.size(), input.size());
    // Index of the first block still identical to its input. With request 3 refused, for the
    // change from 2 to 6 channels, blocks 0 to 2 are processed and this stops at 3.
    std::size_t failed_at = 0;
    while (failed_at < input.size() && !reference::same_bits(samples_of(list.at(failed_at)), input[failed_at].samples)) ++failed_at;
    ASSERT_LT(failed_at, input.size()) << "request " << t.k() << ": every block was processed";
    for (std::size_t i = 0; i < input.size(); ++i) {
      const std::vector<float>& want = i < failed_at ? expected[i].samples : input[i].samples;
      EXPECT_TRUE(reference::same_bits(samples_of(list.at(i)), want)) << "request " << t.k() << ", block " << i;
    }
    // Handing the effect the rest again gives exactly what an undisturbed run gives.
    test_chunk_list rest;
    add_blocks(rest, input, failed_at);
    // The same fx is used on purpose: the retry matches the undisturbed run only if the refusal
    // left the history from the earlier blocks intact.
    run(fx, rest);
    for (std::size_t i = failed_at; i < input.size(); ++i) {
      EXPECT_TRUE(reference::same_bits(samples_of(rest.at(i - failed_at)), expected[i].samples))
          << "request " << t.k() << " refused, retried block " << i;
    }
  });
  EXPECT_EQ(faults, 6u);  // one history resize per change of channel count
}

// ------------------------------------------------------------------ the delay effect

// Block n of the delay tests: its own frame count, channel count, rate, mask and samples.
reference::block delay_block(uint32_t n, uint32_t frames, uint32_t channels) {
  // Rate, mask and first sample all derive from n, so two blocks with different n cannot be
  // mistaken for each other. n starts at 1, because the rate is a divisor when the latency is
  // checked.
  reference::block b;
  b.frames = frames;
  b.channels = channels;
  b.rate = 1000 * n;
  b.mask = 0x100 + n;
  b.samples = counting(static_cast<std::size_t>(frames) * channels, static_cast<float>(n) * 1000.0f);
  return b;
}

void add_block(test_chunk_list& list, const reference::block& b) {
  auto& c = list.add(make_chunk(b.frames, b.channels, b.rate, b.samples));
  // make_chunk takes no mask, so the block's own one is set afterwards on the chunk already in the
  // list.
  c.set_channel_layout(b.channels, b.mask);
}

bool is_block(const audio_chunk& c, const reference::block& b) {
  return reference::same_bits(samples_of(c), b.samples) && c.frame_count() == b.frames &&
         c.channel_count() == b.channels && c.get_sample_rate() == b.rate && c.channel_mask() == b.mask;
}

bool is_unfilled(const audio_chunk& c) { return c.sample_capacity() == 0 && c.has_no_audio(); }

TEST(EffectFaults, ARefusedFirstCopyHoldsNothing) {
  const reference::block a = delay_block(1, 50, 2);
  const uint32_t faults = sweep_faults("delay, first block", [&](fault_trial& t) {
    delay fx;
    test_chunk_list list;
    add_block(list, a);
    if (t.attempt([&] { run(fx, list); })) {
      EXPECT_FALSE(fx.is_holding());
      EXPECT_EQ(fx.latency_seconds(), 0.0);
      ASSERT_EQ(list.size(), 1u);  // not removed: the exception left before the block was rejected
      EXPECT_TRUE(is_block(list.at(0), a));
    } else {
      EXPECT_TRUE(fx.is_holding());
      // A successful first run puts nothing out: the block is taken into the effect and leaves the
      // list empty.
      EXPECT_EQ(list.size(), 0u);
    }
  });
  EXPECT_EQ(faults, 1u);
}

TEST(EffectFaults, ARefusedCopyNeverLosesOrChangesTheHeldBlock) {
  // Held: A. The run takes B (smaller than A, so the held copy shrinks) and C (larger): requests
  // 1 and 3 fill the blocks put out, 2 and 4 replace the held copy.
  const reference::block a = delay_block(1, 60, 2), b = delay_block(2, 10, 2), c = delay_block(3, 80, 3),
                         d = delay_block(4, 5, 1);
  // For requests 1 to 4 in turn: what the list shows when that one is refused (null: a block
  // put out unfilled; a shorter row leaves the rest unchecked), and which block is held then.
  struct after_refusal {
    std::vector<const reference::block*> shown;
    const reference::block* held;
  };
  // Row k - 1 belongs to request k. Requests 1 and 2 arise while B is handled, 3 and 4 while C is,
  // so the held block changes from A to B between rows two and three.
  const after_refusal after[] = {
      {{nullptr, &b, &c}, &a},  // the block put out in front of B stays unfilled
      {{&a, &b}, &a},           // A went out, and is held as well
      {{&a, nullptr, &c}, &b},
      {{&a, &b, &c}, &b},
  };
  const uint32_t faults = sweep_faults("delay, two copies", [&](fault_trial& t) {
    delay fx;
    {
      // This list is gone before the run under test, so what comes out later has to be the
      // effect's own copy of A.
      test_chunk_list first;
      add_block(first, a);
      run(fx, first);
    }
    test_chunk_list list;
    add_block(list, b);
    add_block(list, c);
    const reference::block* held_after = &c;
    if (t.attempt([&] { run(fx, list); })) {
      // k is checked before it is used as an index, since 0 or anything above 4 would reach
      // outside the table.
      if (t.k() < 1 || t.k() > std::size(after)) {
        ADD_FAILURE() << "unexpected request " << t.k();
      } else {
        const after_refusal& expected = after[t.k() - 1];
        // Three in all four cases: a block is put out in front of the incoming one, which leaves
        // the list only once its copy is held. After request 3 that is A, an unfilled block and C,
        // with B already taken.
        ASSERT_EQ(list.size(), 3u);
        for (std::size_t i = 0; i < expected.shown.size(); ++i) {
          if (expected.shown[i] == nullptr) {
            EXPECT_TRUE(is_unfilled(list.at(i))) << "request " << t.k() << ", block " << i;
          } else {
            EXPECT_TRUE(is_block(list.at(i), *expected.shown[i])) << "request " << t.k() << ", block " << i;
          }
        }
        held_after = expected.held;
      }
    } else {
      ASSERT_EQ(list.size(), 2u);
      EXPECT_TRUE(is_block(list.at(0), a));
      EXPECT_TRUE(is_block(list.at(1), b));
    }
    EXPECT_TRUE(fx.is_holding());
    // The latency must follow the block actually held: 60 / 1000 = 0.06 s for A, 10 / 2000 = 0.005
    // s for B.
    EXPECT_EQ(fx.latency_seconds(), static_cast<double>(held_after->frames) / held_after->rate);
    // The held block comes out whole with the next run.
    test_chunk_list next;
    add_block(next, d);
    run(fx, next);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(is_block(next.at(0), *held_after)) << "request " << t.k();
  });
  EXPECT_EQ(faults, 4u);
}

// ------------------------------------------------------------------ create_effect

dsp_entry* descriptor(int n) {
  // Walks to record n, counting from 0, and gives null when the list is shorter. The cast at the
  // end is unchecked, so n must name a record whose service is a dsp_entry.
  service_factory_base* f = factory_list_head;
  for (int i = 0; i < n && f != nullptr; ++i) f = f->next;
  if (f == nullptr) return nullptr;
  service_ref<service_base> out;
  f->create_instance(out);
  return static_cast<dsp_entry*>(out.get());
}

TEST(EffectFaults, ARefusedCreateEffectLeavesTheHostsReferenceAlone) {
  struct maker {
    const char* name;
    // Position in the factory list, so the table below depends on the order in which the factories
    // are linked.
    int record;
    dsp_preset_impl preset;
  };
  const maker makers[] = {{"with presets", 0, strength_preset(120)},
                          {"without presets", 1, preset_with(dsp_zelkin_nopreset_class_guid, {})}};
  for (const maker& m : makers) {
    dsp_entry* entry = descriptor(m.record);
    ASSERT_NE(entry, nullptr);
    const uint32_t faults = sweep_faults(m.name, [&](fault_trial& t) {
      service_ref<dsp> out;
      ASSERT_TRUE(entry->create_effect(out, m.preset));  // the reference already holds an effect
      dsp* previous = out.get();
      bool made = false;
      if (t.attempt([&] { made = entry->create_effect(out, m.preset); })) {
        EXPECT_EQ(out.get(), previous);
        // add_ref and release report the count after the call, so 2 and then 1 prove a count of
        // one and restore it.
        EXPECT_EQ(previous->add_ref(), 2);  // still exactly the host's one reference
        EXPECT_EQ(previous->release(), 1);
      } else {
        // previous is not touched on this path, because out may have given up the only reference
        // to the old effect.
        EXPECT_TRUE(made);
        EXPECT_NE(out.get(), nullptr);
        EXPECT_EQ(out->add_ref(), 2);
        EXPECT_EQ(out->release(), 1);
      }
    });
    EXPECT_EQ(faults, 1u) << m.name;
  }
}

}  // namespace
