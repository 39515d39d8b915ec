/*
 * Runs handed tasks one at a time on a single thread. busy_ marks a task from its handover until
 * it returns, task_ holds it until the thread takes it, and mutex_ guards both. Callers and the
 * thread sleep on the same condition, hence notify_all.
 */
#include "player/trelvo-host/wav/task_thread.h"

#include <utility>

task_thread::~task_thread() {
  if (!thread_.joinable()) return;
  {
    slim_lock lock(mutex_);
    // loop() checks quit_ before task_, so quitting earlier would drop a task not yet taken.
    changed_.wait(lock, [this] { return !busy_; });
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void task_thread::start(std::function<void()> task) {
  {
    slim_lock lock(mutex_);
    if (busy_ && on_wait_) {
      lock.unlock();
      on_wait_();
      lock.lock();
    }
    changed_.wait(lock, [this] { return !busy_; });
    task_ = std::move(task);
    busy_ = true;
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (...) {
      // No thread exists to clear busy_, so the next start() would block forever.
      const std::lock_guard<slim_mutex> lock(mutex_);
      task_ = nullptr;
      busy_ = false;
      throw;
    }
  }
  changed_.notify_all();
}

void task_thread::wait() {
  slim_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void task_thread::loop() {
  for (;;) {
    std::function<void()> task;
    {
      slim_lock lock(mutex_);
      changed_.wait(lock, [this] { return quit_ || (busy_ && task_); });
      if (quit_) return;
      task = std::move(task_);
      task_ = nullptr;
    }
    task();  // the tasks of this program catch what they throw
    {
      const std::lock_guard<slim_mutex> lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
  }
}
