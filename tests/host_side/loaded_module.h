#pragma once
// The host's view of the built component: dsp_zelkin.dll loaded by path at run time, reached
// only through its export and tables of operations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "boundary/player_side/host_boundary.h"
#include "foundation/platform_types.h"
#include "module/module_client_interface.h"
#include "services/service_factory.h"

#define HOST_THISCALL __attribute__((thiscall))

// The operation in one slot of an object's table, called across the boundary: what it throws
// arrives as the host's own exception (host_boundary::call_module).
template <typename Fn>
struct module_slot {
  Fn operation;
  template <typename... A>
  decltype(auto) operator()(A&&... args) const {
    return host_boundary::call_module([&] { return operation(std::forward<A>(args)...); });
  }
};

// The operation in slot `slot` of an object's table.
template <typename Fn>
module_slot<Fn> slot_of(const void* object, int slot) {
  void* const* table = *static_cast<void* const* const*>(object);
  return module_slot<Fn>{reinterpret_cast<Fn>(table[slot])};
}

// The module, loaded once per test process.
struct loaded_module {
  HMODULE module = nullptr;
  module_client_interface* client = nullptr;

  static loaded_module& get() {
    static loaded_module instance;
    return instance;
  }

  // The factory records from the head, read as the host reads them.
  std::vector<service_factory_base*> factories() const {
    std::vector<service_factory_base*> records;
    for (service_factory_base* f = client->get_factory_list(); f != nullptr; f = f->next) records.push_back(f);
    return records;
  }

 private:
  loaded_module() {
    module = LoadLibraryW(L"dsp_zelkin.dll");
    if (module == nullptr) return;
    auto entry = reinterpret_cast<trelvo_get_interface_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "trelvo_get_interface")));
    if (entry != nullptr) client = entry(nullptr, module);
  }
};

// A private copy of dsp_zelkin.dll under a name of its own, loaded beside the shared one: a
// module instance whose statics no other test of the process has touched. Unloaded and deleted
// when it goes out of scope.
struct private_module {
  HMODULE module = nullptr;
  module_client_interface* client = nullptr;
  std::wstring path;

  private_module() {
    wchar_t folder[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) == 0) return;
    path = std::wstring(folder) + L"dsp_zelkin_private_" + std::to_wstring(GetCurrentProcessId()) + L".dll";
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return;
    std::wstring original(exe, n);
    original.erase(original.find_last_of(L"\\/") + 1);
    original += L"dsp_zelkin.dll";  // built beside the test program
    if (!CopyFileW(original.c_str(), path.c_str(), FALSE)) return;
    module = LoadLibraryW(path.c_str());
    if (module == nullptr) return;
    auto entry = reinterpret_cast<trelvo_get_interface_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "trelvo_get_interface")));
    if (entry != nullptr) client = entry(nullptr, module);
  }
  ~private_module() {
    // Unload first: the file of a loaded module cannot be deleted.
    if (module != nullptr) FreeLibrary(module);
    if (!path.empty()) DeleteFileW(path.c_str());
  }
  private_module(const private_module&) = delete;
  private_module& operator=(const private_module&) = delete;

  std::vector<service_factory_base*> factories() const {
    std::vector<service_factory_base*> records;
    for (service_factory_base* f = client->get_factory_list(); f != nullptr; f = f->next) records.push_back(f);
    return records;
  }
};

// Fails the test at once unless the module loaded and its export returned a client.
#define REQUIRE_MODULE()                                               \
  loaded_module& dll = loaded_module::get();                           \
  ASSERT_NE(dll.module, nullptr) << "dsp_zelkin.dll did not load";     \
  ASSERT_NE(dll.client, nullptr) << "trelvo_get_interface returned null"

inline bool bytes_equal(const void* p, std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> expected(bytes);
  return std::memcmp(p, expected.data(), expected.size()) == 0;
}
