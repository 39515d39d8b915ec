#include "player/trelvo-host/wav/pcm_convert.h"

#include <emmintrin.h>

#include <cstring>

#include "player/trelvo-host/wav/wav_bytes.h"

// ---------------------------------------------------------------------------- per sample

namespace {

// Rounds to the nearest integer (ties to even) and clips to [lo, hi]; lo is even and hi odd, so
// a value clips exactly when it lies below lo − 0.5 or at or above hi + 0.5. NaN clips to 0.
inline int32_t to_integer(double v, double lo, double hi, uint64_t& clipped) {
  if (!(v < hi + 0.5)) {
    ++clipped;
    return v != v ? 0 : static_cast<int32_t>(hi);
  }
  if (v < lo - 0.5) {
    ++clipped;
    return static_cast<int32_t>(lo);
  }
  // Adding and taking away 1.5 × 2^52 leaves v rounded to an integer in the current (nearest) mode.
  const double r = (v + 0x1.8p52) - 0x1.8p52;
  return static_cast<int32_t>(r);
}

inline float decode_s24(const uint8_t* in) {
  const uint32_t u = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16;
  const int32_t v = static_cast<int32_t>(u << 8) / 256;  // sign-extended
  return static_cast<float>(v) * 0x1p-23f;
}

inline float decode_f64(const uint8_t* in) {
  const uint64_t bits = read_le64(in);
  double d;
  std::memcpy(&d, &bits, 8);
  return static_cast<float>(d);
}

inline void encode_s24(float x, uint8_t* out, uint64_t& clipped) {
  const auto v = static_cast<uint32_t>(to_integer(x * 0x1p23, -8388608.0, 8388607.0, clipped));
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
}

inline void encode_f64(float x, uint8_t* out) {
  const double d = x;
  std::memcpy(out, &d, 8);
}

}  // namespace

void decode_samples_scalar(const uint8_t* in, float* out, std::size_t samples, sample_encoding encoding) {
  switch (encoding) {
    case sample_encoding::pcm_u8:
      for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) * 0x1p-7f;
      break;
    case sample_encoding::pcm_s16:
      for (std::size_t i = 0; i < samples; ++i, in += 2)
        out[i] = static_cast<float>(static_cast<int16_t>(read_le16(in))) * 0x1p-15f;
      break;
    case sample_encoding::pcm_s24:
      for (std::size_t i = 0; i < samples; ++i, in += 3) out[i] = decode_s24(in);
      break;
    case sample_encoding::pcm_s32:
      for (std::size_t i = 0; i < samples; ++i, in += 4)
        out[i] = static_cast<float>(static_cast<int32_t>(read_le32(in))) * 0x1p-31f;
      break;
    case sample_encoding::float32:
      std::memcpy(out, in, samples * 4);  // the target is little-endian
      break;
    case sample_encoding::float64:
      for (std::size_t i = 0; i < samples; ++i, in += 8) out[i] = decode_f64(in);
      break;
  }
}

void encode_samples_scalar(const float* in, uint8_t* out, std::size_t samples, sample_encoding encoding,
                           uint64_t& clipped) {
  switch (encoding) {
    case sample_encoding::pcm_u8:
      for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<uint8_t>(to_integer(in[i] * 0x1p7, -128.0, 127.0, clipped) + 128);
      break;
    case sample_encoding::pcm_s16:
      for (std::size_t i = 0; i < samples; ++i, out += 2)
        write_le16(out, static_cast<uint32_t>(to_integer(in[i] * 0x1p15, -32768.0, 32767.0, clipped)));
      break;
    case sample_encoding::pcm_s24:
      for (std::size_t i = 0; i < samples; ++i, out += 3) encode_s24(in[i], out, clipped);
      break;
    case sample_encoding::pcm_s32:
      for (std::size_t i = 0; i < samples; ++i, out += 4)
        write_le32(out, static_cast<uint32_t>(to_integer(in[i] * 0x1p31, -2147483648.0, 2147483647.0, clipped)));
      break;
    case sample_encoding::float32:
      std::memcpy(out, in, samples * 4);
      break;
    case sample_encoding::float64:
      for (std::size_t i = 0; i < samples; ++i, out += 8) encode_f64(in[i], out);
      break;
  }
}

// ---------------------------------------------------------------------------- packed
//
// Each loop converts whole groups of four or eight samples and leaves the rest (fewer than a
// group) to the per-sample code. Loads and stores touch only the group's own bytes.

