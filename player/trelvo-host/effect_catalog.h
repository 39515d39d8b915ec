#pragma once
// The effects a component offers: the descriptors of its factory list, by name and GUID.

#include <string>
#include <vector>

#include "audio/dsp_entry.h"
#include "foundation/guid.h"
#include "services/service_base.h"

class service_factory_base;

struct effect_entry {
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
  // "\"NAME\" {GUID}, ..." or "none".
  std::string known_effects() const;

 private:
  std::vector<effect_entry> effects_;
};
