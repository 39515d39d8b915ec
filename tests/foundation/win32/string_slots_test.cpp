// The string interface by slot position, as the host and its helper library call it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/string8.h"

namespace {

// On 32-bit x86 the object travels in ecx and the other arguments on the stack, so a slot called
// as a free function needs this convention to find its object.
#define THISCALL __attribute__((thiscall))

// Each value indexes the table, so this order must match the interface's.
enum string_slot { append_text, text_pointer, replace_text, shorten_to, byte_length, open_write_buffer,
                   close_write_buffer };

template <typename Fn>
Fn slot_of(const void* object, int slot) {
  // The object's first word is its table pointer.
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

using text_fn = void(THISCALL*)(void*, const char*, uint32_t);
using pointer_fn = const char*(THISCALL*)(const void*);
using length_fn = void(THISCALL*)(void*, uint32_t);
using size_fn = uint32_t(THISCALL*)(const void*);
using open_fn = char*(THISCALL*)(void*, uint32_t);
using close_fn = void(THISCALL*)(void*);

template <typename S>
void drive_by_slots() {
  S s;
  corvil::string_base* object = &s;  // the interface's address, as the host holds it
  slot_of<text_fn>(object, replace_text)(object, "hello world", 5);
  EXPECT_STREQ(slot_of<pointer_fn>(object, text_pointer)(object), "hello");
  // UINT32_MAX exceeds the two characters, so the text ends at its terminator: "hello" and "!!"
  // make 7 bytes.
  slot_of<text_fn>(object, append_text)(object, "!!", UINT32_MAX);
  EXPECT_EQ(slot_of<size_fn>(object, byte_length)(object), 7u);
  slot_of<length_fn>(object, shorten_to)(object, 4);
  EXPECT_STREQ(s.text_pointer(), "hell");
  char* buffer = slot_of<open_fn>(object, open_write_buffer)(object, 8);
  std::memcpy(buffer, "written", 7);
  // The copy brought no terminator and close takes no length, yet the text must come out as 7
  // bytes.
  slot_of<close_fn>(object, close_write_buffer)(object);
  EXPECT_STREQ(s.text_pointer(), "written");
  EXPECT_EQ(s.byte_length(), 7u);
}

TEST(StringSlots, SevenOperationsInOrderForBothPolicies) {
  drive_by_slots<corvil::string8>();
  drive_by_slots<corvil::string8_fast>();
}

TEST(StringSlots, TheInterfaceIsTheTablePointerAlone) {
  // A data member in either class would make it larger than one pointer.
  EXPECT_EQ(sizeof(corvil::string_base), sizeof(void*));
  EXPECT_EQ(sizeof(corvil::string_receiver), sizeof(void*));
}

}  // namespace
