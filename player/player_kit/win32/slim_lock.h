#pragma once
// The host's locks: Win32's slim reader/writer lock and condition variable. While nobody waits
// they stay in user mode; under Wine a wait and a wake-up are a futex call. The C++ library's
// std::mutex and std::condition_variable come from winpthreads here, whose waits and wake-ups
// are semaphores, a Wine server round trip each.
//
// slim_mutex is a standard Lockable, so std::lock_guard and std::unique_lock hold it; the
// condition waits on a std::unique_lock of one. Neither is recursive, and neither may be moved
// while in use (both are plain words that waiting threads point at).

#include <mutex>

#include "foundation/platform_types.h"

class slim_mutex {
 public:
  slim_mutex() = default;
  slim_mutex(const slim_mutex&) = delete;
  slim_mutex& operator=(const slim_mutex&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  PSRWLOCK native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

using slim_lock = std::unique_lock<slim_mutex>;

class slim_condition {
 public:
  slim_condition() = default;
  slim_condition(const slim_condition&) = delete;
  slim_condition& operator=(const slim_condition&) = delete;

  void notify_one() { WakeConditionVariable(&condition_); }
  void notify_all() { WakeAllConditionVariable(&condition_); }

  // Releases the lock while it waits, holds it again when it returns; may return without a
  // wake-up, as any condition variable may.
  void wait(slim_lock& lock) { SleepConditionVariableSRW(&condition_, lock.mutex()->native(), INFINITE, 0); }
  template <class Ready>
  void wait(slim_lock& lock, Ready ready) {
    while (!ready()) wait(lock);
  }
  // Waits until `ready` holds or `milliseconds` have passed; returns ready().
  template <class Ready>
  bool wait_for(slim_lock& lock, unsigned long milliseconds, Ready ready) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!ready()) {
      const ULONGLONG now = GetTickCount64();
      if (now >= end) return false;
      SleepConditionVariableSRW(&condition_, lock.mutex()->native(), static_cast<DWORD>(end - now), 0);
    }
    return true;
  }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};
