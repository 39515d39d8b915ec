#pragma once
// What the validator's level-4 tests share: the formats they feed, the speaker mask of a channel
// count, noise, and a new instance of an effect ready to drive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/validator/harness/checked_preset.h"
#include "player/validator/harness/test_support.h"

namespace validate {

struct format {
  uint32_t channels, rate;
};

// The usual speaker layout of 1 to 8 channels; 0 for more.
uint32_t default_mask(uint32_t channels);

// A new instance of `e`, ready to drive: from `preset`, or from its default preset.
std::unique_ptr<effect_driver> fresh(const effect_info& e, const checked_preset* preset = nullptr);

// `samples` of uniform noise within +-amplitude.
std::vector<float> noise(random& rng, std::size_t samples, float amplitude = 0.5f);

// Two outputs of finite input are the same when they agree bit for bit and hold no NaN or
// infinity: a bitwise comparison alone takes two NaNs for equal.
bool same_output(const std::vector<float>& a, const std::vector<float>& b);
// The first frame at which two outputs differ (or either is not finite), as text.
std::string first_difference(const std::vector<float>& a, const std::vector<float>& b, uint32_t channels);

}  // namespace validate
