#include "player/validator/processes/player_stack.h"

#include "foundation/platform_types.h"  // windows.h

#include <cstdint>

#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/text_encoding.h"

namespace validate {

namespace {

constexpr uint32_t stack_pattern = 0x5EA1F00Du;
// Left alone above the allocation's base: the guard pages and what the system needs there to
// raise a stack overflow.
constexpr uintptr_t floor_margin = 64 * 1024;
// Left alone below the caller's stack pointer: the frame of paint itself.
constexpr uintptr_t paint_gap = 2048;

DWORD WINAPI run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

uintptr_t stack_pointer() {
  uintptr_t sp;
  __asm__ __volatile__("movl %%esp, %0" : "=r"(sp));
  return sp;
}

uintptr_t stack_allocation_base() {
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(reinterpret_cast<void*>(stack_pointer()), &info, sizeof info);
  return reinterpret_cast<uintptr_t>(info.AllocationBase);
}

// Writes the pattern from `top` down to `floor`, word by word downwards, so that a stack that grows
// through a guard page grows in order.
__attribute__((noinline)) void paint(uintptr_t top, uintptr_t floor) {
  for (uintptr_t p = top - 4; p >= floor; p -= 4) *reinterpret_cast<volatile uint32_t*>(p) = stack_pattern;
}

// The lowest address from `floor` up to `top` whose word is not the pattern, or `top`.
__attribute__((noinline)) uintptr_t lowest_written(uintptr_t top, uintptr_t floor) {
  for (uintptr_t p = floor; p < top; p += 4)
    if (*reinterpret_cast<volatile uint32_t*>(p) != stack_pattern) return p;
  return top;
}

}  // namespace

player_thread::player_thread(std::function<void()> body) : body_(std::move(body)) {
  handle_ = CreateThread(nullptr, player_thread_stack, run_body, &body_, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle_ == nullptr) throw host_error("cannot start a thread: " + system_message(GetLastError()));
}

player_thread::~player_thread() { join(); }

void player_thread::join() {
  if (handle_ == nullptr) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
}

std::size_t thread_stack_size() {
  uintptr_t base;  // NT_TIB's StackBase, at fs:4 on x86
  __asm__("movl %%fs:4, %0" : "=r"(base));
  return base - stack_allocation_base();
}

std::size_t stack_used_by(const std::function<void()>& call, bool* reached_floor) {
  const uintptr_t from = stack_pointer();
  const uintptr_t top = (from - paint_gap) & ~uintptr_t{3};
  const uintptr_t floor = stack_allocation_base() + floor_margin;
  if (top <= floor) throw host_error("no stack left to measure a call with");
  paint(top, floor);
  call();
  const uintptr_t lowest = lowest_written(top, floor);
  if (reached_floor != nullptr) *reached_floor = lowest == floor;
  return from - lowest;
}

}  // namespace validate
