#include "player/trelvo-host/commands/output_folder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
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

// Volume and file id: the same for every name of one file.
using file_identity = std::tuple<ULONGLONG, ULONGLONG, ULONGLONG>;

// Only files on a disk: opening a named pipe would block, or cut the stream of its writer.
std::optional<file_identity> identity_of(const std::string& path) {
  const std::wstring name = from_utf8(path);
  if (!is_disk_file(name)) return std::nullopt;
  HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  // The file id alone: under Wine the volume's serial number of GetFileInformationByHandle asks
  // the mount manager, a process of its own, for every file.
  FILE_ID_INFO info;
  const bool known = GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info) != 0;
  CloseHandle(h);
  if (!known) return std::nullopt;
  ULONGLONG id[2];
  static_assert(sizeof id == sizeof info.FileId, "a 128-bit file id");
  std::memcpy(id, &info.FileId, sizeof id);
  return file_identity{info.VolumeSerialNumber, id[0], id[1]};
}

// The identities of `paths`, found on a few threads at once: each open is a wait on Wine's
// server and the file system, which several can share. In the calling thread if no thread can
// be had.
std::vector<std::optional<file_identity>> identities_of(const std::vector<const std::string*>& paths) {
  std::vector<std::optional<file_identity>> found(paths.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) found[i] = identity_of(*paths[i]);
  };
  std::vector<std::thread> helpers;
  try {
    for (std::size_t n = std::min<std::size_t>(paths.size() / 16, 7); n > 0; --n) helpers.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& t : helpers) t.join();
  return found;
}

}  // namespace

void make_folders(const std::string& folder) {
  const std::wstring path = from_utf8(folder);
  if (is_folder(path)) return;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    throw host_error("--out-dir " + folder + ": it is a file, not a folder");
  if (is_device(path)) throw host_error("--out-dir " + folder + ": it is a device or a pipe, not a folder");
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
    throw host_error("cannot write in --out-dir " + folder + ": " +
                     open_error_text(GetLastError(), folder + "/.trelvo-host-write-check", false) + "; no file was started");
  CloseHandle(h);
}

void refuse_replacing_inputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  // Only an output that is there can be an input. Its attributes are a look at the file system;
  // an identity opens the file, a few calls to Wine's server each: asked only when needed.
  std::vector<const std::string*> existing;
  for (const std::string& output : outputs)
    if (is_disk_file(from_utf8(output))) existing.push_back(&output);
  if (existing.empty()) return;
  std::vector<const std::string*> paths = existing;
  for (const std::string& input : inputs) paths.push_back(&input);
  const std::vector<std::optional<file_identity>> ids = identities_of(paths);
  std::map<file_identity, const std::string*> input_of;
  for (std::size_t i = existing.size(); i < paths.size(); ++i)
    if (ids[i]) input_of.emplace(*ids[i], paths[i]);
  for (std::size_t i = 0; i < existing.size(); ++i) {
    const std::string& output = *existing[i];
    const auto& id = ids[i];
    if (!id) continue;
    const auto found = input_of.find(*id);
    if (found == input_of.end()) continue;
    throw host_error(output + " is the input " + *found->second +
                     ": the batch would replace it; give --in-place if that is meant, or another --out-dir");
  }
}
