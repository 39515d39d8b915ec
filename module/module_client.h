#pragma once
// The module's boundary with the host: the export and the one client object it returns.

#include <cstdint>

#include "foundation/platform_types.h"
#include "host/host_objects.h"

class service_factory_base;

// One static object, alive from load to unload; hosts call its operations by slot position, on
// any thread. The values it stores are plain variables: the host keeps a set_module_location
// apart from a read of the file name it stored (through the component-version service).
class module_client {
 public:
  // The client protocol the module implements: 73. Never throws.
  virtual int32_t protocol_version();
  // The head of the factory list: the factory registered last. Follow `next` to the end. The
  // records live until the module unloads and are never freed. Never throws.
  virtual service_factory_base* get_factory_list();
  // Writes the module's configuration variables to the host's `writer` (valid for the call);
  // trelvo_io::exception_aborted when `abort` is raised, std::bad_alloc, or what the writer throws.
  virtual void save_config(stream_writer* writer, trelvo_io::abort_callback& abort);
  // Reads configuration records from the host's `reader` through to its end; a record of a
  // variable that cannot use its bytes is skipped, what the reader throws otherwise comes out.
  virtual void load_config(stream_reader* reader, trelvo_io::abort_callback& abort);
  // Copies the module file's full path and its file name (zero-terminated UTF-8, unchecked).
  // Throws std::bad_alloc if memory runs out; the buffer being resized keeps its content.
  virtual void set_module_location(const char* path, const char* file_name);
  // Records whether the host's services may be used. Never throws.
  virtual void set_services_ready(bool ready);
  // Always false. Never throws.
  virtual bool is_debug_build();
};

#if defined(_WIN32)
#define ZELKIN_EXPORT __declspec(dllexport)
#else
#define ZELKIN_EXPORT __attribute__((visibility("default")))
#endif

// Stores both arguments and returns the client object (the same one on every call).
extern "C" ZELKIN_EXPORT module_client* trelvo_get_interface(host_api* api, HINSTANCE instance);

using trelvo_get_interface_fn = module_client* (*)(host_api* api, HINSTANCE instance);
