#pragma once
// The client object's table of operations, all a host needs to call it: the export hands out
// an object of this interface. module_client (module/module_client.h) is the module's one
// implementation; it adds no field and no slot.

#include <cstdint>

#include "foundation/platform_types.h"
#include "host/host_objects.h"

class service_factory_base;

// One static object, alive from load to unload; not a service (no count, no query). Hosts call
// its operations by slot position. The values it stores are plain variables: the host keeps a
// set_module_location apart from a read of the file name it stored (through the
// component-version service), and a load_config or save_config apart from another of either.
class module_client_interface {
 public:
  // The client protocol the module implements: 73.
  // [any-thread] nothrow
  virtual int32_t protocol_version() = 0;
  // The head of the factory list: the factory registered last. Follow `next` to the end.
  // [any-thread] [lends result until unload] nothrow
  virtual service_factory_base* get_factory_list() = 0;
  // Writes the module's configuration variables to the host's `writer`.
  // [any-thread] [borrows writer, abort] throws: trelvo_io::exception_aborted, std::bad_alloc, pass-through
  virtual void save_config(stream_writer* writer, trelvo_io::abort_callback& abort) = 0;
  // Reads configuration records from the host's `reader` through to its end; a record of a
  // variable that cannot use its bytes is skipped.
  // [any-thread] [borrows reader, abort] throws: trelvo_io::exception_io_data_truncation, std::bad_alloc, pass-through
  virtual void load_config(stream_reader* reader, trelvo_io::abort_callback& abort) = 0;
  // Copies the module file's full path and its file name (zero-terminated UTF-8, unchecked); on
  // failure the buffer being resized keeps its content.
  // [any-thread] [copies path, file_name] throws: std::bad_alloc
  virtual void set_module_location(const char* path, const char* file_name) = 0;
  // Records whether the host's services may be used.
  // [any-thread] nothrow
  virtual void set_services_ready(bool ready) = 0;
  // Always false.
  // [any-thread] nothrow
  virtual bool is_debug_build() = 0;

 protected:
  // The object lives as long as the module; nobody destroys it through this interface.
  ~module_client_interface() = default;
};

// The export trelvo_get_interface (declared in module/module_client.h) as a host calls it.
using trelvo_get_interface_fn = module_client_interface* (*)(host_api* api, HINSTANCE instance);
