#pragma once
// Every allocation failure of an operation, one at a time: the k-th heap request of the
// operation is refused for k = 1, 2, … until the operation gets through. After each refusal
// the body checks the state the operation promises; the sweep checks that the refusal came out
// as std::bad_alloc and that no block was left behind.
//
//   sweep_faults("what", [&](fault_trial& t) {
//     string8 s("abc");                         // set-up: nothing refused here
//     if (t.attempt([&] { s << "more"; })) {    // true: the operation failed
//       EXPECT_EQ(text_of(s), "abc");
//     } else {
//       EXPECT_EQ(text_of(s), "abcmore");
//     }
//   });

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "tests/support/failing_heap.h"

// Faults injected and sweeps run by this process, for the summary the program prints at exit.
struct fault_totals {
  static inline uint64_t faults = 0;
  static inline uint64_t sweeps = 0;
};

class fault_trial {
 public:
  fault_trial(failing_heap& heap, uint32_t k) : heap_(heap), k_(k) {}

  // Runs op with the k-th request it makes refused. Returns true when op failed with
  // std::bad_alloc, false when it completed. Any other exception fails the test.
  template <typename Op>
  bool attempt(Op&& op) {
    ++attempts_;
    heap_.reset();
    heap_.refuse_request(k_);
    bool failed = false;
    try {
      op();
    } catch (const std::bad_alloc&) {
      failed = true;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "request " << k_ << " refused: " << e.what() << " instead of std::bad_alloc";
      failed = true;
    }
    const uint32_t refused = heap_.refused();
    heap_.refuse_nothing();
    if (failed) {
      EXPECT_EQ(refused, 1u) << "std::bad_alloc without a refused request (k = " << k_ << ")";
    } else {
      // A refusal that does not reach the caller was swallowed or worked around silently.
      EXPECT_EQ(refused, 0u) << "request " << k_ << " was refused but the operation reported success";
    }
    failed_ = failed_ || failed;
    return failed;
  }

  uint32_t k() const { return k_; }
  failing_heap& heap() { return heap_; }
  bool failed() const { return failed_; }
  int attempts() const { return attempts_; }

 private:
  failing_heap& heap_;
  uint32_t k_;
  bool failed_ = false;
  int attempts_ = 0;
};

// Runs body for k = 1, 2, … until a trial in which nothing failed; returns the number of faults
// injected (the failed trials). Between trials every block the body made must be free again.
template <typename Body>
uint32_t sweep_faults(const std::string& what, Body&& body, uint32_t limit = 100000) {
  failing_heap heap;
  const std::size_t live_before = heap.live_blocks();
  uint32_t faults = 0;
  for (uint32_t k = 1;; ++k) {
    if (k > limit) {
      ADD_FAILURE() << what << ": still failing after " << limit << " refusals";
      break;
    }
    fault_trial trial(heap, k);
    body(trial);
    heap.refuse_nothing();
    EXPECT_EQ(trial.attempts(), 1) << what << ": the body must attempt the operation exactly once";
    EXPECT_EQ(heap.live_blocks(), live_before) << what << ": blocks leaked with request " << k << " refused";
    if (::testing::Test::HasFatalFailure()) break;
    if (!trial.failed()) break;
    ++faults;
  }
  ++fault_totals::sweeps;
  fault_totals::faults += faults;
  return faults;
}

// Prints the totals when the test program ends.
class fault_totals_report : public ::testing::Environment {
 public:
  void TearDown() override {
    if (fault_totals::sweeps != 0) {
      std::printf("[ faults   ] %llu allocation failures injected over %llu sweeps\n",
                  static_cast<unsigned long long>(fault_totals::faults),
                  static_cast<unsigned long long>(fault_totals::sweeps));
    }
  }
};
