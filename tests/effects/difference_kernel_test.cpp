// The strength effect's inner loop on every path this build has: bit for bit the per-sample
// formula, NaN payloads included, over every short length and channel count (each tail and edge
// of the vector loops), at every alignment, never outside the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "effects/difference_kernel.h"
#include "effects/dsp_zelkin.h"
#include "tests/support/effect_test_support.h"
#include "tests/support/reference_models.h"

namespace {

using isa = difference_kernel_isa;

const char* name_of(isa i) { return difference_kernel_variant_of(i).name; }

std::vector<isa> available_paths() {
  std::vector<isa> paths;
  for (const difference_kernel_variant& v : difference_kernel_variants) {
    if (difference_kernel_available(v.isa)) paths.push_back(v.isa);
  }
  return paths;
}

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

float strength_of(int32_t percent) { return static_cast<float>(static_cast<double>(percent) * 0.01); }

// The per-sample formula, forwards, as the effect describes it.
void reference(std::vector<float>& samples, uint32_t channels, std::vector<float>& history, float strength) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float x = samples[i];
    samples[i] = reference::emphasised(x, history[i % channels], strength);
    history[i % channels] = x;
  }
}

// Values that take every special route through the arithmetic: signed zeros, subnormals (as
// inputs, differences and results), the ends of the range where the difference overflows,
// infinities, quiet and signalling NaNs with payloads and either sign.
const uint32_t special_bits[] = {
    0x00000000u, 0x80000000u,                            // ±0
    0x00000001u, 0x80000001u, 0x007FFFFFu, 0x00400000u,  // subnormals
    0x00800000u, 0x80800000u, 0x00800001u,               // smallest normals
    0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F7FFFFEu,               // ±FLT_MAX
    0x3F800000u, 0x3F800001u, 0xBF7FFFFFu, 0x3EAAAAABu,  // ordinary, one ulp apart
    0x7F800000u, 0xFF800000u,                            // ±inf
    0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0xFFFFFFFFu,  // quiet NaNs
    0x7F800001u, 0xFFA00000u, 0x7FBFFFFFu,               // signalling NaNs
};

float random_sample(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 15);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  switch (kind(rng)) {
    case 0:
      return from_bits(special_bits[rng() % (sizeof special_bits / sizeof special_bits[0])]);
    case 1:
      return from_bits(static_cast<uint32_t>(rng()));  // anything, NaNs included
    case 2:
      return level(rng) * std::numeric_limits<float>::denorm_min() * 64.0f;
    case 3:
      return level(rng) * 3e38f;
    default:
      return level(rng);
  }
}

constexpr uint32_t guard = 0x7FC0DEADu;  // a quiet NaN nobody computes
constexpr std::size_t pad = 16;

// Runs one path over `in` placed `offset` floats into a guarded buffer and checks samples,
// history and guards bit for bit against the reference.
void check_block(isa path, const std::vector<float>& in, uint32_t channels, const std::vector<float>& history_in,
                 int32_t percent, std::size_t offset) {
  const float strength = strength_of(percent);
  std::vector<float> buffer(pad + offset + in.size() + pad, from_bits(guard));
  float* block = buffer.data() + pad + offset;
  if (!in.empty()) std::memcpy(block, in.data(), in.size() * sizeof(float));
  std::vector<float> history = history_in;
  const uint32_t frames = static_cast<uint32_t>(in.size() / channels);
  emphasise_differences_with(path, block, frames, channels, history.data(), strength);

  std::vector<float> expected = in;
  std::vector<float> expected_history = history_in;
  reference(expected, channels, expected_history, strength);
  const auto where = [&] {
    return testing::Message() << name_of(path) << ", " << channels << " channels, " << frames << " frames, "
                              << percent << "%, offset " << offset;
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(bits(block[i]), bits(expected[i]))
        << where() << ", sample " << i << ": in " << std::hex << bits(in[i]) << " prev "
        << bits(i >= channels ? in[i - channels] : history_in[i % channels]);
  }
  for (uint32_t c = 0; c < channels; ++c) ASSERT_EQ(bits(history[c]), bits(expected_history[c])) << where();
  for (std::size_t i = 0; i < pad + offset; ++i) ASSERT_EQ(bits(buffer[i]), guard) << where() << " before";
  for (std::size_t i = pad + offset + in.size(); i < buffer.size(); ++i) ASSERT_EQ(bits(buffer[i]), guard) << where();
}

