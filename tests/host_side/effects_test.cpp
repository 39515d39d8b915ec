// Both effects of the built DLL driven as the host drives them: lists of the host's own blocks
// handed to process_abortable and process by slot position.
#include <cstring>
#include <random>
#include <vector>

#include "tests/host_side/host_objects_impl.h"
#include "tests/host_side/module_objects.h"
#include "tests/support/reference_models.h"

namespace {

const GUID with_presets_guid = guid_from_bytes(with_presets_guid_bytes);
const GUID without_presets_guid = guid_from_bytes(without_presets_guid_bytes);

constexpr uint32_t end_of_track = 1, end_of_playback = 2;

// An effect made by its descriptor, released (and so destroyed) at the end of the scope.
class made_effect : public module_effect {
 public:
  made_effect(std::size_t descriptor, const host_preset& preset) {
    void* holder = nullptr;
    if (descriptor_of(descriptor).create_effect(holder, preset)) object_ = holder;
  }
  made_effect(const made_effect&) = delete;
  made_effect& operator=(const made_effect&) = delete;
  ~made_effect() {
    if (object_ != nullptr) {
      EXPECT_EQ(release(), 0);
    }
  }
  bool made() const { return object_ != nullptr; }
};

made_effect strength_effect(int32_t percent) {
  const auto v = static_cast<uint32_t>(percent);
  const host_preset preset(with_presets_guid, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                               static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
  return made_effect(0, preset);
}

struct track_fixture {
  host_service track;
  void* holder = &track;
};

TEST(HostEffects, TheStrengthEffectRewritesHostBlocksInPlace) {
  REQUIRE_MODULE();
  const host_preset preset(with_presets_guid, {0x64, 0, 0, 0});
  made_effect fx(0, preset);
  ASSERT_TRUE(fx.made());
  track_fixture t;
  host_abort abort;

  recording_chunk_list list;
  host_chunk& first = list.add({0.5f, 0.5f, 0.25f}, 3, 1, 44100, 4);
  const float* storage = first.sample_data();
  fx.process_abortable(list, t.holder, 0, abort);
  ASSERT_EQ(list.blocks.size(), 1u);
  EXPECT_EQ(first.samples(), std::vector<float>({1.0f, 0.5f, 0.0f}));
  EXPECT_EQ(first.sample_data(), storage);  // in place
  EXPECT_TRUE(first.resizes().empty());
  EXPECT_TRUE(first.guards_intact());

  // Through the older entry point, with an end of playback between: the history carries on.
  recording_chunk_list next;
  host_chunk& second = next.add({0.75f}, 1, 1, 44100, 4);
  fx.process(next, t.holder, 2);
  EXPECT_EQ(second.samples(), std::vector<float>({1.25f}));
  EXPECT_EQ(list.fourth_calls + next.fourth_calls, 0);
  EXPECT_EQ(t.track.calls(), 0);  // the track is passed through, never called or counted
}

TEST(HostEffects, TheStrengthEffectIsBitExactInTheBuiltModule) {
  REQUIRE_MODULE();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  track_fixture t;
  host_abort abort;
  for (int32_t percent : {-50, 33, 150, 1000}) {
    made_effect fx = strength_effect(percent);
    ASSERT_TRUE(fx.made());
    const float strength = static_cast<float>(static_cast<double>(percent) * 0.01);
    std::vector<float> history(3, 0.0f);
    for (int run = 0; run < 4; ++run) {
      recording_chunk_list list;
      std::vector<float> in(3 * 300);
      for (float& s : in) s = level(rng) * (run == 3 ? 1e-36f : 1.0f);
      host_chunk& chunk = list.add(in, 300, 3, 48000, 0x0B);
      if (run % 2 == 0) {
        fx.process_abortable(list, t.holder, 0, abort);
      } else {
        fx.process(list, t.holder, 0);
      }
      const std::vector<float> out = chunk.samples();
      for (std::size_t i = 0; i < in.size(); ++i) {
        const float expected = reference::emphasised(in[i], history[i % 3], strength);
        history[i % 3] = in[i];
        ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(float)), 0) << percent << "% run " << run << " sample " << i;
      }
    }
  }
}

TEST(HostEffects, TheStrengthEffectIsBitExactOnEveryShortBlockInTheBuiltModule) {
  // Every length from 1 to 64 frames with 1 to 8 channels, one block after the other so that
  // the history carries over; samples include subnormals, infinities and NaNs of any payload,
  // compared bit for bit.
  REQUIRE_MODULE();
  std::mt19937 rng(64);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  const uint32_t specials[] = {0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u,
                               0xFF800000u, 0x7FC12345u, 0xFF800001u, 0x80000000u};
  const auto sample = [&] {
    const uint32_t pick = rng() % 16;
    if (pick >= 8) return level(rng);
    const uint32_t b = pick < 3 ? static_cast<uint32_t>(rng()) : specials[rng() % 9];
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
  };
  track_fixture t;
  host_abort abort;
  for (uint32_t channels = 1; channels <= 8; ++channels) {
    const int32_t percent = channels % 2 == 0 ? 100 : -50;
    made_effect fx = strength_effect(percent);
    ASSERT_TRUE(fx.made());
    const float strength = static_cast<float>(static_cast<double>(percent) * 0.01);
    std::vector<float> history(channels, 0.0f);
    for (uint32_t frames = 1; frames <= 64; ++frames) {
      recording_chunk_list list;
      std::vector<float> in(frames * channels);
      for (float& s : in) s = sample();
      host_chunk& chunk = list.add(in, frames, channels, 44100, 0);
      fx.process_abortable(list, t.holder, 0, abort);
      const std::vector<float> out = chunk.samples();
      ASSERT_TRUE(chunk.guards_intact());
      for (std::size_t i = 0; i < in.size(); ++i) {
        const float expected = reference::emphasised(in[i], history[i % channels], strength);
        history[i % channels] = in[i];
        ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(float)), 0)
            << channels << " channels, " << frames << " frames, sample " << i;
      }
    }
  }
}

