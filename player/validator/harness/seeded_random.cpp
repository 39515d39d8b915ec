#include "player/validator/harness/seeded_random.h"

#include <limits>

namespace validate {

float random::wild_sample() {
  const uint32_t pick = between(0, 99);
  switch (pick) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return std::numeric_limits<float>::denorm_min() * static_cast<float>(between(1, 1000));
    case 4: return -std::numeric_limits<float>::denorm_min();
    case 5: return 3.0e38f;
    case 6: return -1.0e30f;
    case 7: return 0.0f;
    case 8: return -0.0f;
    default: return uniform();
  }
}

}  // namespace validate
