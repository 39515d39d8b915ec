#pragma once
// Hand-made WAV files for the host's tests, byte by byte, including wrong ones.

#include <cstdint>
#include <cstring>
#include <vector>

struct wav_bytes_builder {
  std::vector<uint8_t> bytes;

  wav_bytes_builder& raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  wav_bytes_builder& text(const char* four) { return raw(four, 4); }
  wav_bytes_builder& u16(uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return raw(b, 2);
  }
  wav_bytes_builder& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  wav_bytes_builder& chunk(const char* id, const std::vector<uint8_t>& body) {
    text(id).u32(static_cast<uint32_t>(body.size())).raw(body.data(), body.size());
    if (body.size() & 1) bytes.push_back(0);
    return *this;
  }
  // RIFF, the size of what follows, WAVE.
  static wav_bytes_builder riff() {
    wav_bytes_builder b;
    b.text("RIFF").u32(0).text("WAVE");
    return b;
  }
  // Fixes the RIFF size to the bytes written.
  std::vector<uint8_t> done() {
    const auto size = static_cast<uint32_t>(bytes.size() - 8);
    std::memcpy(&bytes[4], &size, 4);
    return bytes;
  }
};

// The body of a plain fmt chunk.
inline std::vector<uint8_t> fmt_body(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits,
                                     uint32_t block_align = 0) {
  if (block_align == 0) block_align = channels * bits / 8;
  wav_bytes_builder b;
  b.u16(tag).u16(channels).u32(rate).u32(rate * block_align).u16(block_align).u16(bits);
  return b.bytes;
}

// The body of a WAVE_FORMAT_EXTENSIBLE fmt chunk of a standard sub-format (1 PCM, 3 float).
inline std::vector<uint8_t> extensible_body(uint32_t sub_tag, uint32_t channels, uint32_t rate, uint32_t bits,
                                            uint32_t mask, uint32_t valid_bits = 0) {
  std::vector<uint8_t> body = fmt_body(0xFFFE, channels, rate, bits);
  wav_bytes_builder b;
  b.bytes = body;
  b.u16(22).u16(valid_bits == 0 ? bits : valid_bits).u32(mask).u32(sub_tag);
  const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  b.raw(tail, 12);
  return b.bytes;
}
