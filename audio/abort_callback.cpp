/*
 * Raises the flag before the event, so a woken waiter finds it set.
 */
#include "audio/abort_callback.h"
#include "audio/abort_callback_impl.h"

namespace trelvo_io {

abort_callback_impl::abort_callback_impl() : aborting(false) { event.create(true, false); }

void abort_callback_impl::request_abort() {
  aborting = true;
  event.set();
}

}  // namespace trelvo_io
