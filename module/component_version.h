#pragma once
// The component-version service: the module's file name, name, version and about text.

#include "foundation/string_base.h"
#include "services/interface_guids.h"
#include "services/service_base.h"

// Implemented by the module (one static object, which is also its own factory); the host calls it.
class componentversion : public service_base {
 public:
  static constexpr GUID interface_guid = interface_guids::componentversion;
  using parent_interface = service_base;

  // Each getter replaces the whole content of the host's string `out` (valid for the call) with
  // one zero-terminated UTF-8 text. What the string throws comes out unchanged. The file name
  // is the one the host stored with set_module_location, which the host keeps apart from this.
  // [any-thread] [fills out] throws: pass-through
  virtual void report_file_name(corvil::string_base& out) = 0;
  // [any-thread] [fills out] throws: pass-through
  virtual void report_name(corvil::string_base& out) = 0;
  // [any-thread] [fills out] throws: pass-through
  virtual void report_version(corvil::string_base& out) = 0;
  // [any-thread] [fills out] throws: pass-through
  virtual void report_about_text(corvil::string_base& out) = 0;

 protected:
  ~componentversion() = default;
};
