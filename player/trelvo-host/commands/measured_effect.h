#pragma once
// A component's effect as the analyzer measures it: every run a new instance from the preset,
// driven through the effect chain as process drives it, one channel copied to every channel.

#include <cstdint>
#include <string>

#include "player/analyzer/system_under_test.h"
#include "player/player_kit/host_services.h"
#include "player/trelvo-host/chain/effect_catalog.h"

class measured_effect final : public analyzer::system_under_test {
 public:
  // `effect` and `abort` outlive this.
  measured_effect(const effect_entry& effect, const host_preset& preset, uint32_t channels, uint32_t rate,
                  host_abort& abort);
  analyzer::run_result run(const std::vector<float>& input, uint32_t block_frames) override;

 private:
  const effect_entry& effect_;
  host_preset preset_;
  uint32_t channels_, rate_;
  host_abort& abort_;
};
