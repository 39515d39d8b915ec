/*
 * Counts calls through chosen import slots by placing a small piece of generated code in front of
 * each target. The constructor collects the matching slots and their present targets, builds all
 * thunks, counters and targets in one allocation, and redirects the slots last. A caller takes
 * counts() before and after some work and gives both to difference(), which prints them with
 * calls_per. The destructor puts the saved targets back, but leaves the generated code in memory.
 */
#include "player/validator/probes/import_counter.h"

#include <cstdio>
#include <cstring>

#include "player/validator/probes/import_table.h"

namespace validate {

namespace {

// The flag sorts a function into one of the two groups that difference() can leave out.
struct watched {
  const char* name;
  bool kernel_object;
};

// The C runtime's heap functions (both compilers' names for operator new and delete), the
// system's heaps, and what makes or closes a kernel object.
const watched watched_functions[] = {
    {"malloc", false}, {"calloc", false}, {"realloc", false}, {"free", false}, {"_expand", false},
    {"_recalloc", false}, {"_aligned_malloc", false}, {"_aligned_realloc", false}, {"_aligned_free", false},
    {"_strdup", false}, {"strdup", false}, {"_wcsdup", false},
    {"??2@YAPAXI@Z", false}, {"??3@YAXPAX@Z", false}, {"??_U@YAPAXI@Z", false}, {"??_V@YAXPAX@Z", false},
    {"_Znwj", false}, {"_Znaj", false}, {"_ZdlPv", false}, {"_ZdaPv", false}, {"_ZdlPvj", false},
    {"_ZdaPvj", false}, {"_ZnwjRKSt9nothrow_t", false}, {"_ZnajRKSt9nothrow_t", false},
    {"HeapAlloc", false}, {"HeapReAlloc", false}, {"HeapFree", false}, {"HeapCreate", false},
    {"HeapDestroy", false}, {"RtlAllocateHeap", false}, {"RtlReAllocateHeap", false}, {"RtlFreeHeap", false},
    {"LocalAlloc", false}, {"LocalReAlloc", false}, {"LocalFree", false}, {"GlobalAlloc", false},
    {"GlobalReAlloc", false}, {"GlobalFree", false}, {"VirtualAlloc", false}, {"VirtualFree", false},
    {"CoTaskMemAlloc", false}, {"CoTaskMemRealloc", false}, {"CoTaskMemFree", false},
    {"CreateEventW", true}, {"CreateEventA", true}, {"CreateEventExW", true}, {"CreateEventExA", true},
    {"CreateMutexW", true}, {"CreateMutexA", true}, {"CreateMutexExW", true}, {"CreateSemaphoreW", true},
    {"CreateSemaphoreA", true}, {"CreateSemaphoreExW", true}, {"CreateWaitableTimerW", true},
    {"CreateThread", true}, {"_beginthread", true}, {"_beginthreadex", true}, {"CreateFileW", true},
    {"CreateFileA", true}, {"CreateFileMappingW", true}, {"CreateFileMappingA", true}, {"OpenEventW", true},
    {"OpenEventA", true}, {"DuplicateHandle", true}, {"CloseHandle", true}, {"CreateIoCompletionPort", true},
    {"CreateTimerQueue", true}, {"CreateTimerQueueTimer", true},
};

// Compares whole names, case included, and returns a pointer into the static table, or null for a
// function that is not watched.
const watched* find_watched(const char* name) {
  for (const watched& w : watched_functions)
    if (std::strcmp(w.name, name) == 0) return &w;
  return nullptr;
}

// 13 bytes of instructions and 3 of filler, which keep each thunk on a 16-byte boundary.
constexpr std::size_t thunk_size = 16;

}  // namespace

// 35 calls over 100 give "0.35", 200 over 100 give "2". With per at 1 or below the count is
// printed undivided, which also keeps a zero per away from the division.
std::string calls_per(long calls, long per) {
  char count[48];
  if (per > 1 && calls % per != 0)
    std::snprintf(count, sizeof count, "%.2f", static_cast<double>(calls) / static_cast<double>(per));
  else
    std::snprintf(count, sizeof count, "%ld", per > 1 ? calls / per : calls);
  return count;
}

import_counter::import_counter(HMODULE component) {
  if (component == nullptr) return;
  for_each_import(component, [&](const char* name, const char* library, void** slot) {
    const watched* w = find_watched(name);
    if (w == nullptr) return;
    // The three vectors grow together: index i means the same import in each, and also the same
    // thunk, counter and target. A function imported from two libraries gets two entries.
    entries_.push_back({w->name, library, w->kernel_object});
    slots_.push_back(slot);
    // Saves what the slot holds now, which may already be another redirection; the thunk then
    // jumps on to that one.
    originals_.push_back(*slot);
  });
  if (entries_.empty()) return;
  const std::size_t n = entries_.size();
  // Per entry: a thunk, then (after all thunks) a counter and the target.
  code_ = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, n * (thunk_size + 8), MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  if (code_ == nullptr) {
    // With the vectors empty, the destructor and counts() have nothing to go through and never use
    // the null code_.
    entries_.clear();
    slots_.clear();
    originals_.clear();
    return;
  }
  // With 3 entries the thunks take bytes 0 to 47, the counters 48 to 59 and the targets 60 to 71,
  // which is the 3 * 24 bytes allocated. Counters and pointers are 4 bytes each, as the module is
  // 32-bit.
  auto* counters = reinterpret_cast<volatile long*>(code_ + n * thunk_size);
  auto** targets = reinterpret_cast<void**>(code_ + n * thunk_size + n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    counters[i] = 0;
    targets[i] = originals_[i];
    unsigned char* t = code_ + i * thunk_size;
    // lock inc dword ptr [counter]; jmp dword ptr [target]: no register or stack changes, so it
    // serves every calling convention.
    const auto counter_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&counters[i]));
    // The instruction holds the address of the target's cell, not the target itself, so the cell
    // must live as long as the thunk.
    const auto target_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&targets[i]));
    t[0] = 0xF0;
    t[1] = 0xFF;
    t[2] = 0x05;
    std::memcpy(t + 3, &counter_address, 4);
    t[7] = 0xFF;
    t[8] = 0x25;
    std::memcpy(t + 9, &target_address, 4);
    // Breakpoint instructions fill the rest; the jump before them means they are not reached.
    t[13] = t[14] = t[15] = 0xCC;
  }
  // Code just written as data must be flushed before it can run. The slots are redirected only
  // after that, when every thunk is complete, because another thread may call through one at once.
  FlushInstructionCache(GetCurrentProcess(), code_, n * thunk_size);
  for (std::size_t i = 0; i < n; ++i) point_import_at(slots_[i], code_ + i * thunk_size);
}

