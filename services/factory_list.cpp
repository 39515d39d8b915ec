#include "services/service_factory.h"

// Constant-initialised, so it is null before any factory's constructor runs.
service_factory_base* factory_list_head = nullptr;
