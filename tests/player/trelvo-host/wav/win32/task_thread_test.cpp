// The thread that runs one task after another for the file pipelines of a batch.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "foundation/platform_types.h"
#include "player/trelvo-host/wav/task_thread.h"

namespace {

TEST(TaskThread, RunsEachTaskToItsEndOnOneThreadOfItsOwn) {
  std::vector<DWORD> ran_on;
  task_thread thread;
  thread.wait();  // nothing handed yet: returns at once
  for (int i = 0; i < 3; ++i) {
    thread.start([&] { ran_on.push_back(GetCurrentThreadId()); });
    thread.wait();
    ASSERT_EQ(ran_on.size(), static_cast<std::size_t>(i + 1)) << "wait() returned before the task had run";
  }
  EXPECT_NE(ran_on[0], GetCurrentThreadId());
  EXPECT_EQ(ran_on[1], ran_on[0]);
  EXPECT_EQ(ran_on[2], ran_on[0]);
}

// The first task holds until the second start() says it is about to wait for it: a start()
// that did not wait would hand its task over while the first still runs, and never release it.
TEST(TaskThread, TheNextTaskAndTheEndWaitForTheTaskInHand) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<int> order;
  std::atomic<bool> first_done{false};
  int waits = 0;  // on_wait runs on the thread that calls start()
  {
    task_thread thread([&] {
      ++waits;
      SetEvent(go);
    });
    thread.start([&] {
      SetEvent(holding);
      WaitForSingleObject(go, INFINITE);
      order.push_back(1);
      first_done = true;
    });
    WaitForSingleObject(holding, INFINITE);  // the first task is in hand, and held
    thread.start([&] { order.push_back(2); });
    EXPECT_EQ(waits, 1) << "start() did not wait for the task in hand";
    EXPECT_TRUE(first_done) << "start() returned before the task in hand had";
    SetEvent(go);  // a start() that did not wait left the first task held
    thread.start([&] { order.push_back(3); });
  }  // the end waits for the last
  CloseHandle(go);
  CloseHandle(holding);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
