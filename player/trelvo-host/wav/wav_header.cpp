/*
 * Parses a WAV header up to the first sample, and builds one for output. The walk goes forward
 * chunk by chunk: ds64 must come first in an RF64 file, fmt must precede data, other chunks are
 * passed over, and the data chunk ends the walk. A disk file's size fields are checked against its
 * real size, while a stream shows its end only when a read comes up short. Faults leave through
 * fail() as a host_error. The writer works out the whole length first, because the RIFF size
 * counts the header too, then fills one zeroed buffer from front to back.
 */
#include "player/trelvo-host/wav/wav_header.h"

#include <bitset>
#include <cstdio>
#include <cstring>

#include "player/player_kit/host_error.h"
#include "player/player_kit/escaped_text.h"
#include "player/trelvo-host/wav/wav_bytes.h"

namespace {

constexpr uint16_t tag_pcm = 1;
constexpr uint16_t tag_float = 3;
constexpr uint16_t tag_extensible = 0xFFFE;

// The twelve bytes that follow the format tag in the sub-format GUID of every standard
// WAVE_FORMAT_EXTENSIBLE encoding (…-0000-0010-8000-00AA00389B71).
constexpr uint8_t standard_subformat_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A RIFF size field is 32 bits: it counts the whole file but its first 8 bytes.
constexpr uint64_t riff_limit = 0xFFFFFFFFull;
// The data size sox writes when it cannot seek back to fix it; readers take it as "to the end".
constexpr uint32_t stream_data_size = 0x7FFFF000u;
// A ds64 chunk without a table: RIFF, data and sample counts in 64 bits and a table length.
constexpr uint32_t ds64_size = 28;

// The names carry their own leading space, so an unlisted tag adds nothing to the message.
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

// `format` must consume exactly one unsigned value; the longest result used here, 0xFFFFFFFF, fits
// the buffer.
std::string hex_text(uint32_t value, const char* format) {
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

// What writers put in a size field they cannot come back to fix.
bool is_size_unknown(uint64_t size) { return size == 0 || size == 0x7FFFF000u || size == 0xFFFFFFFFu; }

bool is_float(sample_encoding e) { return e == sample_encoding::float32 || e == sample_encoding::float64; }

// Serves a single walk. It keeps references to the source and the name, so both must outlive it,
// and position_ never moves back, since a stream cannot.
class header_walk {
 public:
  header_walk(wav_byte_source& source, std::optional<uint64_t> disk_size, const std::string& name)
      : source_(source), stream_(!disk_size), size_(disk_size.value_or(0)), name_(name) {}

  wav_header walk();

 private:
  [[noreturn]] void fail(const std::string& what) const { throw host_error(name_ + ": " + what); }
  std::size_t read_some(void* buffer, std::size_t size);
  void read_exact(void* buffer, std::size_t size, const char* what);
  void skip(uint64_t bytes);
  // Whether `bytes` from `at` on lie inside the file (always, for a stream).
  bool fits(uint64_t at, uint64_t bytes) const { return stream_ || (at <= size_ && bytes <= size_ - at); }
  wav_format parse_fmt(const uint8_t* body, uint32_t size) const;
  uint64_t unchunked_tail_after(uint64_t end_of_data);

  wav_byte_source& source_;
  const bool stream_;
  // 0 for a stream, so it means something only where stream_ is false.
  const uint64_t size_;
  const std::string& name_;
  uint64_t position_ = 0;  // bytes consumed so far
};

// A short count is not a failure but the end of the source; the caller decides whether the end may
// fall there.
std::size_t header_walk::read_some(void* buffer, std::size_t size) {
  std::size_t got = 0;
  if (!source_.read(buffer, size, got)) fail("cannot read: " + source_.failure_text());
  position_ += got;
  return got;
}

void header_walk::read_exact(void* buffer, std::size_t size, const char* what) {
  if (read_some(buffer, size) != size) fail(std::string("truncated: the file ends inside ") + what);
}

// On a disk the new position may lie past the end, for instance after a missing pad byte; the next
// fits() in walk() catches that. A stream has to read the bytes, so there the same gap is reported
// as truncation.
void header_walk::skip(uint64_t bytes) {
  if (!stream_) {
    position_ += bytes;
    if (!source_.seek(position_)) fail("cannot seek in the file: " + source_.failure_text());
    return;
  }
  uint8_t buffer[stream_skip_buffer];
  while (bytes > 0) {
    const std::size_t n = bytes < sizeof buffer ? static_cast<std::size_t>(bytes) : sizeof buffer;
    read_exact(buffer, n, "a chunk");
    bytes -= n;
  }
}

wav_header header_walk::walk() {
  uint8_t riff[12];
  if (read_some(riff, 12) < 12) fail("not a RIFF/WAVE file: too short");
  // BW64 (ITU-R BS.2088) is RF64 under another name.
  const bool rf64 = std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0;
  if ((!rf64 && std::memcmp(riff, "RIFF", 4) != 0) || std::memcmp(riff + 8, "WAVE", 4) != 0)
    fail("not a RIFF/WAVE file");
  // What the RIFF size counts: the whole file but its first 8 bytes.
  uint64_t riff_size = read_le32(riff + 4);
  bool have_ds64 = false;
  uint64_t ds64_data = 0;

  wav_header header;
  bool have_fmt = false;
  for (bool first = true;; first = false) {
    // On a disk, 1 to 7 leftover bytes count as no further chunk; in a stream they are read and
    // reported as a truncated chunk header.
    if (!fits(position_, 8)) fail(have_fmt ? "no data chunk" : "no fmt chunk");
    uint8_t chunk[8];
    const std::size_t got = read_some(chunk, 8);
    if (got == 0) fail(have_fmt ? "no data chunk" : "no fmt chunk");
    if (got != 8) fail("truncated: the file ends inside a chunk header");
    const uint32_t size = read_le32(chunk + 4);
    const std::string id(reinterpret_cast<const char*>(chunk), 4);
    const uint64_t body = position_;
    if (rf64 && first) {
      // The 24 bytes needed are the RIFF, data and sample counts; the sample count is not used.
      if (id != "ds64" || size < 24) fail("RF64 file without a ds64 chunk first");
      uint8_t ds64[24];
      read_exact(ds64, 24, "the ds64 chunk");
      riff_size = read_le64(ds64);
      ds64_data = read_le64(ds64 + 8);
      have_ds64 = true;
      // Passes over the table length, any table and the pad byte: a chunk of 28 bytes leaves 4 to
      // skip.
      skip(size - 24 + (size & 1u));
      continue;
    }
    if (id == "data") {
      if (!have_fmt) fail("no fmt chunk before the data chunk");
      // Cannot be 0, because parse_fmt refuses 0 channels and unknown encodings; the remainder and
      // division below depend on that.
      const uint32_t frame = header.format.bytes_per_frame();
      // The 64-bit size counts only when the 32-bit field holds the marker 0xFFFFFFFF; any other
      // value there is taken as the size itself.
      uint64_t bytes = rf64 && have_ds64 && size == 0xFFFFFFFFu ? ds64_data : size;
      // A size of 0 means unknown in a stream but an empty data chunk on a disk. On a disk the two
      // large markers are taken literally when the file really holds that many bytes.
      const bool to_the_end =
          stream_ ? is_size_unknown(bytes)
                  // A stream's header saved to a file: the marker overshoots, the file ends the audio.
                  : (bytes == 0x7FFFF000u || bytes == 0xFFFFFFFFu) && !fits(body, bytes);
      header.data_offset = body;
      if (to_the_end && stream_) {
        header.frames = unknown_length;
        return header;
      }
      if (to_the_end) bytes = size_ - body;
      if (!fits(body, bytes))
        fail("truncated or lying header: the 'data' chunk announces " + std::to_string(bytes) + " bytes, " +
             std::to_string(size_ - body) + " are left");
      // A missing pad byte after an odd-sized last chunk is a common slip and does no harm.
      if (!stream_ && !to_the_end && riff_size > size_ + 1 - 8)
        fail("truncated or lying header: the " + std::string(rf64 ? "RF64" : "RIFF") + " header announces " +
             std::to_string(riff_size + 8) + " bytes, the file has " + std::to_string(size_));
      if (bytes % frame != 0)
        fail(to_the_end ? "truncated: the file ends inside a frame"
                        : "lying header: the data chunk holds " + std::to_string(bytes) + " bytes, not a whole number of " +
                              std::to_string(frame) + "-byte frames");
      header.frames = bytes / frame;
      // The pad byte is not part of the tail: 3 data bytes at offset 44 put the end at 48.
      if (!stream_ && !to_the_end) header.unchunked_tail = unchunked_tail_after(body + bytes + (bytes & 1u));
      return header;  // the source now stands at the first sample
    }
    // The pad byte is left out of this check. Once it passes, a disk file is known to hold the
    // whole body.
    if (!fits(body, size))
      fail("truncated or lying header: the '" + escaped_text(id, true) + "' chunk announces " + std::to_string(size) + " bytes, " +
           std::to_string(size_ - body) + " are left");
    if (id == "fmt ") {
      if (have_fmt) fail("two fmt chunks");
      if (size < 16) fail("the fmt chunk is " + std::to_string(size) + " bytes long, less than 16");
      // Zeroed so that a short chunk leaves its absent fields at 0. parse_fmt gets the announced
      // size as well, to tell absent fields from zero ones.
      uint8_t fmt[40] = {};
      const uint32_t keep = size < 40 ? size : 40;
      read_exact(fmt, keep, "the fmt chunk");
      header.format = parse_fmt(fmt, size);
      have_fmt = true;
      // A chunk of 41 bytes keeps 40 and skips 2, the last byte and its pad.
      skip(size - keep + (size & 1u));
    } else {
      // Widened before the addition, as 0xFFFFFFFF plus its pad byte would wrap to 0 in 32 bits.
      skip(static_cast<uint64_t>(size) + (size & 1u));
    }
  }
}

// The count of bytes from `end_of_data` to the end of the file if they do not begin with what
// reads as a chunk header (four printable letters and a size that fits), else 0; the source is
// left at the first sample again.
uint64_t header_walk::unchunked_tail_after(uint64_t end_of_data) {
  // With the pad byte missing, end_of_data is size_ + 1, and the subtraction below would wrap.
  if (end_of_data >= size_) return 0;
  const uint64_t tail = size_ - end_of_data;
  uint8_t chunk[8] = {};
  std::size_t got = 0;
  // Reads from the source directly rather than through read_some, so position_ still marks the
  // first sample for the seek back, and a failed read does not end the walk.
  const bool read = source_.seek(end_of_data) && source_.read(chunk, tail < 8 ? static_cast<std::size_t>(tail) : 8, got);
  if (!source_.seek(position_)) fail("cannot read: " + source_.failure_text());
  if (!read) return 0;  // nothing to say about what cannot be read
  bool named = got == 8;
  for (std::size_t i = 0; i < 4 && named; ++i) named = chunk[i] >= 0x20 && chunk[i] <= 0x7E;
  // `named` implies 8 bytes were read, so tail - 8 cannot wrap. With a tail of 20, a chunk size of
  // 12 fits and gives 0, while 13 gives 20.
  return named && read_le32(chunk + 4) <= tail - 8 ? 0 : tail;
}

// `fmt` must point to 40 readable bytes, whatever `size` says. The encoding is settled before the
// frame size, which is derived from it; the byte rate at fmt + 8 is not checked.
wav_format header_walk::parse_fmt(const uint8_t* fmt, uint32_t size) const {
  uint32_t tag = read_le16(fmt);
  const uint32_t channels = read_le16(fmt + 2);
  const uint32_t rate = read_le32(fmt + 4);
  const uint32_t block_align = read_le16(fmt + 12);
  const uint32_t bits = read_le16(fmt + 14);
  uint32_t mask = default_channel_mask(channels);
  bool extensible = false;

  if (tag == tag_extensible) {
    // The 22 bytes are the valid bits (2), the mask (4) and the sub-format GUID (16).
    if (size < 40 || read_le16(fmt + 16) < 22)
      fail("lying header: WAVE_FORMAT_EXTENSIBLE with a fmt chunk too short for its fields");
    const uint32_t valid_bits = read_le16(fmt + 18);
    mask = read_le32(fmt + 20);
    const uint32_t sub_tag = read_le32(fmt + 24);
    if (std::memcmp(fmt + 28, standard_subformat_tail, 12) != 0 || sub_tag > 0xFFFF)
      fail("unsupported encoding: WAVE_FORMAT_EXTENSIBLE with a sub-format that is neither PCM nor float");
    // Fewer valid bits are accepted and then ignored: 24 valid bits in 32 are read as 32-bit PCM.
    if (valid_bits > bits) fail("lying header: " + std::to_string(valid_bits) + " valid bits in " +
                                std::to_string(bits) + "-bit samples");
    // From here on the sub-format passes through the same encoding checks as a plain tag.
    tag = sub_tag;
    extensible = true;
  }

  // Left unset here because the branches that do not assign it end in fail(), which does not
  // return.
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
    fail("unsupported encoding: format tag " + hex_text(tag, "0x%04X") + tag_name(tag) +
         "; PCM and IEEE float are read");
  }

  if (channels == 0) fail("the header gives 0 channels");
  if (channels > max_wav_channels)
    fail(std::to_string(channels) + " channels; trelvo-host handles 1 to " + std::to_string(max_wav_channels));
  if (rate == 0) fail("the header gives a sample rate of 0");
  // At most 8 bytes times 8 channels, since the channel count has been checked. Stereo 24-bit PCM
  // gives 6, and block_align has to say the same.
  const uint32_t frame = bytes_per_sample_of(encoding) * channels;
  if (block_align != frame)
    fail("lying header: a frame of " + std::to_string(channels) + " " + encoding_name(encoding) + " samples is " +
         std::to_string(frame) + " bytes, the header says " + std::to_string(block_align));
  // A mask names one speaker a channel; 0 assigns none.
  const std::size_t mask_bits = std::bitset<32>(mask).count();
  // Only a mask from the file needs this check, as the default ones match their channel count.
  // 0x3F passes for 6 channels; 0x3 for 4 is refused.
  if (extensible && mask != 0 && mask_bits != channels)
    fail("lying header: the channel mask " + hex_text(mask, "0x%X") + " has " + std::to_string(mask_bits) +
         " bits set for " + std::to_string(channels) + " channels; it needs one bit a channel");

  wav_format f;
  f.encoding = encoding;
  f.channels = channels;
  f.sample_rate = rate;
  f.channel_mask = mask;
  f.extensible = extensible;
  return f;
}

}  // namespace

