#pragma once
// A preset of the host's whose owner_guid checks that it is called on a preset of the host's: a
// component that calls the slot in another compiler's convention passes its result buffer where
// the preset should be. The host's own preset (host_services.h) with that one check added.

#include <cstdint>
#include <vector>

#include "foundation/guid.h"
#include "player/player_kit/host_services.h"

namespace validate {

class checked_preset final : public host_preset {
 public:
  checked_preset();
  checked_preset(const GUID& owner, std::vector<uint8_t> bytes);
  checked_preset(const checked_preset&) = delete;
  checked_preset& operator=(const checked_preset&) = delete;
  ~checked_preset();

  GUID* owner_guid(GUID* out) const override;
  using dsp_preset::owner_guid;

  // Calls of owner_guid on something that is not a host preset, since the start of the process.
  static int misdirected_calls();
};

}  // namespace validate
