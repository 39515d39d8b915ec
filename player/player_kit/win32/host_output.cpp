#include "player/player_kit/win32/host_output.h"

#include <fcntl.h>
#include <io.h>

namespace {

FILE* private_stream = nullptr;
HANDLE private_handle = nullptr;

// A stream on `handle`, unbuffered on a terminal (as the C library's stdout is), else fully
// buffered; null if the C library refuses it.
FILE* stream_on(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) return nullptr;
  FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) {
    _close(fd);
    return nullptr;
  }
  if (GetFileType(handle) == FILE_TYPE_CHAR) setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

}  // namespace

void keep_standard_output_private() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) return;
  FILE* stream = stream_on(own);
  if (stream == nullptr) {
    CloseHandle(own);
    return;
  }
  private_stream = stream;
  private_handle = own;
  std::fflush(stdout);
  _dup2(_fileno(stderr), _fileno(stdout));  // closes the C library's copy of the old handle
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
}

void report_to_handle(HANDLE handle) {
  FILE* stream = stream_on(handle);
  if (stream == nullptr) return;
  private_stream = stream;
  private_handle = handle;
}

FILE* host_stdout() { return private_stream != nullptr ? private_stream : stdout; }

HANDLE host_stdout_handle() { return private_handle != nullptr ? private_handle : GetStdHandle(STD_OUTPUT_HANDLE); }