TEST(DifferenceKernel, TheBestPathIsChosenAndEveryPathCanBeSelected) {
  ASSERT_TRUE(difference_kernel_available(isa::scalar));
#if defined(__SSE2__)
  ASSERT_TRUE(difference_kernel_available(isa::sse2));
#endif
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(difference_kernel_available(isa::avx), __builtin_cpu_supports("avx") != 0);
  EXPECT_EQ(difference_kernel_available(isa::avx_fma),
            __builtin_cpu_supports("avx") != 0 && __builtin_cpu_supports("fma") != 0);
#endif
  const isa best = available_paths().back();
  EXPECT_EQ(active_difference_kernel(), best);
  for (isa path : available_paths()) {
    const isa previous = select_difference_kernel(path);
    EXPECT_EQ(active_difference_kernel(), path);
    select_difference_kernel(previous);
  }
  EXPECT_EQ(active_difference_kernel(), best);
}

TEST(DifferenceKernel, EveryLengthAndChannelCountAtEveryAlignment) {
  std::mt19937 rng(81);
  // Multiples of 25 % take the float shortcut of the FMA path where it is exact; 33 % never does.
  const int32_t percents[] = {100, -50, 0, 150, 1000, 33, -100, 200, 25, 175, -75, 125};
  // 1 to 9 channels around the vector widths; 63 to 65 and 100 across the limit of the
  // backward pass.
  const uint32_t channel_counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 63, 64, 65, 100};
  int n = 0;
  for (isa path : available_paths()) {
    for (uint32_t channels : channel_counts) {
      const uint32_t longest = channels <= 9 ? 64 : 5;
      for (uint32_t frames = 1; frames <= longest; ++frames, ++n) {
        std::vector<float> in(static_cast<std::size_t>(frames) * channels), history(channels);
        for (float& s : in) s = random_sample(rng);
        for (float& h : history) h = random_sample(rng);
        check_block(path, in, channels, history, percents[n % 12], static_cast<std::size_t>(n) % 8);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(DifferenceKernel, EveryPairOfSpecialValues) {
  // Each special value after each other (and itself) in one channel, in blocks long enough for
  // the vector loops; for 1 and 2 channels and the strengths that turn inf × 0 and inf − inf up.
  std::vector<float> sequence;
  for (uint32_t p : special_bits) {
    for (uint32_t x : special_bits) {
      sequence.push_back(from_bits(p));
      sequence.push_back(from_bits(x));
    }
  }
  for (isa path : available_paths()) {
    for (int32_t percent : {0, 100, -100, -50, 1000, 175, 33}) {
      for (uint32_t channels : {1u, 2u}) {
        check_block(path, sequence, channels, std::vector<float>(channels, from_bits(0x7FC00000u)), percent, 3);
        if (HasFatalFailure()) return;
      }
    }
  }
}

#if defined(__i386__) || defined(__x86_64__)
TEST(DifferenceKernel, NaNsKeepTheirPayloadQuietened) {
  // What the formula gives on this processor, written out: a NaN input keeps its payload (made
  // quiet); inf − inf and inf × 0 give the processor's default NaN.
  struct example {
    uint32_t previous, x;
    int32_t percent;
    uint32_t out;
  };
  const example examples[] = {
      {0x3F800000u, 0x7FC12345u, 100, 0x7FC12345u},  // x a quiet NaN
      {0x3F800000u, 0x7F800001u, 100, 0x7FC00001u},  // x a signalling NaN
      {0xFFA00000u, 0x3F800000u, 100, 0xFFE00000u},  // the previous input a signalling NaN
      {0x7FC00002u, 0x7FC00001u, 150, 0x7FC00001u},  // both NaN: x's
      {0x7F800000u, 0x7F800000u, 100, 0xFFC00000u},  // inf − inf
      {0x00000000u, 0x7F800000u, 0, 0xFFC00000u},    // d = inf, inf × 0
      {0x00000000u, 0x7F800000u, 100, 0x7F800000u},
      {0xFF7FFFFFu, 0x7F7FFFFFu, 100, 0x7F800000u},  // the difference overflows
  };
  for (isa path : available_paths()) {
    for (const example& e : examples) {
      // Long enough that the last sample goes through the vector loop.
      std::vector<float> block(40, from_bits(e.previous));
      block[33] = from_bits(e.x);
      float history = from_bits(e.previous);
      emphasise_differences_with(path, block.data(), 40, 1, &history, strength_of(e.percent));
      EXPECT_EQ(bits(block[33]), e.out) << name_of(path) << " " << std::hex << e.previous << " " << e.x;
    }
  }
}
#endif

TEST(DifferenceKernel, LongBlocksOfRandomLengthCarryTheHistoryAcross) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<uint32_t> frames_of(1, 5000);
  for (isa path : available_paths()) {
    for (uint32_t channels : {1u, 2u, 6u, 8u}) {
      std::vector<float> history(channels, 0.0f), expected_history(channels, 0.0f);
      for (int block = 0; block < 4; ++block) {
        std::vector<float> in(static_cast<std::size_t>(frames_of(rng)) * channels);
        for (float& s : in) s = random_sample(rng);
        std::vector<float> out = in;
        emphasise_differences_with(path, out.data(), static_cast<uint32_t>(in.size() / channels), channels,
                                   history.data(), strength_of(150));
        reference(in, channels, expected_history, strength_of(150));
        ASSERT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0) << name_of(path) << channels;
        ASSERT_EQ(std::memcmp(history.data(), expected_history.data(), channels * sizeof(float)), 0);
      }
    }
  }
}

TEST(DifferenceKernel, NothingToDoLeavesEverythingAlone) {
  for (isa path : available_paths()) {
    float sample = 0.5f, history = 0.25f;
    emphasise_differences_with(path, &sample, 0, 1, &history, 1.0f);
    emphasise_differences_with(path, &sample, 1, 0, &history, 1.0f);
    EXPECT_EQ(sample, 0.5f);
    EXPECT_EQ(history, 0.25f);
  }
}

TEST(DifferenceKernel, TheEffectRunsTheSelectedPath) {
  std::mt19937 rng(5);
  for (isa path : available_paths()) {
    const isa previous = select_difference_kernel(path);
    service_impl_t<dsp_zelkin> fx(strength_preset(100));
    std::vector<float> history(2, 0.0f);
    for (uint32_t frames : {1u, 7u, 64u, 4096u}) {
      std::vector<float> in(frames * 2);
      for (float& s : in) s = random_sample(rng);
      test_chunk_list list;
      list.add(make_chunk(frames, 2, 44100, in));
      run(fx, list);
      reference(in, 2, history, 1.0f);
      const std::vector<float> out = samples_of(list.at(0));
      EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0) << name_of(path) << frames;
    }
    select_difference_kernel(previous);
  }
}

