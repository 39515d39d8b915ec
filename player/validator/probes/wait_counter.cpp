#include "player/validator/probes/wait_counter.h"

#include "player/validator/probes/import_counter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace validate {

namespace {

struct waiting_function {
  const char* name;
  uint8_t timeout_at;  // the stack offset of its timeout pointer at the entry (a null one waits for ever)
};

const waiting_function waiting_functions[] = {
    {"NtWaitForSingleObject", 12},  {"NtWaitForMultipleObjects", 20}, {"NtSignalAndWaitForSingleObject", 16},
    {"NtWaitForAlertByThreadId", 8}, {"NtWaitForKeyedEvent", 16},      {"NtDelayExecution", 8},
};
constexpr std::size_t function_count = sizeof waiting_functions / sizeof waiting_functions[0];
constexpr std::size_t thunk_size = 64;

void put32(unsigned char* at, uint32_t value) { std::memcpy(at, &value, 4); }
uint32_t address_of(const volatile void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The thunk of a function whose entry starts with `mov eax, imm32` (a system-call stub, as
// ntdll's are on 32-bit Windows and Wine). Flags and registers are kept, so that the function
// sees its call as it was made.
void write_thunk(unsigned char* t, const unsigned char* entry, uint8_t timeout_at, const volatile long* watched,
                 volatile long* counter) {
  static const unsigned char code[] = {
      0x9C,                                // pushfd
      0x50,                                // push eax
      0x64, 0xA1, 0x24, 0, 0, 0,           // mov eax, fs:[0x24]: the calling thread's id
      0x3B, 0x05, 0, 0, 0, 0,              // cmp eax, [watched]
      0x75, 0x1A,                          // jne skip
      0x8B, 0x44, 0x24, 0,                 // mov eax, [esp + 8 + timeout_at]
      0x85, 0xC0,                          // test eax, eax
      0x74, 0x0B,                          // jz count: no timeout
      0x83, 0x38, 0x00,                    // cmp dword [eax], 0
      0x75, 0x06,                          // jne count
      0x83, 0x78, 0x04, 0x00,              // cmp dword [eax + 4], 0
      0x74, 0x07,                          // je skip: a timeout of 0 polls
      0xF0, 0xFF, 0x05, 0, 0, 0, 0,        // count: lock inc dword [counter]
      0x58,                                // skip: pop eax
      0x9D,                                // popfd
      0, 0, 0, 0, 0,                       // the entry's mov eax, imm32
      0xE9, 0, 0, 0, 0,                    // jmp entry + 5
  };
  static_assert(sizeof code <= thunk_size, "a thunk fits its slot");
  std::memcpy(t, code, sizeof code);
  put32(t + 10, address_of(watched));
  t[19] = static_cast<unsigned char>(8 + timeout_at);
  put32(t + 38, address_of(counter));
  std::memcpy(t + 44, entry, 5);
  put32(t + 50, address_of(entry + 5) - address_of(t + 54));
}

// Writes the eight bytes at `entry` at once, so that a thread entering the function meanwhile
// runs either the old bytes or the new ones.
bool exchange_entry(unsigned char* entry, long long expected, long long replacement) {
  DWORD protection;
  if (!VirtualProtect(entry, 8, PAGE_EXECUTE_READWRITE, &protection)) return false;
  const long long seen =
      InterlockedCompareExchange64(reinterpret_cast<volatile long long*>(entry), replacement, expected);
  VirtualProtect(entry, 8, protection, &protection);
  FlushInstructionCache(GetCurrentProcess(), entry, 8);
  return seen == expected;
}

}  // namespace

wait_counter::wait_counter() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  code_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, function_count * thunk_size + 4 + function_count * 4,
                                                   MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  if (ntdll == nullptr || code_ == nullptr) {
    for (const waiting_function& f : waiting_functions) not_covered_.push_back(f.name);
    return;
  }
  auto* watched = reinterpret_cast<volatile long*>(code_ + function_count * thunk_size);
  auto* counters = watched + 1;
  *watched = 0;  // no thread has the id 0
  for (const waiting_function& f : waiting_functions) {
    auto* entry = reinterpret_cast<unsigned char*>(reinterpret_cast<void*>(GetProcAddress(ntdll, f.name)));
    // Only the stub the thunk knows, and with its first eight bytes in one aligned word.
    if (entry == nullptr || entry[0] != 0xB8 || reinterpret_cast<uintptr_t>(entry) % 8 != 0) {
      not_covered_.push_back(f.name);
      continue;
    }
    const std::size_t i = covered_.size();
    unsigned char* thunk = code_ + i * thunk_size;
    counters[i] = 0;
    write_thunk(thunk, entry, f.timeout_at, watched, &counters[i]);
    FlushInstructionCache(GetCurrentProcess(), thunk, thunk_size);
    long long original;
    std::memcpy(&original, entry, 8);
    unsigned char jump[8];
    std::memcpy(jump, &original, 8);
    jump[0] = 0xE9;
    put32(jump + 1, address_of(thunk) - address_of(entry + 5));
    long long replacement;
    std::memcpy(&replacement, jump, 8);
    if (!exchange_entry(entry, original, replacement)) {
      not_covered_.push_back(f.name);
      continue;
    }
    covered_.push_back(f.name);
    patches_.push_back({entry, original});
  }
}

wait_counter::~wait_counter() {
  for (const patch& p : patches_) {
    long long now;
    std::memcpy(&now, p.entry, 8);
    exchange_entry(p.entry, now, p.original);
  }
  // The thunks stay: a thread might still be inside one.
}

std::vector<long> wait_counter::counts() const {
  std::vector<long> n(covered_.size());
  if (code_ == nullptr) return n;
  const auto* counters = reinterpret_cast<const volatile long*>(code_ + function_count * thunk_size) + 1;
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = counters[i];
  return n;
}

std::string wait_counter::difference(const std::vector<long>& before, const std::vector<long>& after, long per) const {
  std::string text;
  for (std::size_t i = 0; i < covered_.size() && i < before.size() && i < after.size(); ++i) {
    const long calls = after[i] - before[i];
    if (calls == 0) continue;
    text += (text.empty() ? "" : ", ") + covered_[i] + " " + calls_per(calls, per);
  }
  return text;
}

wait_counter::watching::watching(wait_counter* counter) : counter_(counter) {
  if (counter_ == nullptr || counter_->code_ == nullptr) return;
  auto* watched = reinterpret_cast<volatile long*>(counter_->code_ + function_count * thunk_size);
  InterlockedExchange(watched, static_cast<long>(GetCurrentThreadId()));
}

wait_counter::watching::~watching() {
  if (counter_ == nullptr || counter_->code_ == nullptr) return;
  auto* watched = reinterpret_cast<volatile long*>(counter_->code_ + function_count * thunk_size);
  InterlockedExchange(watched, 0);
}

}  // namespace validate
