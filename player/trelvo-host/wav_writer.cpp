/*
 * Converts blocks of floats to the chosen encoding and writes them behind a header whose sizes are
 * filled in last. The order is constructor, set_format(), any number of write() calls, then
 * commit(). set_format() writes a header with zero sizes, write() adds to data_bytes_ and frames_,
 * and commit() rebuilds the header from those counts and overwrites the first. An open file_ marks
 * an unfinished output: discard() closes and deletes it, and does nothing once file_ is null.
 */
#include "player/trelvo-host/wav_writer.h"

#include <cerrno>
#include <cstring>

#include "foundation/platform_types.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/host_error.h"
#include "player/trelvo-host/wav_bytes.h"

namespace {

// A RIFF size field is 32 bits: header, data and pad byte together stay below 4 GiB.
constexpr uint64_t riff_limit = 0xFFFFFFFFull;

bool is_float(sample_encoding e) { return e == sample_encoding::float32 || e == sample_encoding::float64; }

// Rounds to the nearest integer (ties to even) and clips to [lo, hi]; lo is even and hi odd, so
// a value clips exactly when it lies below lo − 0.5 or at or above hi + 0.5. NaN clips to 0.
inline int32_t to_integer(double v, double lo, double hi, uint64_t& clipped) {
  // The comparison is negated so that NaN, which compares false with everything, also enters this
  // branch. At 16 bits a sample of 1.0 scales to 32768, which is not below 32767.5, so it becomes
  // 32767 and is counted; −1.0 gives −32768 and is not.
  if (!(v < hi + 0.5)) {
    ++clipped;
    return v != v ? 0 : static_cast<int32_t>(hi);
  }
  if (v < lo - 0.5) {
    ++clipped;
    return static_cast<int32_t>(lo);
  }
  // Adding and taking away 1.5 × 2^52 leaves v rounded to an integer in the current (nearest) mode.
  const double r = (v + 0x1.8p52) - 0x1.8p52;
  return static_cast<int32_t>(r);
}

// Scales each sample in double precision by a power of two, so that −1.0 lands on the lowest step.
// `out` must hold samples × the encoding's width.
void convert(const float* in, uint8_t* out, std::size_t samples, sample_encoding encoding, uint64_t& clipped) {
  switch (encoding) {
    // 8-bit WAV samples are unsigned, hence the shift by 128 after rounding: −1.0 is stored as 0,
    // silence as 128.
    case sample_encoding::pcm_u8:
      for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<uint8_t>(to_integer(in[i] * 0x1p7, -128.0, 127.0, clipped) + 128);
      break;
    case sample_encoding::pcm_s16:
      for (std::size_t i = 0; i < samples; ++i, out += 2)
        write_le16(out, static_cast<uint32_t>(to_integer(in[i] * 0x1p15, -32768.0, 32767.0, clipped)));
      break;
    case sample_encoding::pcm_s24:
      for (std::size_t i = 0; i < samples; ++i, out += 3) {
        // The unsigned cast keeps the two's complement bits, of which the low three bytes are
        // stored: −1 becomes FF FF FF.
        const auto v = static_cast<uint32_t>(to_integer(in[i] * 0x1p23, -8388608.0, 8388607.0, clipped));
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v >> 16);
      }
      break;
    case sample_encoding::pcm_s32:
      for (std::size_t i = 0; i < samples; ++i, out += 4)
        write_le32(out, static_cast<uint32_t>(to_integer(in[i] * 0x1p31, -2147483648.0, 2147483647.0, clipped)));
      break;
    case sample_encoding::float32:
      std::memcpy(out, in, samples * 4);  // the target is little-endian
      break;
    case sample_encoding::float64:
      for (std::size_t i = 0; i < samples; ++i, out += 8) {
        const double d = in[i];
        std::memcpy(out, &d, 8);
      }
      break;
  }
}

}  // namespace

// The process id in the temporary name keeps two processes that write the same target from sharing
// one temporary file.
wav_writer::wav_writer(const std::wstring& target, sample_encoding encoding)
    : target_(target), temporary_(target + L".partial-" + std::to_wstring(GetCurrentProcessId())),
      name_(to_utf8(target)) {
  format_.encoding = encoding;
  file_ = open_file(temporary_, L"wb");
  if (file_ == nullptr) throw host_error("cannot write " + name_ + ": " + std::strerror(errno));
}

wav_writer::~wav_writer() { discard(); }

void wav_writer::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    _wremove(temporary_.c_str());
  }
}

// Removes the output before throwing, so the writer cannot be used afterwards. Calls in the wrong
// order throw host_error directly instead and leave the temporary file to the destructor.
void wav_writer::fail(const std::string& what) {
  discard();
  throw host_error(name_ + ": " + what);
}

void wav_writer::write_bytes(const void* data, std::size_t size) {
  // The error text is built before fail() runs, so closing and deleting the file cannot change
  // errno first.
  if (std::fwrite(data, 1, size, file_) != size) fail(std::string("write failed: ") + std::strerror(errno));
}

