// The export table of the built DLL, as a loader sees it.
#include <string>
#include <vector>

#include "tests/host_side/loaded_module.h"

namespace {

// Treats the module handle as the address of the mapped image and reads the PE headers there,
// adding each RVA to that base. The tests compare the header fields and exported names with fixed
// values, then call the entry point found by name. They rely on the DLL staying loaded, since
// nothing is copied but the names.
std::vector<std::string> exported_names(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  // Without this return, a zero RVA would make the DOS header be read as an export directory.
  if (dir.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  // Exports by ordinal alone have no entry in this array.
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.emplace_back(reinterpret_cast<const char*>(base + name_rvas[i]));
  return names;
}

TEST(Export, IsAPe32DllForI386) {
  REQUIRE_MODULE();
  const auto* base = reinterpret_cast<const uint8_t*>(dll.module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
}

TEST(Export, TheOnlyExportIsTrelvoGetInterfaceUndecorated) {
  REQUIRE_MODULE();
  // Comparing whole vectors makes an extra name fail as well as a decorated one.
  EXPECT_EQ(exported_names(dll.module), std::vector<std::string>{"trelvo_get_interface"});
}

TEST(Export, CallingItTwiceReturnsTheSameClient) {
  REQUIRE_MODULE();
  auto entry = reinterpret_cast<trelvo_get_interface_fn>(
      reinterpret_cast<void*>(GetProcAddress(dll.module, "trelvo_get_interface")));
  ASSERT_NE(entry, nullptr);
  // 0x1234 points to no host object, so the call must return without using it.
  EXPECT_EQ(entry(reinterpret_cast<host_api*>(0x1234), dll.module), dll.client);
  EXPECT_EQ(entry(nullptr, dll.module), dll.client);
}

// GetModuleHandleW finds only modules already loaded and loads nothing itself.
TEST(Export, ImportsTheHelperLibraryByName) {
  REQUIRE_MODULE();
  // shared.dll was loaded with the module, from beside the test.
  EXPECT_NE(GetModuleHandleW(L"shared.dll"), nullptr);
}

}  // namespace
