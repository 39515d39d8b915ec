// Portable counterpart for the native configuration: a heap token stands in for the event so
// that ownership (one create, one close) is still checked by the sanitizers.
#include "audio/event_handle.h"

#include <new>

namespace {
struct native_event {
  bool signalled;
};
}  // namespace

void event_handle::create(bool /*manual_reset*/, bool initially_signalled) {
  close();
  handle = new native_event{initially_signalled};
}

void event_handle::close() noexcept {
  auto* held = static_cast<native_event*>(handle);
  handle = nullptr;
  delete held;
}

void event_handle::set() noexcept {
  if (handle != nullptr) static_cast<native_event*>(handle)->signalled = true;
}
