#pragma once
// A call of either side's code inside a frame of the MSVC-target half (zelkin_msvc_call), which
// catches an MSVC exception that comes out of it.

#include <type_traits>

#include "boundary/common/msvc_abi.h"

namespace msvc_frame {

// Runs fn(); true when an MSVC exception came out, caught into `captured`. Otherwise fn's result
// is in *result (R void: no result, `result` null).
template <typename F, typename R>
bool call(F& fn, R* result, zelkin_captured& captured) {
  struct frame {
    F* fn;
    R* result;
    static void run(void* self) {
      frame& f = *static_cast<frame*>(self);
      if constexpr (std::is_void<R>::value) {
        (*f.fn)();
      } else {
        *f.result = (*f.fn)();
      }
    }
  } f{&fn, result};
  return zelkin_msvc_call(&frame::run, &f, &captured) != 0;
}

}  // namespace msvc_frame
