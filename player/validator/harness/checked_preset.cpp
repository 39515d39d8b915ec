/*
 * Keeps the addresses of all living presets in a set, added by the constructors and removed by the
 * destructor, so owner_guid can tell whether its object is real. One mutex guards the set and the
 * count of misdirected calls.
 */
#include "player/validator/harness/checked_preset.h"

#include <mutex>
#include <set>
#include <utility>

namespace validate {

namespace {

std::mutex preset_mutex;
std::set<const void*>& live_presets() {
  static std::set<const void*> presets;
  return presets;
}
int misdirected = 0;

}  // namespace

checked_preset::checked_preset() {
  std::lock_guard<std::mutex> lock(preset_mutex);
  live_presets().insert(this);
}

checked_preset::checked_preset(const GUID& owner, std::vector<uint8_t> bytes) : host_preset(owner, std::move(bytes)) {
  std::lock_guard<std::mutex> lock(preset_mutex);
  live_presets().insert(this);
}

checked_preset::~checked_preset() {
  std::lock_guard<std::mutex> lock(preset_mutex);
  live_presets().erase(this);
}

// Only the address in `this` is compared before the lookup succeeds, since there may be no preset
// behind it. The lock is released before the base class fills in the result.
GUID* checked_preset::owner_guid(GUID* out) const {
  {
    std::lock_guard<std::mutex> lock(preset_mutex);
    if (live_presets().count(this) == 0) {
      // Called on the component's result buffer, with the preset where the result should go:
      // write nothing anywhere.
      ++misdirected;
      return out;
    }
  }
  return host_preset::owner_guid(out);
}

int checked_preset::misdirected_calls() {
  std::lock_guard<std::mutex> lock(preset_mutex);
  return misdirected;
}

}  // namespace validate
