#pragma once
// The effects a component offers: the descriptors of its factory list, by name and GUID.

#include <string>
#include <vector>

#include "audio/dsp.h"
#include "audio/dsp_entry.h"
#include "foundation/guid.h"
#include "player/player_kit/host_services.h"
#include "services/service_base.h"

class service_factory_base;

struct effect_entry {
  const service_factory_base* record = nullptr;  // the factory record it came from
  service_ref<dsp_entry> entry;
  GUID guid{};
  std::string name;
};

class effect_catalog {
 public:
  // Walks the list from its head and keeps every record registered as a dsp_entry.
  explicit effect_catalog(service_factory_base* head);

  const std::vector<effect_entry>& effects() const { return effects_; }
  // By display name (letter case ignored) or by GUID text, braces optional. host_error naming
  // the known effects otherwise.
  const effect_entry& find(const std::string& name_or_guid) const;
  // The effect of a record of the list; null for one that is not a dsp_entry or does not answer
  // as one.
  const effect_entry* of_record(const service_factory_base* record) const;
  // "\"NAME\" {GUID}, ..." or "none".
  std::string known_effects() const;

 private:
  std::vector<effect_entry> effects_;
};

// The preset a user asked for: `text` (a preset argument, see preset_text.h) with the effect as
// owner, or the effect's default preset when `text` is null.
void requested_preset(const effect_entry& effect, const std::string* text, host_preset& out);
// A warning on standard error when the effect takes `preset` although its length differs from
// the effect's default preset's: such a preset is seldom what was meant.
void warn_if_preset_length_differs(const effect_entry& effect, const host_preset& preset);
// A new instance of the effect from `preset`; host_error when the descriptor refuses it.
service_ref<dsp> instance_of(const effect_entry& effect, const host_preset& preset);
