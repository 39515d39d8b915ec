// References added and dropped from many threads: exactly one destruction, never early.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/test_services.h"

namespace {

TEST(ServiceImplThreads, ManyThreadsShareOneObjectAndExactlyOneDestroysIt) {
  constexpr int threads = 8;
  constexpr int rounds = 20000;
  for (int trial = 0; trial < 5; ++trial) {
    lifetime_counters counters;
    auto* object = new service_impl_t<test_service>(&counters);
    object->add_ref();  // the main thread's reference keeps it alive until every worker is done
    std::atomic<bool> early{false};
    std::atomic<int> zero_seen{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      object->add_ref();  // each worker starts with a reference of its own
      workers.emplace_back([&, object] {
        for (int i = 0; i < rounds; ++i) {
          service_ref<test_interface> ref(object);
          service_ref<test_interface> copy(ref);
          if (counters.destroyed.load() != 0 || copy->value() != 7) early = true;
        }
        if (object->release() == 0) ++zero_seen;
      });
    }
    for (auto& w : workers) w.join();
    EXPECT_FALSE(early);
    EXPECT_EQ(zero_seen, 0);
    EXPECT_EQ(counters.destroyed, 0);
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(counters.destroyed, 1);
  }
}

TEST(ServiceImplThreads, TheLastReleaseOnAnyThreadDestroysOnce) {
  constexpr int threads = 8;
  for (int trial = 0; trial < 200; ++trial) {
    lifetime_counters counters;
    auto* object = new service_impl_t<test_service>(&counters);
    for (int t = 0; t < threads; ++t) object->add_ref();
    std::atomic<int> zero_seen{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, object] {
        // Yielding, so that on a machine with fewer cores than workers the thread that starts
        // them and sets `go` is not starved by the ones already waiting.
        while (!go) std::this_thread::yield();
        if (object->release() == 0) ++zero_seen;
      });
    }
    go = true;
    for (auto& w : workers) w.join();
    ASSERT_EQ(zero_seen, 1);
    ASSERT_EQ(counters.destroyed, 1);
  }
}

}  // namespace
