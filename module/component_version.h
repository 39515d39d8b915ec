#pragma once
// The component-version service: the module's file name, name, version and about text.

#include "foundation/string_base.h"
#include "module/component_identity.h"
#include "services/interface_guids.h"
#include "services/service_base.h"
#include "services/service_factory.h"

class componentversion : public service_base {
 public:
  static constexpr GUID interface_guid = interface_guids::componentversion;
  using parent_interface = service_base;

  // Each getter replaces the whole content of `out` with one zero-terminated UTF-8 text.
  virtual void report_file_name(corvil::string_base& out) = 0;
  virtual void report_name(corvil::string_base& out) = 0;
  virtual void report_version(corvil::string_base& out) = 0;
  virtual void report_about_text(corvil::string_base& out) = 0;

 protected:
  ~componentversion() = default;
};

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
