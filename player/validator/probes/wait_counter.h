#pragma once
// Counts the waits that can block on one thread, wherever they are made: the component's own
// calls, and those of the runtime DLLs it uses (msvcrt, ucrtbase, winpthreads). Every wait of the
// system ends in one of a few ntdll functions: NtWaitForSingleObject and NtWaitForMultipleObjects
// (WaitForSingleObject(Ex), WaitForMultipleObjects(Ex), a mutex, an event, a semaphore, and
// critical sections that have a semaphore), NtSignalAndWaitForSingleObject (SignalObjectAndWait),
// NtWaitForAlertByThreadId (WaitOnAddress, and through it contended critical sections and slim
// locks, SleepConditionVariableSRW and SleepConditionVariableCS), NtWaitForKeyedEvent (the same on
// older systems) and NtDelayExecution (Sleep, SleepEx). The entry of each is patched, in this
// process only, with a jump to a thunk that counts the call when it comes from the watched
// thread and its timeout is not zero (a poll does not block), then runs the moved instruction and
// goes on into the function. The entries are put back when the counter goes.

#include <string>
#include <vector>

#include "foundation/platform_types.h"

namespace validate {

class wait_counter {
 public:
  wait_counter();
  wait_counter(const wait_counter&) = delete;
  wait_counter& operator=(const wait_counter&) = delete;
  ~wait_counter();

  // The functions patched, and those whose entry is not the system-call stub the patch knows.
  const std::vector<std::string>& covered() const { return covered_; }
  const std::vector<std::string>& not_covered() const { return not_covered_; }
  // The waits counted so far, one count per function covered.
  std::vector<long> counts() const;
  // "NtWaitForSingleObject 1" for the difference between two counts, per call; "" for none.
  std::string difference(const std::vector<long>& before, const std::vector<long>& after, long per = 1) const;

  // While it lives, the waits of the thread that made it are counted (a processing call).
  class watching {
   public:
    explicit watching(wait_counter* counter);
    watching(const watching&) = delete;
    watching& operator=(const watching&) = delete;
    ~watching();

   private:
    wait_counter* counter_;
  };

 private:
  struct patch {
    unsigned char* entry;
    long long original;  // the entry's first eight bytes
  };
  std::vector<std::string> covered_, not_covered_;
  std::vector<patch> patches_;
  unsigned char* code_ = nullptr;  // the thunks, then the watched thread's id and the counters
};

}  // namespace validate
