#pragma once
// The string interface through which texts cross between host and module. Slot order is
// part of the binary interface; strings are never destroyed through it.
//
// Text is 8-bit bytes (UTF-8 by the host's convention) ended by a zero byte. Wherever a text
// comes with a length, the text used stops at the first zero byte or at the length, whichever
// comes first; a null text is empty; the length 0xFFFFFFFF (written −1) means "to the zero".

#include <cstdint>

namespace corvil {

inline constexpr uint32_t whole_text = UINT32_MAX;

// The one slot that every string starts with.
class string_receiver {
 public:
  // Appends the text.
  // [caller-thread] [copies text] throws: std::bad_alloc, any
  virtual void append_text(const char* text, uint32_t length) = 0;

 protected:
  ~string_receiver() = default;
};

// A string that the other side fills: the host's, handed to the module for a name or a text, or
// the module's, handed to shared.dll for a system error text.
class string_base : public string_receiver {
 public:
  // The current text; never null. Valid until the next change of the string.
  // [caller-thread] [lends result until change] nothrow
  virtual const char* text_pointer() const = 0;
  // Replaces the whole text.
  // [caller-thread] [copies text] throws: std::bad_alloc, any
  virtual void replace_text(const char* text, uint32_t length) = 0;
  // Cuts the text to new_length bytes when it is longer; never lengthens.
  // [caller-thread] nothrow
  virtual void shorten_to(uint32_t new_length) = 0;
  // The text length in bytes.
  // [caller-thread] nothrow
  virtual uint32_t byte_length() const = 0;
  // Hands out a zero-filled buffer of at least n + 1 bytes to write a text into.
  // [caller-thread] [lends result until close_write_buffer] throws: std::bad_alloc, corvil::exception_overflow, any
  virtual char* open_write_buffer(uint32_t n) = 0;
  // Takes the buffer back: the text becomes what was written, up to its first zero byte.
  // [caller-thread] nothrow
  virtual void close_write_buffer() = 0;

  // Conveniences, written only through the operations above so they work on host strings.
  void replace_text(const char* text) { replace_text(text, whole_text); }
  operator const char*() const { return text_pointer(); }
  string_base& operator<<(const char* text) {
    append_text(text, whole_text);
    return *this;
  }
  // Appends the decimal digits of an unsigned number, without leading zeros.
  string_base& operator<<(uint32_t number);

 protected:
  ~string_base() = default;
};

}  // namespace corvil
