/*
 * Hands the host one static client object and forwards its calls: configuration goes to the config
 * stream functions, and services are found from the head of the factory list. Calls that use host
 * objects run inside a boundary slot, with each object wrapped first. Instance, readiness and
 * location are kept in plain module-wide variables without a lock, so the host must keep writes
 * and reads apart.
 */
#include "module/module_client.h"

#include <cstring>

#include "boundary/module/host_object.h"
#include "boundary/module/module_boundary.h"
#include "config/config_stream.h"
#include "foundation/text_length.h"
#include "module/module_state.h"
#include "services/service_factory.h"
#include "services/service_factory_impl.h"

host_api* host_api_pointer = nullptr;
HINSTANCE module_instance = nullptr;
bool services_ready = false;
bool services_ever_ready = false;

namespace {

module_client the_client;

// Resizes to the text plus its zero, then copies; a refused resize leaves the buffer as it was.
void store_text(module_text& target, const char* text) {
  const uint32_t n = corvil::text_length(text);
  // For "a.dll" n is 5: the count becomes 6 and the zero goes to index 5. The checked sum keeps
  // the largest length from wrapping to a count of 0.
  target.set_count_or_keep(corvil::add_or_throw(n, 1));
  std::memcpy(target.get_items(), text, n);
  target.item_at(n) = 0;
}

}  // namespace

const char* get_library_file_name() {
  // A stored text, even an empty one, counts at least its zero, so a count of 0 means nothing was
  // stored yet.
  return library_file_name.get_count() != 0 ? library_file_name.get_items() : "";
}

int32_t module_client::protocol_version() { return 73; }

service_factory_base* module_client::get_factory_list() { return factory_list_head; }

void module_client::save_config(stream_writer* writer, trelvo_io::abort_callback& abort) {
  module_boundary::slot([&](module_boundary::caller from) {
    const module_boundary::host_object<stream_writer> sink(*writer, from);
    const module_boundary::host_object<trelvo_io::abort_callback> signal(abort, from);
    config_save(sink.get(), signal.get());
  });
}

void module_client::load_config(stream_reader* reader, trelvo_io::abort_callback& abort) {
  module_boundary::slot([&](module_boundary::caller from) {
    const module_boundary::host_object<stream_reader> source(*reader, from);
    const module_boundary::host_object<trelvo_io::abort_callback> signal(abort, from);
    config_load(source.get(), signal.get());
  });
}

void module_client::set_module_location(const char* path, const char* file_name) {
  module_boundary::slot([&](module_boundary::caller) {
    store_text(library_path, path);
    // Runs after the path is stored: if this resize throws, the new path stays beside the previous
    // file name.
    store_text(library_file_name, file_name);
  });
}

void module_client::set_services_ready(bool ready) {
  services_ready = ready;
  // Stays true once set, even when the host later reports the services as not ready.
  if (ready) services_ever_ready = true;
}

bool module_client::is_debug_build() { return false; }

extern "C" module_client* trelvo_get_interface(host_api* api, HINSTANCE instance) {
  host_api_pointer = api;
  module_instance = instance;
  return &the_client;
}
