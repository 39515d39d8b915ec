#pragma once
// The header of a WAV file, RIFF or RF64/BW64 (EBU Tech 3306, ITU-R BS.2088): read from any
// source of bytes, and written. Portable: the Win32 files and pipes behind the source live in
// wav_reader.cpp, so that the native configuration tests and fuzzes this code.
//
// What the walk holds in memory does not depend on any size field: the first 40 bytes of the
// fmt chunk, 24 of the ds64 chunk, and a fixed 64 KiB buffer (stream_skip_buffer) through which
// a stream passes over the chunks it does not read. A file on a disk is checked against its
// size; a stream has no size to check against, and that buffer is all it ever costs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/trelvo-host/wav/wav_format.h"

// Where the header walk reads from: a file on a disk, or a stream read front to back.
class wav_byte_source {
 public:
  virtual ~wav_byte_source() = default;
  // Reads until `size` bytes or the end; `got` is the count (0 at the end). False on a failure.
  virtual bool read(void* buffer, std::size_t size, std::size_t& got) = 0;
  // Moves to `position` (a file on a disk only; past its end is allowed). False on a failure.
  virtual bool seek(uint64_t position) = 0;
  // Why the last read or seek failed, in words.
  virtual std::string failure_text() const = 0;
};

inline constexpr std::size_t stream_skip_buffer = 64 * 1024;

struct wav_header {
  wav_format format;
  // unknown_length for a stream that runs to its end.
  uint64_t frames = 0;
  // Where the first sample is: the source stands there after read_wav_header.
  uint64_t data_offset = 0;
  // A file on a disk: the bytes after the data chunk (and its pad byte) when they do not start
  // with a chunk's header, as they do when the header claims less audio than the file holds.
  uint64_t unchunked_tail = 0;
};

// Walks the header from the source's start to the first sample. `disk_size`: the size of a file
// on a disk, none for a stream (standard input, a pipe, a device), whose data size of 0,
// 0x7FFFF000 or 0xFFFFFFFF means "to the end of the stream". Every fault is a host_error
// "NAME: reason" on one line.
wav_header read_wav_header(wav_byte_source& source, std::optional<uint64_t> disk_size, const std::string& name);

// How a written header is laid out.
enum class wav_layout {
  riff,            // a RIFF file of a known size
  riff_with_room,  // RIFF with a JUNK chunk that can become the ds64 chunk
  rf64,            // RF64 with its ds64 chunk
  stream,          // a stream that cannot be rewound: 0x7FFFF000 as the data size
};

// The header bytes for `data_bytes` bytes of `frames` frames in `format` (both ignored for a
// stream). Mono and stereo with their default masks get a plain fmt chunk, everything else
// WAVE_FORMAT_EXTENSIBLE; float gets a fact chunk.
std::vector<uint8_t> wav_header_bytes(const wav_format& format, wav_layout layout, uint64_t data_bytes, uint64_t frames);
// Whether wav_header_bytes writes `format` as WAVE_FORMAT_EXTENSIBLE.
bool needs_extensible_header(uint32_t channels, uint32_t channel_mask);
