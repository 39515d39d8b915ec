#include "effects/difference_kernel.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <immintrin.h>
#define ZELKIN_KERNEL_SSE2 1
#endif
#if defined(__SSE2__) && (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define ZELKIN_KERNEL_AVX 1
#endif

namespace {

// Every body rewrites the samples [channels, n) from the top down; the first frame, whose
// previous inputs are the history, is left to the caller. `k` is the strength widened to double.
using body_fn = void (*)(float* s, std::size_t n, std::size_t channels, double k);

inline float filter_one(float x, float previous, double k) {
  const float d = x - previous;
  return static_cast<float>(static_cast<double>(d) * k + static_cast<double>(x));
}

// Scalar steps from the top down while i > stop.
inline std::size_t scalar_down(float* s, std::size_t i, std::size_t stop, std::size_t channels, double k) {
  while (i > stop) {
    --i;
    s[i] = filter_one(s[i], s[i - channels], k);
  }
  return i;
}

// How many samples below the top index i must go one by one so that vector stores start on a
// `bytes` boundary; never more than a vector's worth, never below `floor`.
inline std::size_t steps_to_alignment(const float* s, std::size_t i, std::size_t floor, std::size_t bytes) {
  const std::size_t misalignment = (reinterpret_cast<std::uintptr_t>(s + i) & (bytes - 1)) / sizeof(float);
  const std::size_t room = i - floor;
  return misalignment < room ? misalignment : room;
}

void body_scalar(float* s, std::size_t n, std::size_t channels, double k) { scalar_down(s, n, channels, channels, k); }

#if ZELKIN_KERNEL_SSE2
// Four samples: x and their previous inputs p, both loaded before anything is stored.
inline __m128 filter_four(__m128 x, __m128 p, __m128d k) {
  const __m128 d = _mm_sub_ps(x, p);
  const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(d), k), _mm_cvtps_pd(x));
  const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(d, d)), k), _mm_cvtps_pd(_mm_movehl_ps(x, x)));
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

void body_sse2(float* s, std::size_t n, std::size_t channels, double strength) {
  std::size_t i = n;
  if (n < channels + 4) {
    scalar_down(s, i, channels, channels, strength);
    return;
  }
  i = scalar_down(s, i, i - steps_to_alignment(s, i, channels, 16), channels, strength);
  const __m128d k = _mm_set1_pd(strength);
  // A vector at i covers [i, i + 4) and reads [i − channels, i + 4 − channels): all below
  // what has been stored so far.
  while (i >= channels + 8) {
    i -= 8;
    const __m128 x1 = _mm_loadu_ps(s + i + 4), p1 = _mm_loadu_ps(s + i + 4 - channels);
    const __m128 x0 = _mm_loadu_ps(s + i), p0 = _mm_loadu_ps(s + i - channels);
    _mm_storeu_ps(s + i + 4, filter_four(x1, p1, k));
    _mm_storeu_ps(s + i, filter_four(x0, p0, k));
  }
  if (i >= channels + 4) {
    i -= 4;
    _mm_storeu_ps(s + i, filter_four(_mm_loadu_ps(s + i), _mm_loadu_ps(s + i - channels), k));
  }
  scalar_down(s, i, channels, channels, strength);
}
#endif

#if ZELKIN_KERNEL_AVX
// AVX code lives only in these functions. Four samples at a time in 128-bit registers, widened
// to four doubles: that needs no lane shuffles, and the conversions are what limits the speed.
// (On 32-bit Windows the stack is only 4-byte aligned on entry. GCC realigns the frame of a
// function that keeps 256-bit values on the stack, and reaches them with unaligned moves or as
// memory operands, which need no alignment: body_avx_fma keeps some constants there, having
// only eight vector registers in 32-bit code; body_avx keeps everything in registers.)
#define ZELKIN_TARGET(isa) __attribute__((target(isa)))

ZELKIN_TARGET("avx") void body_avx(float* s, std::size_t n, std::size_t channels, double strength) {
  std::size_t i = scalar_down(s, n, n - steps_to_alignment(s, n, channels, 16), channels, strength);
  const __m256d k = _mm256_set1_pd(strength);
  while (i >= channels + 4) {
    i -= 4;
    const __m128 x = _mm_loadu_ps(s + i);
    const __m128 d = _mm_sub_ps(x, _mm_loadu_ps(s + i - channels));
    const __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(d), k), _mm256_cvtps_pd(x));
    _mm_storeu_ps(s + i, _mm256_cvtpd_ps(sum));
  }
  scalar_down(s, i, channels, channels, strength);
}

