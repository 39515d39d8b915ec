// Every allocation failure of the string and array operations, one at a time: each refusal
// comes out as std::bad_alloc, leaves the text (or the array) as the operation promises and
// leaks nothing; the object stays usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/growable_array.h"
#include "foundation/string8.h"
#include "tests/reliability/fault_sweep.h"

namespace {

using corvil::whole_text;

// Runs string and array operations under sweep_faults with a standard and a fast allocation
// policy. Strings are driven by a table of cases, each with a start text, an operation and the
// texts allowed after success and after refusal. Arrays are tried by size changes and assignment,
// with their old contents checked after a refusal. One string test sets its own rule on
// failing_heap, because it needs two refusals in a row on the same object. The constant below
// registers the totals report during static initialisation, before any test runs, and GoogleTest
// then owns it.
const auto* const totals_report = ::testing::AddGlobalTestEnvironment(new fault_totals_report);

// Stops at the terminating zero without asking the string for its length, so comparing the result
// with byte_length catches a length that has drifted from the text.
std::string text_of(const corvil::string_base& s) { return std::string(s.text_pointer()); }

struct string_case {
  const char* name;
  std::string initial;
  std::function<void(corvil::string_base&)> op;
  std::string after;                        // the text once the operation got through
  // An operation can be refused at several points, so more than one text may be allowed. A text
  // equal to after means the change stands although a later shrink was refused: shorten leaves
  // "a", write buffer may leave "hi".
  std::vector<std::string> after_failure;   // the texts a refusal may leave
  uint32_t min_faults_standard;             // requests the operation makes, at least
  uint32_t min_faults_fast;
};

// Lambdas that use long_text capture it by value, because the locals here are gone by the time the
// cases run.
std::vector<string_case> string_cases() {
  const std::string long_text(300, 'L');
  const std::string hundred(100, 'a');
  return {
      {"replace, growing", "abc", [=](corvil::string_base& s) { s.replace_text(long_text.c_str()); }, long_text,
       {"abc"}, 1, 1},
      {"replace, shrinking", hundred, [](corvil::string_base& s) { s.replace_text("b"); }, "b", {hundred}, 1, 0},
      {"append", "abc", [=](corvil::string_base& s) { s << long_text.c_str(); }, "abc" + long_text, {"abc"}, 1, 1},
      {"append, bounded", "abc", [](corvil::string_base& s) { s.append_text("defghi", 3); }, "abcdef", {"abc"}, 0, 1},
      {"append its own text", long_text,
       [](corvil::string_base& s) { s.append_text(s.text_pointer(), whole_text); }, long_text + long_text,
       {long_text}, 2, 2},
      {"append a piece of its own text", "abcdef",
       [](corvil::string_base& s) { s.append_text(s.text_pointer() + 2, 3); }, "abcdefcde", {"abcdef"}, 1, 2},
      {"replace by its own tail", hundred + "xyz",
       [](corvil::string_base& s) { s.replace_text(s.text_pointer() + 100, whole_text); }, "xyz",
       {hundred + "xyz"}, 2, 1},
      {"append a number", "n=", [](corvil::string_base& s) { s << 4294967295u; }, "n=4294967295", {"n="}, 0, 1},
      {"shorten", hundred, [](corvil::string_base& s) { s.shorten_to(1); }, "a", {"a"}, 1, 0},
      {"write buffer", "hello",
       [](corvil::string_base& s) {
         // Only two characters are written and no terminating zero, so the expected "hi" needs the
         // opened buffer to be cleared; with the old text still in it the result would be "hillo".
         char* p = s.open_write_buffer(200);
         p[0] = 'h';
         p[1] = 'i';
         s.close_write_buffer();
       },
       "hi", {"hello", "hi"}, 2, 1},
  };
}

template <typename S>
void sweep_string_cases(const char* policy) {
  for (const string_case& c : string_cases()) {
    const std::string what = std::string(policy) + ": " + c.name;
    const uint32_t faults = sweep_faults(what, [&](fault_trial& t) {
      S s(c.initial.c_str());
      if (t.attempt([&] { c.op(s); })) {
        const std::string left = text_of(s);
        bool allowed = false;
        for (const std::string& a : c.after_failure) allowed = allowed || left == a;
        EXPECT_TRUE(allowed) << what << ", request " << t.k() << " refused, left \"" << left << "\"";
        EXPECT_EQ(s.byte_length(), left.size()) << what;
      } else {
        EXPECT_EQ(text_of(s), c.after) << what;
        EXPECT_EQ(s.byte_length(), c.after.size()) << what;
      }
      // Whatever happened, the string goes on working.
      const std::string before = text_of(s);
      // Refusals are off again once attempt returns, so this append must get through after a
      // failure as well.
      s << "!";
      EXPECT_EQ(text_of(s), before + "!") << what;
    });
    const bool standard = std::is_same_v<S, corvil::string8>;
    // Only a lower bound, since the number of requests depends on the policy. A minimum of 0
    // accepts a case that needs no heap at all.
    EXPECT_GE(faults, standard ? c.min_faults_standard : c.min_faults_fast) << what;
  }
}

TEST(StringFaults, EveryRefusalOfEveryOperationLeavesAPromisedText) {
  sweep_string_cases<corvil::string8>("standard");
  sweep_string_cases<corvil::string8_fast>("fast");
}

TEST(StringFaults, ARefusedConstructionLeavesNothing) {
  const std::string long_text(500, 'x');
  const uint32_t standard = sweep_faults("standard construction", [&](fault_trial& t) {
    t.attempt([&] {
      const corvil::string8 s(long_text.c_str());
      EXPECT_EQ(text_of(s), long_text);
    });
  });
  const uint32_t fast = sweep_faults("fast construction", [&](fault_trial& t) {
    t.attempt([&] {
      const corvil::string8_fast s(long_text.c_str());
      EXPECT_EQ(text_of(s), long_text);
    });
  });
  EXPECT_EQ(standard, 1u);
  EXPECT_EQ(fast, 1u);
}

TEST(StringFaults, ARefusedShrinkNeverLeavesTheLengthApartFromTheText) {
  // What the string fuzz target found: a refused shrink, then a shorter cut with its shrink
  // refused too, left a length of 52 over a text of 55.
  failing_heap heap;
  corvil::string8 s(std::string(55, 'a').c_str());
  // Refusing by kind instead of by number lets both shrinks fail, one after the other, while
  // requests of other kinds go through.
  heap.refuse_when([](const heap_request& r) { return r.kind == heap_request::shrink; });
  EXPECT_THROW(s.replace_text("bbbbb"), std::bad_alloc);
  EXPECT_EQ(text_of(s), std::string(55, 'a'));
  EXPECT_GT(s.buffer_count(), s.byte_length());  // the buffer still holds the text and its zero
  try {
    // Whether this throws is left open; the checks below ask only that the cut to 52 stands and
    // that length, text and buffer agree.
    s.shorten_to(52);
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(s.byte_length(), 52u);
  EXPECT_EQ(text_of(s), std::string(52, 'a'));
  EXPECT_GT(s.buffer_count(), s.byte_length());
}

// A growing array keeps everything on a refusal; a shrinking standard array takes the new
// count into its old block.
template <typename P>
void sweep_array(const char* what, uint32_t from, uint32_t to) {
  sweep_faults(what, [&](fault_trial& t) {
    corvil::growable_array_t<float, P> a;
    a.set_count(from);
    for (uint32_t i = 0; i < from; ++i) a.item_at(i) = static_cast<float>(i) + 0.5f;
    const float* items = a.get_items();
    const uint32_t capacity = a.get_capacity();
    const uint32_t kept = from < to ? from : to;
    if (t.attempt([&] { a.set_count(to); })) {
      EXPECT_EQ(a.get_items(), items) << what;
      EXPECT_EQ(a.get_capacity(), capacity) << what;
      // After a refusal, 5 to 9 stays at 5, while 9 to 3 counts 3 elements in a block that still
      // has room for 9.
      EXPECT_EQ(a.get_count(), to < from ? to : from) << what;
    } else {
      EXPECT_EQ(a.get_count(), to) << what;
    }
    for (uint32_t i = 0; i < kept; ++i) ASSERT_EQ(a.item_at(i), static_cast<float>(i) + 0.5f) << what << " " << i;
  });
}

TEST(ArrayFaults, ResizesKeepTheirElementsWhateverIsRefused) {
  sweep_array<corvil::alloc_standard>("standard, growing", 5, 9);
  sweep_array<corvil::alloc_standard>("standard, from empty", 0, 9);
  sweep_array<corvil::alloc_standard>("standard, shrinking", 9, 3);
  sweep_array<corvil::alloc_fast_aggressive>("fast, growing", 5, 100);
  sweep_array<corvil::alloc_fast_aggressive>("fast, shrinking", 100, 3);
}

TEST(ArrayFaults, SetCountOrKeepChangesNothingOnAnyRefusal) {
  struct step {
    uint32_t from, to;
  };
  for (const step s : {step{9, 3}, step{5, 9}, step{0, 4}, step{4, 1}}) {
    const uint32_t faults = sweep_faults("set_count_or_keep", [&](fault_trial& t) {
      corvil::growable_array_t<float, corvil::alloc_standard> a;
      a.set_count(s.from);
      for (uint32_t i = 0; i < s.from; ++i) a.item_at(i) = static_cast<float>(i) + 0.5f;
      const float* items = a.get_items();
      // Unlike with set_count, a refused shrink from 9 to 3 must keep the count at 9 here.
      if (t.attempt([&] { a.set_count_or_keep(s.to); })) {
        EXPECT_EQ(a.get_count(), s.from);
        EXPECT_EQ(a.get_capacity(), s.from);
        EXPECT_EQ(a.get_items(), items);
      } else {
        EXPECT_EQ(a.get_count(), s.to);
        EXPECT_EQ(a.get_capacity(), s.to);
      }
      // After a refusal all the old elements are compared, after a success only those in both
      // sizes: 5 to 9 checks five, 9 to 3 checks three.
      const uint32_t kept = a.get_count() < s.from ? a.get_count() : s.from;
      for (uint32_t i = 0; i < kept; ++i) ASSERT_EQ(a.item_at(i), static_cast<float>(i) + 0.5f) << i;
    });
    EXPECT_EQ(faults, 1u) << s.from << " to " << s.to;
  }
  // Nothing to allocate: to zero and to the same count.
  corvil::growable_array_t<float, corvil::alloc_standard> a;
  a.set_count(4);
  failing_heap heap;
  // Refuses each request from the first on, so both calls below get through only by making none;
  // going to zero must also give up the block.
  heap.refuse_from(1);
  a.set_count_or_keep(4);
  a.set_count_or_keep(0);
  EXPECT_EQ(a.get_items(), nullptr);
  EXPECT_EQ(heap.requests(), 0u);
}

TEST(ArrayFaults, ARefusedAssignLeavesTheOldElements) {
  const std::vector<uint8_t> source(40, 7);
  const uint32_t faults = sweep_faults("assign", [&](fault_trial& t) {
    corvil::growable_array_t<uint8_t, corvil::alloc_standard> a;
    a.assign(reinterpret_cast<const uint8_t*>("abcd"), 4);
    if (t.attempt([&] { a.assign(source.data(), 40); })) {
      // The count is asserted first, since the next line reads four elements and must not run past
      // a shorter array.
      ASSERT_EQ(a.get_count(), 4u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.get_items()), 4), "abcd");
    } else {
      ASSERT_EQ(a.get_count(), 40u);
      EXPECT_EQ(std::vector<uint8_t>(a.get_items(), a.get_items() + 40), source);
    }
  });
  EXPECT_EQ(faults, 1u);
}

}  // namespace