// Builds the complete header from format_ and the current counts. Its length depends on the format
// alone, which lets commit() overwrite the first header without moving the audio: 44 bytes for
// plain PCM, 58 for plain float, 68 and 80 for the extensible forms.
std::vector<uint8_t> wav_writer::header() const {
  const bool extensible = format_.channels > 2 || format_.channel_mask != default_channel_mask(format_.channels);
  const bool floating = is_float(format_.encoding);
  const uint32_t fmt_size = extensible ? 40 : floating ? 18 : 16;
  const uint32_t bits = format_.bytes_per_sample() * 8;
  const uint16_t tag = floating ? 3 : 1;

  std::vector<uint8_t> h(12 + 8 + fmt_size + (floating ? 12 : 0) + 8, 0);
  uint8_t* p = h.data();
  // The RIFF size includes the pad byte, the data chunk's own size does not. 1000 frames of 16-bit
  // stereo store 4000 as the data size and 44 − 8 + 4000 = 4036 as the RIFF size.
  const uint64_t padded = data_bytes_ + (data_bytes_ & 1);
  std::memcpy(p, "RIFF", 4);
  write_le32(p + 4, static_cast<uint32_t>(h.size() - 8 + padded));
  std::memcpy(p + 8, "WAVE", 4);
  p += 12;
  std::memcpy(p, "fmt ", 4);
  write_le32(p + 4, fmt_size);
  uint8_t* f = p + 8;
  write_le16(f, extensible ? 0xFFFE : tag);
  write_le16(f + 2, format_.channels);
  write_le32(f + 4, format_.sample_rate);
  // Bytes per second: 48000 Hz in 4-byte frames gives 192000.
  write_le32(f + 8, format_.sample_rate * format_.bytes_per_frame());
  write_le16(f + 12, format_.bytes_per_frame());
  write_le16(f + 14, bits);
  // The length of the fields that follow this one: 22 for the extensible fields, 0 for plain
  // float.
  if (fmt_size > 16) write_le16(f + 16, extensible ? 22 : 0);
  if (extensible) {
    write_le16(f + 18, bits);
    write_le32(f + 20, format_.channel_mask);
    static const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    write_le32(f + 24, tag);
    std::memcpy(f + 28, tail, 12);
  }
  p = f + fmt_size;
  // Float output carries a fact chunk with the number of frames, which is 0 until commit().
  if (floating) {
    std::memcpy(p, "fact", 4);
    write_le32(p + 4, 4);
    write_le32(p + 8, static_cast<uint32_t>(frames_));
    p += 12;
  }
  std::memcpy(p, "data", 4);
  write_le32(p + 4, static_cast<uint32_t>(data_bytes_));
  return h;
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
  // header() works out the same condition for itself, so the two must change together.
  format_.extensible = channels > 2 || channel_mask != default_channel_mask(channels);
  const std::vector<uint8_t> h = header();
  header_size_ = h.size();
  write_bytes(h.data(), h.size());
}

void wav_writer::write(const float* samples, uint32_t frames) {
  if (file_ == nullptr) throw host_error(name_ + ": written after it was closed");
  if (!has_format()) throw host_error(name_ + ": written before its format was set");
  if (frames == 0) return;
  const std::size_t count = static_cast<std::size_t>(frames) * format_.channels;
  const std::size_t bytes = count * format_.bytes_per_sample();
  // Tested before anything is written, with 1 byte kept for padding, so the 32-bit casts in
  // header() lose nothing.
  if (header_size_ + data_bytes_ + bytes + 1 > riff_limit)
    fail("the output would exceed the 4 GiB limit of a WAV file");
  if (format_.encoding == sample_encoding::float32) {
    write_bytes(samples, bytes);  // the target is little-endian: the block is the file's layout
  } else {
    if (raw_.size() < bytes) raw_.resize(bytes);
    convert(samples, raw_.data(), count, format_.encoding, clipped_);
    write_bytes(raw_.data(), bytes);
  }
  // Counted only after the write succeeded, as the final header is built from these.
  data_bytes_ += bytes;
  frames_ += frames;
}

void wav_writer::commit() {
  if (file_ == nullptr) throw host_error(name_ + ": committed twice");
  if (!has_format()) throw host_error(name_ + ": committed before its format was set");
  // The pad byte is not added to data_bytes_; header() allows for it from the odd count.
  if (data_bytes_ & 1) write_bytes("", 1);  // chunks are padded to an even size
  const std::vector<uint8_t> h = header();
  if (!seek_file(file_, 0)) fail("cannot seek in the output file");
  write_bytes(h.data(), h.size());
  const bool flushed = std::fflush(file_) == 0;
  // Buffered data can still fail to reach the disk here, so both results are checked before the
  // rename. The file has to be closed first, because Windows does not rename a file held open this
  // way.
  const bool closed = std::fclose(file_) == 0;
  // discard() now does nothing, so the failure paths below delete the temporary file themselves
  // and a successful output is left alone.
  file_ = nullptr;
  if (!flushed || !closed) {
    _wremove(temporary_.c_str());
    throw host_error(name_ + ": write failed: " + std::strerror(errno));
  }
  if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Saved before the removal, which may set another error code.
    const DWORD code = GetLastError();
    _wremove(temporary_.c_str());
    throw host_error("cannot create " + name_ + " (error " + std::to_string(code) + ")");
  }
}
