/*
 * Turns a Win32 error code into text and gives each exception_win32 its own heap copy of it. The
 * allocation happens at construction or assignment, so what() only hands out a pointer.
 */
#include "foundation/exceptions.h"

#include <cstring>

#include "foundation/block.h"
#include "foundation/crossing.h"
#include "host/shared_imports.h"

win32_error_text::win32_error_text(uint32_t code) {
  if (code == 0) {
    replace_text("Undefined error");
    return;
  }
  // A nonzero result means the text is already in this string; zero falls through to the numbered
  // message.
  if (crossing::call_out([&] { return uFormatSystemErrorMessage(*this, code); }) != 0) return;
  *this << "Unknown error code (" << code << ")";
}

namespace {

char* copy_message(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(corvil::block_alloc(static_cast<uint32_t>(size)));
  std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

exception_win32::exception_win32(uint32_t error_code) : code(0), message_(nullptr) {
  const win32_error_text text(error_code);
  // The local string's buffer dies with this constructor, so the message needs its own block.
  message_ = copy_message(text.text_pointer());
  code = error_code;
}

exception_win32::exception_win32(const exception_win32& other)
    : std::exception(other), code(other.code), message_(copy_message(other.message_)) {}

exception_win32& exception_win32::operator=(const exception_win32& other) {
  if (this != &other) {
    // Copied before the old message is freed: if the allocation throws, this object keeps its text
    // and code.
    char* copy = copy_message(other.message_);
    corvil::block_free(message_);
    message_ = copy;
    code = other.code;
  }
  return *this;
}

exception_win32::~exception_win32() { corvil::block_free(message_); }

const char* exception_win32::what() const noexcept { return message_; }
