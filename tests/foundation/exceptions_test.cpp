// The exception family: classes and base chains as a handler sees them, messages, and the
// Win32 error exception's own copy of its text.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "foundation/exceptions.h"
#include "tests/support/failing_heap.h"

namespace {

using trelvo_io::exception_aborted;
using trelvo_io::exception_io;
using trelvo_io::exception_io_data;
using trelvo_io::exception_io_data_truncation;

// Which handlers catch an exception, and the message it carries.
struct caught_by {
  bool io = false;
  bool io_data = false;
  bool std_exception = false;
  std::string message;
};

// True when the thrown object matches Handler. The outer catch-all swallows whatever the inner
// handler lets through, so a mismatch gives false instead of escaping into the test; a thrower
// that throws nothing gives false too.
template <typename Handler>
bool catches(const std::function<void()>& thrower) {
  try {
    try {
      thrower();
    } catch (const Handler&) {
      return true;
    }
  } catch (...) {
  }
  return false;
}

// Runs the thrower four times, once per handler type and once for the text, so it must throw the
// same kind of exception on each call. The message stays empty for anything not derived from
// std::exception.
caught_by probe(const std::function<void()>& thrower) {
  caught_by result;
  result.io = catches<exception_io>(thrower);
  result.io_data = catches<exception_io_data>(thrower);
  result.std_exception = catches<std::exception>(thrower);
  try {
    thrower();
  } catch (const std::exception& e) {
    result.message = e.what();
  }
  return result;
}

TEST(ExceptionClasses, HandlersCatchAlongTheBaseChains) {
  struct row {
    const char* name;
    std::function<void()> thrower;
    bool io, io_data;
    const char* message;  // null: any non-empty text
  };
  // The two flags show the direction of derivation: exception_io_data is caught as both,
  // exception_io only as itself. The null messages belong to classes whose exact text is not fixed
  // here.
  const row rows[] = {
      {"exception_io_data_truncation", [] { throw exception_io_data_truncation(); }, true, true,
       "Unsupported format or corrupted file"},
      {"exception_aborted", [] { throw exception_aborted(); }, false, false, "User abort"},
      {"exception_overflow", [] { throw corvil::exception_overflow(); }, false, false, "Overflow"},
      {"exception_win32", [] { throw exception_win32(0); }, false, false, "Undefined error"},
      {"exception_io_data", [] { throw exception_io_data(); }, true, true, nullptr},
      {"exception_io", [] { throw exception_io(); }, true, false, nullptr},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, false, false, nullptr},
  };
  for (const row& r : rows) {
    const caught_by c = probe(r.thrower);
    EXPECT_EQ(c.io, r.io) << r.name;
    EXPECT_EQ(c.io_data, r.io_data) << r.name;
    EXPECT_TRUE(c.std_exception) << r.name;
    // The branch is needed because comparing a std::string with a null pointer is undefined.
    if (r.message != nullptr) {
      EXPECT_EQ(c.message, r.message) << r.name;
    } else {
      EXPECT_FALSE(c.message.empty()) << r.name;
    }
  }
}

TEST(ExceptionClasses, NamesAndNamespacesAsTheHostSeesThem) {
  // The mangled names carry namespace and class: N9trelvo_io12exception_ioE and so on.
  EXPECT_STREQ(typeid(exception_io).name(), "N9trelvo_io12exception_ioE");
  EXPECT_STREQ(typeid(exception_io_data).name(), "N9trelvo_io17exception_io_dataE");
  EXPECT_STREQ(typeid(exception_io_data_truncation).name(), "N9trelvo_io28exception_io_data_truncationE");
  EXPECT_STREQ(typeid(exception_aborted).name(), "N9trelvo_io17exception_abortedE");
  EXPECT_STREQ(typeid(corvil::exception_overflow).name(), "N6corvil18exception_overflowE");
  // A class in the global namespace has no N...E wrapper, just the length of its name and the
  // name.
  EXPECT_STREQ(typeid(exception_win32).name(), "15exception_win32");
}

TEST(ExceptionClasses, StaticMessagesAreSharedByCopies) {
  const exception_aborted original;
  const exception_aborted copy(original);  // NOLINT(performance-unnecessary-copy-initialization)
  // On two const char* values EXPECT_EQ compares addresses, not characters, so this demands one
  // shared text.
  EXPECT_EQ(original.what(), copy.what());
  const exception_io_data_truncation a;
  const exception_io_data_truncation b;
  EXPECT_EQ(a.what(), b.what());
}

TEST(ExceptionWin32, CodeZeroIsUndefinedError) {
  const exception_win32 e(0);
  EXPECT_STREQ(e.what(), "Undefined error");
  EXPECT_EQ(e.code, 0u);
  const win32_error_text text(0);
  EXPECT_STREQ(text.text_pointer(), "Undefined error");
}

TEST(ExceptionWin32, CodeIsAPublicFieldAfterTheBase) {
  const exception_win32 e(0);
  static_assert(std::is_same_v<decltype(e.code), uint32_t>, "code is unsigned 32-bit");
  // The field must begin where the std::exception base ends, with no padding or other member
  // between them; a handler that reads it by offset depends on that.
  EXPECT_EQ(reinterpret_cast<const char*>(&e.code) - reinterpret_cast<const char*>(&e),
            static_cast<std::ptrdiff_t>(sizeof(std::exception)));
}

TEST(ExceptionWin32, ACopyOwnsItsTextAndOutlivesTheOriginal) {
  // Made with new so that it can be destroyed before the copy is read; a copy holding the same
  // pointer would then read freed memory.
  auto* original = new exception_win32(0);
  const exception_win32 copy(*original);
  EXPECT_NE(copy.what(), original->what());  // a text of its own, not a shared pointer
  delete original;
  EXPECT_STREQ(copy.what(), "Undefined error");
  EXPECT_EQ(copy.code, 0u);

  exception_win32 assigned(0);
  {
    const exception_win32 source(0);
    // The source dies at the end of this block, and the assigned object is read only afterwards.
    assigned = source;
  }
  EXPECT_STREQ(assigned.what(), "Undefined error");
  // An assignment that freed its old text before copying the new one would lose the text here.
  assigned = assigned;  // NOLINT(misc-redundant-expression): self-assignment keeps the text
  EXPECT_STREQ(assigned.what(), "Undefined error");
}

TEST(ExceptionWin32, ACaughtCopySurvivesTheThrownObject) {
  exception_win32 kept(0);
  try {
    throw exception_win32(0);
  } catch (const exception_win32& e) {
    // The thrown object is destroyed when the handler ends, so the text read below has to belong
    // to the assigned object.
    kept = e;
  }
  EXPECT_STREQ(kept.what(), "Undefined error");
}

TEST(ExceptionWin32, RunningOutOfMemoryWhileBuildingIsBadAllocAndLeaksNothing) {
  failing_heap heap;
  // Run 0 refuses nothing and shows that the constructor succeeds; run k refuses the k-th request.
  const uint32_t requests = for_each_refused_request(heap, [](failing_heap& h, uint32_t k) {
    if (k == 0) {
      const exception_win32 e(0);
      EXPECT_STREQ(e.what(), "Undefined error");
    } else {
      EXPECT_THROW(exception_win32 e(0), std::bad_alloc) << "refused request " << k;
    }
    // With the second request refused, the message string already exists while the exception is
    // still unfinished. Its destructor will not run, so unwinding has to free the string.
    EXPECT_EQ(h.live_blocks(), 0u) << "refused request " << k;
  });
  EXPECT_EQ(requests, 2u);  // the message string, then the exception's own copy
}

}  // namespace