namespace {

inline __m128i load_bytes8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load_bytes16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load_bytes4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store_bytes4(uint8_t* p, __m128i v) {
  const int32_t low = _mm_cvtsi128_si32(v);
  std::memcpy(p, &low, 4);
}

// Four int32 lanes from the twelve bytes of four 24-bit samples, sign-extended.
inline __m128i unpack_s24(const uint8_t* in) {
  const __m128i x = _mm_unpacklo_epi64(load_bytes8(in), load_bytes4(in + 8));  // bytes 0..11
  // Samples 0, 1 in the low quadword (bits 0..47), samples 2, 3 in the high one.
  const __m128i pairs = _mm_or_si128(_mm_and_si128(x, _mm_set_epi32(0, 0, 0xFFFF, -1)),
                                     _mm_and_si128(_mm_slli_si128(x, 2), _mm_set_epi32(0xFFFF, -1, 0, 0)));
  // Each sample in the top 24 bits of its lane, then shifted down with its sign.
  const __m128i first = _mm_and_si128(_mm_slli_epi64(pairs, 8), _mm_set_epi32(0, -1, 0, -1));
  const __m128i second = _mm_and_si128(_mm_slli_epi64(pairs, 16), _mm_set_epi32(-1, 0, -1, 0));
  return _mm_srai_epi32(_mm_or_si128(first, second), 8);
}

// The twelve bytes of four 24-bit samples from the low 24 bits of four lanes, to `out`.
inline void pack_s24(__m128i v, uint8_t* out) {
  const __m128i low = _mm_and_si128(v, _mm_set1_epi32(0xFFFFFF));
  // Per quadword: sample a in bits 0..23, sample b in bits 24..47.
  const __m128i pairs = _mm_or_si128(_mm_and_si128(low, _mm_set_epi32(0, -1, 0, -1)),
                                     _mm_srli_epi64(_mm_and_si128(low, _mm_set_epi32(-1, 0, -1, 0)), 8));
  // The high quadword's six bytes right after the low one's.
  const __m128i bytes = _mm_or_si128(_mm_and_si128(pairs, _mm_set_epi32(0, 0, 0xFFFF, -1)),
                                     _mm_srli_si128(_mm_and_si128(pairs, _mm_set_epi32(0xFFFF, -1, 0, 0)), 2));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  store_bytes4(out + 8, _mm_srli_si128(bytes, 8));
}

// The limits of an integer encoding as floats: a scaled value v clips high when v >= above (or
// is NaN) and low when v < below. above is hi + 0.5 rounded up to a float and below is lo − 0.5
// rounded up: for a float v, v >= hi + 0.5 exactly when v >= above, and v < lo − 0.5 exactly when
// v < below. Scaling by a power of two is exact in float as in double (an overflow to infinity
// clips either way), so these decide as the per-sample code does in double.
struct integer_limits {
  __m128 scale, above, below;
  __m128i hi, lo;
};

inline integer_limits limits_of(float scale, float above, float below, int32_t hi, int32_t lo) {
  return {_mm_set1_ps(scale), _mm_set1_ps(above), _mm_set1_ps(below), _mm_set1_epi32(hi), _mm_set1_epi32(lo)};
}

// Four floats scaled, rounded (the current mode: nearest, ties to even) and clipped; `clips`
// counts down by one in each lane that clipped.
inline __m128i to_integers(const float* in, const integer_limits& k, __m128i& clips) {
  const __m128 v = _mm_mul_ps(_mm_loadu_ps(in), k.scale);
  const __m128 high = _mm_cmpnlt_ps(v, k.above);  // NaN too
  const __m128 low = _mm_cmplt_ps(v, k.below);
  const __m128 nan = _mm_cmpunord_ps(v, v);
  const __m128i outside = _mm_castps_si128(_mm_or_ps(high, low));
  __m128i r = _mm_andnot_si128(outside, _mm_cvtps_epi32(v));
  r = _mm_or_si128(r, _mm_and_si128(_mm_castps_si128(_mm_andnot_ps(nan, high)), k.hi));
  r = _mm_or_si128(r, _mm_and_si128(_mm_castps_si128(low), k.lo));
  clips = _mm_add_epi32(clips, outside);
  return r;
}

// The clips a lane counter holds (each lane counts down from 0).
inline uint64_t clip_count(__m128i clips) {
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_sub_epi32(_mm_setzero_si128(), clips));
  return static_cast<uint64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// Below 2^32 samples per call (size_t is 32 bits here), no lane counts past 2^30.
void encode_packed(const float* in, uint8_t* out, std::size_t n, sample_encoding encoding, uint64_t& clipped) {
  __m128i clips = _mm_setzero_si128();
  std::size_t i = 0;
  switch (encoding) {
    case sample_encoding::pcm_u8: {
      const integer_limits k = limits_of(0x1p7f, 127.5f, -128.5f, 127, -128);
      const __m128i offset = _mm_set1_epi16(128);
      for (; i + 8 <= n; i += 8) {
        const __m128i words = _mm_packs_epi32(to_integers(in + i, k, clips), to_integers(in + i + 4, k, clips));
        const __m128i u = _mm_add_epi16(words, offset);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(u, u));
      }
      break;
    }
    case sample_encoding::pcm_s16: {
      const integer_limits k = limits_of(0x1p15f, 32767.5f, -32768.5f, 32767, -32768);
      for (; i + 8 <= n; i += 8) {
        const __m128i words = _mm_packs_epi32(to_integers(in + i, k, clips), to_integers(in + i + 4, k, clips));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), words);
      }
      break;
    }
    case sample_encoding::pcm_s24: {
      // -8388608.5 lies between two floats that are 1 apart; the one above it is -8388608.
      const integer_limits k = limits_of(0x1p23f, 8388607.5f, -8388608.0f, 8388607, -8388608);
      for (; i + 4 <= n; i += 4) pack_s24(to_integers(in + i, k, clips), out + 3 * i);
      break;
    }
    case sample_encoding::pcm_s32: {
      // Floats near 2^31 are 128 apart: 2^31 is the first at or above 2147483647.5, and -2^31
      // the first above -2147483648.5.
      const integer_limits k = limits_of(0x1p31f, 0x1p31f, -0x1p31f, INT32_MAX, INT32_MIN);
      for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), to_integers(in + i, k, clips));
      break;
    }
    case sample_encoding::float32:
      std::memcpy(out, in, n * 4);
      return;
    case sample_encoding::float64:
      for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        _mm_storeu_pd(reinterpret_cast<double*>(out + 8 * i), _mm_cvtps_pd(x));
        _mm_storeu_pd(reinterpret_cast<double*>(out + 8 * i + 16), _mm_cvtps_pd(_mm_movehl_ps(x, x)));
      }
      break;
  }
  clipped += clip_count(clips);
  encode_samples_scalar(in + i, out + i * bytes_per_sample_of(encoding), n - i, encoding, clipped);
}

