/*
 * Writes the component's identity texts into strings the host owns. Each getter picks its text and
 * passes it to one helper, which wraps the host's string and replaces its content inside a
 * boundary slot. Name, version and about text are pointers fixed at construction, while the file
 * name is looked up in module-wide state on each call.
 */
#include "module/component_version.h"
#include "module/component_version_impl.h"

#include "boundary/module/host_object.h"
#include "boundary/module/module_boundary.h"
#include "module/module_state.h"
#include "services/service_impl.h"

namespace component_identity {
// Constant-initialized, so the pointer is already set when the static factory in another
// translation unit is constructed from it.
const char* const about = ZELKIN_ABOUT_LINE_1 "\n" ZELKIN_ABOUT_LINE_2 "\n" ZELKIN_ABOUT_LINE_3;
}  // namespace component_identity

namespace {

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Replaces the host's string with text.
void report(corvil::string_base& out, const char* text) {
  module_boundary::slot([&](module_boundary::caller from) {
    const module_boundary::host_object<corvil::string_base> target(out, from);
    target.get().replace_text(text, corvil::whole_text);
  });
}

}  // namespace

componentversion_impl_simple::componentversion_impl_simple(const char* name_text, const char* version_text,
                                                           const char* about_text)
    : name(name_text), version(version_text), about(or_empty(about_text)) {}

bool componentversion_impl_simple::query(service_ref<service_base>& out, const GUID& guid) {
  return query_interface_chain<componentversion>(this, out, guid);
}

void componentversion_impl_simple::report_file_name(corvil::string_base& out) {
  // Needs no or_empty: the lookup gives an empty text, not null, before a location is stored.
  report(out, get_library_file_name());
}

void componentversion_impl_simple::report_name(corvil::string_base& out) {
  report(out, or_empty(name));
}

void componentversion_impl_simple::report_version(corvil::string_base& out) {
  report(out, or_empty(version));
}

void componentversion_impl_simple::report_about_text(corvil::string_base& out) {
  report(out, or_empty(about));
}
