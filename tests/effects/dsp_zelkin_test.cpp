// The difference-emphasis effect: its strength from the preset, the filter and its history, and
// bit-exactness against an independent reference over many random blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "audio/abort_callback_impl.h"
#include "audio/audio_chunk_impl.h"
#include "audio/dsp_preset_impl.h"
#include "effects/dsp_zelkin.h"
#include "foundation/block.h"
#include "tests/support/effect_test_support.h"
#include "tests/support/failing_heap.h"
#include "tests/support/reference_models.h"

namespace {

using zelkin = service_impl_t<dsp_zelkin>;

struct reference_filter {
  explicit reference_filter(int32_t percent) {
    volatile double s = static_cast<double>(percent) * 0.01;
    strength = static_cast<float>(s);
  }
  void apply(std::vector<float>& samples, uint32_t channels) {
    if (history.size() != channels) history.assign(channels, 0.0f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const float x = samples[i];
      samples[i] = reference::emphasised(x, history[i % channels], strength);
      history[i % channels] = x;
    }
  }
  float strength;
  std::vector<float> history;
};

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

bool same_bits(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

std::vector<float> process_mono(zelkin& fx, std::vector<float> samples) {
  test_chunk_list list;
  list.add(make_chunk(static_cast<uint32_t>(samples.size()), 1, 44100, samples));
  run(fx, list);
  return samples_of(list.at(0));
}

TEST(DspZelkin, StrengthIsThePercentageTimesAHundredthInDouble) {
  struct strength_case {
    int32_t percent;
    float strength;
  };
  // 10 × 0.01 formed in float would be 0.099999994; in double it rounds to 0.1f.
  const strength_case cases[] = {{100, 1.0f}, {150, 1.5f}, {-50, -0.5f}, {0, 0.0f}, {1000, 10.0f}, {10, 0.1f},
                                 {-33, -0.33f}, {200, 2.0f}};
  for (const strength_case& c : cases) {
    zelkin fx(strength_preset(c.percent));
    EXPECT_EQ(bits(fx.get_strength()), bits(c.strength)) << c.percent;
  }
  EXPECT_NE(bits(10.0f * 0.01f), bits(0.1f));  // the case above tells the two apart
}

TEST(DspZelkin, PresetsItCannotReadLeaveItTransparent) {
  const dsp_preset_impl unreadable[] = {
      preset_with(dsp_zelkin_class_guid, {0x64, 0, 0}),
      preset_with(dsp_zelkin_class_guid, {0x64, 0, 0, 0, 0}),
      preset_with(dsp_zelkin_class_guid, {}),
      preset_with(GUID{0x22BA0124, 0x5DDB, 0x42EE, {0xB5, 0x2A, 0xC9, 0x33, 0x89, 0x5A, 0xF0, 0x99}}, {0x64, 0, 0, 0}),
  };
  for (const dsp_preset_impl& preset : unreadable) {
    zelkin fx(preset);
    EXPECT_EQ(fx.get_strength(), 0.0f);
    EXPECT_EQ(process_mono(fx, {0.5f, -0.25f, 3.0f}), std::vector<float>({0.5f, -0.25f, 3.0f}));
    // The history is kept all the same, and a readable preset can no longer be applied late.
    EXPECT_FALSE(fx.apply_preset(preset));
  }
}

TEST(DspZelkin, WorkedExamples) {
  struct example {
    int32_t percent;
    std::vector<float> in, out;
  };
  const example examples[] = {
      {100, {0.5f, 0.5f, 0.25f}, {1.0f, 0.5f, 0.0f}},
      {0, {0.5f, -0.75f, 0.25f, 8.0f}, {0.5f, -0.75f, 0.25f, 8.0f}},
      {-50, {0.5f, 0.5f, 0.25f, -0.25f}, {0.25f, 0.5f, 0.375f, 0.0f}},  // the mean with the previous input
      {1000, {0.5f, 0.25f}, {5.5f, -2.25f}},                           // no range check, no clamping
      {150, {1.0f}, {2.5f}},                                            // one frame: x × (1 + strength)
  };
  for (const example& e : examples) {
    zelkin fx(strength_preset(e.percent));
    EXPECT_EQ(process_mono(fx, e.in), e.out) << e.percent;
    EXPECT_EQ(fx.latency_seconds(), 0.0);
    EXPECT_FALSE(fx.wants_track_end_notice());
  }
}

TEST(DspZelkin, HistoryCarriesOverBlocksFlushesAndEnds) {
  // Whatever happens between two blocks of the same channel count, the second block's first
  // frame is computed against the first block's last input frame.
  enum class between { nothing, drop_state, track_end_run, playback_end_run, track_end_notice, playback_end_notice };
  for (between what : {between::nothing, between::drop_state, between::track_end_run, between::playback_end_run,
                        between::track_end_notice, between::playback_end_notice}) {
    zelkin fx(strength_preset(100));
    test_chunk_list first;
    first.add(make_chunk(2, 2, 44100, {0.1f, 0.2f, 0.5f, -0.5f}));
    const uint32_t flags = what == between::track_end_run      ? dsp::flag_end_of_track
                           : what == between::playback_end_run ? dsp::flag_end_of_playback
                                                               : 0;
    run(fx, first, flags);
    trelvo_io::abort_callback_impl abort;
    if (what == between::drop_state) fx.drop_state();
    if (what == between::track_end_notice) fx.on_track_end(abort);
    if (what == between::playback_end_notice) fx.on_playback_end(abort);

    test_chunk_list second;
    second.add(make_chunk(1, 2, 48000, {0.75f, -0.25f}));  // a new rate keeps the history
    run(fx, second);
    EXPECT_EQ(samples_of(second.at(0)), std::vector<float>({1.0f, 0.0f})) << static_cast<int>(what);
  }
}

TEST(DspZelkin, AChangeOfChannelCountStartsFromSilence) {
  zelkin fx(strength_preset(100));
  test_chunk_list list;
  list.add(make_chunk(2, 1, 44100, {0.25f, 0.5f}));
  list.add(make_chunk(2, 2, 44100, {0.25f, 0.5f, 0.25f, 0.5f}));
  list.add(make_chunk(1, 1, 44100, {0.5f}));
  run(fx, list);
  EXPECT_EQ(samples_of(list.at(0)), std::vector<float>({0.5f, 0.75f}));
  EXPECT_EQ(samples_of(list.at(1)), std::vector<float>({0.5f, 1.0f, 0.25f, 0.5f}));  // first frame doubled
  EXPECT_EQ(samples_of(list.at(2)), std::vector<float>({1.0f}));                    // not against the mono 0.5
  EXPECT_EQ(list.size(), 3u);
}

TEST(DspZelkin, AShortHostBlockIsProcessedOverTheWholeFramesItHolds) {
  // Stereo, 4 frames promised, storage for 2.5 frames: 2 frames are processed, the odd sample
  // is left alone, the counts stay as the host set them. ASan watches the block's end.
  zelkin fx(strength_preset(100));
  test_chunk_list list;
  audio_chunk_impl& chunk = list.add(make_chunk(5, 1, 44100, {0.5f, 0.25f, 0.5f, 0.25f, 0.75f}));
  chunk.set_channel_layout(2, 3);
  chunk.set_frame_count(4);
  run(fx, list);
  EXPECT_EQ(samples_of(chunk), std::vector<float>({1.0f, 0.5f, 0.5f, 0.25f, 0.75f}));
  EXPECT_EQ(chunk.frame_count(), 4u);
  EXPECT_EQ(chunk.channel_count(), 2u);
  EXPECT_EQ(chunk.sample_capacity(), 5u);

  audio_chunk_impl& empty = list.add(make_chunk(0, 2, 44100));
  empty.set_frame_count(1000);  // no storage at all
  run(fx, list);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(empty.sample_data(), nullptr);
}

TEST(DspZelkin, ABlockWithoutChannelsCalledDirectlyIsLeftAlone) {
  zelkin fx(strength_preset(100));
  audio_chunk_impl chunk;
  chunk.fill_from(nullptr, 0, 0, 44100, 0);
  chunk.set_frame_count(10);
  trelvo_io::abort_callback_impl abort;
  EXPECT_TRUE(fx.process_block(chunk, abort));
}

TEST(DspZelkin, MemoryIsTakenOnlyWhenTheChannelCountChanges) {
  zelkin fx(strength_preset(150));
  test_chunk_list list;
  for (int i = 0; i < 50; ++i) list.add(make_chunk(64, 2, 44100, std::vector<float>(128, 0.125f)));
  failing_heap heap;
  run(fx, list);
  EXPECT_EQ(static_cast<int>(heap.requests()), 1);  // the history for two channels
  run(fx, list);
  EXPECT_EQ(static_cast<int>(heap.requests()), 1);
}

TEST(DspZelkin, ARefusedHistoryLeavesTheBlockUnchanged) {
  zelkin fx(strength_preset(100));
  test_chunk_list list;
  list.add(make_chunk(2, 3, 44100, {1, 2, 3, 4, 5, 6}));
  {
    failing_heap heap;
    heap.refuse_from(1);
    EXPECT_THROW(run(fx, list), std::bad_alloc);
  }
  EXPECT_EQ(samples_of(list.at(0)), std::vector<float>({1, 2, 3, 4, 5, 6}));
  run(fx, list);  // and it recovers once memory is there
  EXPECT_EQ(samples_of(list.at(0)), std::vector<float>({2, 4, 6, 7, 8, 9}));
}

// Random samples of every kind: ordinary levels, loud and tiny values, subnormals, exact
// repeats and arbitrary finite bit patterns.
float random_sample(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  switch (kind(rng)) {
    case 0:
      return level(rng) * 1000.0f;
    case 1:
      return level(rng) * 1e-30f;
    case 2:
      return level(rng) * std::numeric_limits<float>::denorm_min() * 1000.0f;
    case 3:
      return 0.0f;
    case 4: {
      uint32_t b = static_cast<uint32_t>(rng());
      if ((b & 0x7F800000u) == 0x7F800000u) b &= 0xBFFFFFFFu;  // keep it finite
      float f;
      std::memcpy(&f, &b, sizeof f);
      return f;
    }
    default:
      return level(rng);
  }
}

TEST(DspZelkin, BitExactToTheReferenceOverManyRandomBlocks) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<uint32_t> frames_of(1, 257);
  std::uniform_int_distribution<int> blocks_per_run(1, 4);
  // Runs of blocks with a channel count held for a while, then changed, 1 to 8 channels.
  const uint32_t channel_plan[] = {1, 1, 2, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 8, 2, 1, 6};
  std::size_t compared = 0, float_only_differs = 0;
  for (int32_t percent : {-50, 0, 100, 150, 1000, 33}) {  // 33: a factor with a long mantissa
    zelkin fx(strength_preset(percent));
    reference_filter reference(percent);
    ASSERT_EQ(bits(fx.get_strength()), bits(reference.strength));
    for (uint32_t channels : channel_plan) {
      test_chunk_list list;
      std::vector<std::vector<float>> expected;
      for (int b = blocks_per_run(rng); b > 0; --b) {
        const uint32_t frames = frames_of(rng);
        std::vector<float> samples(frames * channels);
        for (float& s : samples) s = random_sample(rng);
        list.add(make_chunk(frames, channels, 44100, samples));
        expected.push_back(samples);
        for (std::size_t i = 0; i < samples.size(); ++i) {
          // How often would single precision have been good enough? (Only to show the test bites.)
          const float x = samples[i];
          const float previous = i >= channels ? samples[i - channels] : x;
          volatile float narrow = (x - previous) * reference.strength + x;
          if (!same_bits(narrow, reference::emphasised(x, previous, reference.strength))) ++float_only_differs;
        }
        reference.apply(expected.back(), channels);
      }
      run(fx, list);
      ASSERT_EQ(list.size(), expected.size());
      for (std::size_t b = 0; b < expected.size(); ++b) {
        const std::vector<float> got = samples_of(list.at(b));
        ASSERT_EQ(got.size(), expected[b].size());
        for (std::size_t i = 0; i < got.size(); ++i) {
          ASSERT_TRUE(same_bits(got[i], expected[b][i]))
              << "strength " << percent << "%, " << channels << " channels, block " << b << ", sample " << i
              << ": got " << got[i] << ", expected " << expected[b][i];
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 20000u);
  EXPECT_GT(float_only_differs, 0u);
}

}  // namespace
