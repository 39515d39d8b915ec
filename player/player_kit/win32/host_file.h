#pragma once
// Win32 file handles for the host's own files and standard streams: whole reads and writes,
// positions, and why an operation failed, in words.

#include <cstdint>
#include <string>

#include "foundation/platform_types.h"

class host_file {
 public:
  host_file() = default;
  // Takes `handle`; `owned`: close it at the end (standard streams are not owned).
  host_file(HANDLE handle, bool owned)
      : handle_(handle), owned_(owned), disk_(is_open() && GetFileType(handle_) == FILE_TYPE_DISK) {}
  host_file(host_file&& other) noexcept : handle_(other.handle_), owned_(other.owned_), disk_(other.disk_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  host_file& operator=(host_file&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      owned_ = other.owned_;
      disk_ = other.disk_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  host_file(const host_file&) = delete;
  host_file& operator=(const host_file&) = delete;
  ~host_file() { close(); }

  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Whether the handle is a file on a disk (positions and a size), not a pipe or a device.
  bool is_disk_file() const { return is_open() && disk_; }
  // Reads until `size` bytes or the end; returns the count, 0 at the end. False on a failure
  // (the code in GetLastError); a pipe whose writer has gone is its end. Reads and writes of
  // anything but a disk file are blocking calls (console_interrupt.h): host_error "interrupted"
  // after a Ctrl+C.
  bool read(void* buffer, std::size_t size, std::size_t& got);
  // Writes every byte; false on a failure (the code in GetLastError).
  bool write(const void* data, std::size_t size);
  bool seek(uint64_t position);
  // The size of a disk file; false for other handles.
  bool size(uint64_t& bytes) const;
  // Closes an owned handle; false if closing failed.
  bool close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool owned_ = false;
  bool disk_ = false;  // asked once: under Wine each GetFileType is a server round trip
};

// Whether `path` names a folder.
bool is_folder(const std::wstring& path);
// Whether `path` names a file on a disk, not a folder. Found from its attributes, which named
// pipes and devices do not have under Wine, and never by opening it (a pipe would block).
bool is_disk_file(const std::wstring& path);
// Windows' NUL, and what exists but is neither a file nor a folder: /dev/null, /dev/fd/N, a
// named pipe (whose attributes cannot be read under Wine, though it can be found).
bool is_device(const std::wstring& target);
// The reason for a Win32 file error: "no such file", "no space left on the device", ...
std::string file_error_text(DWORD code);
// The reason a file `name` cannot be opened (`reading`) or made, for `code`: file_error_text,
// and for a name Windows cannot hold, why, and the way through a pipe that works.
std::string open_error_text(DWORD code, const std::string& name, bool reading);
