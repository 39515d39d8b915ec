#include "module/component_version.h"

#include "module/module_state.h"
#include "services/service_impl.h"

namespace component_identity {
const char* const about =
    "DSP Zelkin for Trelvo 0.9.5\n"
    "Written by the DSP Zelkin team.\n"
    "'Zelkin DSP with presets' is derived from the Crossfeed Lite component, used with the kind "
    "permission of its author, Jan Brenner.";
}  // namespace component_identity

namespace {
const char* or_empty(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

componentversion_impl_simple::componentversion_impl_simple(const char* name_text, const char* version_text,
                                                           const char* about_text)
    : name(name_text), version(version_text), about(or_empty(about_text)) {}

bool componentversion_impl_simple::query(service_ref<service_base>& out, const GUID& guid) {
  return query_interface_chain<componentversion>(this, out, guid);
}

void componentversion_impl_simple::report_file_name(corvil::string_base& out) {
  out.replace_text(get_library_file_name(), corvil::whole_text);
}

void componentversion_impl_simple::report_name(corvil::string_base& out) {
  out.replace_text(or_empty(name), corvil::whole_text);
}

void componentversion_impl_simple::report_version(corvil::string_base& out) {
  out.replace_text(or_empty(version), corvil::whole_text);
}

void componentversion_impl_simple::report_about_text(corvil::string_base& out) {
  out.replace_text(or_empty(about), corvil::whole_text);
}
