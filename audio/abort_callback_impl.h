#pragma once
// The module's own abort signal.

#include "audio/abort_callback.h"
#include "audio/event_handle.h"
#include "foundation/platform_types.h"

namespace trelvo_io {

// A flag and a manual-reset event, created unsignalled when the object is built. Nothing in
// the module raises it; `request_abort` is for hosts and tests.
class abort_callback_impl : public abort_callback {
 public:
  // Creates the event; throws exception_win32 if Windows refuses.
  abort_callback_impl();
  abort_callback_impl(const abort_callback_impl&) = delete;
  abort_callback_impl& operator=(const abort_callback_impl&) = delete;
  ~abort_callback_impl() = default;  // the event closes with its owner

  bool abort_requested() override { return aborting; }
  HANDLE abort_event() override { return event.get(); }

  // Sets the flag and signals the event.
  void request_abort();

 private:
  bool aborting;
  event_handle event;
};

}  // namespace trelvo_io
