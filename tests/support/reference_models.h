#pragma once
// Reference models of the two effects, written apart from the module's code and used by the
// reliability tests and the fuzz targets. Plain C++: no test framework, no module header.
//
// The strength effect: per channel, out = (x - previous) × strength + x, the difference rounded
// to float, the rest in double, rounded to float when stored; `previous` is the last input
// sample of that channel, 0 after a change of channel count. Only the whole frames that a
// block's storage holds are processed.
//
// The delay effect: every non-empty block comes out one block later, as a copy whose storage
// is exactly frames × channels samples: what the block's storage held, then silence.

#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

inline float strength_of(int32_t percent) { return static_cast<float>(static_cast<double>(percent) * 0.01); }

// One output sample. volatile keeps every rounding step where the formula puts it.
inline float emphasised(float x, float previous, float strength) {
  volatile float d = x - previous;
  volatile double product = static_cast<double>(d) * static_cast<double>(strength);
  volatile double sum = product + static_cast<double>(x);
  return static_cast<float>(sum);
}

inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// What one block looks like to an effect: its format fields and the samples its storage holds.
struct block {
  std::vector<float> samples;  // the storage, whatever its size
  uint32_t frames = 0;
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint32_t mask = 0;

  bool has_no_audio() const { return channels == 0 || rate == 0 || frames == 0; }
};

class strength_model {
 public:
  explicit strength_model(float strength) : strength_(strength) {}

  // Processes the storage in place as the effect does with one block.
  void process(float* samples, uint32_t storage, uint32_t frames, uint32_t channels) {
    if (channels != history_.size()) history_.assign(channels, 0.0f);
    if (channels == 0 || samples == nullptr) return;
    const uint32_t whole = storage / channels;
    if (frames > whole) frames = whole;
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t c = 0; c < channels; ++c) {
        float& s = samples[static_cast<std::size_t>(f) * channels + c];
        const float x = s;
        s = emphasised(x, history_[c], strength_);
        history_[c] = x;
      }
    }
  }
  void process(block& b) {
    process(b.samples.empty() ? nullptr : b.samples.data(), static_cast<uint32_t>(b.samples.size()), b.frames,
            b.channels);
  }

  const std::vector<float>& history() const { return history_; }

 private:
  float strength_;
  std::vector<float> history_;
};

class delay_model {
 public:
  // The block as the effect keeps it: exactly frames × channels samples.
  static block copy_of(const block& in) {
    block out = in;
    const uint64_t n = static_cast<uint64_t>(in.frames) * in.channels;
    out.samples.assign(static_cast<std::size_t>(n), 0.0f);
    const std::size_t held = in.samples.size() < n ? in.samples.size() : static_cast<std::size_t>(n);
    if (held != 0) std::memcpy(out.samples.data(), in.samples.data(), held * sizeof(float));
    return out;
  }

  // One non-empty block in; what comes out in its place (nothing for the first).
  bool exchange(const block& in, block& out) {
    const bool had = holding_;
    if (had) out = held_;
    held_ = copy_of(in);
    holding_ = true;
    return had;
  }
  void drop() {
    held_ = block();
    holding_ = false;
  }
  bool holding() const { return holding_; }
  const block& held() const { return held_; }
  double latency() const {
    return holding_ && held_.rate != 0 && held_.frames != 0
               ? static_cast<double>(held_.frames) / static_cast<double>(held_.rate)
               : 0.0;
  }

 private:
  bool holding_ = false;
  block held_;
};

// A small, fast generator for test signals (xorshift64*), the same on every platform.
class signal_source {
 public:
  explicit signal_source(uint64_t seed) : state_(seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // A whole number in [lo, hi].
  uint32_t between(uint32_t lo, uint32_t hi) {
    return lo + static_cast<uint32_t>(next() % (static_cast<uint64_t>(hi) - lo + 1));
  }
  // Mostly ordinary audio levels, with loud, tiny, subnormal, zero and arbitrary finite values.
  float sample() {
    const uint64_t r = next();
    const float level = static_cast<float>(static_cast<int32_t>(r >> 32)) * (1.0f / 2147483648.0f);
    switch (r & 15) {
      case 0:
        return level * 1000.0f;
      case 1:
        return level * 1e-30f;
      case 2:
        return level * 1.4e-42f;  // subnormal
      case 3:
        return 0.0f;
      case 4: {
        uint32_t bits = static_cast<uint32_t>(r >> 8);
        if ((bits & 0x7F800000u) == 0x7F800000u) bits &= 0xBFFFFFFFu;  // finite
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
      }
      default:
        return level;
    }
  }

 private:
  uint64_t state_;
};

}  // namespace reference
