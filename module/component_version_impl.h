#pragma once
// The module's component-version service, its factory record and the component's identity.

#include "module/component_identity.h"
#include "module/component_version.h"
#include "services/service_factory_impl.h"

// Reports constant texts that it neither owns nor copies; null gives an empty text.
class componentversion_impl_simple : public componentversion {
 public:
  using registered_interface = componentversion;

  componentversion_impl_simple(const char* name_text, const char* version_text, const char* about_text);

  bool query(service_ref<service_base>& out, const GUID& guid) override;
  // The file name the host last handed to set_module_location; empty before that.
  void report_file_name(corvil::string_base& out) override;
  void report_name(corvil::string_base& out) override;
  void report_version(corvil::string_base& out) override;
  void report_about_text(corvil::string_base& out) override;

 private:
  const char* name;
  const char* version;
  const char* about;  // never null after construction
};

// The one static object that is both the factory record and the service.
class componentversion_impl_simple_factory
    : public service_factory_single_transparent_t<componentversion_impl_simple> {
 public:
  componentversion_impl_simple_factory(const char* name_text, const char* version_text, const char* about_text)
      : service_factory_single_transparent_t(name_text, version_text, about_text) {}
};

// The component's identity, from the one definition that the version resource shares.
namespace component_identity {
inline constexpr const char* name = ZELKIN_COMPONENT_NAME;
inline constexpr const char* version = ZELKIN_VERSION_TEXT;
extern const char* const about;
}  // namespace component_identity