// Writes back the targets saved at construction, so a redirection put on the same slots in the
// meantime is lost; redirections have to be undone in the reverse order.
import_counter::~import_counter() {
  for (std::size_t i = 0; i < slots_.size(); ++i) point_import_at(slots_[i], originals_[i]);
  // The thunks stay: a thread of the component might still be inside one.
}

// The counters are read one after another without stopping the component, so calls made meanwhile
// may show in some counts and not in others.
std::vector<long> import_counter::counts() const {
  std::vector<long> n(entries_.size());
  const auto* counters = reinterpret_cast<const volatile long*>(code_ + entries_.size() * thunk_size);
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = counters[i];
  return n;
}

// Both vectors should come from counts() of this same object, since they are matched by index; a
// shorter one ends the loop early. For 10 before and 14 after with per 2, malloc is given as
// "malloc 2".
std::string import_counter::difference(const std::vector<long>& before, const std::vector<long>& after, long per,
                                       bool kernel_objects, bool heap) const {
  std::string text;
  for (std::size_t i = 0; i < entries_.size() && i < before.size() && i < after.size(); ++i) {
    // Each entry is tested against the switch of its own group only: with heap false, malloc is
    // skipped and CreateEventW still shows.
    if (entries_[i].kernel_object ? !kernel_objects : !heap) continue;
    const long calls = after[i] - before[i];
    if (calls == 0) continue;
    text += (text.empty() ? "" : ", ") + entries_[i].name + " " + calls_per(calls, per);
  }
  return text;
}

}  // namespace validate
