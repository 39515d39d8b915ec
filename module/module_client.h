#pragma once
// The module's boundary with the host: the export and the one client object it returns.

#include <cstdint>

#include "foundation/platform_types.h"
#include "host/host_objects.h"
#include "module/module_client_interface.h"

class service_factory_base;

// The client object: the slots of module_client_interface, in its order (their contracts are
// there). No fields: the table pointer is the whole object.
class module_client : public module_client_interface {
 public:
  int32_t protocol_version() override;
  service_factory_base* get_factory_list() override;
  void save_config(stream_writer* writer, trelvo_io::abort_callback& abort) override;
  void load_config(stream_reader* reader, trelvo_io::abort_callback& abort) override;
  void set_module_location(const char* path, const char* file_name) override;
  void set_services_ready(bool ready) override;
  bool is_debug_build() override;
};

static_assert(sizeof(module_client) == sizeof(void*), "the client object is its table pointer alone");

#if defined(_WIN32)
#define ZELKIN_EXPORT __declspec(dllexport)
#else
#define ZELKIN_EXPORT __attribute__((visibility("default")))
#endif

// Stores both arguments and returns the client object (the same one on every call).
// [any-thread] [keeps api, instance until unload] [lends result until unload] nothrow
extern "C" ZELKIN_EXPORT module_client* trelvo_get_interface(host_api* api, HINSTANCE instance);
