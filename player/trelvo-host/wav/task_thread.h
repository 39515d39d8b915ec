#pragma once
// A thread that runs one task after another, for work that would otherwise start a thread of
// its own each time: under Wine, starting and ending a thread costs about a millisecond and
// faults in about a megabyte of fresh pages, which a batch would pay twice per file.

#include <functional>
#include <thread>
#include <utility>

#include "player/player_kit/win32/slim_lock.h"

class task_thread {
 public:
  task_thread() = default;
  // `on_wait` runs in start(), without the lock, each time start() finds a task in hand and is
  // about to wait for it: a test releases that task there, to see start() wait.
  explicit task_thread(std::function<void()> on_wait) : on_wait_(std::move(on_wait)) {}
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
  std::function<void()> on_wait_;
  std::thread thread_;
};
