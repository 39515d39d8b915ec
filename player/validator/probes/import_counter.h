#pragma once
// Counts a component's calls to the heap and handle functions it imports: each entry of its
// import table that names one (malloc, free, operator new and delete, HeapAlloc, CreateEventW,
// CloseHandle and the like) is pointed at a small thunk that adds one to a counter and jumps
// on to the function. Only the component's own calls are counted; the entries are put back
// when the counter goes.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/platform_types.h"

namespace validate {

// `calls` divided by `per` as a report gives it: "2", or "0.35" when it does not divide.
std::string calls_per(long calls, long per);

class import_counter {
 public:
  explicit import_counter(HMODULE component);
  import_counter(const import_counter&) = delete;
  import_counter& operator=(const import_counter&) = delete;
  ~import_counter();

  struct entry {
    std::string name;     // "malloc", "CreateEventW"
    std::string library;  // "msvcrt.dll"
    bool kernel_object;   // a function that makes or closes a kernel object (else a heap one)
  };
  const std::vector<entry>& entries() const { return entries_; }
  // The calls counted so far, one count per entry.
  std::vector<long> counts() const;
  // "malloc 2, free 2" for the difference between two counts; "" when there is none. With
  // `per` > 1, each count is divided by it ("per call").
  std::string difference(const std::vector<long>& before, const std::vector<long>& after, long per = 1,
                         bool kernel_objects = true, bool heap = true) const;

 private:
  std::vector<entry> entries_;
  std::vector<void**> slots_;   // the import table entries redirected
  std::vector<void*> originals_;
  unsigned char* code_ = nullptr;  // the thunks, then the counters and the targets
};

}  // namespace validate
