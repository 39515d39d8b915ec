#pragma once
// The case table's pieces: the loaded component as every case reaches it, and the context a
// case reports through. A case stops at its first failed check; its detail becomes the FAIL
// line.

#include "tests/msvc_host/host_objects.h"
#include "tests/msvc_host/interfaces.h"

// The factory records in list order after load.
enum factory_index { with_presets_factory = 0, without_presets_factory = 1, version_factory = 2 };

struct component {
  HMODULE shared = nullptr;  // the stand-in helper library, loaded first as the player has it
  HMODULE module = nullptr;
  module_client* client = nullptr;

  service_factory_base* factory(int index) const {
    service_factory_base* f = client->get_factory_list();
    for (int i = 0; i < index && f != nullptr; ++i) f = f->next;
    return f;
  }
  // The service a factory hands out; static services, so nothing needs releasing.
  service_base* service(int index) const {
    service_ref ref = {nullptr};
    if (service_factory_base* f = factory(index)) f->create_instance(ref);
    return ref.object;
  }
  dsp_entry* descriptor(int index) const { return static_cast<dsp_entry*>(service(index)); }
  componentversion* version() const { return static_cast<componentversion*>(service(version_factory)); }

  // A counter the stand-in shared.dll exports, or -1 if it has none.
  int32_t stand_in_count(const char* name) const {
    auto fn = reinterpret_cast<int32_t(__cdecl*)()>(GetProcAddress(shared, name));
    return fn != nullptr ? fn() : -1;
  }
};

struct case_context {
  const component* dll = nullptr;
  const wchar_t* component_path = nullptr;  // the copy in the host's own folder
  const wchar_t* shared_path = nullptr;
  bool failed = false;
  char detail[1024] = {};

  // Records the failure (the first one only) and returns, so a case can `return ctx.fail(...)`.
  void fail(const char* format, ...) {
    if (failed) return;
    failed = true;
    va_list arguments;
    va_start(arguments, format);
    _vsnprintf(detail, sizeof detail - 1, format, arguments);
    va_end(arguments);
  }
};

#define REQUIRE(condition, ...) \
  do {                          \
    if (!(condition)) {         \
      ctx.fail(__VA_ARGS__);    \
      return;                   \
    }                           \
  } while (0)

// The GUID in registry text form, for messages.
struct guid_text {
  explicit guid_text(const GUID& g) {
    _snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
              g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  }
  char text[40];
};

// Loads shared.dll by its full path, then the component from its own folder; false with the
// failure in ctx.
bool load_component(case_context& ctx, component& dll);

using case_fn = void (*)(case_context&);
struct test_case {
  const char* name;
  case_fn run;
  bool needs_component;  // loaded before the case runs
};

// Each file of cases hands out its part of the table.
struct case_group {
  const test_case* cases;
  int count;
};
case_group load_and_slot_cases();
case_group effect_cases();
case_group module_exception_cases();
case_group host_exception_cases();
case_group dialog_cases();