// One case for each path of the build, so that the test command shows which ran: a path this
// CPU cannot run is a skipped case that names it (ctest lists it among the tests that did not
// run), never a silent pass. The tests above run every path that is there.
}  // namespace

// The case's name in the test list: the path's.
void PrintTo(const difference_kernel_variant& v, std::ostream* out) { *out << v.label; }

namespace {

class DifferenceKernelPath : public ::testing::TestWithParam<difference_kernel_variant> {};

TEST_P(DifferenceKernelPath, RunsHereOrSaysWhy) {
  const difference_kernel_variant& v = GetParam();
  if (!difference_kernel_available(v.isa))
    GTEST_SKIP() << "this CPU (or this build) has no " << v.label << ": the " << v.name << " path of the kernel is not tested here";
  const isa previous = select_difference_kernel(v.isa);
  std::vector<float> samples = {1.0f, -2.0f, 0.5f, 4.0f, 8.0f, -8.0f};
  float history[2] = {0.0f, 0.0f};
  emphasise_differences(samples.data(), 3, 2, history, 1.0f);
  select_difference_kernel(previous);
  // y = x + strength × (x − previous x of the channel)
  EXPECT_EQ(samples, (std::vector<float>{2.0f, -4.0f, 0.0f, 10.0f, 15.5f, -20.0f}));
  std::printf("difference kernel path tested: %s\n", v.label);
}

INSTANTIATE_TEST_SUITE_P(EveryPathOfTheBuild, DifferenceKernelPath, ::testing::ValuesIn(difference_kernel_variants),
                         [](const ::testing::TestParamInfo<difference_kernel_variant>& path) {
                           return std::string(path.param.name);
                         });

}  // namespace
