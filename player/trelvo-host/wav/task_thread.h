#pragma once
// A thread that runs one task after another, for work that would otherwise start a thread of
// its own each time: under Wine, starting and ending a thread costs about a millisecond and
// faults in about a megabyte of fresh pages, which a batch would pay twice per file.

#include <functional>
#include <thread>

#include "player/player_kit/win32/slim_lock.h"

class task_thread {
 public:
  task_thread() = default;
  task_thread(const task_thread&) = delete;
  task_thread& operator=(const task_thread&) = delete;
  // Waits for the task in hand, if any, and ends the thread.
  ~task_thread();

  // Hands `task` to the thread (started on the first call; std::system_error if it cannot be),
  // after waiting for the one before it to return.
  void start(std::function<void()> task);
  // Waits until the task handed last has returned; at once if there is none.
  void wait();

 private:
  void loop();

  slim_mutex mutex_;
  slim_condition changed_;
  std::function<void()> task_;
  bool busy_ = false;  // a task is handed and has not returned
  bool quit_ = false;
  std::thread thread_;
};
