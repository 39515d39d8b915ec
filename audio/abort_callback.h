#pragma once
// The abort signal handed to long operations.

#include "foundation/platform_types.h"

namespace trelvo_io {

// The host's signal, handed to process_abortable, save_config and load_config and passed on to
// the host's streams; the module makes its own for process.
class abort_callback {
 public:
  // Whether the operation should stop.
  // [caller-thread] nothrow
  virtual bool abort_requested() = 0;
  // An event that is signalled when the operation should stop, owned by the signal and valid as
  // long as it is; the caller may wait on it and must not close it.
  // [caller-thread] [lends result until return] nothrow
  virtual HANDLE abort_event() = 0;

 protected:
  ~abort_callback() = default;
};

}  // namespace trelvo_io
