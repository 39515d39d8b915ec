/*
 * Makes effects ready to drive, and makes and compares the sample buffers fed to them and read
 * back. Samples are interleaved, so an index divided by the channel count gives the frame.
 */
#include "player/validator/levels/audio_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace validate {

uint32_t default_mask(uint32_t channels) {
  // Indexed by the channel count, with one bit for each speaker: 6 gives 0x3F, six bits.
  static const uint32_t masks[] = {0, 0x4, 0x3, 0xB, 0x33, 0x3B, 0x3F, 0xFB, 0xFF};
  return channels <= 8 ? masks[channels] : 0;
}

std::unique_ptr<effect_driver> fresh(const effect_info& e, const checked_preset* preset) {
  // Declared outside the branch because `preset` may point to it until the function ends.
  checked_preset standard;
  if (preset == nullptr) {
    default_preset_of(e, standard);
    preset = &standard;
  }
  service_ref<dsp> made = create_effect(e, *preset);
  if (!made)
    throw test_stop{"\"" + e.name + "\" refuses " +
                    (preset == &standard ? "its own default preset" : "a preset it took before")};
  return std::make_unique<effect_driver>(std::move(made), e.name);
}

std::vector<float> noise(random& rng, std::size_t samples, float amplitude) {
  std::vector<float> v(samples);
  for (float& x : v) x = rng.uniform() * amplitude;
  return v;
}

bool same_output(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
  return true;
}

std::string first_difference(const std::vector<float>& a, const std::vector<float>& b, uint32_t channels) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The same test as in same_output; by bits, 0.0 and -0.0 differ too.
    if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
      return "frame " + std::to_string(i / channels) + ": " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
  }
  // Reached when the common part agrees: 1024 and 1000 stereo samples give "512 frames against
  // 500".
  return std::to_string(a.size() / channels) + " frames against " + std::to_string(b.size() / channels);
}

}  // namespace validate
