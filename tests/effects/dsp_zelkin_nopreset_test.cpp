// The one-block delay: its state table over runs, flags and drops; formats kept; latency;
// short host blocks; refused memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "audio/abort_callback_impl.h"
#include "audio/audio_chunk_impl.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "foundation/block.h"
#include "tests/support/effect_test_support.h"

namespace {

using delay = service_impl_t<dsp_zelkin_nopreset>;

// Block n: n frames of n channels (cycling 1..8) at 1000 × n Hz with a mask of its own, every
// sample n + its index / 1000, so that each block and its format can be told apart.
std::unique_ptr<audio_chunk_impl> block(int n) {
  const uint32_t channels = static_cast<uint32_t>((n - 1) % 8 + 1);
  const uint32_t frames = static_cast<uint32_t>(n);
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(n) + static_cast<float>(i) / 1000.0f;
  auto chunk = make_chunk(frames, channels, 1000u * static_cast<uint32_t>(n), samples);
  chunk->set_channel_layout(channels, 0x100u + static_cast<uint32_t>(n));
  return chunk;
}

// Which block a chunk is, checking that it is block n in every respect; 0 if it is none.
int which(const audio_chunk& chunk) {
  const int n = static_cast<int>(chunk.frame_count());
  if (n <= 0) return 0;
  const auto expected = block(n);
  const bool same = samples_of(chunk) == samples_of(*expected) && chunk.channel_count() == expected->channel_count() &&
                    chunk.channel_mask() == expected->channel_mask() &&
                    chunk.get_sample_rate() == expected->get_sample_rate();
  return same ? n : -n;
}

std::vector<int> blocks_of(test_chunk_list& list) {
  std::vector<int> ids;
  for (auto& b : list.blocks) ids.push_back(which(*b));
  return ids;
}

TEST(DspZelkinNopreset, FollowsItsStateTable) {
  // One step: a run over the given blocks (0 stands for an empty block) with flags, or a drop.
  struct step {
    std::vector<int> in;
    uint32_t flags;
    bool drop_before;
    std::vector<int> out;
    int held;  // 0: nothing
  };
  const uint32_t track = dsp::flag_end_of_track, playback = dsp::flag_end_of_playback;
  const step steps[] = {
      {{1}, 0, false, {}, 1},                 // Empty -> holding; nothing comes out
      {{2}, 0, false, {1}, 2},                // the held block in the new one's place
      {{3, 4, 5}, 0, false, {2, 3, 4}, 5},    // the whole list shifts by one
      {{6}, track, false, {5}, 6},            // a track's end changes nothing
      {{7, 0, 8}, 0, false, {6, 7}, 8},       // empty blocks are neither held nor put out
      {{9}, 0, true, {}, 9},                  // a drop loses the held block
      {{10, 11}, playback, false, {9, 10}, 0},  // the end of playback discards the last block
      {{}, playback, false, {}, 0},            // Empty stays empty
      {{12}, track | playback, false, {}, 0},  // playback wins over the track's end
      {{13}, 0, true, {}, 13},                 // a drop while empty does nothing
      {{}, 0, false, {}, 13},                  // an empty list keeps the held block
      {{14}, 0, false, {13}, 14},
  };
  delay fx;
  int index = 0;
  for (const step& s : steps) {
    ++index;
    if (s.drop_before) fx.drop_state();
    test_chunk_list list;
    for (int n : s.in) {
      if (n == 0) {
        list.add(make_chunk(0, 2, 44100));
      } else {
        list.add(block(n));
      }
    }
    run(fx, list, s.flags);
    EXPECT_EQ(blocks_of(list), s.out) << "step " << index;
    EXPECT_EQ(fx.is_holding(), s.held != 0) << "step " << index;
    const double latency = s.held != 0 ? static_cast<double>(s.held) / (1000.0 * s.held) : 0.0;
    EXPECT_EQ(fx.latency_seconds(), latency) << "step " << index;
    EXPECT_EQ(list.unused_calls, 0);
  }
}

// Runs the delay over a list of block n alone, which it then holds.
void hold(delay& fx, int n) {
  test_chunk_list list;
  list.add(block(n));
  run(fx, list);
}

TEST(DspZelkinNopreset, HeldBlocksGoInFrontWithTheirFrameCountAsHint) {
  delay fx;
  hold(fx, 3);
  test_chunk_list second;
  second.add(block(5));
  second.add(block(7));
  run(fx, second);
  EXPECT_EQ(second.inserted, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(second.hints, (std::vector<uint32_t>{3, 5}));
  EXPECT_EQ(second.removed, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(fx.latency_seconds(), 7.0 / 7000.0);
  EXPECT_FALSE(fx.wants_track_end_notice());
}

TEST(DspZelkinNopreset, TheEndNoticesDropTheHeldBlock) {
  trelvo_io::abort_callback_impl abort;
  for (bool track_end : {false, true}) {
    delay fx;
    hold(fx, 4);
    if (track_end) {
      fx.on_track_end(abort);
    } else {
      fx.on_playback_end(abort);
    }
    EXPECT_FALSE(fx.is_holding());
    EXPECT_EQ(fx.latency_seconds(), 0.0);
  }
}

TEST(DspZelkinNopreset, AShortHostBlockComesOutConsistent) {
  // 3 stereo frames promised, storage for 2.5: the copy holds what there was, then silence.
  delay fx;
  test_chunk_list list;
  audio_chunk_impl& host = list.add(make_chunk(5, 1, 44100, {1, 2, 3, 4, 5}));
  host.set_channel_layout(2, 3);
  host.set_frame_count(3);
  run(fx, list);
  test_chunk_list next;
  next.add(block(1));
  run(fx, next);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(samples_of(next.at(0)), std::vector<float>({1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(next.at(0).frame_count(), 3u);
  EXPECT_EQ(next.at(0).channel_count(), 2u);
}

// Refuses the module's heap requests from the n-th one on (counting from 1).
struct refuse_from {
  static inline int count = 0, first_refused = 0;
  static void* allocate(std::size_t n) { return ++count >= first_refused ? nullptr : std::malloc(n); }
  static void* reallocate(void* b, std::size_t n) { return ++count >= first_refused ? nullptr : std::realloc(b, n); }
  static void release(void* b) { std::free(b); }
  static inline const corvil::block_heap heap = {allocate, reallocate, release};
  explicit refuse_from(int n) : previous(corvil::set_block_heap(&heap)) { count = 0, first_refused = n; }
  ~refuse_from() { corvil::set_block_heap(previous); }
  const corvil::block_heap* previous;
};

TEST(DspZelkinNopreset, RefusedMemoryNeverLosesTheHeldBlock) {
  // First request: the copy into the inserted block; second: the copy of the current block.
  for (int refused : {1, 2}) {
    delay fx;
    hold(fx, 2);
    test_chunk_list second;
    second.add(block(3));
    {
      const refuse_from refuse(refused);
      EXPECT_THROW(run(fx, second), std::bad_alloc) << refused;
    }
    // The inserted block stands in front, empty (first copy refused) or filled (second).
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(which(second.at(0)), refused == 1 ? 0 : 2);
    EXPECT_EQ(which(second.at(1)), 3);
    EXPECT_TRUE(fx.is_holding());
    EXPECT_EQ(fx.latency_seconds(), 2.0 / 2000.0);  // still block 2
  }
}

}  // namespace
