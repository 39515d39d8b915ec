/*
 * Routes a module's imported heap calls to guard functions that place each block against an
 * inaccessible page. The constructor makes the shared tables, looks up the real free, realloc and
 * _msize, and only then patches the import slots. Allocation goes through guarded_alloc, which
 * records each block by its address; freeing and reallocating first ask take whether the address
 * is recorded, and pass on to the real runtime what is not. The tables, the quarantine and the
 * overrun texts are shared by the whole process under one lock, and outlive the guarded_heap
 * object.
 */
#include "player/validator/probes/guarded_heap.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "player/validator/probes/import_table.h"

namespace validate {

namespace {

constexpr std::size_t page = 4096, alignment = 16;
constexpr unsigned char slack_pattern = 0xFB;
// Counts blocks, not bytes: each one holds its whole reserved address range until it is pushed
// out, so a larger number costs address space in a 32-bit process.
constexpr std::size_t quarantine_size = 2048;  // freed blocks kept without access

// The region's base is kept beside the size because VirtualFree with MEM_RELEASE takes only the
// address that the reservation returned, and the block's own address lies further in.
struct block {
  std::size_t size;
  void* region;
};

// The guard's own state is reached only through the system's functions and the validator's own
// heap, never through the entries it patches.
SRWLOCK lock = SRWLOCK_INIT;
// Null until the first guarded_heap is made, and never deleted here, since patched entries go on
// using them after that object is gone.
std::unordered_map<void*, block>* blocks;
std::deque<void*>* quarantine;
std::vector<std::string>* found_overruns;
volatile LONG made;

// Set before the first slot is patched; a guard function may be called by another thread as soon
// as its slot is written.
void (*real_free)(void*);
void* (*real_realloc)(void*, std::size_t);
std::size_t (*real_msize)(void*);

// For n = 20, rounded is 32 and one data page is enough: two pages are reserved, the block starts
// at offset 4064, its 20 bytes are followed by 12 bytes of pattern, and offset 4096 is the page
// without access. A request for 0 bytes becomes 1, so it still gets an address of its own.
void* guarded_alloc(std::size_t n) {
  const std::size_t size = n != 0 ? n : 1;
  // This limit also keeps the rounding below from wrapping round in a 32-bit size.
  if (size > (1u << 30)) return nullptr;
  const std::size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  const std::size_t data_pages = (rounded + page - 1) / page;
  auto* region = static_cast<unsigned char*>(VirtualAlloc(nullptr, (data_pages + 1) * page, MEM_RESERVE, PAGE_NOACCESS));
  if (region == nullptr) return nullptr;
  // Only the data pages are committed; the last page stays reserved, so touching it faults and
  // nothing else can be mapped there.
  if (VirtualAlloc(region, data_pages * page, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(region, 0, MEM_RELEASE);
    return nullptr;
  }
  unsigned char* p = region + data_pages * page - rounded;
  std::memset(p + size, slack_pattern, rounded - size);
  AcquireSRWLockExclusive(&lock);
  (*blocks)[p] = {size, region};
  ReleaseSRWLockExclusive(&lock);
  InterlockedIncrement(&made);
  return p;
}

// The block of `p` taken out of the guard's table, or false when it is not the guard's.
bool take(void* p, block& b) {
  // Finding and erasing under one hold of the lock means that of two threads passing the same
  // address, only one gets the block.
  AcquireSRWLockExclusive(&lock);
  const auto it = blocks->find(p);
  const bool ours = it != blocks->end();
  if (ours) {
    b = it->second;
    blocks->erase(it);
  }
  ReleaseSRWLockExclusive(&lock);
  return ours;
}

// The caller must have removed the block from the table with take. The rounding has to match
// guarded_alloc's, and the pattern has to be read before the pages are decommitted.
void guarded_release(void* p, const block& b) {
  const std::size_t rounded = (b.size + alignment - 1) & ~(alignment - 1);
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = b.size; i < rounded; ++i) {
    if (bytes[i] == slack_pattern) continue;
    AcquireSRWLockExclusive(&lock);
    // At most 8 texts are kept, and one per block: the loop stops at the first changed byte. With
    // a size of 20 and a change at index 22, the text says 3 bytes past.
    if (found_overruns->size() < 8)
      found_overruns->push_back("a write " + std::to_string(i - b.size + 1) + " bytes past a heap block of " +
                                std::to_string(b.size) + " bytes, found when it was freed");
    ReleaseSRWLockExclusive(&lock);
    break;
  }
  // Without access for a while: a use after free faults.
  VirtualFree(b.region, 0, MEM_DECOMMIT);
  AcquireSRWLockExclusive(&lock);
  quarantine->push_back(b.region);
  void* oldest = nullptr;
  // The 2049th freed block pushes out the oldest, whose address range is then released, outside
  // the lock, and may be handed out again.
  if (quarantine->size() > quarantine_size) {
    oldest = quarantine->front();
    quarantine->pop_front();
  }
  ReleaseSRWLockExclusive(&lock);
  if (oldest != nullptr) VirtualFree(oldest, 0, MEM_RELEASE);
}

void* guard_malloc(std::size_t n) { return guarded_alloc(n); }
void guard_free(void* p) {
  if (p == nullptr) return;
  block b;
  if (take(p, b))
    guarded_release(p, b);
  else
    real_free(p);
}
// The division catches a product that would overflow before it is computed; size 0 is tested first
// so that nothing is divided by zero.
void* guard_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  return guarded_alloc(count * size);  // committed pages are zero
}
// A guarded block always moves, even when it shrinks, so a pointer kept to the old place faults. A
// block of the real heap stays there and is resized by the real realloc.
void* guard_realloc(void* p, std::size_t n) {
  if (p == nullptr) return guarded_alloc(n);
  block b;
  if (!take(p, b)) return real_realloc(p, n);
  if (n == 0) {
    guarded_release(p, b);
    return nullptr;
  }
  void* moved = guarded_alloc(n);
  if (moved == nullptr) {
    AcquireSRWLockExclusive(&lock);
    (*blocks)[p] = b;  // the old block stays, as realloc leaves it
    ReleaseSRWLockExclusive(&lock);
    return nullptr;
  }
  // Copies the smaller of the two sizes: going from 100 bytes to 40 copies 40, from 40 to 100 also
  // 40, and the rest of the new block is zero from its fresh pages, apart from the slack.
  std::memcpy(moved, p, b.size < n ? b.size : n);
  guarded_release(p, b);
  return moved;
}
// The largest size_t marks an address not in the table; it cannot be a recorded size, since
// guarded_alloc stops at 1 GB. A block asked for with 0 bytes reports 1.
std::size_t guard_msize(void* p) {
  AcquireSRWLockShared(&lock);
  const auto it = blocks->find(p);
  const std::size_t size = it != blocks->end() ? it->second.size : static_cast<std::size_t>(-1);
  ReleaseSRWLockShared(&lock);
  return size != static_cast<std::size_t>(-1) ? size : real_msize(p);
}
char* guard_strdup(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(guarded_alloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}
// Callers of plain operator new do not test for null, so a failure raises a system exception that
// cannot be continued instead of returning.
void* guard_new(std::size_t n) {
  void* p = guarded_alloc(n);
  if (p == nullptr) RaiseException(STATUS_NO_MEMORY, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return p;
}
void* guard_new_nothrow(std::size_t n, const void*) { return guarded_alloc(n); }
// The size the compiler passes is ignored, as the table holds the block's own.
void guard_delete_sized(void* p, std::size_t) { guard_free(p); }

struct replacement {
  const char* name;
  void* function;
};
// Names are matched exactly as the import table spells them. An allocating function not listed
// keeps its real target, and its blocks reach real_free through guard_free, because take does not
// find them.
const replacement replacements[] = {
    {"malloc", reinterpret_cast<void*>(&guard_malloc)},
    {"free", reinterpret_cast<void*>(&guard_free)},
    {"calloc", reinterpret_cast<void*>(&guard_calloc)},
    {"realloc", reinterpret_cast<void*>(&guard_realloc)},
    {"_msize", reinterpret_cast<void*>(&guard_msize)},
    {"_strdup", reinterpret_cast<void*>(&guard_strdup)},
    {"strdup", reinterpret_cast<void*>(&guard_strdup)},
    {"_Znwj", reinterpret_cast<void*>(&guard_new)},
    {"_Znaj", reinterpret_cast<void*>(&guard_new)},
    {"_ZnwjRKSt9nothrow_t", reinterpret_cast<void*>(&guard_new_nothrow)},
    {"_ZnajRKSt9nothrow_t", reinterpret_cast<void*>(&guard_new_nothrow)},
    {"_ZdlPv", reinterpret_cast<void*>(&guard_free)},
    {"_ZdaPv", reinterpret_cast<void*>(&guard_free)},
    {"_ZdlPvj", reinterpret_cast<void*>(&guard_delete_sized)},
    {"_ZdaPvj", reinterpret_cast<void*>(&guard_delete_sized)},
    {"??2@YAPAXI@Z", reinterpret_cast<void*>(&guard_new)},
    {"??_U@YAPAXI@Z", reinterpret_cast<void*>(&guard_new)},
    {"??3@YAXPAX@Z", reinterpret_cast<void*>(&guard_free)},
    {"??_V@YAXPAX@Z", reinterpret_cast<void*>(&guard_free)},
};

}  // namespace

guarded_heap::guarded_heap(HMODULE component) {
  if (blocks == nullptr) {
    blocks = new std::unordered_map<void*, block>();
    quarantine = new std::deque<void*>();
    found_overruns = new std::vector<std::string>();
  }
  // The real functions, for the blocks of the real heap: the C runtime this program uses, which is
  // the system's msvcrt.dll too.
  const HMODULE crt = GetModuleHandleW(L"msvcrt.dll");
  if (crt == nullptr) return;
  real_free = reinterpret_cast<void (*)(void*)>(reinterpret_cast<void*>(GetProcAddress(crt, "free")));
  real_realloc = reinterpret_cast<void* (*)(void*, std::size_t)>(reinterpret_cast<void*>(GetProcAddress(crt, "realloc")));
  real_msize = reinterpret_cast<std::size_t (*)(void*)>(reinterpret_cast<void*>(GetProcAddress(crt, "_msize")));
  // Without all three functions no slot is patched and guarded() stays empty, since a block from
  // before the guard could not be handed back.
  if (real_free == nullptr || real_realloc == nullptr || real_msize == nullptr) return;
  for_each_import(component, [&](const char* name, const char* library, void** slot) {
    // Another C runtime's blocks would go back to msvcrt.dll's heap: only its entries, and GCC's
    // C++ runtime's (whose operator new is msvcrt.dll's malloc), are guarded.
    if (lstrcmpiA(library, "msvcrt.dll") != 0 && _strnicmp(library, "libstdc++", 9) != 0) return;
    for (const replacement& r : replacements) {
      if (std::strcmp(r.name, name) != 0) continue;
      // Only slots really redirected are listed, so guarded() tells what is in force.
      if (point_import_at(slot, r.function)) guarded_ += (guarded_.empty() ? "" : ", ") + std::string(name);
    }
  });
}

// Counts each successful guarded_alloc, so a realloc that moves a block adds one; frees do not
// lower it.
long guarded_heap::blocks_made() { return made; }

// Returns a copy taken under the lock, as other threads may still add texts; empty before the
// first guard exists.
std::vector<std::string> guarded_heap::overruns() {
  AcquireSRWLockShared(&lock);
  std::vector<std::string> copy = found_overruns != nullptr ? *found_overruns : std::vector<std::string>{};
  ReleaseSRWLockShared(&lock);
  return copy;
}

}  // namespace validate
