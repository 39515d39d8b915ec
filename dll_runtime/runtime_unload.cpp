// The C++ runtime linked into the DLL allocates its emergency exception pool when the DLL loads
// and never frees it, so every unload would leave it behind: free it as the DLL unloads.

namespace __gnu_cxx {
void __freeres();
}

namespace {

struct free_runtime_pool_at_unload {
  free_runtime_pool_at_unload() = default;
  free_runtime_pool_at_unload(const free_runtime_pool_at_unload&) = delete;
  free_runtime_pool_at_unload& operator=(const free_runtime_pool_at_unload&) = delete;
  ~free_runtime_pool_at_unload() { __gnu_cxx::__freeres(); }
};

// Constructed first, so destroyed after every other static of the DLL.
free_runtime_pool_at_unload pool_freed_at_unload __attribute__((init_priority(101)));

}  // namespace