TEST(HostEffects, AShortHostBlockIsNeverReadOrWrittenPastItsStorage) {
  REQUIRE_MODULE();
  made_effect fx = strength_effect(100);
  track_fixture t;
  host_abort abort;
  recording_chunk_list list;
  // Stereo, 4 frames promised, 5 samples of storage, then the guard.
  host_chunk& chunk = list.add({0.5f, 0.25f, 0.5f, 0.25f, 0.75f}, 4, 2, 44100, 3);
  host_chunk& bare = list.add({}, 100, 2, 44100, 3);  // no storage at all
  fx.process_abortable(list, t.holder, 0, abort);
  EXPECT_EQ(chunk.samples(), std::vector<float>({1.0f, 0.5f, 0.5f, 0.25f, 0.75f}));
  EXPECT_TRUE(chunk.guards_intact());
  EXPECT_TRUE(bare.guards_intact());
  EXPECT_EQ(chunk.frame_count(), 4u);
  EXPECT_EQ(chunk.channel_count(), 2u);
  EXPECT_EQ(list.blocks.size(), 2u);

  // The delay copies what the storage holds and pads its copy with silence.
  made_effect delay(1, host_preset(without_presets_guid, {}));
  recording_chunk_list in;
  in.add({1, 2, 3}, 3, 2, 8000, 3);
  delay.process_abortable(in, t.holder, 0, abort);
  recording_chunk_list out;
  out.add({9}, 1, 1, 8000, 4);
  delay.process_abortable(out, t.holder, 0, abort);
  ASSERT_EQ(out.blocks.size(), 1u);
  EXPECT_EQ(out.at(0).samples(), std::vector<float>({1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(out.at(0).frame_count(), 3u);
}

TEST(HostEffects, TheDelayPutsEveryBlockOutOneBlockLate) {
  REQUIRE_MODULE();
  made_effect fx(1, host_preset(without_presets_guid, {}));
  ASSERT_TRUE(fx.made());
  track_fixture t;
  host_abort abort;
  EXPECT_FALSE(fx.wants_track_end_notice());

  recording_chunk_list first;
  first.add({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 1, 6, 96000, 0x3F);
  fx.process_abortable(first, t.holder, 0, abort);
  EXPECT_TRUE(first.blocks.empty());
  EXPECT_EQ(first.removed, (std::vector<uint32_t>{0}));
  EXPECT_EQ(fx.latency_seconds(), 1.0 / 96000.0);

  recording_chunk_list second;
  second.add({1, 2, 3, 4}, 2, 2, 44100, 3);
  second.add({}, 0, 2, 44100, 3);  // empty: removed, neither held nor put out
  second.add({5, 6, 7}, 3, 1, 22050, 4);
  fx.process(second, t.holder, end_of_track);
  ASSERT_EQ(second.blocks.size(), 2u);
  const host_chunk& h = second.at(0);
  EXPECT_EQ(h.samples(), std::vector<float>({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
  EXPECT_EQ(h.channel_count(), 6u);
  EXPECT_EQ(h.channel_mask(), 0x3Fu);
  EXPECT_EQ(h.get_sample_rate(), 96000u);
  EXPECT_EQ(h.frame_count(), 1u);
  EXPECT_EQ(h.resizes(), (std::vector<uint32_t>{6}));  // filled through the host's own operations
  EXPECT_EQ(second.at(1).samples(), std::vector<float>({1, 2, 3, 4}));
  EXPECT_EQ(second.inserted, (std::vector<uint32_t>{0, 1}));  // the empty block was removed before
  EXPECT_EQ(second.hints, (std::vector<uint32_t>{1, 2}));  // frames of the block put out
  EXPECT_EQ(fx.latency_seconds(), 3.0 / 22050.0);     // the end of a track keeps the held block
  EXPECT_EQ(second.fourth_calls, 0);

  // The held block survives the track's end and comes out first; the end of playback then
  // discards the last one.
  recording_chunk_list third;
  third.add({8}, 1, 1, 8000, 4);
  fx.process_abortable(third, t.holder, end_of_playback, abort);
  ASSERT_EQ(third.blocks.size(), 1u);
  EXPECT_EQ(third.at(0).samples(), std::vector<float>({5, 6, 7}));
  EXPECT_EQ(fx.latency_seconds(), 0.0);

  // drop_state by slot: the held block is lost.
  recording_chunk_list fourth;
  fourth.add({1}, 1, 1, 8000, 4);
  fx.process(fourth, t.holder, 0);
  fx.drop_state();
  EXPECT_EQ(fx.latency_seconds(), 0.0);
  recording_chunk_list fifth;
  fifth.add({2}, 1, 1, 8000, 4);
  fx.process(fifth, t.holder, 0);
  EXPECT_TRUE(fifth.blocks.empty());
  EXPECT_EQ(t.track.calls(), 0);
}

}  // namespace