void decode_packed(const uint8_t* in, float* out, std::size_t n, sample_encoding encoding) {
  std::size_t i = 0;
  switch (encoding) {
    case sample_encoding::pcm_u8: {
      const __m128 scale = _mm_set1_ps(0x1p-7f);
      const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi32(128);
      for (; i + 8 <= n; i += 8) {
        const __m128i words = _mm_unpacklo_epi8(load_bytes8(in + i), zero);
        const __m128i a = _mm_sub_epi32(_mm_unpacklo_epi16(words, zero), offset);
        const __m128i b = _mm_sub_epi32(_mm_unpackhi_epi16(words, zero), offset);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(a), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(b), scale));
      }
      break;
    }
    case sample_encoding::pcm_s16: {
      const __m128 scale = _mm_set1_ps(0x1p-15f);
      for (; i + 8 <= n; i += 8) {
        const __m128i words = load_bytes16(in + 2 * i);
        const __m128i a = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
        const __m128i b = _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(a), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(b), scale));
      }
      break;
    }
    case sample_encoding::pcm_s24: {
      const __m128 scale = _mm_set1_ps(0x1p-23f);
      for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(unpack_s24(in + 3 * i)), scale));
      break;
    }
    case sample_encoding::pcm_s32: {
      // Conversion rounds as the per-sample one does (the current mode); the scale is exact.
      const __m128 scale = _mm_set1_ps(0x1p-31f);
      for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(load_bytes16(in + 4 * i)), scale));
      break;
    }
    case sample_encoding::float32:
      std::memcpy(out, in, n * 4);
      return;
    case sample_encoding::float64:
      for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_cvtpd_ps(_mm_loadu_pd(reinterpret_cast<const double*>(in + 8 * i)));
        const __m128 b = _mm_cvtpd_ps(_mm_loadu_pd(reinterpret_cast<const double*>(in + 8 * i + 16)));
        _mm_storeu_ps(out + i, _mm_movelh_ps(a, b));
      }
      break;
  }
  decode_samples_scalar(in + i * bytes_per_sample_of(encoding), out + i, n - i, encoding);
}

}  // namespace

void decode_samples(const uint8_t* in, float* out, std::size_t samples, sample_encoding encoding) {
  decode_packed(in, out, samples, encoding);
}

void encode_samples(const float* in, uint8_t* out, std::size_t samples, sample_encoding encoding, uint64_t& clipped) {
  encode_packed(in, out, samples, encoding, clipped);
}