// Where the exact sum S = d × strength + x fits in a double, rounding it to double first changes
// nothing, so one float FMA (a single rounding of S) gives the formula's bits. For a strength
// of few mantissa bits (every multiple of 25 %, the default 100 % among them) S fits whenever
//   A: |x| < |d| × 2^(27 + lk)   and   B: |d| < |x| × 2^(27 − ek),
// where 2^ek ≤ |strength| < 2^(ek + 1) and 2^lk is its lowest set bit, or when d = 0.
// (A bounds x's lowest bit by 2^28 times the product's, B the product by 2^52 times x's lowest
// bit; each side has at most 24 + 24 bits, so S spans at most 53.) NaNs, infinities and
// extreme ratios fail A or B and take the double path.
struct float_window {
  bool usable = false;
  float a = 0.0f, b = 0.0f;  // 2^(27 + lk), 2^(27 − ek)
};

float_window window_for(float strength) {
  float_window w;
  uint32_t bits;
  std::memcpy(&bits, &strength, sizeof bits);
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  const uint32_t mantissa = bits & 0x7FFFFF;
  if (field == 0 || field == 0xFF) return w;  // 0, subnormal, inf, NaN: the double path
  const int ek = field - 127;
  const int lk = mantissa == 0 ? ek : ek - 23 + __builtin_ctz(mantissa);
  // Only worth it (and only as argued, with exact power-of-two factors) for short mantissas.
  if (lk < -4 || 27 - ek < 1 || 27 + lk > 127) return w;
  const auto power = [](int e) {
    const uint32_t b = static_cast<uint32_t>(e + 127) << 23;
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
  };
  w.usable = true;
  w.a = power(27 + lk);
  w.b = power(27 - ek);
  return w;
}

// The same with the multiply and the add fused: the product of two floats is exact in double,
// so the fused result rounds exactly as the separate add does. Eight at a time in float where
// the window above allows it.
ZELKIN_TARGET("avx,fma") void body_avx_fma(float* s, std::size_t n, std::size_t channels, double strength) {
  // 32-byte stores for the float loop: a vector that straddles two cache lines costs more.
  std::size_t i = scalar_down(s, n, n - steps_to_alignment(s, n, channels, 32), channels, strength);
  const __m256d k = _mm256_set1_pd(strength);
  const float_window w = window_for(static_cast<float>(strength));
  if (w.usable) {
    const __m256 kf = _mm256_set1_ps(static_cast<float>(strength));
    const __m256 a = _mm256_set1_ps(w.a), b = _mm256_set1_ps(w.b);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    while (i >= channels + 8) {
      i -= 8;
      const __m256 x = _mm256_loadu_ps(s + i);
      const __m256 d = _mm256_sub_ps(x, _mm256_loadu_ps(s + i - channels));
      const __m256 ax = _mm256_and_ps(x, magnitude), ad = _mm256_and_ps(d, magnitude);
      const __m256 fits = _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(ax, _mm256_mul_ps(ad, a), _CMP_LT_OQ),
                                                     _mm256_cmp_ps(ad, _mm256_mul_ps(ax, b), _CMP_LT_OQ)),
                                       _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_EQ_OQ));
      if (__builtin_expect(_mm256_movemask_ps(fits) == 0xFF, 1)) {
        _mm256_storeu_ps(s + i, _mm256_fmadd_ps(d, kf, x));
      } else {
        const __m256d low = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(d)), k,
                                            _mm256_cvtps_pd(_mm256_castps256_ps128(x)));
        const __m256d high = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)), k,
                                             _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
        _mm_storeu_ps(s + i, _mm256_cvtpd_ps(low));
        _mm_storeu_ps(s + i + 4, _mm256_cvtpd_ps(high));
      }
    }
  }
  while (i >= channels + 4) {
    i -= 4;
    const __m128 x = _mm_loadu_ps(s + i);
    const __m128 d = _mm_sub_ps(x, _mm_loadu_ps(s + i - channels));
    const __m256d sum = _mm256_fmadd_pd(_mm256_cvtps_pd(d), k, _mm256_cvtps_pd(x));
    _mm_storeu_ps(s + i, _mm256_cvtpd_ps(sum));
  }
  scalar_down(s, i, channels, channels, strength);
}

