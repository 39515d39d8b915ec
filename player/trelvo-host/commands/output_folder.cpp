#include "player/trelvo-host/commands/output_folder.h"

#include <map>
#include <optional>
#include <tuple>

#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/host_file.h"
#include "player/player_kit/win32/text_encoding.h"

namespace {

std::string parent_of(const std::string& folder) {
  std::size_t end = folder.find_last_not_of("/\\");
  if (end == std::string::npos) return std::string();  // the root
  const std::size_t slash = folder.find_last_of("/\\", end);
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return folder.substr(0, 1);
  if (slash == 2 && folder[1] == ':') return folder.substr(0, 3);  // C:\ (a drive's root)
  return folder.substr(0, slash);
}

// Volume and file index: the same for every name of one file.
using file_identity = std::tuple<DWORD, DWORD, DWORD>;

// Only files on a disk: opening a named pipe would block, or cut the stream of its writer.
std::optional<file_identity> identity_of(const std::string& path) {
  const std::wstring name = from_utf8(path);
  if (!is_disk_file(name)) return std::nullopt;
  HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0 && GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  if (!known) return std::nullopt;
  return file_identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

void make_folders(const std::string& folder) {
  const std::wstring path = from_utf8(folder);
  if (is_folder(path)) return;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    throw host_error("--out-dir " + folder + ": it is a file, not a folder");
  const std::string parent = parent_of(folder);
  if (!parent.empty() && parent != folder) make_folders(parent);
  if (!CreateDirectoryW(path.c_str(), nullptr) && !is_folder(path))
    throw host_error("cannot create the folder " + folder + ": " + file_error_text(GetLastError()));
}

void require_writable(const std::string& folder) {
  const std::wstring probe =
      from_utf8(folder) + L"/.trelvo-host-write-check-" + std::to_wstring(GetCurrentProcessId());
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw host_error("cannot write in --out-dir " + folder + ": " + file_error_text(GetLastError()) +
                     "; no file was started");
  CloseHandle(h);
}

void refuse_replacing_inputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  std::map<file_identity, const std::string*> input_of;
  for (const std::string& input : inputs)
    if (const auto id = identity_of(input)) input_of.emplace(*id, &input);
  for (const std::string& output : outputs) {
    const auto id = identity_of(output);
    if (!id) continue;
    const auto found = input_of.find(*id);
    if (found == input_of.end()) continue;
    throw host_error(output + " is the input " + *found->second +
                     ": the batch would replace it; give --in-place if that is meant, or another --out-dir");
  }
}
