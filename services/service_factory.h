#pragma once
// Factory records and the module-wide factory list that the host walks.

#include "foundation/guid.h"
#include "services/service_base.h"

// The registration record of one service class. Layout read by the host: table pointer,
// then `next`, then `service_class_guid`, each one pointer wide.
class service_factory_base {
 public:
  // Assigns the class's service object to the caller's reference `out` (adding one reference).
  // [any-thread] [adds-ref out] nothrow
  virtual void create_instance(service_ref<service_base>& out) = 0;

  service_factory_base* next;       // the following record; null in the last one
  const GUID* service_class_guid;   // the interface the class is registered under

  service_factory_base(const service_factory_base&) = delete;
  service_factory_base& operator=(const service_factory_base&) = delete;

 protected:
  // Registers this record at the head of the module's list (the module's own code).
  explicit service_factory_base(const GUID* class_guid);
  // Records stay linked until the module unloads; destruction touches nothing.
  ~service_factory_base() = default;
};
