// The packed sample conversions against the per-sample ones, which define them: the same bytes
// (floats compared bit for bit, NaNs included) and the same clip count, for every special value,
// every tie and every clip boundary of each encoding, at every position in a group of samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "player/trelvo-host/wav/pcm_convert.h"

namespace {

float from_bits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double double_from_bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// A value and the floats next to it on either side.
void add_around(std::vector<float>& values, float v) {
  values.push_back(v);
  values.push_back(std::nextafter(v, std::numeric_limits<float>::infinity()));
  values.push_back(std::nextafter(v, -std::numeric_limits<float>::infinity()));
}

// The inputs for writing floats as integers of `bits` bits.
std::vector<float> encoder_inputs(int bits) {
  std::vector<float> v;
  const float inf = std::numeric_limits<float>::infinity();
  for (const float special : {0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(), inf, 1.0f, 0.5f}) {
    add_around(v, special);
    add_around(v, -special);
  }
  // Quiet and signalling NaNs of either sign, with payloads.
  for (const uint32_t nan : {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFF800001u, 0x7FFFFFFFu, 0x7FA00000u})
    v.push_back(from_bits(nan));
  if (bits != 0) {
    const double scale = std::ldexp(1.0, bits - 1);
    const double hi = scale - 1, lo = -scale;
    // The clip boundaries and the ties around them and around zero, in the scaled domain.
    for (const double at : {hi + 0.5, lo - 0.5, hi - 0.5, lo + 0.5, hi, lo, hi + 1.0, lo - 1.0, 0.5, -0.5, 1.5, -1.5,
                            2.5, -2.5, 0.25, -0.25, hi - 1.5, lo + 1.5})
      add_around(v, static_cast<float>(at / scale));
    for (int k = -40; k <= 40; ++k) add_around(v, static_cast<float>((k + 0.5) / scale));
  }
  // A stride over every bit pattern, and random values in and a little past the full scale.
  for (uint64_t bits_pattern = 0; bits_pattern <= 0xFFFFFFFFu; bits_pattern += 65521)
    v.push_back(from_bits(static_cast<uint32_t>(bits_pattern)));
  std::mt19937 random(7);
  std::uniform_real_distribution<float> near_full(-1.25f, 1.25f);
  for (int i = 0; i < 20000; ++i) v.push_back(near_full(random));
  return v;
}

// The inputs for reading 64-bit floats: ties between two floats, the overflow and underflow
// edges, NaNs whose payload does or does not survive.
std::vector<uint8_t> float64_inputs() {
  std::vector<double> d;
  const double inf = std::numeric_limits<double>::infinity();
  for (const double x : {0.0, 1.0, 1.0 + 0x1p-24, 1.0 + 0x1p-23 + 0x1p-24, 1.0 + 0x1p-24 + 0x1p-52, 1.0 - 0x1p-25,
                         static_cast<double>(std::numeric_limits<float>::max()),
                         static_cast<double>(std::numeric_limits<float>::max()) * (1 + 0x1p-24),
                         static_cast<double>(std::numeric_limits<float>::max()) * (1 + 0x1p-25), 0x1p-149, 0x1p-150,
                         0x1.8p-150, 0x1p-151, 0x1p-126, 0x1p-126 - 0x1p-150, std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::denorm_min(), inf}) {
    for (const double s : {x, -x}) {
      d.push_back(s);
      d.push_back(std::nextafter(s, inf));
      d.push_back(std::nextafter(s, -inf));
    }
  }
  for (const uint64_t nan : {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,
                             0x7FF0000020000000ull, 0x7FF7FFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull})
    d.push_back(double_from_bits(nan));
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) d.push_back(double_from_bits(random()));
  std::uniform_real_distribution<double> near_full(-1.25, 1.25);
  for (int i = 0; i < 20000; ++i) d.push_back(near_full(random));
  std::vector<uint8_t> bytes(d.size() * 8);
  std::memcpy(bytes.data(), d.data(), bytes.size());
  return bytes;
}

// Every bit pattern of an integer encoding whose patterns can all be listed, or boundaries and a
// spread of the others for 32-bit.
std::vector<uint8_t> integer_inputs(sample_encoding e) {
  std::vector<uint8_t> bytes;
  const uint32_t size = bytes_per_sample_of(e);
  auto add = [&](uint32_t pattern) {
    for (uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(pattern >> (8 * i)));
  };
  if (e == sample_encoding::pcm_s32) {
    for (const int64_t at : {0ll, 1ll << 24, (1ll << 24) + 1, (1ll << 24) + 3, (1ll << 25) + 2, (1ll << 25) + 6,
                             2147483647ll, 2147483520ll, 2147483584ll, 2147483583ll}) {
      for (int64_t k = -2; k <= 2; ++k) {
        add(static_cast<uint32_t>(at + k));
        add(static_cast<uint32_t>(-(at + k)));
      }
    }
    add(0x80000000u);
    for (uint64_t p = 0; p <= 0xFFFFFFFFu; p += 4099) add(static_cast<uint32_t>(p));
  } else {
    const uint32_t count = 1u << (8 * size);
    for (uint32_t p = 0; p < count; ++p) add(p);
  }
  return bytes;
}

