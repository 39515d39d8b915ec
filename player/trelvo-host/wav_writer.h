#pragma once
// Writes interleaved 32-bit floats to a WAV file in blocks. The file is written under a
// temporary name beside the target and takes the target's name only in commit(), so a run that
// fails leaves no partial output behind.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/trelvo-host/wav_format.h"

class wav_writer {
 public:
  // Creates the temporary file; host_error if the folder cannot take it.
  wav_writer(const std::wstring& target, sample_encoding encoding);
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
  uint64_t frames_written() const { return frames_; }
  uint64_t clipped_samples() const { return clipped_; }

 private:
  [[noreturn]] void fail(const std::string& what);
  void write_bytes(const void* data, std::size_t size);
  std::vector<uint8_t> header() const;
  void discard();

  std::wstring target_;
  std::wstring temporary_;
  std::string name_;
  std::FILE* file_ = nullptr;
  wav_format format_;
  std::size_t header_size_ = 0;
  uint64_t frames_ = 0;
  uint64_t data_bytes_ = 0;
  uint64_t clipped_ = 0;
  std::vector<uint8_t> raw_;
};
