#include "player/validator/levels/audio_helpers.h"

#include <string>
#include <utility>

namespace validate {

uint32_t default_mask(uint32_t channels) {
  static const uint32_t masks[] = {0, 0x4, 0x3, 0xB, 0x33, 0x3B, 0x3F, 0xFB, 0xFF};
  return channels <= 8 ? masks[channels] : 0;
}

std::unique_ptr<effect_driver> fresh(const effect_info& e, const checked_preset* preset) {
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

}  // namespace validate
