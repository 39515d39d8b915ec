#include "player/validator/harness/component_under_test.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "player/player_kit/host_string.h"
#include "player/validator/harness/texts.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

std::vector<service_factory_base*> walk_factories(service_factory_base* head, std::string& problem) {
  std::vector<service_factory_base*> records;
  std::set<service_factory_base*> seen;
  problem.clear();
  for (service_factory_base* f = head; f != nullptr; f = f->next) {
    if (!seen.insert(f).second) {
      problem = "the factory list runs in a circle: record " + std::to_string(records.size() + 1) +
                " is record " + std::to_string(std::find(records.begin(), records.end(), f) - records.begin() + 1) +
                " again";
      break;
    }
    if (records.size() == 1024) {
      problem = "the factory list is longer than 1024 records";
      break;
    }
    records.push_back(f);
  }
  return records;
}

bool readable_guid(const GUID* guid) {
  MEMORY_BASIC_INFORMATION info;
  if (guid == nullptr || VirtualQuery(guid, &info, sizeof info) == 0) return false;
  const auto* end = reinterpret_cast<const unsigned char*>(info.BaseAddress) + info.RegionSize;
  return info.State == MEM_COMMIT && (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) == 0 &&
         reinterpret_cast<const unsigned char*>(guid) + sizeof(GUID) <= end;
}

GUID effect_guid_of(dsp_entry* entry, std::string& problem) {
  problem.clear();
  unsigned char object_before[16];
  std::memcpy(object_before, static_cast<const void*>(entry), sizeof object_before);
  GUID result;
  std::memset(&result, 0xA5, sizeof result);
  const GUID untouched = result;
  GUID* returned = host_boundary::call_module([&] { return entry->effect_guid(&result); });
  if (std::memcmp(object_before, static_cast<const void*>(entry), sizeof object_before) != 0) {
    GUID written;
    std::memcpy(&written, static_cast<const void*>(entry), sizeof written);
    // Put the descriptor back, so that the host can go on using it.
    std::memcpy(static_cast<void*>(entry), object_before, sizeof object_before);
    problem = "effect_guid wrote " + guid_text(written) +
              " over the descriptor itself (its table pointer changed) instead of through the result pointer: "
              "the slot returns the GUID by value in GCC's convention, not in MSVC's (this in ECX, the result "
              "pointer on the stack and returned in EAX)";
    return written;
  }
  if (returned != &result) {
    problem = "effect_guid returned a pointer other than its result pointer";
    return result;
  }
  if (result == untouched) problem = "effect_guid left its result untouched";
  return result;
}

component_under_test::component_under_test(const std::wstring& path, findings& found) : found_(found) {
  try {
    component_ = std::make_unique<loaded_component>(path);
  } catch (const std::exception& e) {
    throw test_stop{e.what()};
  }
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  module_ = GetModuleHandleW(n != 0 && n < MAX_PATH ? full : path.c_str());
  std::string problem;
  {
    const component_call call(std::string("get_factory_list"));
    all_records_ = walk_factories(component_->factory_list(), problem);
  }
  for (service_factory_base* f : all_records_)
    if (readable_guid(f->service_class_guid)) records_.push_back(f);
  if (!problem.empty()) found.fail(problem);
}

const std::vector<effect_info>& component_under_test::effects() {
  if (discovered_) return effects_;
  discovered_ = true;
  findings& found = found_;
  std::string problem;
  for (service_factory_base* f : records_) {
    if (*f->service_class_guid != interface_guids::dsp_entry) continue;
    effect_info e;
    service_ref<service_base> service;
    {
      const component_call call(std::string("create_instance of a dsp_entry record"));
      host_boundary::call_module([&] { f->create_instance(service); });
    }
    if (!service) continue;
    service_ref<dsp_entry> entry;
    service_ref<dsp_entry_v2> entry_v2;
    {
      const component_call call(std::string("query of a descriptor"));
      host_boundary::call_module([&] {
        entry = query_service<dsp_entry>(service.get());
        entry_v2 = query_service<dsp_entry_v2>(service.get());
      });
    }
    if (!entry) continue;
    e.entry = entry.get();
    e.entry_v2 = entry_v2.get();
    {
      const component_call call(std::string("effect_guid of a descriptor"));
      e.guid = effect_guid_of(e.entry, problem);
    }
    if (!problem.empty()) found.fail(problem);
    host_string name;
    {
      const component_call call("display_name of " + guid_text(e.guid));
      host_boundary::call_module([&] { e.entry->display_name(name); });
    }
    e.name = name.str();
    effects_.push_back(e);
    // Descriptors live as long as the component: the references go, the pointers stay valid.
    const component_call call("release of a descriptor");
    host_boundary::call_module([&] {
      entry_v2 = nullptr;
      entry = nullptr;
      service = nullptr;
    });
  }
  return effects_;
}

service_ref<dsp> create_effect(const effect_info& effect, const dsp_preset& preset) {
  service_ref<dsp> instance;
  const component_call call("create_effect of \"" + effect.name + "\"");
  const bool made = host_boundary::call_module([&] { return effect.entry->create_effect(instance, preset); });
  if (!made) instance = nullptr;
  return instance;
}

void default_preset_of(const effect_info& effect, checked_preset& out) {
  const component_call call("make_default_preset of \"" + effect.name + "\"");
  if (!host_boundary::call_module([&] { return effect.entry->make_default_preset(out); }))
    throw test_stop{"\"" + effect.name + "\" gives no default preset"};
}

}  // namespace validate
