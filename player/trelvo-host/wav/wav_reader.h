#pragma once
// Streams the audio of a WAV file as interleaved 32-bit floats, one block at a time, so that
// memory does not grow with the file. Reads PCM 8/16/24/32-bit and IEEE float 32/64-bit, plain
// or WAVE_FORMAT_EXTENSIBLE, 1 to 8 channels at any rate, in RIFF or RF64 (EBU Tech 3306).
//
// "-" is standard input. It, and a pipe or a device given by name, is read as a stream: front
// to back, other chunks passed over by reading them, and a data size of 0, 0x7FFFF000 or
// 0xFFFFFFFF, which writers that cannot seek back put there, means "to the end of the stream".
// The header walk itself is portable (wav_header.h); this class adds the Win32 file or pipe.

#include <cstdint>
#include <string>
#include <vector>

#include "player/player_kit/win32/host_file.h"
#include "player/trelvo-host/wav/wav_format.h"

class wav_reader {
 public:
  // Opens the file and checks its whole header (against the file's size, for a file on a
  // disk); any fault is a host_error whose message starts with the file's name.
  explicit wav_reader(const std::wstring& path);
  wav_reader(const wav_reader&) = delete;
  wav_reader& operator=(const wav_reader&) = delete;
  ~wav_reader() = default;

  // The channel mask is the header's for WAVE_FORMAT_EXTENSIBLE, the default one otherwise.
  const wav_format& format() const { return format_; }
  // unknown_length for a stream that runs to its end, until that end has been read.
  uint64_t total_frames() const { return total_frames_; }
  // unknown_length likewise; 0 once everything has been read.
  uint64_t frames_left() const { return frames_left_; }
  const std::string& name() const { return name_; }
  // The bytes after the data chunk that are no chunk (wav_header::unchunked_tail).
  uint64_t unchunked_tail() const { return unchunked_tail_; }
  // Not a file on a disk (standard input, a pipe, a device): a read may wait for ever.
  bool is_stream() const { return stream_; }

  // Converts the next min(max_frames, frames_left()) frames into `out`, which must hold
  // max_frames × channels floats; returns the frame count, 0 at the end.
  uint32_t read(float* out, uint32_t max_frames);
  // Closes the file early (reading afterwards returns 0).
  void close();
  // The conversion buffer, to be kept for another reader (pipeline_memory).
  void lend_buffer(std::vector<uint8_t>&& buffer) { raw_ = std::move(buffer); }
  std::vector<uint8_t> take_buffer() { return std::move(raw_); }

 private:
  [[noreturn]] void fail(const std::string& what) const;

  host_file file_;
  bool stream_ = false;  // not a file on a disk: no size, no seeking
  std::string name_;
  wav_format format_;
  uint64_t total_frames_ = 0;
  uint64_t unchunked_tail_ = 0;
  uint64_t frames_left_ = 0;
  uint64_t frames_read_ = 0;
  std::vector<uint8_t> raw_;
};
