/*
 * Holds a text that a component can replace, extend, shorten or write through a raw buffer. The
 * raw buffer is separate from the text: open_write_buffer prepares it, and text_ changes only when
 * close_write_buffer copies it back.
 */
#pragma once
// The host's own string object, handed to the component to receive texts.

#include <cstring>
#include <string>

#include "boundary/player_side/host_boundary.h"
#include "foundation/string_base.h"

class host_string final : public corvil::string_base {
 public:
  host_string() = default;
  explicit host_string(std::string initial) : text_(std::move(initial)) {}

  void append_text(const char* text, uint32_t length) override {
    host_boundary::guard([&] { text_.append(bounded(text, length)); });
  }
  const char* text_pointer() const override { return text_.c_str(); }
  void replace_text(const char* text, uint32_t length) override {
    host_boundary::guard([&] { text_ = bounded(text, length); });
  }
  void shorten_to(uint32_t new_length) override {
    // A length at or above the current one changes nothing; the text is never padded.
    if (new_length < text_.size()) text_.resize(new_length);
  }
  uint32_t byte_length() const override { return static_cast<uint32_t>(text_.size()); }
  char* open_write_buffer(uint32_t n) override {
    return host_boundary::guard([&] {
      // One byte more than asked for, so a component that fills all n still leaves a terminating
      // null.
      write_buffer_.assign(static_cast<std::size_t>(n) + 1, '\0');
      return &write_buffer_[0];
    });
  }
  void close_write_buffer() override {
    host_boundary::guard([&] {
      // Going through c_str() stops at the first null, dropping the unused rest of the buffer.
      text_.assign(write_buffer_.c_str());
      write_buffer_.clear();
    });
  }

  const std::string& str() const { return text_; }

 private:
  // Length is an upper limit, not a promise: "abc" with 2 gives "ab", and with 10 gives "abc".
  // Null gives an empty string.
  static std::string bounded(const char* text, uint32_t length) {
    if (text == nullptr) return std::string();
    std::size_t n = 0;
    while (n < length && text[n] != 0) ++n;
    return std::string(text, n);
  }

  std::string text_;
  std::string write_buffer_;
};
