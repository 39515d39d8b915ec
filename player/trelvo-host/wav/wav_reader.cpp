/*
 * Opens a WAV input, has its header parsed through a small adapter over the Win32 file, and then
 * delivers the audio as floats. Whether the file can tell its size decides between two modes: with
 * a size, the header is checked against it; without one, the input is a stream. In read(),
 * frames_left_ steers everything: it counts down for a known length, and stays at unknown_length
 * until a short read shows the end.
 */
#include "player/trelvo-host/wav/wav_reader.h"

#include <cerrno>
#include <cstring>

#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/trelvo-host/wav/pcm_convert.h"
#include "player/trelvo-host/wav/wav_header.h"

namespace {

// A Win32 file or pipe as the header walk's source.
class host_file_source : public wav_byte_source {
 public:
  explicit host_file_source(host_file& file) : file_(file) {}
  bool read(void* buffer, std::size_t size, std::size_t& got) override { return keep(file_.read(buffer, size, got)); }
  bool seek(uint64_t position) override { return keep(file_.seek(position)); }
  std::string failure_text() const override { return file_error_text(code_); }

 private:
  // Saves the error code right at the failure, before another Win32 call can replace it;
  // failure_text() may be asked for later.
  bool keep(bool ok) {
    if (!ok) code_ = GetLastError();
    return ok;
  }
  host_file& file_;
  DWORD code_ = 0;
};

}  // namespace

wav_reader::wav_reader(const std::wstring& path) {
  if (path == L"-") {
    name_ = "standard input";
    file_ = host_file(GetStdHandle(STD_INPUT_HANDLE), false);
    if (!file_.is_open()) fail("there is none");
  } else {
    name_ = to_utf8(path);
    // Tested first, because CreateFileW refuses a folder with a mere access error.
    if (is_folder(path)) fail("it is a folder, not a WAV file");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // The C library's words for a missing file, which users and scripts know.
      fail("cannot open: " + (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? std::string(std::strerror(ENOENT))
                                                                                          : open_error_text(code, name_, true)));
    }
    file_ = host_file(h, true);
  }
  uint64_t size = 0;
  stream_ = !file_.size(size);
  host_file_source source(file_);
  // A stream has no size to pass, so the header walk gets none to check against.
  const wav_header header = read_wav_header(source, stream_ ? std::nullopt : std::optional<uint64_t>(size), name_);
  format_ = header.format;
  total_frames_ = frames_left_ = header.frames;
  unchunked_tail_ = header.unchunked_tail;
}

void wav_reader::close() {
  file_.close();
  // Makes frames_left() report the end to callers that look at it before reading.
  frames_left_ = 0;
}

void wav_reader::fail(const std::string& what) const { throw host_error(name_ + ": " + what); }

uint32_t wav_reader::read(float* out, uint32_t max_frames) {
  if (!file_.is_open() || frames_left_ == 0) return 0;
  const uint32_t frames = frames_left_ < max_frames ? static_cast<uint32_t>(frames_left_) : max_frames;
  const uint32_t frame = format_.bytes_per_frame();
  const std::size_t bytes = static_cast<std::size_t>(frames) * frame;
  // Float samples are stored as the (little-endian) target holds them: read straight in.
  const bool direct = format_.encoding == sample_encoding::float32;
  // raw_ only grows, so blocks of one size allocate once.
  if (!direct && raw_.size() < bytes) raw_.resize(bytes);
  std::size_t got = 0;
  if (!file_.read(direct ? static_cast<void*>(out) : raw_.data(), bytes, got))
    fail("cannot read: " + file_error_text(GetLastError()));
  uint32_t n = frames;
  if (frames_left_ == unknown_length) {
    // With 4 bytes per frame, 1000 bytes of 1920 asked for make 250 frames and mark the end, while
    // 1022 bytes leave half a frame and fail. If the stream ends exactly at a full read, the next
    // call gets 0 bytes, sets the total and returns 0.
    if (got % frame != 0) fail("truncated: the stream ends inside a frame");
    n = static_cast<uint32_t>(got / frame);
    if (got < bytes) frames_left_ = 0, total_frames_ = frames_read_ + n;  // the end of the stream
  } else {
    if (got != bytes) fail("truncated: the file ended while reading its audio (was it changed meanwhile?)");
    frames_left_ -= n;
  }
  if (!direct) decode_samples(raw_.data(), out, static_cast<std::size_t>(n) * format_.channels, format_.encoding);
  // Advanced only now, since the total of a stream is worked out above from the count before this
  // block.
  frames_read_ += n;
  return n;
}
