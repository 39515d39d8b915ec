#include "player/player_kit/win32/program_path.h"
#include "player/player_kit/win32/component_file.h"

#include <cstring>

#include "foundation/platform_types.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/host_file.h"

namespace {

// The headers at the start of a PE file, as far as the check needs them.
struct pe_start {
  IMAGE_FILE_HEADER file;
  WORD optional_magic;
};

std::string reason_not_a_dll(host_file& file) {
  IMAGE_DOS_HEADER dos;
  std::size_t got = 0;
  if (!file.read(&dos, sizeof dos, got) || got != sizeof dos || dos.e_magic != IMAGE_DOS_SIGNATURE)
    return "it is not a component DLL (not a Windows program file at all)";
  DWORD signature = 0;
  pe_start pe;
  if (!file.seek(static_cast<uint64_t>(dos.e_lfanew)) || !file.read(&signature, sizeof signature, got) ||
      got != sizeof signature || signature != IMAGE_NT_SIGNATURE || !file.read(&pe, sizeof pe, got) || got != sizeof pe)
    return "it is not a component DLL (an MS-DOS program or a damaged file)";
  if ((pe.file.Characteristics & IMAGE_FILE_DLL) == 0) return "it is a program (EXE), not a component DLL";
  if (pe.file.Machine != IMAGE_FILE_MACHINE_I386 || pe.optional_magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return "it is not a 32-bit DLL, which is what this host and the player load";
  return "";
}

}  // namespace

void check_component_file(const std::wstring& path, const std::string& name) {
  const std::string prefix = "cannot load component " + name + ": ";
  if (is_folder(path)) throw host_error(prefix + "it is a folder");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) throw host_error(prefix + file_error_text(GetLastError()));
  host_file file(h, true);
  if (!file.is_disk_file()) throw host_error(prefix + "it is not a file on a disk");
  const std::string reason = reason_not_a_dll(file);
  if (!reason.empty()) throw host_error(prefix + reason);
}

std::vector<std::string> imports_not_found(const std::wstring& path) {
  std::vector<std::string> missing;
  // Mapped as an image without its imports resolved or its code run; by its whole path, since
  // the search for DLLs leaves out the current folder.
  HMODULE image = LoadLibraryExW(full_path_of(path).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (image == nullptr) return missing;
  const auto* base = reinterpret_cast<const unsigned char*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress != 0) {
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0;
         ++d) {
      const char* name = reinterpret_cast<const char*>(base + d->Name);
      char system_folder[MAX_PATH];
      const UINT n = GetSystemDirectoryA(system_folder, MAX_PATH);
      const std::string in_system = (n != 0 && n < MAX_PATH ? std::string(system_folder, n) : std::string()) + "\\" + name;
      if (GetModuleHandleA(name) == nullptr && GetFileAttributesA(in_system.c_str()) == INVALID_FILE_ATTRIBUTES)
        missing.push_back(name);
    }
  }
  FreeLibrary(image);
  return missing;
}
