// The thread that runs one task after another for the file pipelines of a batch.
#include <gtest/gtest.h>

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

TEST(TaskThread, TheNextTaskAndTheEndWaitForTheTaskInHand) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<int> order;
  {
    task_thread thread;
    thread.start([&] {
      WaitForSingleObject(go, INFINITE);
      order.push_back(1);
    });
    SetEvent(go);  // the first task may be anywhere now, before or in its wait
    thread.start([&] { order.push_back(2); });
    thread.start([&] { order.push_back(3); });
  }  // the end waits for the last
  CloseHandle(go);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
