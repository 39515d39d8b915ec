// The few thread functions that GCC's C++ runtime, linked into the DLL, calls (its unwinder's
// once and lock, the emergency exception pool's lock, the per-thread exception state), written
// over Win32 so that winpthreads is not linked in: winpthreads, linked into a DLL, leaves handles,
// memory and a thread behind at every unload of the DLL. These definitions take the place of
// winpthreads' for the runtime's archives; nothing in the module calls them itself.
//
// The types are winpthreads': a mutex is one pointer-sized word whose static initialiser is all
// ones, a once flag is a zero-initialised long, a key is an unsigned index.

#include <windows.h>

#include <cstdint>

// ---------------------------------------------------------------------------------------- once

namespace {

BOOL CALLBACK run_once(PINIT_ONCE, PVOID routine, PVOID*) {
  reinterpret_cast<void (*)()>(routine)();
  return TRUE;
}

}  // namespace

extern "C" int pthread_once(long* once, void (*routine)()) {
  static_assert(sizeof(long) == sizeof(INIT_ONCE), "a once flag holds an INIT_ONCE");
  InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(once), &run_once, reinterpret_cast<PVOID>(routine), nullptr);
  return 0;
}

// ------------------------------------------------------------------------------------- mutexes

// The word itself is a slim reader/writer lock, which needs no handle and no memory. The static
// initialiser (all ones) becomes the lock's own initial value (zero) on first use; no state of a
// lock in use has all bits set.
namespace {

constexpr intptr_t static_initializer = -1;

PSRWLOCK lock_of(intptr_t* mutex) {
  if (*mutex == static_initializer) {
    InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(mutex), 0, static_cast<LONG>(static_initializer));
  }
  static_assert(sizeof(intptr_t) == sizeof(SRWLOCK), "a mutex holds an SRWLOCK");
  return reinterpret_cast<PSRWLOCK>(mutex);
}

}  // namespace

extern "C" int pthread_mutex_init(intptr_t* mutex, const void* /*attributes*/) {
  *mutex = 0;
  return 0;
}

extern "C" int pthread_mutex_destroy(intptr_t* mutex) {
  *mutex = static_initializer;
  return 0;
}

extern "C" int pthread_mutex_lock(intptr_t* mutex) {
  AcquireSRWLockExclusive(lock_of(mutex));
  return 0;
}

extern "C" int pthread_mutex_trylock(intptr_t* mutex) {
  return TryAcquireSRWLockExclusive(lock_of(mutex)) ? 0 : 16;  // EBUSY
}

extern "C" int pthread_mutex_unlock(intptr_t* mutex) {
  ReleaseSRWLockExclusive(lock_of(mutex));
  return 0;
}

// ---------------------------------------------------------------------------------------- keys

// Fiber-local slots, whose callbacks run the key's destructor when a thread ends and when the slot
// is freed; every slot still held is freed when the DLL unloads.
namespace {

constexpr unsigned max_keys = 8;
void (*destructors[max_keys])(void*);
DWORD slots[max_keys];
bool in_use[max_keys];
SRWLOCK keys_lock = SRWLOCK_INIT;

template <unsigned I>
void NTAPI destroy_value(PVOID value) {
  if (value != nullptr && destructors[I] != nullptr) destructors[I](value);
}

using fls_callback = void(NTAPI*)(PVOID);
constexpr fls_callback callbacks[max_keys] = {&destroy_value<0>, &destroy_value<1>, &destroy_value<2>,
                                              &destroy_value<3>, &destroy_value<4>, &destroy_value<5>,
                                              &destroy_value<6>, &destroy_value<7>};

struct free_keys_at_unload {
  free_keys_at_unload() = default;
  free_keys_at_unload(const free_keys_at_unload&) = delete;
  free_keys_at_unload& operator=(const free_keys_at_unload&) = delete;
  ~free_keys_at_unload() {
    for (unsigned i = 0; i < max_keys; ++i) {
      if (in_use[i]) FlsFree(slots[i]);
      in_use[i] = false;
    }
  }
} keys_freed_at_unload;

}  // namespace

extern "C" int pthread_key_create(unsigned* key, void (*destructor)(void*)) {
  AcquireSRWLockExclusive(&keys_lock);
  int result = 11;  // EAGAIN: no key left
  for (unsigned i = 0; i < max_keys; ++i) {
    if (in_use[i]) continue;
    const DWORD slot = FlsAlloc(callbacks[i]);
    if (slot == FLS_OUT_OF_INDEXES) break;
    destructors[i] = destructor;
    slots[i] = slot;
    in_use[i] = true;
    *key = i;
    result = 0;
    break;
  }
  ReleaseSRWLockExclusive(&keys_lock);
  return result;
}

extern "C" int pthread_key_delete(unsigned key) {
  if (key >= max_keys || !in_use[key]) return 22;  // EINVAL
  AcquireSRWLockExclusive(&keys_lock);
  in_use[key] = false;
  FlsFree(slots[key]);
  ReleaseSRWLockExclusive(&keys_lock);
  return 0;
}

extern "C" void* pthread_getspecific(unsigned key) { return key < max_keys ? FlsGetValue(slots[key]) : nullptr; }

extern "C" int pthread_setspecific(unsigned key, const void* value) {
  if (key >= max_keys) return 22;  // EINVAL
  return FlsSetValue(slots[key], const_cast<void*>(value)) ? 0 : 12;  // ENOMEM
}