wav_header read_wav_header(wav_byte_source& source, std::optional<uint64_t> disk_size, const std::string& name) {
  return header_walk(source, disk_size, name).walk();
}

// Compares with the mask a reader would assume from a plain header. Stereo with mask 0 therefore
// needs the extensible form, or it would be read back as 0x3.
bool needs_extensible_header(uint32_t channels, uint32_t channel_mask) {
  return channels > 2 || channel_mask != default_channel_mask(channels);
}

std::vector<uint8_t> wav_header_bytes(const wav_format& format, wav_layout layout, uint64_t data_bytes,
                                      uint64_t frames) {
  const bool extensible = needs_extensible_header(format.channels, format.channel_mask);
  const bool floating = is_float(format.encoding);
  // A plain float chunk has 18 bytes: the 16 basic ones and an extension length of 0.
  const uint32_t fmt_size = extensible ? 40 : floating ? 18 : 16;
  const uint32_t bits = format.bytes_per_sample() * 8;
  const uint16_t tag = floating ? tag_float : tag_pcm;
  const bool room = layout == wav_layout::riff_with_room || layout == wav_layout::rf64;
  const bool rf64 = layout == wav_layout::rf64;

  // Stereo 16-bit PCM takes 12 + 8 + 16 + 8 = 44 bytes, stereo float 58, and room adds 36.
  // riff_with_room and rf64 give the same length for a format, so one header can overwrite the
  // other without moving the samples. Bytes not written below, such as the JUNK body, stay 0.
  std::vector<uint8_t> h(12 + (room ? 8 + ds64_size : 0) + 8 + fmt_size + (floating ? 12 : 0) + 8, 0);
  uint8_t* p = h.data();
  const uint64_t data = layout == wav_layout::stream ? stream_data_size : data_bytes;
  // Needs a format with a nonzero frame size. A remainder is dropped, so the count covers whole
  // frames.
  if (layout == wav_layout::stream) frames = stream_data_size / format.bytes_per_frame();
  // Includes the pad byte after odd-sized data, which is not among the bytes returned: a 44-byte
  // header with 3 data bytes gives 36 + 3 + 1 = 40.
  const uint64_t riff = h.size() - 8 + data + (data & 1);
  std::memcpy(p, rf64 ? "RF64" : "RIFF", 4);
  write_le32(p + 4, rf64 || riff > riff_limit ? 0xFFFFFFFFu : static_cast<uint32_t>(riff));
  std::memcpy(p + 8, "WAVE", 4);
  p += 12;
  if (room) {
    std::memcpy(p, rf64 ? "ds64" : "JUNK", 4);
    write_le32(p + 4, ds64_size);
    if (rf64) {
      write_le64(p + 8, riff);
      write_le64(p + 16, data);
      write_le64(p + 24, frames);  // the table after it is empty
    }
    p += 8 + ds64_size;
  }
  std::memcpy(p, "fmt ", 4);
  write_le32(p + 4, fmt_size);
  uint8_t* f = p + 8;
  write_le16(f, extensible ? tag_extensible : tag);
  write_le16(f + 2, format.channels);
  write_le32(f + 4, format.sample_rate);
  write_le32(f + 8, format.sample_rate * format.bytes_per_frame());
  write_le16(f + 12, format.bytes_per_frame());
  write_le16(f + 14, bits);
  // A 16-byte chunk ends before this field.
  if (fmt_size > 16) write_le16(f + 16, extensible ? 22 : 0);
  if (extensible) {
    write_le16(f + 18, bits);
    write_le32(f + 20, format.channel_mask);
    // The tag fills the first four bytes of the GUID and the tail the other twelve.
    write_le32(f + 24, tag);
    std::memcpy(f + 28, standard_subformat_tail, 12);
  }
  p = f + fmt_size;
  if (floating) {
    std::memcpy(p, "fact", 4);
    write_le32(p + 4, 4);
    // The field has 32 bits, so larger counts saturate; for RF64 the full count is in ds64.
    write_le32(p + 8, frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(frames));
    p += 12;
  }
  std::memcpy(p, "data", 4);
  // RF64 gets the marker even for small data, because walk() turns to the ds64 size only when it
  // finds it here.
  write_le32(p + 4, rf64 || data > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(data));
  return h;
}
