#pragma once
// The stack a player gives a component: its audio thread has the Windows default of 1 MiB (and
// Wine gives no thread less), where trelvo-host's own threads have 2 MiB. The validator runs its
// tests on threads of that size, and measures how much of it one call takes.

#include <cstddef>
#include <functional>

namespace validate {

constexpr std::size_t player_thread_stack = 1024 * 1024;
// What one processing call may take of the player's thread: a warning above it at level 4, a
// failure at level 5.
constexpr std::size_t stack_budget = 256 * 1024;

// Runs `body` on a new thread with player_thread_stack reserved and waits for it; `body` must not
// throw.
class player_thread {
 public:
  explicit player_thread(std::function<void()> body);
  player_thread(const player_thread&) = delete;
  player_thread& operator=(const player_thread&) = delete;
  ~player_thread();  // joins
  void join();

 private:
  std::function<void()> body_;
  void* handle_ = nullptr;
};

// The bytes of stack the calling thread has reserved, from its base to its lowest page.
std::size_t thread_stack_size();

// The stack below the caller, filled with a pattern before `call` and read after it: how many
// bytes `call` used, counted from the caller's stack pointer. Where the pattern was written over
// down to the last bytes kept free above the guard pages, `reached_floor` is set: the call used at
// least that much.
std::size_t stack_used_by(const std::function<void()>& call, bool* reached_floor = nullptr);

}  // namespace validate