// Both versions over `samples` at every start in a group of eight and with every shorter tail.
void expect_same_decoding(const std::vector<uint8_t>& in, sample_encoding e) {
  const std::size_t size = bytes_per_sample_of(e), total = in.size() / size;
  for (std::size_t start = 0; start < 8 && start < total; ++start) {
    for (std::size_t cut = 0; cut < 8 && start + cut < total; ++cut) {
      const std::size_t n = total - start - cut;
      std::vector<float> packed(n + 1, 7.0f), scalar(n + 1, 7.0f);  // one past the end must stay
      decode_samples(in.data() + start * size, packed.data(), n, e);
      decode_samples_scalar(in.data() + start * size, scalar.data(), n, e);
      ASSERT_EQ(std::memcmp(packed.data(), scalar.data(), (n + 1) * 4), 0)
          << encoding_name(e) << ", from sample " << start << ", " << n << " samples";
    }
  }
}

void expect_same_encoding(const std::vector<float>& in, sample_encoding e) {
  const std::size_t size = bytes_per_sample_of(e);
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t cut = 0; cut < 8; ++cut) {
      const std::size_t n = in.size() - start - cut;
      std::vector<uint8_t> packed((n + 1) * size, 0xA5), scalar((n + 1) * size, 0xA5);
      uint64_t packed_clips = 3, scalar_clips = 3;  // added to, not set
      encode_samples(in.data() + start, packed.data(), n, e, packed_clips);
      encode_samples_scalar(in.data() + start, scalar.data(), n, e, scalar_clips);
      ASSERT_EQ(packed_clips, scalar_clips) << encoding_name(e) << ", from sample " << start << ", " << n << " samples";
      ASSERT_EQ(std::memcmp(packed.data(), scalar.data(), packed.size()), 0)
          << encoding_name(e) << ", from sample " << start << ", " << n << " samples";
    }
  }
}

TEST(PcmConvert, WritingMatchesThePerSampleCode) {
  const struct {
    sample_encoding encoding;
    int bits;  // 0: a float encoding
  } cases[] = {{sample_encoding::pcm_u8, 8},  {sample_encoding::pcm_s16, 16}, {sample_encoding::pcm_s24, 24},
               {sample_encoding::pcm_s32, 32}, {sample_encoding::float32, 0}, {sample_encoding::float64, 0}};
  for (const auto& c : cases) expect_same_encoding(encoder_inputs(c.bits), c.encoding);
}

TEST(PcmConvert, WritingClipsAndRoundsAsDocumented) {
  // Ties to even, the ends of the range (-32768.5 is a tie that rounds to -32768 and does not
  // clip; 32767.5 clips), infinities at their ends and NaN at 0; five samples clip.
  const float in[] = {0.5f / 32768, 1.5f / 32768, -0.5f / 32768, 32766.5f / 32768, 32767.5f / 32768,
                      -32768.5f / 32768, std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), std::nanf(""), 2.0f};
  const int16_t expected[] = {0, 2, 0, 32766, 32767, -32768, 32767, -32768, 0, 32767};
  int16_t out[10];
  uint64_t clipped = 0;
  encode_samples(in, reinterpret_cast<uint8_t*>(out), 10, sample_encoding::pcm_s16, clipped);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expected[i]) << "sample " << i;
  EXPECT_EQ(clipped, 5u);
}

TEST(PcmConvert, ReadingMatchesThePerSampleCode) {
  for (const sample_encoding e : {sample_encoding::pcm_u8, sample_encoding::pcm_s16, sample_encoding::pcm_s32})
    expect_same_decoding(integer_inputs(e), e);
  expect_same_decoding(float64_inputs(), sample_encoding::float64);
  std::vector<uint8_t> floats;
  for (const float f : encoder_inputs(0)) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    floats.insert(floats.end(), b, b + 4);
  }
  expect_same_decoding(floats, sample_encoding::float32);
}

TEST(PcmConvert, ReadingEvery24BitValueMatchesThePerSampleCode) {
  // In parts, every pattern once, at every start in a group.
  constexpr uint32_t part = 1u << 20;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(part) * 3);
  std::vector<float> packed(part), scalar(part);
  for (uint32_t first = 0; first < (1u << 24); first += part) {
    for (uint32_t i = 0; i < part; ++i) {
      const uint32_t p = first + i;
      bytes[3 * i] = static_cast<uint8_t>(p), bytes[3 * i + 1] = static_cast<uint8_t>(p >> 8),
      bytes[3 * i + 2] = static_cast<uint8_t>(p >> 16);
    }
    const std::size_t start = (first / part) % 4;
    decode_samples(bytes.data() + 3 * start, packed.data(), part - start, sample_encoding::pcm_s24);
    decode_samples_scalar(bytes.data() + 3 * start, scalar.data(), part - start, sample_encoding::pcm_s24);
    ASSERT_EQ(std::memcmp(packed.data(), scalar.data(), (part - start) * 4), 0) << "from pattern " << first;
  }
  std::vector<uint8_t> edges;
  for (const uint32_t p : {0u, 1u, 0x7FFFFFu, 0x800000u, 0x800001u, 0xFFFFFFu, 0x400000u, 0xC00000u, 0x7FFFFEu})
    edges.insert(edges.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16)});
  expect_same_decoding(edges, sample_encoding::pcm_s24);
}

}  // namespace
