#pragma once
// The module's string: text plus a terminating zero in a growable byte array.
// A new string has no buffer; once it has one, it keeps at least one byte until destroyed.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/checked_math.h"
#include "foundation/crossing.h"
#include "foundation/exception_overflow.h"
#include "foundation/growable_array.h"
#include "foundation/string_base.h"
#include "foundation/text_length.h"

namespace corvil {

template <typename P>
class string8_t : public string_base {
 public:
  string8_t() = default;
  explicit string8_t(const char* text, uint32_t max_length = whole_text) { replace_text(text, max_length); }
  string8_t(const string8_t&) = delete;
  string8_t& operator=(const string8_t&) = delete;
  ~string8_t() = default;

  using string_base::replace_text;

  void append_text(const char* text, uint32_t max_length) override {
    crossing::slot([&] {
      if (buffer.owns(text)) {
        const string8_t<alloc_standard> copy(text, max_length);
        static_cast<string_base*>(this)->append_text(copy.text_pointer(), whole_text);
        return;
      }
      const uint32_t n = text_length_bounded(text, max_length);
      fit_buffer(add_or_throw(add_or_throw(length, n), 1));
      if (n != 0) std::memcpy(buffer.get_items() + length, text, n);
      length += n;
      buffer.item_at(length) = 0;
    });
  }

  const char* text_pointer() const override { return length > 0 ? buffer.get_items() : ""; }

  void replace_text(const char* text, uint32_t max_length) override {
    crossing::slot([&] {
      if (buffer.owns(text)) {
        const string8_t<alloc_standard> copy(text, max_length);
        static_cast<string_base*>(this)->replace_text(copy.text_pointer(), whole_text);
        return;
      }
      const uint32_t n = text_length_bounded(text, max_length);
      fit_buffer(add_or_throw(n, 1));
      if (n != 0) std::memcpy(buffer.get_items(), text, n);
      length = n;
      buffer.item_at(n) = 0;
    });
  }

  void shorten_to(uint32_t new_length) override {
    crossing::slot([&] {
      if (length <= new_length) return;
      if (new_length < buffer.get_count()) {
        length = new_length;
        buffer.item_at(new_length) = 0;
        fit_buffer(new_length + 1);
      } else {
        // Only while a write buffer is open: it may be shorter than the old text. The buffer
        // first, so that a refusal leaves the length alone.
        fit_buffer(new_length + 1);
        length = new_length;
        buffer.item_at(new_length) = 0;
      }
    });
  }

  uint32_t byte_length() const override { return length; }

  char* open_write_buffer(uint32_t n) override {
    return crossing::slot([&] {
      if (n == UINT32_MAX) throw exception_overflow();
      fit_buffer(n + 1);
      std::memset(buffer.get_items(), 0, buffer.get_count());
      return buffer.get_items();
    });
  }

  void close_write_buffer() override {
    crossing::slot([&] {
      const uint32_t size = buffer.get_count();
      const char* items = buffer.get_items();
      const void* zero = size != 0 ? std::memchr(items, 0, size) : nullptr;
      if (zero != nullptr) {
        length = static_cast<uint32_t>(static_cast<const char*>(zero) - items);
      } else {
        // The caller overran the buffer's terminator: keep what fits before the last byte.
        length = size != 0 ? size - 1 : 0;
        if (size != 0) buffer.item_at(length) = 0;
      }
      if (size != 0) fit_buffer(length + 1);
    });
  }

  // The buffer's element count and block size, for tests of the growth rules.
  uint32_t buffer_count() const { return buffer.get_count(); }
  uint32_t buffer_capacity() const { return buffer.get_capacity(); }

 private:
  // Sizes the buffer for n bytes (text plus zero). Standard strings grow 16 bytes beyond
  // what they need and shrink to exactly n only when more than 32 bytes would be spare.
  // A refusal leaves the buffer as it was, so that it always holds the text and its zero.
  void fit_buffer(uint32_t n) {
    if constexpr (std::is_same_v<P, alloc_standard>) {
      const uint32_t s = buffer.get_count();
      if (s < n) {
        buffer.set_count_or_keep(add_or_throw(n, 16));
      } else if (s - n > 32) {
        buffer.set_count_or_keep(n);
      }
    } else {
      buffer.set_count_or_keep(n);
    }
  }

  growable_array_t<char, P> buffer;
  uint32_t length = 0;
};

using string8 = string8_t<alloc_standard>;
using string8_fast = string8_t<alloc_fast_aggressive>;

}  // namespace corvil
