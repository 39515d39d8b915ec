#include "player/trelvo-host/wav_reader.h"

#include <cerrno>
#include <cstring>

#include "player/trelvo-host/component.h"
#include "player/trelvo-host/host_error.h"
#include "player/trelvo-host/wav_bytes.h"

namespace {

constexpr uint16_t tag_pcm = 1;
constexpr uint16_t tag_float = 3;
constexpr uint16_t tag_extensible = 0xFFFE;

// The twelve bytes that follow the format tag in the sub-format GUID of every standard
// WAVE_FORMAT_EXTENSIBLE encoding (…-0000-0010-8000-00AA00389B71).
constexpr uint8_t standard_subformat_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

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

void convert(const uint8_t* in, float* out, std::size_t samples, sample_encoding encoding) {
  switch (encoding) {
    case sample_encoding::pcm_u8:
      for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) * 0x1p-7f;
      break;
    case sample_encoding::pcm_s16:
      for (std::size_t i = 0; i < samples; ++i, in += 2)
        out[i] = static_cast<float>(static_cast<int16_t>(read_le16(in))) * 0x1p-15f;
      break;
    case sample_encoding::pcm_s24:
      for (std::size_t i = 0; i < samples; ++i, in += 3) {
        const uint32_t u = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                           static_cast<uint32_t>(in[2]) << 16;
        const int32_t v = static_cast<int32_t>(u << 8) / 256;  // sign-extended
        out[i] = static_cast<float>(v) * 0x1p-23f;
      }
      break;
    case sample_encoding::pcm_s32:
      for (std::size_t i = 0; i < samples; ++i, in += 4)
        out[i] = static_cast<float>(static_cast<int32_t>(read_le32(in))) * 0x1p-31f;
      break;
    case sample_encoding::float32:
      for (std::size_t i = 0; i < samples; ++i, in += 4) {
        const uint32_t bits = read_le32(in);
        std::memcpy(&out[i], &bits, 4);
      }
      break;
    case sample_encoding::float64:
      for (std::size_t i = 0; i < samples; ++i, in += 8) {
        const uint64_t bits = read_le64(in);
        double d;
        std::memcpy(&d, &bits, 8);
        out[i] = static_cast<float>(d);
      }
      break;
  }
}

}  // namespace

wav_reader::wav_reader(const std::wstring& path) : name_(to_utf8(path)) {
  file_ = open_file(path, L"rb");
  if (file_ == nullptr) throw host_error(name_ + ": cannot open: " + std::strerror(errno));
  try {
    file_size_ = file_size(file_);
    parse_header();
  } catch (...) {
    close();
    throw;
  }
}

wav_reader::~wav_reader() { close(); }

void wav_reader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  frames_left_ = 0;
}

void wav_reader::fail(const std::string& what) const { throw host_error(name_ + ": " + what); }

void wav_reader::read_exact(void* buffer, std::size_t size, const char* what) {
  if (std::fread(buffer, 1, size, file_) != size) fail(std::string("truncated: the file ends inside ") + what);
}

void wav_reader::parse_header() {
  uint8_t riff[12];
  if (file_size_ < 12 || std::fread(riff, 1, 12, file_) != 12) fail("not a RIFF/WAVE file: too short");
  if (std::memcmp(riff, "RF64", 4) == 0) fail("RF64 (64-bit WAV) files are not supported");
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) fail("not a RIFF/WAVE file");
  const uint64_t riff_end = 8 + static_cast<uint64_t>(read_le32(riff + 4));
  // A missing pad byte after an odd-sized last chunk is a common slip and does no harm.
  if (riff_end > file_size_ + 1)
    fail("truncated or lying header: the RIFF header announces " + std::to_string(riff_end) + " bytes, the file has " +
         std::to_string(file_size_));
  const uint64_t end = riff_end < file_size_ ? riff_end : file_size_;

  bool have_fmt = false;
  uint64_t position = 12;
  for (;;) {
    if (position + 8 > end) fail(have_fmt ? "no data chunk" : "no fmt chunk");
    uint8_t header[8];
    read_exact(header, 8, "a chunk header");
    const uint32_t size = read_le32(header + 4);
    const std::string id(reinterpret_cast<const char*>(header), 4);
    const uint64_t body = position + 8;
    if (body + size > end)
      fail("truncated or lying header: the '" + id + "' chunk announces " + std::to_string(size) + " bytes, " +
           std::to_string(end - body) + " are left");
    if (id == "fmt ") {
      if (have_fmt) fail("two fmt chunks");
      if (size < 16) fail("the fmt chunk is " + std::to_string(size) + " bytes long, less than 16");
      uint8_t fmt[40] = {};
      const uint32_t keep = size < 40 ? size : 40;
      read_exact(fmt, keep, "the fmt chunk");
      parse_fmt(fmt, size);
      have_fmt = true;
    } else if (id == "data") {
      if (!have_fmt) fail("the data chunk comes before the fmt chunk");
      const uint32_t frame = format_.bytes_per_frame();
      if (size % frame != 0)
        fail("lying header: the data chunk holds " + std::to_string(size) + " bytes, not a whole number of " +
             std::to_string(frame) + "-byte frames");
      total_frames_ = frames_left_ = size / frame;
      return;  // the file now stands at the first sample
    }
    position = body + size + (size & 1u);
    if (!seek_file(file_, position)) fail("cannot seek in the file");
  }
}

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
    const uint32_t valid_bits = read_le16(fmt + 18);
    mask = read_le32(fmt + 20);
    const uint32_t sub_tag = read_le32(fmt + 24);
    if (std::memcmp(fmt + 28, standard_subformat_tail, 12) != 0 || sub_tag > 0xFFFF)
      fail("unsupported encoding: WAVE_FORMAT_EXTENSIBLE with a sub-format that is neither PCM nor float");
    if (valid_bits > bits) fail("lying header: " + std::to_string(valid_bits) + " valid bits in " +
                                std::to_string(bits) + "-bit samples");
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
  if (block_align != frame)
    fail("lying header: a frame of " + std::to_string(channels) + " " + encoding_name(encoding) + " samples is " +
         std::to_string(frame) + " bytes, the header says " + std::to_string(block_align));

  format_.encoding = encoding;
  format_.channels = channels;
  format_.sample_rate = rate;
  format_.channel_mask = mask;
  format_.extensible = extensible;
}

uint32_t wav_reader::read(float* out, uint32_t max_frames) {
  if (file_ == nullptr || frames_left_ == 0) return 0;
  const uint32_t frames = frames_left_ < max_frames ? static_cast<uint32_t>(frames_left_) : max_frames;
  const std::size_t bytes = static_cast<std::size_t>(frames) * format_.bytes_per_frame();
  // Float samples are stored as the (little-endian) target holds them: read straight in.
  const bool direct = format_.encoding == sample_encoding::float32;
  if (!direct && raw_.size() < bytes) raw_.resize(bytes);
  if (std::fread(direct ? static_cast<void*>(out) : raw_.data(), 1, bytes, file_) != bytes)
    fail("truncated: the file ended while reading its audio (was it changed meanwhile?)");
  if (!direct) convert(raw_.data(), out, static_cast<std::size_t>(frames) * format_.channels, format_.encoding);
  frames_left_ -= frames;
  return frames;
}
