// How a signal is cut into blocks and lists does not matter: the strength effect gives the same
// output, bit for bit, for one block or for any split down to single frames; the delay effect's
// output over a run is its input one block later, whatever the block sizes and formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/dsp_zelkin.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "tests/support/effect_test_support.h"
#include "tests/support/reference_models.h"

namespace {

using zelkin = service_impl_t<dsp_zelkin>;
using delay = service_impl_t<dsp_zelkin_nopreset>;

std::vector<float> random_signal(reference::signal_source& src, std::size_t n) {
  std::vector<float> s(n);
  for (float& x : s) x = src.sample();
  return s;
}

// Cut points for `frames` frames: mostly single frames and short blocks when `fine`, otherwise
// anything from one frame to a large part of the signal.
std::vector<uint32_t> random_split(reference::signal_source& src, uint32_t frames, bool fine) {
  std::vector<uint32_t> sizes;
  for (uint32_t left = frames; left > 0;) {
    uint32_t n;
    switch (src.between(0, fine ? 1 : 3)) {
      case 0:
        n = 1;
        break;
      case 1:
        n = src.between(1, 8);
        break;
      case 2:
        n = src.between(1, 300);
        break;
      default:
        n = src.between(1, frames);
    }
    if (n > left) n = left;
    sizes.push_back(n);
    left -= n;
  }
  return sizes;
}

// Hands `signal` to the effect cut into blocks of `sizes` frames, several blocks per call, with
// empty blocks and end notices in between; returns the output in order.
std::vector<float> process_split(dsp_zelkin& fx, reference::signal_source& src, const std::vector<float>& signal,
                                 uint32_t channels, const std::vector<uint32_t>& sizes) {
  std::vector<float> out;
  std::size_t next = 0, at = 0;
  while (next < sizes.size()) {
    test_chunk_list list;
    for (uint32_t blocks = src.between(1, 5); blocks > 0 && next < sizes.size(); --blocks) {
      if (src.between(0, 9) == 0) list.add(make_chunk(0, channels, 44100));  // empty: removed unseen
      const uint32_t n = sizes[next++];
      list.add(make_chunk(n, channels, 44100,
                          std::vector<float>(signal.begin() + at, signal.begin() + at + std::size_t(n) * channels)));
      at += std::size_t(n) * channels;
    }
    const uint32_t flags = src.between(0, 3) == 0 ? src.between(1, 3) : 0;  // the history outlives every notice
    if (src.between(0, 1) == 0) {
      run(fx, list, flags);
    } else {
      fx.process(list, no_track(), flags);
    }
    for (auto& block : list.blocks) {
      const std::vector<float> s = samples_of(*block);
      out.insert(out.end(), s.begin(), s.end());
    }
    if (src.between(0, 7) == 0) fx.drop_state();
  }
  return out;
}

TEST(SplitInvariance, TheStrengthEffectGivesTheSameBitsForAnySplit) {
  reference::signal_source src(2024);
  const int32_t percents[] = {100, -50, 0, 200, 150, 37, -17, 1000, -300};
  int splits = 0;
  for (int trial = 0; trial < 36; ++trial) {
    const uint32_t channels = src.between(1, 8);
    const uint32_t frames = src.between(1, 3000);
    const int32_t percent = percents[trial % 9];
    const std::vector<float> signal = random_signal(src, std::size_t(frames) * channels);

    // One block, through the module and through the reference model.
    zelkin whole(strength_preset(percent));
    test_chunk_list list;
    list.add(make_chunk(frames, channels, 44100, signal));
    run(whole, list);
    const std::vector<float> once = samples_of(list.at(0));
    std::vector<float> model = signal;
    reference::strength_model(reference::strength_of(percent)).process(model.data(), uint32_t(model.size()), frames,
                                                                       channels);
    ASSERT_TRUE(reference::same_bits(once, model)) << "trial " << trial;

    for (const bool fine : {true, false}) {
      zelkin split(strength_preset(percent));
      const std::vector<uint32_t> sizes = random_split(src, frames, fine);
      const std::vector<float> pieces = process_split(split, src, signal, channels, sizes);
      ASSERT_TRUE(reference::same_bits(pieces, once))
          << "trial " << trial << ": " << channels << " channels, " << frames << " frames in " << sizes.size()
          << " blocks";
      ++splits;
    }
  }
  EXPECT_EQ(splits, 72);
}

TEST(SplitInvariance, SingleFrameBlocksGiveTheSameBitsAsOneBlock) {
  reference::signal_source src(5);
  const uint32_t channels = 6, frames = 1000;
  const std::vector<float> signal = random_signal(src, std::size_t(frames) * channels);
  zelkin whole(strength_preset(175));
  test_chunk_list list;
  list.add(make_chunk(frames, channels, 48000, signal));
  run(whole, list);
  zelkin split(strength_preset(175));
  const std::vector<float> pieces = process_split(split, src, signal, channels, std::vector<uint32_t>(frames, 1));
  EXPECT_TRUE(reference::same_bits(pieces, samples_of(list.at(0))));
}

// A block of random size and format, told apart by its samples.
reference::block random_block(reference::signal_source& src) {
  const uint32_t channel_choices[] = {1, 2, 2, 2, 3, 6, 8};
  const uint32_t rate_choices[] = {8000, 22050, 44100, 44100, 48000, 96000, 192000};
  reference::block b;
  b.channels = channel_choices[src.between(0, 6)];
  b.rate = rate_choices[src.between(0, 6)];
  b.mask = src.between(0, 1) == 0 ? audio_chunk::default_channel_mask(b.channels) : src.between(0, 0xFFFF);
  b.frames = src.between(0, 5) == 0 ? 1 : src.between(1, 2000);
  b.samples = random_signal(src, std::size_t(b.frames) * b.channels);
  return b;
}

bool is_block(const audio_chunk& c, const reference::block& b) {
  return reference::same_bits(samples_of(c), b.samples) && c.frame_count() == b.frames &&
         c.channel_count() == b.channels && c.get_sample_rate() == b.rate && c.channel_mask() == b.mask;
}

TEST(SplitInvariance, TheDelayPutsBlockKOutInThePlaceOfBlockKPlusOne) {
  reference::signal_source src(99);
  for (int trial = 0; trial < 20; ++trial) {
    delay fx;
    std::vector<reference::block> in;  // every non-empty block handed in, in order
    std::size_t out_count = 0;
    for (int call = 0; call < 25; ++call) {
      test_chunk_list list;
      std::vector<std::size_t> indices;  // the global index of each non-empty block of this call
      for (uint32_t n = src.between(0, 6); n > 0; --n) {
        if (src.between(0, 6) == 0) {
          list.add(make_chunk(0, 2, 44100));  // empty blocks are neither held nor put out
          continue;
        }
        in.push_back(random_block(src));
        const reference::block& b = in.back();
        list.add(make_chunk(b.frames, b.channels, b.rate, b.samples)).set_channel_layout(b.channels, b.mask);
        indices.push_back(in.size() - 1);
      }
      const uint32_t flags = src.between(0, 4) == 0 ? dsp::flag_end_of_track : 0;  // a track's end changes nothing
      run(fx, list, flags);
      // Block k comes out where block k + 1 went in.
      ASSERT_EQ(list.size(), indices.empty() || indices[0] == 0 ? indices.size() - (indices.empty() ? 0 : 1)
                                                                : indices.size())
          << "trial " << trial << ", call " << call;
      for (std::size_t j = 0; j < list.size(); ++j) {
        const std::size_t k = (indices[0] == 0 ? indices[j + 1] : indices[j]) - 1;
        ASSERT_TRUE(is_block(list.at(j), in[k])) << "trial " << trial << ", call " << call << ", block " << k;
        ++out_count;
      }
      if (!in.empty()) {
        EXPECT_EQ(fx.latency_seconds(), static_cast<double>(in.back().frames) / in.back().rate);
      }
    }
    EXPECT_EQ(out_count, in.empty() ? 0 : in.size() - 1);
  }
}

}  // namespace
