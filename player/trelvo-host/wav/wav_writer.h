#pragma once
// Writes interleaved 32-bit floats to a WAV file in blocks. The file is written under a
// temporary name beside the target, which the file system removes by itself when the handle
// goes, however the process ends (delete disposition); it takes the target's name only in
// commit(). So a run that fails, is interrupted or is killed leaves no partial output behind.
//
// Output past the 4 GiB of a RIFF file is RF64 (EBU Tech 3306): an "RF64" header whose ds64
// chunk holds the 64-bit sizes. A file of known length gets the header it needs from the
// start; one of unknown length reserves a JUNK chunk that becomes the ds64 chunk if needed.
//
// "-" (or /dev/stdout) is standard output, and a device (/dev/null, /dev/fd/N, NUL) or a
// named pipe is written as it is: streams that cannot be rewound, whose header gives
// 0x7FFFF000 as the data size, as sox does on a pipe; readers then read to the end of the
// stream.

#include <cstdint>
#include <string>
#include <vector>

#include "player/player_kit/win32/host_file.h"
#include "player/trelvo-host/wav/wav_header.h"

class wav_writer {
 public:
  // Creates the temporary file (or takes standard output for "-"); host_error if the folder
  // cannot take it. `expected_frames`: the length the output will have, when known.
  wav_writer(const std::wstring& target, sample_encoding encoding, uint64_t expected_frames = unknown_length);
  wav_writer(const wav_writer&) = delete;
  wav_writer& operator=(const wav_writer&) = delete;
  // Without commit(): removes the temporary file.
  ~wav_writer();

  // Fixes the format; once, before the first write. Mono and stereo with their default masks
  // get a plain header, everything else WAVE_FORMAT_EXTENSIBLE with the mask.
  void set_format(uint32_t channels, uint32_t sample_rate, uint32_t channel_mask);
  bool has_format() const { return format_.channels != 0; }
  const wav_format& format() const { return format_; }

  // Appends frames × channels samples. PCM output rounds to the nearest step and clips at the
  // ends of the range, counting each clipped sample; float output stores the values as they are.
  void write(const float* samples, uint32_t frames);
  // Completes the header, closes the file and renames it onto the target (replacing it).
  void commit();

  const std::string& name() const { return name_; }
  bool is_standard_output() const { return standard_output_; }
  // The conversion buffer, to be kept for another writer (pipeline_memory).
  void lend_buffer(std::vector<uint8_t>&& buffer) { raw_ = std::move(buffer); }
  std::vector<uint8_t> take_buffer() { return std::move(raw_); }
  // Whether the header is (or, before commit, will be) RF64.
  bool is_rf64() const;
  uint64_t frames_written() const { return frames_; }
  uint64_t clipped_samples() const { return clipped_; }

 private:
  [[noreturn]] void fail(const std::string& what);
  [[noreturn]] void fail_with_code(DWORD code);
  void write_bytes(const void* data, std::size_t size);
  std::vector<uint8_t> header(wav_layout kind) const;
  uint64_t riff_size(uint64_t header_size) const;
  void discard();

  std::wstring target_;
  std::wstring temporary_;
  std::string name_;
  host_file file_;
  bool stream_ = false;
  bool standard_output_ = false;  // "-": the report goes to standard error
  uint64_t expected_frames_;
  wav_layout layout_ = wav_layout::riff;
  wav_format format_;
  std::size_t header_size_ = 0;
  uint64_t frames_ = 0;
  uint64_t data_bytes_ = 0;
  uint64_t clipped_ = 0;
  std::vector<uint8_t> raw_;
};
