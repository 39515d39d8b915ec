#pragma once
// The abort signal handed to long operations.

#include "foundation/platform_types.h"

namespace trelvo_io {

class abort_callback {
 public:
  // Whether the operation should stop. Called on the thread of the operation; never throws.
  virtual bool abort_requested() = 0;
  // An event that is signalled when the operation should stop, owned by the signal and valid as
  // long as it is; the caller may wait on it and must not close it. Never throws.
  virtual HANDLE abort_event() = 0;

 protected:
  ~abort_callback() = default;
};

}  // namespace trelvo_io
