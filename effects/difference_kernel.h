#pragma once
// The inner loop of the difference-emphasis effect, for every sample x with previous input p of
// the same channel:
//   d = x − p, rounded to float;  out = d × strength + x in double, rounded to float.
// The block is rewritten in place from its end towards its start: the previous input of every
// sample past the first frame is then still unmodified one frame earlier in the block, so no
// copy is needed. Packed double arithmetic (SSE2; AVX and FMA where the processor has them)
// gives the same bits as the per-sample formula: the product of two floats is exact in double.

#include <cstdint>

// scalar: plain C++, one sample per step (the compiler may still vectorise it); sse2: two doubles per register; avx: four; avx_fma: four, with
// the multiply and the add fused.
enum class difference_kernel_isa { scalar, sse2, avx, avx_fma };

// Every variant, from the plainest to the fastest, with its name in identifiers (benchmark and
// test names) and as a table of figures prints it.
struct difference_kernel_variant {
  difference_kernel_isa isa;
  const char* name;
  const char* label;
};
inline constexpr difference_kernel_variant difference_kernel_variants[] = {
    {difference_kernel_isa::scalar, "scalar", "scalar"},
    {difference_kernel_isa::sse2, "sse2", "SSE2"},
    {difference_kernel_isa::avx, "avx", "AVX"},
    {difference_kernel_isa::avx_fma, "avx_fma", "AVX+FMA"},
};
constexpr const difference_kernel_variant& difference_kernel_variant_of(difference_kernel_isa isa) {
  for (const difference_kernel_variant& v : difference_kernel_variants)
    if (v.isa == isa) return v;
  return difference_kernel_variants[0];
}

// Rewrites frames × channels interleaved samples in place. `history` holds one previous input
// per channel on entry (for the first frame) and the last frame's input on return. Takes no
// memory and no lock.
void emphasise_differences(float* samples, uint32_t frames, uint32_t channels, float* history, float strength);

// The same with the given implementation, which must be available.
void emphasise_differences_with(difference_kernel_isa isa, float* samples, uint32_t frames, uint32_t channels,
                                float* history, float strength);

// Whether this build and this processor can run `isa`.
bool difference_kernel_available(difference_kernel_isa isa);

// The implementation emphasise_differences uses: the best available, chosen on first use.
difference_kernel_isa active_difference_kernel();

// Makes emphasise_differences use `isa` from now on (tests and benchmarks compare the paths);
// returns the one it replaced. An unavailable `isa` changes nothing.
difference_kernel_isa select_difference_kernel(difference_kernel_isa isa);

// Channel counts up to this go through the backward, vectorised pass; above it the samples are
// processed forwards one by one (the last frame's input is kept on the stack meanwhile).
inline constexpr uint32_t difference_kernel_max_vector_channels = 64;
