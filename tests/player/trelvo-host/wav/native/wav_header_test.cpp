// The WAV header walk over bytes in memory: what a stream (a pipe, no size) reads otherwise than
// a file on a disk, and the writer's headers read back. The Win32 reader over real files is
// tested in win32/wav_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "player/player_kit/host_error.h"
#include "player/trelvo-host/wav/wav_header.h"
#include "tests/support/memory_wav_source.h"
#include "tests/support/wav_bytes_builder.h"

namespace {

// A stereo 16-bit file whose data chunk announces `data_size` and holds 3 frames; a LIST chunk
// of odd size (and its pad byte) before it.
std::vector<uint8_t> file_with_data_size(uint32_t data_size) {
  wav_bytes_builder b = wav_bytes_builder::riff().chunk("fmt ", fmt_body(1, 2, 8000, 16)).chunk("LIST", {1, 2, 3});
  b.text("data").u32(data_size).raw(std::vector<uint8_t>(12).data(), 12);
  return b.done();
}

wav_header walk(memory_wav_source& source) { return read_wav_header(source, source.disk_size(), "in.wav"); }

TEST(WavHeader, AStreamReadsTheUnknownSizeMarkersToItsEndAndAFileToItsOwn) {
  struct row {
    uint32_t data_size;
    uint64_t stream_frames, file_frames;
  };
  const row rows[] = {
      {0, unknown_length, 0},
      {0x7FFFF000u, unknown_length, 3},
      {0xFFFFFFFFu, unknown_length, 3},
      {8, 2, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.data_size);
    const std::vector<uint8_t> bytes = file_with_data_size(r.data_size);
    for (bool stream : {true, false}) {
      memory_wav_source source(bytes, stream);
      const wav_header h = walk(source);
      EXPECT_EQ(h.frames, stream ? r.stream_frames : r.file_frames) << (stream ? "stream" : "file");
      // The LIST chunk and its pad byte were passed over (read, on a stream): the audio is next.
      EXPECT_EQ(h.data_offset, bytes.size() - 12);
      EXPECT_EQ(source.position(), h.data_offset);
    }
  }
}

TEST(WavHeader, AStreamThatBreaksInsideTheHeaderIsOneErrorThatSaysSo) {
  const std::vector<uint8_t> bytes = file_with_data_size(12);
  memory_wav_source source(bytes, true);
  source.fail_from(30);
  try {
    walk(source);
    ADD_FAILURE() << "accepted";
  } catch (const host_error& e) {
    EXPECT_STREQ(e.what(), "in.wav: cannot read: the pipe broke");
  }
}

TEST(WavHeader, TheWritersHeadersReadBackInEveryLayout) {
  wav_format f;
  f.encoding = sample_encoding::float64;
  f.channels = 6;
  f.sample_rate = 96000;
  f.channel_mask = 0x60F;
  const uint64_t frames = 5, bytes = frames * f.bytes_per_frame();
  for (wav_layout layout : {wav_layout::riff, wav_layout::riff_with_room, wav_layout::rf64, wav_layout::stream}) {
    SCOPED_TRACE(static_cast<int>(layout));
    std::vector<uint8_t> file = wav_header_bytes(f, layout, bytes, frames);
    const std::size_t header = file.size();
    file.resize(header + bytes);
    const bool stream = layout == wav_layout::stream;
    memory_wav_source source(file, stream);
    const wav_header h = walk(source);
    EXPECT_EQ(h.format.encoding, f.encoding);
    EXPECT_EQ(h.format.channels, 6u);
    EXPECT_EQ(h.format.sample_rate, 96000u);
    EXPECT_EQ(h.format.channel_mask, 0x60Fu);
    EXPECT_TRUE(h.format.extensible);
    EXPECT_EQ(h.data_offset, header);
    EXPECT_EQ(h.frames, stream ? unknown_length : frames);
  }
}

}  // namespace
