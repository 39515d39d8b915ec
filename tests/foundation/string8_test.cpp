// The module's strings: growth and slack per policy, the length rule, self-reference, the write
// buffer, refused memory and the conveniences of the string interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/exception_overflow.h"
#include "foundation/string8.h"
#include "foundation/text_length.h"
#include "player/player_kit/host_string.h"
#include "tests/support/failing_heap.h"

namespace {

using corvil::string8;
using corvil::string8_fast;
using corvil::whole_text;

template <typename S>
class BothPolicies : public ::testing::Test {};
using policies = ::testing::Types<string8, string8_fast>;
TYPED_TEST_SUITE(BothPolicies, policies);

std::string text_of(const corvil::string_base& s) { return std::string(s.text_pointer()); }

// Sizes near the 32-bit limit, read at run time so the compiler does not fold them into the
// string's code and warn about objects larger than the address space.
uint32_t at_run_time(uint32_t n) {
  volatile uint32_t value = n;
  return value;
}

TEST(TextLength, BoundedStopsAtTheZeroOrTheLimitAndNullIsEmpty) {
  EXPECT_EQ(corvil::text_length_bounded(nullptr, whole_text), 0u);
  EXPECT_EQ(corvil::text_length_bounded(nullptr, 5), 0u);
  EXPECT_EQ(corvil::text_length_bounded("abcdef", 3), 3u);
  EXPECT_EQ(corvil::text_length_bounded("ab", 3), 2u);
  EXPECT_EQ(corvil::text_length_bounded("abc", 0), 0u);
  EXPECT_EQ(corvil::text_length_bounded("abc", whole_text), 3u);
  // The limit is honoured even without a zero within it.
  const char unterminated[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(corvil::text_length_bounded(unterminated, 4), 4u);
  EXPECT_EQ(corvil::text_length(""), 0u);
  EXPECT_EQ(corvil::text_length("h\xC3\xA9llo"), 6u);
}

TYPED_TEST(BothPolicies, TextPointerIsNeverNull) {
  TypeParam s;
  ASSERT_NE(s.text_pointer(), nullptr);
  EXPECT_STREQ(s.text_pointer(), "");
  EXPECT_EQ(s.byte_length(), 0u);
  EXPECT_EQ(s.buffer_count(), 0u);  // nothing allocated yet
  s.replace_text("abc");
  s.shorten_to(0);
  ASSERT_NE(s.text_pointer(), nullptr);
  EXPECT_STREQ(s.text_pointer(), "");
  EXPECT_GT(s.buffer_count(), 0u);  // bytes in the buffer, but an empty text
}

TYPED_TEST(BothPolicies, TheLengthArgumentBoundsTheText) {
  TypeParam s("xy");
  s.append_text("abcdef", 3);
  EXPECT_EQ(text_of(s), "xyabc");
  s.append_text("ab", 3);
  EXPECT_EQ(text_of(s), "xyabcab");
  s.append_text(nullptr, 3);
  s.append_text(nullptr, whole_text);
  s.append_text("zzz", 0);
  EXPECT_EQ(text_of(s), "xyabcab");
  EXPECT_EQ(s.byte_length(), 7u);
  s.replace_text("hello", 4);
  EXPECT_EQ(text_of(s), "hell");
  s.replace_text(nullptr, whole_text);
  EXPECT_EQ(text_of(s), "");
  EXPECT_EQ(s.byte_length(), 0u);

  TypeParam constructed("abcdef", 2);
  EXPECT_EQ(text_of(constructed), "ab");
}

TYPED_TEST(BothPolicies, AppendingNothingStillMakesATerminatedBuffer) {
  TypeParam s;
  s.append_text(nullptr, whole_text);
  EXPECT_GE(s.buffer_count(), 1u);
  EXPECT_STREQ(s.text_pointer(), "");
}

struct slack_step {
  const char* op;   // "replace" or "append"
  uint32_t length;  // bytes of 'x'
  uint32_t buffer;  // expected element count afterwards
};

void run_slack_steps(const std::vector<slack_step>& steps) {
  string8 s;
  std::string expected;
  for (const slack_step& st : steps) {
    const std::string part(st.length, 'x');
    if (std::strcmp(st.op, "replace") == 0) {
      s.replace_text(part.c_str());
      expected = part;
    } else {
      s << part.c_str();
      expected += part;
    }
    EXPECT_EQ(s.buffer_count(), st.buffer) << st.op << " " << st.length;
    EXPECT_EQ(s.buffer_capacity(), st.buffer) << st.op << " " << st.length;
    EXPECT_EQ(text_of(s), expected);
  }
}

TEST(StringSlack, StandardGrowsBy16AndShrinksOnlyPast32Spare) {
  run_slack_steps({
      {"replace", 0, 17},    // 1 needed, +16
      {"replace", 100, 117},
      {"replace", 1, 2},     // 115 spare: shrinks to exactly 2
      {"append", 3, 21},     // 5 needed, +16
      {"replace", 9, 21},    // 10 needed, 11 spare: kept
      {"replace", 50, 67},
      {"replace", 34, 67},   // 35 needed, 32 spare: kept
      {"replace", 33, 34},   // 34 needed, 33 spare: exactly 34
      {"replace", 1, 34},    // 2 needed, 32 spare: kept
      {"replace", 0, 1},     // 1 needed, 33 spare: exactly 1
      {"append", 8, 25},     // 9 needed
      {"append", 16, 25},    // 25 needed: fits exactly
      {"append", 1, 42},     // 26 needed
  });
  run_slack_steps({
      {"replace", 50, 67},
      {"replace", 9, 10},    // 57 spare: exactly 10
      {"replace", 1, 10},    // 2 needed, 8 spare: kept
      {"replace", 0, 10},
  });
}

TEST(StringSlack, StandardShortenShrinksUnderTheSameRule) {
  string8 s(std::string(60, 'a').c_str());
  EXPECT_EQ(s.buffer_count(), 77u);
  s.shorten_to(50);  // 51 needed, 26 spare
  EXPECT_EQ(s.buffer_count(), 77u);
  s.shorten_to(10);
  EXPECT_EQ(s.buffer_count(), 11u);
  EXPECT_EQ(text_of(s), std::string(10, 'a'));
}

TEST(StringSlack, FastAggressiveTakesTheArraysDoubling) {
  string8_fast s;
  s.replace_text(std::string(100, 'y').c_str());
  EXPECT_EQ(s.buffer_count(), 101u);
  EXPECT_EQ(s.buffer_capacity(), 128u);
  s.replace_text("z");
  EXPECT_EQ(s.buffer_count(), 2u);
  EXPECT_EQ(s.buffer_capacity(), 128u);
  for (int i = 0; i < 200; ++i) s << "q";
  EXPECT_EQ(s.byte_length(), 201u);
  EXPECT_EQ(s.buffer_count(), 202u);
  EXPECT_EQ(s.buffer_capacity(), 256u);
}

TYPED_TEST(BothPolicies, ShortenNeverLengthens) {
  TypeParam s("abc");
  const uint32_t before = s.buffer_count();
  s.shorten_to(5);
  s.shorten_to(3);
  EXPECT_EQ(text_of(s), "abc");
  EXPECT_EQ(s.buffer_count(), before);
  s.shorten_to(1);
  EXPECT_EQ(text_of(s), "a");
  EXPECT_EQ(s.byte_length(), 1u);
}

TYPED_TEST(BothPolicies, OwnTextAsSource) {
  TypeParam s("abc");
  s.append_text(s.text_pointer(), whole_text);
  EXPECT_EQ(text_of(s), "abcabc");

  TypeParam r("abc");
  r.replace_text(r.text_pointer() + 1, whole_text);
  EXPECT_EQ(text_of(r), "bc");

  TypeParam bounded("abcdef");
  bounded.append_text(bounded.text_pointer() + 2, 3);
  EXPECT_EQ(text_of(bounded), "abcdefcde");

  // Long enough that the append must move the block.
  const std::string twenty = "0123456789ABCDEFGHIJ";
  TypeParam grows(twenty.c_str());
  grows.append_text(grows.text_pointer(), whole_text);
  grows.append_text(grows.text_pointer() + 5, whole_text);
  EXPECT_EQ(text_of(grows), twenty + twenty + (twenty + twenty).substr(5));
}

TYPED_TEST(BothPolicies, ABytePastTheTextButInsideTheBlockIsOwnTextToo) {
  // After shortening, the old bytes stay in the block beyond the terminator.
  TypeParam s("abcdefghijklmnopqrst");
  s.shorten_to(5);
  ASSERT_EQ(text_of(s), "abcde");
  // Checked as a plain comparison: GCC then knows the text below is not the static empty one.
  ASSERT_TRUE(s.byte_length() == 5u);
  const char* past = s.text_pointer() + 6;
  ASSERT_EQ(std::string(past), "ghijklmnopqrst");
  s.replace_text(past, whole_text);
  EXPECT_EQ(text_of(s), "ghijklmnopqrst");
}

TYPED_TEST(BothPolicies, WriteBufferTakesWhatWasWrittenUpToItsZero) {
  TypeParam s("hello");
  char* buffer = s.open_write_buffer(10);
  ASSERT_NE(buffer, nullptr);
  ASSERT_GE(s.buffer_count(), 11u);
  for (uint32_t i = 0; i < s.buffer_count(); ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
  buffer[0] = 'h';
  buffer[1] = 'i';
  EXPECT_EQ(s.byte_length(), 5u);  // the old length until the buffer is closed
  s.close_write_buffer();
  EXPECT_EQ(text_of(s), "hi");
  EXPECT_EQ(s.byte_length(), 2u);

  // A full buffer of n bytes, then an empty one.
  char* full = s.open_write_buffer(4);
  std::memcpy(full, "wxyz", 4);
  s.close_write_buffer();
  EXPECT_EQ(text_of(s), "wxyz");
  s.open_write_buffer(4);
  s.close_write_buffer();
  EXPECT_EQ(text_of(s), "");
  EXPECT_EQ(s.byte_length(), 0u);
}

TYPED_TEST(BothPolicies, WriteBufferOnANewStringAndItsEmptyTextMeanwhile) {
  TypeParam s;
  char* buffer = s.open_write_buffer(0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_STREQ(s.text_pointer(), "");
  s.close_write_buffer();
  EXPECT_EQ(s.byte_length(), 0u);

  TypeParam t;
  std::memcpy(t.open_write_buffer(3), "abc", 3);
  EXPECT_EQ(t.byte_length(), 0u);
  EXPECT_STREQ(t.text_pointer(), "");
  t.close_write_buffer();
  EXPECT_EQ(text_of(t), "abc");
}

TYPED_TEST(BothPolicies, CallsOutOfTurnDuringAWriteStayInsideTheBuffer) {
  // The buffer handed out may be shorter than the old text; a caller that shortens or appends
  // before closing it must not make the string write past it.
  TypeParam s(std::string(150, 'o').c_str());
  std::memcpy(s.open_write_buffer(10), "new", 3);
  s.shorten_to(100);
  EXPECT_EQ(s.byte_length(), 100u);
  s.close_write_buffer();
  EXPECT_EQ(text_of(s), "new");
}

TEST(WriteBuffer, StandardCloseShrinksToTheTextUnderTheSlackRule) {
  string8 s;
  s.open_write_buffer(100);
  EXPECT_EQ(s.buffer_count(), 117u);
  s.close_write_buffer();  // empty text: 1 needed, 116 spare
  EXPECT_EQ(s.buffer_count(), 1u);
}

TYPED_TEST(BothPolicies, AWriteBufferOfAllBitsSetIsAnOverflow) {
  failing_heap heap;
  TypeParam s("keep");
  heap.reset();
  try {
    s.open_write_buffer(at_run_time(UINT32_MAX));
    ADD_FAILURE() << "no exception";
  } catch (const corvil::exception_overflow& e) {
    EXPECT_STREQ(e.what(), "Overflow");
  }
  EXPECT_EQ(heap.requests(), 0u);
  EXPECT_EQ(text_of(s), "keep");
  EXPECT_EQ(s.byte_length(), 4u);
}

TEST(WriteBuffer, StandardRequestsWithin16BytesOfTheLimitAreRefusedBeforeTheHeap) {
  failing_heap heap;
  string8 s("keep");
  const uint32_t before = s.buffer_count();
  heap.reset();
  heap.refuse_from(1);
  for (uint32_t n = UINT32_MAX - 16; n < UINT32_MAX; ++n) {
    EXPECT_THROW(s.open_write_buffer(at_run_time(n)), std::bad_alloc) << n;
  }
  EXPECT_EQ(heap.requests(), 0u);
  EXPECT_EQ(text_of(s), "keep");
  EXPECT_EQ(s.buffer_count(), before);
  // One byte further from the limit the sum fits, so the heap is asked (and refuses here).
  EXPECT_THROW(s.open_write_buffer(at_run_time(UINT32_MAX - 17)), std::bad_alloc);
  EXPECT_EQ(heap.requests(), 1u);
  EXPECT_EQ(text_of(s), "keep");
}

TEST(WriteBuffer, FastRequestsPastTheDoublingLimitAreRefusedBeforeTheHeap) {
  failing_heap heap;
  string8_fast s("keep");
  heap.reset();
  EXPECT_THROW(s.open_write_buffer(at_run_time(UINT32_MAX - 1)), std::bad_alloc);
  EXPECT_THROW(s.open_write_buffer(at_run_time(1u << 31)), std::bad_alloc);
  EXPECT_EQ(heap.requests(), 0u);
  EXPECT_EQ(text_of(s), "keep");
}

TYPED_TEST(BothPolicies, ARefusedGrowthKeepsTheTextAndLength) {
  failing_heap heap;
  TypeParam s("abc");
  heap.refuse_from(1);
  const std::string long_text(300, 'L');
  EXPECT_THROW(s.append_text(long_text.c_str(), whole_text), std::bad_alloc);
  EXPECT_THROW(s.replace_text(long_text.c_str(), whole_text), std::bad_alloc);
  EXPECT_THROW(s.open_write_buffer(300), std::bad_alloc);
  EXPECT_THROW(s.append_text(s.text_pointer(), whole_text), std::bad_alloc);  // the copy is refused
  EXPECT_EQ(text_of(s), "abc");
  EXPECT_EQ(s.byte_length(), 3u);
  heap.refuse_nothing();
  s << "d";
  EXPECT_EQ(text_of(s), "abcd");
}

TEST(RefusedShrink, StandardStringKeepsItsTextAndStaysUsable) {
  failing_heap heap;
  string8 s(std::string(100, 'a').c_str());
  heap.refuse_when([](const heap_request& r) { return r.kind == heap_request::shrink; });
  EXPECT_THROW(s.replace_text("b"), std::bad_alloc);
  EXPECT_EQ(text_of(s), std::string(100, 'a'));
  EXPECT_EQ(s.byte_length(), 100u);
  s << "c";
  EXPECT_EQ(text_of(s), std::string(100, 'a') + "c");
  EXPECT_THROW(s.shorten_to(2), std::bad_alloc);  // the cut is made, only the block stays large
  EXPECT_EQ(text_of(s), "aa");
  heap.refuse_nothing();
  s.replace_text("b");
  EXPECT_EQ(text_of(s), "b");
}

TEST(StringSweep, EveryRefusedRequestLeavesOldTextOrNewTextAndNoLeak) {
  failing_heap heap;
  for_each_refused_request(heap, [](failing_heap& h, uint32_t k) {
    {
      string8 s;
      std::string expected;
      const char* steps[] = {"short", "a text long enough to grow the buffer past its slack", "x", ""};
      for (const char* step : steps) {
        try {
          s.replace_text(step);
          expected = step;
          s << step;
          expected += step;
        } catch (const std::bad_alloc&) {
          EXPECT_NE(k, 0u);
        }
        EXPECT_EQ(text_of(s), expected) << "refused request " << k;
      }
    }
    EXPECT_EQ(h.live_blocks(), 0u) << "refused request " << k;
  });
}

TEST(StringBase, ConveniencesWorkThroughTheInterfaceOnAHostString) {
  host_string host("old text");
  corvil::string_base& s = host;
  s.replace_text("new");
  s << " " << 42u << " " << "end";
  EXPECT_EQ(host.str(), "new 42 end");
  const char* pointer = s;
  EXPECT_STREQ(pointer, "new 42 end");

  string8 mine("abc");
  corvil::string_base& base = mine;
  base << "def" << 7u;
  EXPECT_STREQ(static_cast<const char*>(base), "abcdef7");
}

}  // namespace
