#pragma once
// Waiting in a test for what another thread does: on the event itself, never on a guess of how
// long it takes. Every wait has a bound, but the bound is only there to turn a hang into a
// failure that says which wait ran out and after how long; nothing a test waits for takes more
// than a small part of it, even on a loaded machine with two cores.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace test_wait {

constexpr std::chrono::seconds hang_guard{60};

// "WHAT did not happen within 60 s (waited 60.0 s)".
inline std::string ran_out(const std::string& what, std::chrono::steady_clock::duration waited) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f",
                std::chrono::duration_cast<std::chrono::duration<double>>(waited).count());
  return what + " did not happen within " + std::to_string(hang_guard.count()) + " s (waited " + seconds + " s)";
}

// A count that some threads raise and others wait for.
class counter {
 public:
  void raise() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  int value() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // Waits until the count has reached `n`; returns an empty text, or what ran out.
  std::string wait_for(int n, const std::string& what) const {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, hang_guard, [&] { return count_ >= n; })) return {};
    return ran_out(what + " (" + std::to_string(count_) + " of " + std::to_string(n) + ")",
                   std::chrono::steady_clock::now() - start);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace test_wait
