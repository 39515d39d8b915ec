#include "services/service_factory_impl.h"

// Constant-initialised, so it is null before any factory's constructor runs.
service_factory_base* factory_list_head = nullptr;

service_factory_base::service_factory_base(const GUID* class_guid) {
  service_class_guid = class_guid;
  next = factory_list_head;
  factory_list_head = this;
}
