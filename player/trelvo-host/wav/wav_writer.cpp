#include "player/trelvo-host/wav/wav_writer.h"

#include <cstring>
#include <cwchar>

#include "foundation/platform_types.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/host_output.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/trelvo-host/wav/pcm_convert.h"
#include "player/trelvo-host/wav/wav_header.h"
#include "player/trelvo-host/wav/protected_output.h"

namespace {

// A RIFF size field is 32 bits: it counts the whole file but its first 8 bytes.
constexpr uint64_t riff_limit = 0xFFFFFFFFull;

}  // namespace

wav_writer::wav_writer(const std::wstring& target, sample_encoding encoding, uint64_t expected_frames)
    : target_(target), expected_frames_(expected_frames) {
  format_.encoding = encoding;
  if (target == L"-" || target == L"/dev/stdout") {  // fd 1 is standard error here: the audio has its own
    name_ = "standard output";
    stream_ = standard_output_ = true;
    file_ = host_file(host_stdout_handle(), false);
    if (!file_.is_open()) throw host_error("cannot write to standard output: there is none");
    return;
  }
  name_ = to_utf8(target);
  if (is_device(target)) {
    // Written as a stream: a device has no folder for a temporary file, and a pipe's reader
    // waits on the pipe itself. Opening a pipe waits for its reader.
    stream_ = true;
    const blocking_call opening;
    HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      throw host_error("cannot write " + name_ + ": " + file_error_text(GetLastError()) +
                       "; '-' writes to standard output");
    file_ = host_file(h, true);
    return;
  }
  if (is_folder(target)) throw host_error("cannot write " + name_ + ": it is a folder");
  check_replaceable(target, name_);
  temporary_ = target + L".partial-" + std::to_wstring(GetCurrentProcessId());
  // No end of the process (Ctrl+C on a stalled pipe, the time box) between making the file and
  // marking it; from the mark on, the file system removes it when the handle goes, even if the
  // process is killed; commit() takes the mark back just before the rename.
  const uninterrupted_step making;
  HANDLE h = CreateFileW(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw host_error("cannot write " + name_ + ": " + open_error_text(GetLastError(), name_, false));
  file_ = host_file(h, true);
  FILE_DISPOSITION_INFO remove{TRUE};
  if (!SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove)) {
    const DWORD code = GetLastError();
    discard();
    throw host_error("cannot write " + name_ + ": " + file_error_text(code));
  }
}

wav_writer::~wav_writer() { discard(); }

void wav_writer::discard() {
  if (!file_.is_open()) return;
  file_.close();
  if (!stream_) DeleteFileW(temporary_.c_str());  // gone already, unless the disposition was refused
}

void wav_writer::fail(const std::string& what) {
  discard();
  throw host_error(name_ + ": " + what);
}

void wav_writer::fail_with_code(DWORD code) { fail("cannot write: " + file_error_text(code)); }

void wav_writer::write_bytes(const void* data, std::size_t size) {
  if (file_.write(data, size)) return;
  const DWORD code = GetLastError();
  if (stream_ && (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED)) {
    discard();
    throw output_closed(name_ + ": the reader closed the pipe");
  }
  fail_with_code(code);
}

uint64_t wav_writer::riff_size(uint64_t header_size) const { return header_size - 8 + data_bytes_ + (data_bytes_ & 1); }

bool wav_writer::is_rf64() const {
  return layout_ == wav_layout::rf64 || (layout_ == wav_layout::riff_with_room && riff_size(header_size_) > riff_limit);
}

std::vector<uint8_t> wav_writer::header(wav_layout kind) const {
  return wav_header_bytes(format_, kind, data_bytes_, frames_);
}

void wav_writer::set_format(uint32_t channels, uint32_t sample_rate, uint32_t channel_mask) {
  if (has_format()) throw host_error(name_ + ": the output format is already fixed");
  if (channels == 0 || channels > max_wav_channels)
    fail(std::to_string(channels) + " channels cannot be written; 1 to " + std::to_string(max_wav_channels) +
         " can");
  if (sample_rate == 0) fail("a sample rate of 0 cannot be written");
  format_.channels = channels;
  format_.sample_rate = sample_rate;
  format_.channel_mask = channel_mask;
  format_.extensible = needs_extensible_header(channels, channel_mask);
  if (stream_) {
    layout_ = wav_layout::stream;
  } else if (expected_frames_ == unknown_length) {
    layout_ = wav_layout::riff_with_room;
  } else {
    const uint64_t bytes = expected_frames_ * format_.bytes_per_frame();
    const uint64_t plain = header(wav_layout::riff).size();
    layout_ = plain - 8 + bytes + (bytes & 1) <= riff_limit ? wav_layout::riff : wav_layout::rf64;
  }
  const std::vector<uint8_t> h = header(layout_);
  header_size_ = h.size();
  write_bytes(h.data(), h.size());
}

void wav_writer::write(const float* samples, uint32_t frames) {
  if (!file_.is_open()) throw host_error(name_ + ": written after it was closed");
  if (!has_format()) throw host_error(name_ + ": written before its format was set");
  if (frames == 0) return;
  const std::size_t count = static_cast<std::size_t>(frames) * format_.channels;
  const std::size_t bytes = count * format_.bytes_per_sample();
  if (layout_ == wav_layout::riff) {
    const uint64_t after = data_bytes_ + bytes;
    if (header_size_ - 8 + after + (after & 1) > riff_limit)
      fail("the output passes the 4 GiB a RIFF file can hold, although " + std::to_string(expected_frames_) +
           " frames were expected");
  }
  if (format_.encoding == sample_encoding::float32) {
    write_bytes(samples, bytes);  // the target is little-endian: the block is the file's layout
  } else {
    if (raw_.size() < bytes) raw_.resize(bytes);
    encode_samples(samples, raw_.data(), count, format_.encoding, clipped_);
    write_bytes(raw_.data(), bytes);
  }
  data_bytes_ += bytes;
  frames_ += frames;
}

void wav_writer::commit() {
  if (!file_.is_open()) throw host_error(name_ + ": committed twice");
  if (!has_format()) throw host_error(name_ + ": committed before its format was set");
  if (stream_) {
    file_.close();  // a stream's reader reads to its end: no pad byte, no header to fix
    return;
  }
  if (data_bytes_ & 1) write_bytes("", 1);  // chunks are padded to an even size
  const std::vector<uint8_t> h = header(is_rf64() ? wav_layout::rf64 : layout_);
  if (!file_.seek(0)) fail_with_code(GetLastError());
  write_bytes(h.data(), h.size());
  const uninterrupted_step naming;  // no end of the process between keeping the file and naming it
  FILE_DISPOSITION_INFO keep{FALSE};
  if (!SetFileInformationByHandle(file_.get(), FileDispositionInfo, &keep, sizeof keep)) fail_with_code(GetLastError());
  if (!file_.close()) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary_.c_str());
    throw host_error(name_ + ": cannot write: " + file_error_text(code));
  }
  bool placed = false;
  try {
    placed = replace_output(temporary_, target_, name_);
  } catch (const host_error&) {
    DeleteFileW(temporary_.c_str());
    throw;
  }
  if (!placed) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary_.c_str());
    throw host_error("cannot create " + name_ + ": " + file_error_text(code));
  }
}
