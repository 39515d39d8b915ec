#pragma once
// An exception of the other side of the boundary, caught as it came out of a call into that side
// and carried through this side's frames as an exception of this side's own compiler, so that
// every cleanup on the way runs. Crossing back, it becomes the very object it was again.

#include <exception>
#include <memory>

#include "boundary/common/msvc_abi.h"

class foreign_exception : public std::exception {
 public:
  // Takes over what `captured` holds.
  explicit foreign_exception(zelkin_captured& captured) : held_(std::make_shared<holder>(captured)) {}

  // The other side's what(), or a fixed text for a class that is no std::exception.
  const char* what() const noexcept override {
    const char* text = zelkin_msvc_what(&held_->captured);
    return text != nullptr ? text : "exception of the host";
  }
  // Whether its class is, or derives from, the class of that decorated name.
  bool is_a(const char* decorated_name) const { return zelkin_msvc_is_a(&held_->captured, decorated_name) != 0; }

  // Hands the original object over (this one is empty afterwards), for throwing it again.
  zelkin_captured take() const {
    zelkin_captured out = held_->captured;
    held_->captured.object = nullptr;
    return out;
  }

 private:
  struct holder {
    explicit holder(zelkin_captured& from) : captured(from) { from.object = nullptr; }
    holder(const holder&) = delete;
    holder& operator=(const holder&) = delete;
    ~holder() { zelkin_msvc_release(&captured); }
    zelkin_captured captured;
  };
  std::shared_ptr<holder> held_;
};
