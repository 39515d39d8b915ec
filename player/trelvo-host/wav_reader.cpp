/*
 * Opens a WAV file or standard input, checks its header and hands out the audio as interleaved
 * floats. The constructor walks the chunks up to the first sample, so a constructed reader is
 * ready for read(), which is called until it returns 0. Whether the input has a size decides the
 * route: a file is seeked and checked against its size, a stream is read forward and may have an
 * unknown length. position_ tracks the header walk, and frames_left_ carries the remaining length
 * from the header to read(). Problems end in fail(), which throws host_error.
 */
#include "player/trelvo-host/wav_reader.h"

#include <cerrno>
#include <cstring>

#include "player/host_kit/host_error.h"
#include "player/host_kit/win32/text_encoding.h"
#include "player/trelvo-host/pcm_convert.h"
#include "player/trelvo-host/wav_bytes.h"

namespace {

constexpr uint16_t tag_pcm = 1;
constexpr uint16_t tag_float = 3;
constexpr uint16_t tag_extensible = 0xFFFE;

// The twelve bytes that follow the format tag in the sub-format GUID of every standard
// WAVE_FORMAT_EXTENSIBLE encoding (…-0000-0010-8000-00AA00389B71).
constexpr uint8_t standard_subformat_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The names begin with a space because they are appended directly to the hexadecimal tag; an
// unlisted tag adds nothing, so the message then shows the number alone.
const char* tag_name(uint32_t tag) {
  switch (tag) {
    case 0x0002: return " (Microsoft ADPCM)";
    case 0x0006: return " (A-law)";
    case 0x0007: return " (mu-law)";
    case 0x0011: return " (IMA ADPCM)";
    case 0x0031: return " (GSM 6.10)";
    case 0x0050: return " (MPEG)";
    case 0x0055: return " (MPEG layer 3)";
    default: return "";
  }
}

std::string hex16(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

wav_reader::wav_reader(const std::wstring& path) {
  if (path == L"-") {
    name_ = "standard input";
    file_ = host_file(GetStdHandle(STD_INPUT_HANDLE), false);
    if (!file_.is_open()) fail("there is none");
  } else {
    name_ = to_utf8(path);
    // CreateFileW without backup semantics refuses a folder with an access error, so the folder is
    // recognised first to give a message that says what is wrong.
    if (is_folder(path)) fail("it is a folder, not a WAV file");
    // The sharing flags let other programs write, rename or delete the file while it is open,
    // which is why read() still checks for a file that has become shorter.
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
  // A handle that reports no size counts as a stream, whatever its name. This has to be settled
  // before parse_header(), which chooses its bounds checks and its way of skipping by stream_.
  stream_ = !file_.size(file_size_);
  parse_header();
}

void wav_reader::close() {
  file_.close();
  // With no frames left, a later read() returns 0 instead of touching the closed handle.
  frames_left_ = 0;
}

void wav_reader::fail(const std::string& what) const { throw host_error(name_ + ": " + what); }

// Reads all of `size` or throws. A failed read and an early end get different messages; `what`
// names the part of the file for the second.
void wav_reader::read_exact(void* buffer, std::size_t size, const char* what) {
  std::size_t got = 0;
  if (!file_.read(buffer, size, got)) fail("cannot read: " + file_error_text(GetLastError()));
  position_ += got;
  if (got != size) fail(std::string("truncated: the file ends inside ") + what);
}

// Moves past bytes that are not needed. In a file the seek is absolute, so position_ must match
// the real position before the call. Seeking beyond the end is not caught here but by the next
// bounds check in parse_header().
void wav_reader::skip(uint64_t bytes) {
  if (!stream_) {
    position_ += bytes;
    if (!file_.seek(position_)) fail("cannot seek in the file: " + file_error_text(GetLastError()));
    return;
  }
  // A stream can only be read and thrown away, in blocks of up to 64 KiB: 150000 bytes go as
  // 65536, 65536 and 18928.
  uint8_t buffer[65536];
  while (bytes > 0) {
    const std::size_t n = bytes < sizeof buffer ? static_cast<std::size_t>(bytes) : sizeof buffer;
    read_exact(buffer, n, "a chunk");
    bytes -= n;
  }
}

namespace {

// What writers put in a size field they cannot come back to fix.
bool is_size_unknown(uint64_t size) { return size == 0 || size == 0x7FFFF000u || size == 0xFFFFFFFFu; }

}  // namespace

// Walks the chunks until it meets "data", then returns with the input at the first sample and the
// frame counts set. The fmt chunk must come before it, since the data size is checked against the
// frame size; other chunks are skipped.
void wav_reader::parse_header() {
  uint8_t riff[12];
  std::size_t got = 0;
  if (!file_.read(riff, 12, got)) fail("cannot read: " + file_error_text(GetLastError()));
  position_ = got;
  if (got < 12) fail("not a RIFF/WAVE file: too short");
  // BW64 (ITU-R BS.2088) is RF64 under another name.
  const bool rf64 = std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0;
  if ((!rf64 && std::memcmp(riff, "RIFF", 4) != 0) || std::memcmp(riff + 8, "WAVE", 4) != 0)
    fail("not a RIFF/WAVE file");
  // A file on a disk is checked against its size; a stream has no end to check against.
  const uint64_t end = stream_ ? UINT64_MAX : file_size_;
  // The size field leaves out the first 8 bytes, so they are added back: a 44-byte header with
  // 1000 bytes of audio stores 1036 and ends at 1044. For RF64 the ds64 value replaces this one.
  uint64_t riff_end = 8 + static_cast<uint64_t>(read_le32(riff + 4));
  bool have_ds64 = false;
  uint64_t ds64_data = 0;

  bool have_fmt = false;
  for (bool first = true;; first = false) {
    // In a file, fewer than 8 remaining bytes cannot hold a chunk header and count as the end of
    // the chunks. A stream finds its end through the empty read below.
    if (!stream_ && position_ + 8 > end) fail(have_fmt ? "no data chunk" : "no fmt chunk");
    uint8_t header[8];
    if (!file_.read(header, 8, got)) fail("cannot read: " + file_error_text(GetLastError()));
    position_ += got;
    if (got == 0) fail(have_fmt ? "no data chunk" : "no fmt chunk");
    if (got != 8) fail("truncated: the file ends inside a chunk header");
    const uint32_t size = read_le32(header + 4);
    const std::string id(reinterpret_cast<const char*>(header), 4);
    const uint64_t body = position_;
    // The 64-bit sizes must be known before any later chunk is judged, so ds64 is accepted only in
    // first place. The RIFF size and the data size are used; the rest of the chunk, with its pad
    // byte if the size is odd, is skipped.
    if (rf64 && first) {
      if (id != "ds64" || size < 24) fail("RF64 file without a ds64 chunk first");
      uint8_t ds64[24];
      read_exact(ds64, 24, "the ds64 chunk");
      riff_end = 8 + read_le64(ds64);
      ds64_data = read_le64(ds64 + 8);
      have_ds64 = true;
      skip(size - 24 + (size & 1u));
      continue;
    }
    if (id == "data") {
      if (!have_fmt) fail("no fmt chunk before the data chunk");
      const uint32_t frame = format_.bytes_per_frame();
      // The ds64 size counts only when the 32-bit field holds the marker 0xFFFFFFFF; any other
      // value is taken as the size itself.
      uint64_t bytes = rf64 && have_ds64 && size == 0xFFFFFFFFu ? ds64_data : size;
      // A size of 0 means "unknown" only in a stream; in a file it is an empty data chunk and
      // gives 0 frames. A marker value that fits inside the file is taken as a real size.
      const bool to_the_end =
          stream_ ? is_size_unknown(bytes)
                  // A stream's header saved to a file: the marker overshoots, the file ends the audio.
                  : (bytes == 0x7FFFF000u || bytes == 0xFFFFFFFFu) && body + bytes > file_size_;
      if (to_the_end && stream_) {
        // Both counts hold the marker until read() meets the end of the stream and can set the
        // real total.
        total_frames_ = frames_left_ = unknown_length;
        return;
      }
      // The size now comes from the file itself, so the next check passes. The RIFF size is not
      // compared in this case, because a writer that could not fix one field may not have fixed
      // the other.
      if (to_the_end) bytes = file_size_ - body;
      if (!stream_ && body + bytes > end)
        fail("truncated or lying header: the 'data' chunk announces " + std::to_string(bytes) + " bytes, " +
             std::to_string(end - body) + " are left");
      // A missing pad byte after an odd-sized last chunk is a common slip and does no harm.
      if (!stream_ && !to_the_end && riff_end > file_size_ + 1)
        fail("truncated or lying header: the " + std::string(rf64 ? "RF64" : "RIFF") + " header announces " +
             std::to_string(riff_end) + " bytes, the file has " + std::to_string(file_size_));
      // With 4-byte frames, 1000 bytes give 250 frames and 1001 are refused. parse_fmt() has
      // already rejected 0 channels.
      if (bytes % frame != 0)
        fail(to_the_end ? "truncated: the file ends inside a frame"
                        : "lying header: the data chunk holds " + std::to_string(bytes) + " bytes, not a whole number of " +
                              std::to_string(frame) + "-byte frames");
      total_frames_ = frames_left_ = bytes / frame;
      return;  // the file now stands at the first sample
    }
    // The pad byte is left out of this check, so an odd-sized chunk that ends exactly at the end
    // of the file is not reported as truncated.
    if (!stream_ && body + size > end)
      fail("truncated or lying header: the '" + id + "' chunk announces " + std::to_string(size) + " bytes, " +
           std::to_string(end - body) + " are left");
    if (id == "fmt ") {
      if (have_fmt) fail("two fmt chunks");
      if (size < 16) fail("the fmt chunk is " + std::to_string(size) + " bytes long, less than 16");
      // Fields that a short chunk lacks read as zero. parse_fmt() also gets the announced size, so
      // it can tell absent extensible fields from zero ones.
      uint8_t fmt[40] = {};
      const uint32_t keep = size < 40 ? size : 40;
      read_exact(fmt, keep, "the fmt chunk");
      parse_fmt(fmt, size);
      have_fmt = true;
      // Skips what did not fit in the 40 bytes, plus padding: a size of 18 skips nothing, a size
      // of 41 skips 1 + 1 bytes.
      skip(size - keep + (size & 1u));
    } else {
      skip(size + (size & 1u));
    }
  }
}

// Checks the fields and turns them into format_, which is assigned only at the end, after every
// check has passed.
void wav_reader::parse_fmt(const uint8_t* fmt, uint32_t size) {
  uint32_t tag = read_le16(fmt);
  const uint32_t channels = read_le16(fmt + 2);
  const uint32_t rate = read_le32(fmt + 4);
  const uint32_t block_align = read_le16(fmt + 12);
  const uint32_t bits = read_le16(fmt + 14);
  uint32_t mask = default_channel_mask(channels);
  bool extensible = false;

  if (tag == tag_extensible) {
    if (size < 40 || read_le16(fmt + 16) < 22)
      fail("lying header: WAVE_FORMAT_EXTENSIBLE with a fmt chunk too short for its fields");
    // Valid bits are only checked against the sample width. Samples are decoded at their full
    // width, so 20 valid bits in 24-bit samples are read as 24-bit PCM.
    const uint32_t valid_bits = read_le16(fmt + 18);
    mask = read_le32(fmt + 20);
    const uint32_t sub_tag = read_le32(fmt + 24);
    if (std::memcmp(fmt + 28, standard_subformat_tail, 12) != 0 || sub_tag > 0xFFFF)
      fail("unsupported encoding: WAVE_FORMAT_EXTENSIBLE with a sub-format that is neither PCM nor float");
    if (valid_bits > bits) fail("lying header: " + std::to_string(valid_bits) + " valid bits in " +
                                std::to_string(bits) + "-bit samples");
    // The sub-format's tag takes the place of the extensible one, so the choice of encoding below
    // serves both kinds of header.
    tag = sub_tag;
    extensible = true;
  }

  sample_encoding encoding;
  if (tag == tag_pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
    encoding = bits == 8 ? sample_encoding::pcm_u8
             : bits == 16 ? sample_encoding::pcm_s16
             : bits == 24 ? sample_encoding::pcm_s24
                          : sample_encoding::pcm_s32;
  } else if (tag == tag_float && (bits == 32 || bits == 64)) {
    encoding = bits == 32 ? sample_encoding::float32 : sample_encoding::float64;
  } else if (tag == tag_pcm) {
    fail("unsupported encoding: " + std::to_string(bits) + "-bit PCM (8, 16, 24 and 32 are read)");
  } else if (tag == tag_float) {
    fail("unsupported encoding: " + std::to_string(bits) + "-bit float (32 and 64 are read)");
  } else {
    fail("unsupported encoding: format tag " + hex16(tag) + tag_name(tag) + "; PCM and IEEE float are read");
  }

  if (channels == 0) fail("the header gives 0 channels");
  if (channels > max_wav_channels)
    fail(std::to_string(channels) + " channels; trelvo-host handles 1 to " + std::to_string(max_wav_channels));
  if (rate == 0) fail("the header gives a sample rate of 0");
  const uint32_t frame = bytes_per_sample_of(encoding) * channels;
  // The frame must be packed: two 24-bit channels need 3 × 2 = 6 bytes, and a header that says 8
  // is refused, because read() steps through the data by the computed size.
  if (block_align != frame)
    fail("lying header: a frame of " + std::to_string(channels) + " " + encoding_name(encoding) + " samples is " +
         std::to_string(frame) + " bytes, the header says " + std::to_string(block_align));

  format_.encoding = encoding;
  format_.channels = channels;
  format_.sample_rate = rate;
  format_.channel_mask = mask;
  format_.extensible = extensible;
}

// Returns the number of frames delivered, 0 at the end. `out` needs room for max_frames × channels
// floats, as float input is read directly into it.
uint32_t wav_reader::read(float* out, uint32_t max_frames) {
  if (!file_.is_open() || frames_left_ == 0) return 0;
  const uint32_t frames = frames_left_ < max_frames ? static_cast<uint32_t>(frames_left_) : max_frames;
  const uint32_t frame = format_.bytes_per_frame();
  const std::size_t bytes = static_cast<std::size_t>(frames) * frame;
  // Float samples are stored as the (little-endian) target holds them: read straight in.
  const bool direct = format_.encoding == sample_encoding::float32;
  // The buffer only grows, so blocks of equal size allocate once.
  if (!direct && raw_.size() < bytes) raw_.resize(bytes);
  std::size_t got = 0;
  if (!file_.read(direct ? static_cast<void*>(out) : raw_.data(), bytes, got))
    fail("cannot read: " + file_error_text(GetLastError()));
  uint32_t n = frames;
  if (frames_left_ == unknown_length) {
    // With an unknown length, a short read is the end of the stream, provided it falls between
    // frames. frames_left_ stays at the marker until then. A stream that ends exactly on a block
    // boundary is noticed by the next call, which gets 0 bytes and returns 0.
    if (got % frame != 0) fail("truncated: the stream ends inside a frame");
    n = static_cast<uint32_t>(got / frame);
    if (got < bytes) frames_left_ = 0, total_frames_ = frames_read_ + n;  // the end of the stream
  } else {
    // The length was announced here, so a short read is an error and not a normal end.
    if (got != bytes) fail("truncated: the file ended while reading its audio (was it changed meanwhile?)");
    frames_left_ -= n;
  }
  if (!direct) decode_samples(raw_.data(), out, static_cast<std::size_t>(n) * format_.channels, format_.encoding);
  frames_read_ += n;
  return n;
}
