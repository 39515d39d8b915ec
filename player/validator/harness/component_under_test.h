#pragma once
// The component reached as a player reaches it: loaded by path, its factory list walked, its
// descriptors with their GUIDs and names, and each call into it inside the time box.

#include <memory>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "audio/dsp.h"
#include "audio/dsp_entry.h"
#include "audio/dsp_preset.h"
#include "boundary/player_side/host_boundary.h"
#include "foundation/guid.h"
#include "foundation/platform_types.h"
#include "player/player_kit/win32/component.h"
#include "player/player_kit/win32/component_timeout.h"
#include "player/validator/harness/checked_preset.h"
#include "player/validator/harness/findings.h"
#include "player/validator/harness/trace.h"
#include "services/service_base.h"

class service_factory_base;

namespace validate {

// The factory records from `head`: at most 1024, stopping at the first one seen before. `problem`
// says why the walk stopped early, or is empty.
std::vector<service_factory_base*> walk_factories(service_factory_base* head, std::string& problem);

struct effect_info {
  dsp_entry* entry = nullptr;        // held by the factory: descriptors are the component's
  dsp_entry_v2* entry_v2 = nullptr;  // when it answers as one
  GUID guid{};
  std::string name;
};

// Whether `guid` points at 16 bytes this process may read (a record's class GUID pointer).
bool readable_guid(const GUID* guid);

// effect_guid of a descriptor, called as a player calls it (a result pointer, returned again).
// A slot that writes elsewhere (GCC's convention for a GUID returned by value writes it over
// the object it was called on) is repaired as far as the host can, and `problem` says what it did.
GUID effect_guid_of(dsp_entry* entry, std::string& problem);

// The component loaded as a player loads it, its descriptors with their names and GUIDs.
class component_under_test {
 public:
  component_under_test(const std::wstring& path, findings& found);
  loaded_component& component() { return *component_; }
  HMODULE module() const { return module_; }
  // The records whose class GUID can be read: what every test but factory-list walks.
  const std::vector<service_factory_base*>& records() const { return records_; }
  // Every record of the list, as walked.
  const std::vector<service_factory_base*>& all_records() const { return all_records_; }
  // The descriptors, found on the first call (it calls effect_guid and display_name).
  const std::vector<effect_info>& effects();

 private:
  std::unique_ptr<loaded_component> component_;
  HMODULE module_ = nullptr;
  std::vector<service_factory_base*> records_, all_records_;
  std::vector<effect_info> effects_;
  findings& found_;
  bool discovered_ = false;
};

// A call into the component inside the time box, named `what` for its message.
template <typename F>
decltype(auto) call(const std::string& what, F&& fn) {
  const component_call scope(what);
  using result = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<result> || std::is_reference_v<result>) {
    return host_boundary::call_module(std::forward<F>(fn));
  } else {
    result r = host_boundary::call_module(std::forward<F>(fn));
    trace_result(what, r);
    return r;
  }
}

// A new instance from `preset`, or empty when the descriptor refuses it.
service_ref<dsp> create_effect(const effect_info& effect, const dsp_preset& preset);
// The effect's default preset; test_stop when it gives none.
void default_preset_of(const effect_info& effect, checked_preset& out);

}  // namespace validate
