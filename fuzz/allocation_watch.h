#pragma once
// Watches the heap while a parser runs on this thread: the largest single request and the bytes
// requested in all, so that a target can prove no allocation follows a size field read from its input.
// The sanitizers' allocator reports every malloc and operator new to a hook; a build without
// them watches nothing (watching() is false).

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKIN_ALLOCATION_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZELKIN_ALLOCATION_HOOKS 1
#endif

#ifdef ZELKIN_ALLOCATION_HOOKS
// The sanitizer runtime's (sanitizer/allocator_interface.h, which GCC does not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                                        void (*on_free)(const volatile void*));
#endif

class allocation_watch {
 public:
  allocation_watch() {
    install();
    largest_ = total_ = 0;
    on_ = true;
  }
  ~allocation_watch() { on_ = false; }
  allocation_watch(const allocation_watch&) = delete;
  allocation_watch& operator=(const allocation_watch&) = delete;

  static bool watching() {
#ifdef ZELKIN_ALLOCATION_HOOKS
    return true;
#else
    return false;
#endif
  }
  std::size_t largest() const { return largest_; }
  std::size_t total() const { return total_; }

 private:
  static void on_malloc(const volatile void*, std::size_t size) {
    if (!on_) return;
    if (size > largest_) largest_ = size;
    total_ += size;
  }
  static void on_free(const volatile void*) {}
  static void install() {
#ifdef ZELKIN_ALLOCATION_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)installed;
#endif
  }
  // Only the watching thread's requests count: libFuzzer starts its own threads (its RSS watch)
  // while the first input runs, and a loaded machine can put their start inside a watch.
  static inline thread_local bool on_ = false;
  static inline std::size_t largest_ = 0;
  static inline std::size_t total_ = 0;
};
