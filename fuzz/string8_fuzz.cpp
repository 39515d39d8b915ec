// Sequences of string operations on both string policies, checked against std::string and a
// model of the buffer's growth rules, with refused allocations thrown in: a refusal must come
// out as std::bad_alloc and leave the text (and the buffer) as promised.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "foundation/exception_overflow.h"
#include "foundation/string8.h"
#include "fuzz/fuzz_support.h"

namespace {

using corvil::whole_text;

// What a string should hold: its text and its buffer's element count and block size.
struct string_model {
  bool fast = false;
  std::string text;
  uint32_t count = 0;
  uint32_t capacity = 0;

  // The buffer sized for n bytes by the policy's rule. False when that needs the heap and the
  // heap refuses; nothing changes then.
  bool fit(uint32_t n, bool refusing) {
    uint32_t target = n;
    if (!fast) {
      if (count < n) {
        target = n + 16;
      } else if (count - n > 32) {
        target = n;
      } else {
        return true;
      }
    }
    uint32_t new_capacity = target;
    if (fast) {
      new_capacity = capacity != 0 ? capacity : 1;
      while (new_capacity < target) new_capacity *= 2;
    }
    if (new_capacity != capacity && refusing) return false;
    count = target;
    capacity = new_capacity;
    return true;
  }
};

template <typename S>
struct subject {
  subject(bool fast, const char* label) : name(label) { m.fast = fast; }
  S s;
  string_model m;
  const char* name;
};

std::size_t bounded_length(const std::vector<char>& text, uint32_t max) {
  std::size_t n = 0;
  while (n < max && n < text.size() && text[n] != 0) ++n;
  return n;
}

template <typename S>
void check(subject<S>& x, int step) {
  const char* p = x.s.text_pointer();
  FUZZ_CHECK(p != nullptr, "%s, step %d: null text", x.name, step);
  FUZZ_CHECK(x.m.text == p, "%s, step %d: text \"%s\", want \"%s\"", x.name, step, p, x.m.text.c_str());
  FUZZ_CHECK(x.s.byte_length() == x.m.text.size(), "%s, step %d: length %u, want %zu", x.name, step,
             x.s.byte_length(), x.m.text.size());
  FUZZ_CHECK(x.s.buffer_count() == x.m.count && x.s.buffer_capacity() == x.m.capacity,
             "%s, step %d: buffer %u/%u, want %u/%u", x.name, step, x.s.buffer_count(), x.s.buffer_capacity(),
             x.m.count, x.m.capacity);
  FUZZ_CHECK(x.m.count == 0 || x.m.count > x.m.text.size(), "%s, step %d: the buffer does not hold the text",
             x.name, step);
}


template <typename S>
void apply(subject<S>& x, uint8_t kind, const std::vector<char>& text, uint32_t length_arg, uint32_t number,
           bool refusing, bool refusing_late, int step) {
  string_model& m = x.m;
  if (kind == 2 && m.text.size() > 4096) kind = 4;  // appending its own text doubles it: keep it small
  const std::size_t n = bounded_length(text, length_arg);
  fuzz_heap::refusing = refusing;
  switch (kind) {
    case 0: {  // append
      const bool expect = !m.fit(static_cast<uint32_t>(m.text.size() + n + 1), refusing);
      const bool got = refused([&] { x.s.append_text(text.data(), length_arg); });
      FUZZ_CHECK(got == expect, "%s, step %d: append refused %d, want %d", x.name, step, got, expect);
      if (!expect) m.text.append(text.data(), n);
      break;
    }
    case 1: {  // replace
      const bool expect = !m.fit(static_cast<uint32_t>(n + 1), refusing);
      const bool got = refused([&] { x.s.replace_text(text.data(), length_arg); });
      FUZZ_CHECK(got == expect, "%s, step %d: replace refused %d, want %d", x.name, step, got, expect);
      if (!expect) m.text.assign(text.data(), n);
      break;
    }
    case 2:
    case 3: {  // append or replace from the string's own text
      const bool append = kind == 2;
      const uint32_t offset = m.text.empty() ? 0 : number % (m.text.size() + 1);
      const char* source = x.s.text_pointer() + offset;
      const std::string piece = m.text.substr(offset, length_arg);
      const uint32_t need = static_cast<uint32_t>(append ? m.text.size() + piece.size() + 1 : piece.size() + 1);
      bool expect;
      if (!m.text.empty()) {
        // The source lies in the string's own block: it is copied first, which always asks
        // the heap, so a refusal stops the operation there.
        expect = refusing;
        if (!refusing) m.fit(need, false);
      } else {
        expect = !m.fit(need, refusing);  // the empty text is not the string's own
      }
      const bool got = refused([&] {
        if (append) {
          x.s.append_text(source, length_arg);
        } else {
          x.s.replace_text(source, length_arg);
        }
      });
      FUZZ_CHECK(got == expect, "%s, step %d: own-text %s refused %d, want %d", x.name, step,
                 append ? "append" : "replace", got, expect);
      if (!expect) m.text = append ? m.text + piece : piece;
      break;
    }
    case 4: {  // shorten: the cut is made even when the smaller block is refused
      const uint32_t to = number % 80;
      bool expect = false;
      if (to < m.text.size()) {
        m.text.resize(to);
        expect = !m.fit(to + 1, refusing);
      }
      const bool got = refused([&] { x.s.shorten_to(to); });
      FUZZ_CHECK(got == expect, "%s, step %d: shorten_to %u refused %d, want %d", x.name, step, to, got, expect);
      break;
    }
    case 5: {  // write buffer: open, write, close
      const uint32_t size = number % 300;
      const bool expect_open = !m.fit(size + 1, refusing);
      char* buffer = nullptr;
      const bool got_open = refused([&] { buffer = x.s.open_write_buffer(size); });
      FUZZ_CHECK(got_open == expect_open, "%s, step %d: open_write_buffer(%u) refused %d, want %d", x.name, step,
                 size, got_open, expect_open);
      if (got_open) break;
      for (uint32_t i = 0; i < m.count; ++i) FUZZ_CHECK(buffer[i] == 0, "%s, step %d: byte %u not zero", x.name, step, i);
      FUZZ_CHECK(x.s.byte_length() == m.text.size(), "%s, step %d: length changed while open", x.name, step);
      const std::size_t written = text.size() < size ? text.size() : size;
      std::memcpy(buffer, text.data(), written);
      m.text = std::string(text.data(), bounded_length(text, static_cast<uint32_t>(written)));
      fuzz_heap::refusing = refusing_late;
      const bool expect_close = !m.fit(static_cast<uint32_t>(m.text.size() + 1), refusing_late);
      const bool got_close = refused([&] { x.s.close_write_buffer(); });
      FUZZ_CHECK(got_close == expect_close, "%s, step %d: close_write_buffer refused %d, want %d", x.name, step,
                 got_close, expect_close);
      break;
    }
    case 6: {  // a number
      const std::string digits = std::to_string(number);
      const bool expect = !m.fit(static_cast<uint32_t>(m.text.size() + digits.size() + 1), refusing);
      const bool got = refused([&] { x.s << number; });
      FUZZ_CHECK(got == expect, "%s, step %d: << %u refused %d, want %d", x.name, step, number, got, expect);
      if (!expect) m.text += digits;
      break;
    }
    default: {  // the largest write buffer is an overflow, before anything changes
      bool overflow = false;
      try {
        x.s.open_write_buffer(UINT32_MAX);
      } catch (const corvil::exception_overflow&) {
        overflow = true;
      }
      FUZZ_CHECK(overflow, "%s, step %d: no overflow", x.name, step);
      break;
    }
  }
  fuzz_heap::refusing = false;
  check(x, step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const fuzz_heap heap;
  static const bool trace = std::getenv("ZELKIN_FUZZ_TRACE") != nullptr;  // replaying a finding
  {
    subject<corvil::string8> standard(false, "standard");
    subject<corvil::string8_fast> fast(true, "fast");
    for (int step = 0; !in.empty() && step < 400; ++step) {
      const uint8_t op = in.byte();
      const uint8_t kind = op % 8;
      const bool refusing = (op & 0x40) != 0, refusing_late = (op & 0x80) != 0;
      std::vector<char> text;
      for (const uint8_t b : in.bytes(in.between(0, 64))) text.push_back(static_cast<char>(b));
      text.push_back(0);  // the one zero the operations may rely on
      const uint8_t length_kind = in.byte() % 4;
      const uint32_t length_arg = length_kind == 0   ? whole_text
                                  : length_kind == 1 ? static_cast<uint32_t>(text.size())
                                                     : in.between(0, 80);
      const uint32_t number = length_kind == 3 ? in.u32() : in.u16();
      if (trace) {
        std::fprintf(stderr, "step %d: op %u%s%s, %zu text bytes, length %u, number %u; before \"%s\" %u/%u\n", step,
                     kind, refusing ? " refusing" : "", refusing_late ? " refusing-late" : "", text.size() - 1,
                     length_arg, number, standard.s.text_pointer(), standard.s.buffer_count(),
                     standard.s.buffer_capacity());
      }
      apply(standard, kind, text, length_arg, number, refusing, refusing_late, step);
      apply(fast, kind, text, length_arg, number, refusing, refusing_late, step);
    }
  }
  FUZZ_CHECK(fuzz_heap::live == 0, "%ld blocks left", fuzz_heap::live);
  return 0;
}