bool processor_has(bool fma) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0 && (!fma || __builtin_cpu_supports("fma") != 0);
}
#endif

body_fn body_of(difference_kernel_isa isa) {
  switch (isa) {
#if ZELKIN_KERNEL_SSE2
    case difference_kernel_isa::sse2:
      return body_sse2;
#endif
#if ZELKIN_KERNEL_AVX
    case difference_kernel_isa::avx:
      return processor_has(false) ? body_avx : nullptr;
    case difference_kernel_isa::avx_fma:
      return processor_has(true) ? body_avx_fma : nullptr;
#endif
    case difference_kernel_isa::scalar:
      return body_scalar;
    default:
      return nullptr;
  }
}

difference_kernel_isa best_isa() {
  for (difference_kernel_isa isa :
       {difference_kernel_isa::avx_fma, difference_kernel_isa::avx, difference_kernel_isa::sse2}) {
    if (body_of(isa) != nullptr) return isa;
  }
  return difference_kernel_isa::scalar;
}

void body_first_use(float* s, std::size_t n, std::size_t channels, double k);

// The body in force: resolved on the first block (a relaxed atomic pointer, so threads that
// race there both store the same choice; no lock).
std::atomic<body_fn> active_body{body_first_use};

body_fn resolve() {
  body_fn body = active_body.load(std::memory_order_relaxed);
  if (body == body_first_use) {
    body = body_of(best_isa());
    active_body.store(body, std::memory_order_relaxed);
  }
  return body;
}

void body_first_use(float* s, std::size_t n, std::size_t channels, double k) { resolve()(s, n, channels, k); }

void run(body_fn body, float* samples, uint32_t frames, uint32_t channels, float* history, float strength) {
  if (frames == 0 || channels == 0) return;
  const std::size_t ch = channels;
  const std::size_t n = static_cast<std::size_t>(frames) * ch;
  const double k = static_cast<double>(strength);
  if (channels > difference_kernel_max_vector_channels) {
    // Forwards, one sample at a time, with the history as the running previous frame.
    for (std::size_t i = 0; i < n; i += ch) {
      for (std::size_t c = 0; c < ch; ++c) {
        const float x = samples[i + c];
        samples[i + c] = filter_one(x, history[c], k);
        history[c] = x;
      }
    }
    return;
  }
  float last[difference_kernel_max_vector_channels];
  std::memcpy(last, samples + (n - ch), ch * sizeof(float));
  body(samples, n, ch, k);
  for (std::size_t c = 0; c < ch; ++c) samples[c] = filter_one(samples[c], history[c], k);
  std::memcpy(history, last, ch * sizeof(float));
}

}  // namespace

void emphasise_differences(float* samples, uint32_t frames, uint32_t channels, float* history, float strength) {
  run(active_body.load(std::memory_order_relaxed), samples, frames, channels, history, strength);
}

void emphasise_differences_with(difference_kernel_isa isa, float* samples, uint32_t frames, uint32_t channels,
                                float* history, float strength) {
  const body_fn body = body_of(isa);
  run(body != nullptr ? body : body_scalar, samples, frames, channels, history, strength);
}

bool difference_kernel_available(difference_kernel_isa isa) { return body_of(isa) != nullptr; }

difference_kernel_isa active_difference_kernel() {
  const body_fn body = resolve();
  for (difference_kernel_isa isa : {difference_kernel_isa::avx_fma, difference_kernel_isa::avx,
                                    difference_kernel_isa::sse2, difference_kernel_isa::scalar}) {
    if (body_of(isa) == body) return isa;
  }
  return difference_kernel_isa::scalar;
}

difference_kernel_isa select_difference_kernel(difference_kernel_isa isa) {
  const difference_kernel_isa previous = active_difference_kernel();
  const body_fn body = body_of(isa);
  if (body != nullptr) active_body.store(body, std::memory_order_relaxed);
  return previous;
}
