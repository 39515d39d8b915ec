// trelvo-host's WAV reader and writer.
#include <cmath>
#include <limits>

#include "player/player_kit/win32/text_encoding.h"
#include "player/player_kit/host_error.h"
#include "player/trelvo-host/wav/wav_reader.h"
#include "player/trelvo-host/wav/wav_writer.h"
#include "tests/support/host/test_files.h"

namespace {

// Reads the reader to its end in calls of at most `block` frames and returns the interleaved
// samples. A `block` of 0 asks for no frames, so it must be at least 1.
std::vector<float> read_all(wav_reader& reader, uint32_t block) {
  std::vector<float> all, part(static_cast<std::size_t>(block) * reader.format().channels);
  // `read` counts frames, not samples, and returns 0 only at the end. The last block is usually
  // short, so only n * channels samples are taken from `part`: 301 frames in blocks of 64 arrive
  // as four full blocks and one of 45, and what lies behind those 45 is left over from the block
  // before.
  while (uint32_t n = reader.read(part.data(), block))
    all.insert(all.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n) * reader.format().channels);
  return all;
}

// Writes a whole file in the order the writer needs: format, samples, commit. `channels` must not
// be 0, and the division drops samples that don't fill a last frame, so callers pass whole frames.
void write_wav(const std::wstring& path, sample_encoding encoding, uint32_t channels, uint32_t rate, uint32_t mask,
               const std::vector<float>& samples) {
  wav_writer w(path, encoding);
  w.set_format(channels, rate, mask);
  w.write(samples.data(), static_cast<uint32_t>(samples.size() / channels));
  // Without the commit the destructor would discard the temporary file and nothing would appear at
  // `path`.
  w.commit();
}

// Expects host_error whose message starts with the file's name and contains `part`.
void expect_refused(const std::wstring& path, const std::string& part) {
  try {
    wav_reader reader(path);
    // Reached only if the constructor accepted the file. The failure is recorded without leaving
    // the function, so a test that loops over rows goes on to its next row.
    ADD_FAILURE() << "accepted; expected: " << part;
  } catch (const host_error& e) {
    const std::string message = e.what();
    // Position 0, not merely "found": the path has to open the message.
    EXPECT_EQ(message.find(to_utf8(path) + ": "), 0u) << message;
    EXPECT_NE(message.find(part), std::string::npos) << message;
    // The message must stay on one line even when bytes from the file are quoted in it; the chunk
    // id with a newline in the refusal table depends on this check.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(WavRoundTrip, EveryEncodingAndChannelCountReadsBackWhatWasWritten) {
  scratch_folder dir;
  const sample_encoding encodings[] = {sample_encoding::pcm_u8,  sample_encoding::pcm_s16, sample_encoding::pcm_s24,
                                       sample_encoding::pcm_s32, sample_encoding::float32, sample_encoding::float64};
  for (sample_encoding e : encodings) {
    for (uint32_t channels = 1; channels <= 8; ++channels) {
      // Multiples of 2^-7 in [-1, 1): exact in every encoding, 8-bit included. 301 frames make
      // odd data sizes for 8 and 24 bits, which need the pad byte.
      std::vector<float> samples;
      // 37 is odd, so i * 37 % 256 passes through all 256 values before it repeats, and the 301
      // samples of the mono case already cover each 8-bit level. For i = 1 the value is (37 - 128)
      // / 128 = -0.7109375.
      for (uint32_t i = 0; i < 301 * channels; ++i) samples.push_back(static_cast<float>(int(i * 37 % 256) - 128) / 128.0f);
      const std::wstring path = dir.file(L"round.wav");
      // Three channels get 0x7 instead of their default 0x0B, so the check of the mask below fails
      // if the reader fills in a default where the file holds a mask of its own.
      const uint32_t mask = channels == 3 ? 0x7u : default_channel_mask(channels);
      write_wav(path, e, channels, 22050, mask, samples);
      wav_reader r(path);
      SCOPED_TRACE(std::string(encoding_name(e)) + ", " + std::to_string(channels) + " channels");
      EXPECT_EQ(r.format().encoding, e);
      EXPECT_EQ(r.format().channels, channels);
      EXPECT_EQ(r.format().sample_rate, 22050u);
      EXPECT_EQ(r.format().channel_mask, mask);
      // Mono and stereo carry their default masks here, so a plain header is enough for them; more
      // than two channels take the extensible one.
      EXPECT_EQ(r.format().extensible, channels > 2);
      EXPECT_EQ(r.total_frames(), 301u);
      EXPECT_EQ(read_all(r, 64), samples);
    }
  }
}

TEST(WavReader, DecodesTheEndsOfEachIntegerRangeAndRoundsDoubles) {
  scratch_folder dir;
  struct row {
    uint32_t tag, bits;
    std::vector<uint8_t> data;
    std::vector<float> expected;
  };
  // 0.1 has no exact binary form, and its double holds more digits than a float can. The row
  // passes only if the reader rounds to the nearest float, which is 0.1f.
  const double tenth = 0.1;
  std::vector<uint8_t> tenth_bytes(8);
  std::memcpy(tenth_bytes.data(), &tenth, 8);
  // Format tag 1 is integer PCM and 3 is IEEE float. 8-bit samples are unsigned around 128, so
  // 0xFF gives (255 - 128) / 128; wider ones are signed and little-endian, so FF 7F is 0x7FFF and
  // gives 32767 / 32768. The 32-bit row tests the smallest step, 2^-31, beside the minimum, since
  // the largest 32-bit value would round to 1.0 in a float.
  const row rows[] = {
      {1, 8, {0x00, 0x80, 0xFF}, {-1.0f, 0.0f, 127.0f / 128}},
      {1, 16, {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF}, {-1.0f, 32767.0f / 32768, -1.0f / 32768}},
      {1, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, {-1.0f, 8388607.0f / 8388608, -1.0f / 8388608}},
      {1, 32, {0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00}, {-1.0f, 0x1p-31f}},
      {3, 64, tenth_bytes, {0.1f}},
  };
  for (const row& r : rows) {
    const std::wstring path = dir.file(L"known.wav");
    write_file(path, wav_bytes_builder::riff().chunk("fmt ", fmt_body(r.tag, 1, 8000, r.bits)).chunk("data", r.data).done());
    wav_reader reader(path);
    // A block of 7 frames is more than any row holds, so the first read has to come back short.
    EXPECT_EQ(read_all(reader, 7), r.expected) << r.bits << "-bit";
  }
}

TEST(WavReader, PlainHeadersGetTheDefaultMaskAndExtensibleOnesKeepTheirs) {
  scratch_folder dir;
  // Indexed by channel count; entry 0 is a filler the loop never reaches. Each mask has as many
  // bits set as there are channels: 0x0B is 1011 in binary, three bits for three channels.
  const uint32_t defaults[] = {0, 0x04, 0x03, 0x0B, 0x33, 0x3B, 0x3F, 0xFB, 0xFF};
  for (uint32_t channels = 1; channels <= 8; ++channels) {
    const std::wstring path = dir.file(L"plain.wav");
    write_file(path, wav_bytes_builder::riff()
                         .chunk("fmt ", fmt_body(1, channels, 8000, 16))
                         .chunk("data", std::vector<uint8_t>(2 * channels))
                         .done());
    EXPECT_EQ(wav_reader(path).format().channel_mask, defaults[channels]) << channels;
    // The reader and the function are each compared with the table, not with each other, so a
    // wrong value they share would still show.
    EXPECT_EQ(default_channel_mask(channels), defaults[channels]);
  }
  // Past eight channels there is no default layout, and the answer is a mask of 0.
  EXPECT_EQ(default_channel_mask(9), 0u);

  const std::wstring path = dir.file(L"ext.wav");
  // 0x60F has six bits set but is not the six-channel default 0x3F, so a reader that replaced it
  // would be caught. The 18 data bytes are one frame of six 3-byte samples.
  write_file(path, wav_bytes_builder::riff()
                       .chunk("fmt ", extensible_body(1, 6, 48000, 24, 0x60F, 20))
                       .chunk("data", std::vector<uint8_t>(18))
                       .done());
  wav_reader r(path);
  EXPECT_EQ(r.format().channel_mask, 0x60Fu);
  // The 20 valid bits don't change the encoding: it follows the 24-bit container the samples are
  // stored in.
  EXPECT_EQ(r.format().encoding, sample_encoding::pcm_s24);
  EXPECT_TRUE(r.format().extensible);
}

TEST(WavReader, AnExtensibleMaskNamesOneSpeakerAChannelOrNone) {
  scratch_folder dir;
  struct row {
    uint32_t channels, mask;
    const char* refusal;  // null: read with this mask
  };
  // Mask 0 is accepted for any channel count in the table; other masks need exactly one bit per
  // channel, and both too many and too few are refused. The row with all 32 bits set shows that
  // bits beyond the named speakers are counted too.
  const row rows[] = {
      {2, 0x3, nullptr},
      {2, 0x0, nullptr},  // no speaker assignment
      {1, 0x100, nullptr},
      {6, 0x60F, nullptr},
      {8, 0x0, nullptr},
      {2, 0x7, "lying header: the channel mask 0x7 has 3 bits set for 2 channels; it needs one bit a channel"},
      {2, 0x1, "the channel mask 0x1 has 1 bits set for 2 channels"},
      {6, 0x3, "the channel mask 0x3 has 2 bits set for 6 channels"},
      {8, 0x1FF, "the channel mask 0x1FF has 9 bits set for 8 channels"},
      {1, 0xFFFFFFFF, "the channel mask 0xFFFFFFFF has 32 bits set for 1 channels"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.channels) + " channels, mask " + std::to_string(r.mask));
    const std::wstring path = dir.file(L"mask.wav");
    write_file(path, wav_bytes_builder::riff()
                         .chunk("fmt ", extensible_body(1, r.channels, 8000, 16, r.mask))
                         .chunk("data", std::vector<uint8_t>(2 * r.channels))
                         .done());
    if (r.refusal != nullptr) {
      expect_refused(path, r.refusal);
    } else {
      EXPECT_EQ(wav_reader(path).format().channel_mask, r.mask);
    }
  }
}

TEST(WavReader, SkipsOtherChunksWithTheirPadBytes) {
  scratch_folder dir;
  const std::wstring path = dir.file(L"chunks.wav");
  // The reader has to step over 3 + 1 bytes for LIST; without the pad byte it would look for the
  // next chunk id one byte early and miss "fmt ". The sample 00 40 is 0x4000, and 16384 / 32768 =
  // 0.5.
  write_file(path, wav_bytes_builder::riff()
                       .chunk("LIST", {1, 2, 3})  // odd: followed by a pad byte
                       .chunk("fmt ", fmt_body(1, 1, 8000, 16))
                       .chunk("fact", {0, 0, 0, 0})
                       .chunk("data", {0x00, 0x40})
                       .chunk("junk", {9})
                       .done());
  wav_reader r(path);
  EXPECT_EQ(read_all(r, 10), std::vector<float>{0.5f});
}

TEST(WavReader, StreamsInBlocksAndStopsAtTheEnd) {
  scratch_folder dir;
  std::vector<float> samples;
  for (int i = 0; i < 2 * 10007; ++i) samples.push_back(static_cast<float>(i % 1000) / 1000.0f);
  const std::wstring path = dir.file(L"long.wav");
  write_wav(path, sample_encoding::float32, 2, 44100, 3, samples);
  // The sizes cover a block of one frame, blocks that leave a remainder (ten of 1000 and one of
  // 7), one that ends exactly on the last frame, and one larger than the file.
  for (uint32_t block : {1u, 1000u, 10007u, 65536u}) {
    wav_reader r(path);
    EXPECT_EQ(read_all(r, block), samples) << block;
    EXPECT_EQ(r.frames_left(), 0u);
    float spare[2];
    // `read_all` has already received one 0; a further read at the end must return 0 again, not
    // fail or start over.
    EXPECT_EQ(r.read(spare, 1), 0u);
  }
}

TEST(WavReader, RefusesBrokenFilesWithOneLineThatSaysWhy) {
  scratch_folder dir;
  const auto pcm16 = fmt_body(1, 2, 44100, 16);
  // 16 bytes are a whole number of frames in the 16-bit mono and stereo rows, so those rows are
  // refused for the fault they name and not for a partial frame.
  const std::vector<uint8_t> frames(16);
  wav_bytes_builder lying_data = wav_bytes_builder::riff().chunk("fmt ", pcm16);
  // The chunk header is written by hand so that it can announce 1000 bytes while 16 follow.
  lying_data.text("data").u32(1000).raw(frames.data(), frames.size());
  wav_bytes_builder lying_riff = wav_bytes_builder::riff().chunk("fmt ", pcm16).chunk("data", frames);
  std::vector<uint8_t> lying_riff_bytes = lying_riff.done();
  // Offset 4 is the low byte of the RIFF size. The size is 4 + 24 + 24 = 52, so adding 100 gives
  // 152 and needs no carry into the next byte.
  lying_riff_bytes[4] += 100;
  std::vector<uint8_t> rifx = wav_bytes_builder::riff().chunk("fmt ", pcm16).chunk("data", frames).done();
  rifx[3] = 'X';
  std::vector<uint8_t> avi = wav_bytes_builder::riff().chunk("fmt ", pcm16).chunk("data", frames).done();
  // Offset 8 holds the form type: a RIFF file, but not a WAVE one.
  std::memcpy(&avi[8], "AVI ", 4);
  std::vector<uint8_t> rf64 = wav_bytes_builder::riff().chunk("fmt ", pcm16).chunk("data", frames).done();
  std::memcpy(&rf64[0], "RF64", 4);
  wav_bytes_builder control_id = wav_bytes_builder::riff().chunk("fmt ", pcm16);
  control_id.text("L\nS\xFF").u32(1000);
  auto unknown_sub = extensible_body(1, 2, 44100, 16, 3);
  // The sub-format GUID starts at offset 24 of the fmt body, with the format tag in its first two
  // bytes. Changing byte 5 leaves the tag at 1, so the reader must compare the rest of the GUID to
  // refuse this.
  unknown_sub[24 + 5] = 0x42;

  struct row {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // The fifth argument of `fmt_body` sets the block size in the header: two 16-bit channels need 4
  // bytes, so 6 contradicts the other fields. The text row is 13 bytes, longer than the 12-byte
  // RIFF header, so it is refused for its content and not its length. The partial-frame row has 10
  // bytes, two frames of 4 and 2 left over.
  const row rows[] = {
      {"empty", {}, "not a RIFF/WAVE file"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "not a RIFF/WAVE file"},
      {"big-endian RIFX", rifx, "not a RIFF/WAVE file"},
      {"AVI", avi, "not a RIFF/WAVE file"},
      {"RF64", rf64, "RF64"},
      {"data size beyond the file", lying_data.done(), "the 'data' chunk announces 1000 bytes"},
      {"RIFF size beyond the file", lying_riff_bytes, "the RIFF header announces"},
      {"header only", wav_bytes_builder::riff().done(), "no fmt chunk"},
      {"no data", wav_bytes_builder::riff().chunk("fmt ", pcm16).done(), "no data chunk"},
      {"data first", wav_bytes_builder::riff().chunk("data", frames).chunk("fmt ", pcm16).done(), "no fmt chunk before the data chunk"},
      {"data only", wav_bytes_builder::riff().chunk("data", frames).done(), "no fmt chunk before the data chunk"},
      {"short fmt", wav_bytes_builder::riff().chunk("fmt ", {1, 0, 2, 0}).chunk("data", frames).done(), "less than 16"},
      {"ADPCM", wav_bytes_builder::riff().chunk("fmt ", fmt_body(2, 2, 44100, 4, 2)).chunk("data", frames).done(),
       "unsupported encoding: format tag 0x0002 (Microsoft ADPCM)"},
      {"mu-law", wav_bytes_builder::riff().chunk("fmt ", fmt_body(7, 1, 8000, 8)).chunk("data", frames).done(),
       "unsupported encoding: format tag 0x0007"},
      {"12-bit PCM", wav_bytes_builder::riff().chunk("fmt ", fmt_body(1, 1, 8000, 12, 2)).chunk("data", frames).done(),
       "unsupported encoding: 12-bit PCM"},
      {"16-bit float", wav_bytes_builder::riff().chunk("fmt ", fmt_body(3, 1, 8000, 16)).chunk("data", frames).done(),
       "unsupported encoding: 16-bit float"},
      {"unknown sub-format", wav_bytes_builder::riff().chunk("fmt ", unknown_sub).chunk("data", frames).done(),
       "unsupported encoding: WAVE_FORMAT_EXTENSIBLE"},
      {"short extensible", wav_bytes_builder::riff().chunk("fmt ", fmt_body(0xFFFE, 2, 44100, 16)).chunk("data", frames).done(),
       "too short"},
      {"valid bits above the container", wav_bytes_builder::riff().chunk("fmt ", extensible_body(1, 2, 44100, 16, 3, 20)).chunk("data", frames).done(),
       "20 valid bits in 16-bit samples"},
      {"0 channels", wav_bytes_builder::riff().chunk("fmt ", fmt_body(1, 0, 44100, 16, 2)).chunk("data", frames).done(),
       "0 channels"},
      {"9 channels", wav_bytes_builder::riff().chunk("fmt ", fmt_body(1, 9, 44100, 16)).chunk("data", std::vector<uint8_t>(18)).done(),
       "9 channels; trelvo-host handles 1 to 8"},
      {"rate 0", wav_bytes_builder::riff().chunk("fmt ", fmt_body(1, 2, 0, 16)).chunk("data", frames).done(),
       "sample rate of 0"},
      {"block size", wav_bytes_builder::riff().chunk("fmt ", fmt_body(1, 2, 44100, 16, 6)).chunk("data", frames).done(),
       "the header says 6"},
      {"partial frame", wav_bytes_builder::riff().chunk("fmt ", pcm16).chunk("data", std::vector<uint8_t>(10)).done(),
       "not a whole number of 4-byte frames"},
      {"two fmt", wav_bytes_builder::riff().chunk("fmt ", pcm16).chunk("fmt ", pcm16).chunk("data", frames).done(),
       "two fmt chunks"},
      {"control characters in a chunk id", control_id.done(), "the 'L\\x0AS\\xFF' chunk announces 1000 bytes"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::wstring path = dir.file(L"bad.wav");
    write_file(path, r.bytes);
    expect_refused(path, r.message);
  }
  expect_refused(dir.file(L"missing.wav"), "cannot open");
}

TEST(WavReader, ATruncatedFileIsRefusedBeforeAnyAudioIsRead) {
  scratch_folder dir;
  const std::wstring path = dir.file(L"cut.wav");
  write_wav(path, sample_encoding::pcm_s16, 2, 44100, 3, std::vector<float>(2000, 0.25f));
  std::vector<uint8_t> bytes = read_file(path);
  // The 1000 stereo frames take 4000 bytes, an even number with no pad byte after it, so the byte
  // cut off belongs to the audio.
  bytes.resize(bytes.size() - 1);
  write_file(path, bytes);
  // `expect_refused` only constructs the reader, so the refusal has to come from the constructor,
  // before any call to `read`.
  expect_refused(path, "truncated");
}

TEST(WavWriter, PcmRoundsToNearestEvenAndCountsEveryClippedSample) {
  scratch_folder dir;
  const std::wstring path = dir.file(L"clip.wav");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Scaled by 32768, 0.5 and 1.5 are ties and go to the even neighbours 0 and 2. 32767.4 rounds to
  // 32767 and is not clipped, while -32768.6 rounds to -32769 and is. -32768.5 is a tie whose even
  // neighbour, -32768, still fits. NaN is written as 0 and counted as clipped.
  const std::vector<float> in = {1.0f,  -1.0f, 1.5f, -1.5f, nan, inf, -inf, 0.5f / 32768, 1.5f / 32768,
                                 32767.4f / 32768, -32768.6f / 32768, 32767.5f / 32768, -32768.5f / 32768};
  wav_writer w(path, sample_encoding::pcm_s16, in.size());  // a known length: a plain 44-byte header
  // Mask 4 is the mono default; another mask would call for the extensible header and move the
  // samples away from offset 44.
  w.set_format(1, 8000, 4);
  w.write(in.data(), static_cast<uint32_t>(in.size()));
  // 1.0, ±1.5, NaN, ±inf, -32768.6 and 32767.5 (whose nearest even is 32768); -32768.5 is not.
  EXPECT_EQ(w.clipped_samples(), 8u);
  w.commit();
  const std::vector<uint8_t> bytes = read_file(path);
  // An ASSERT, because the copy below reads 26 bytes from offset 44 and must not run if the file
  // is shorter.
  ASSERT_EQ(bytes.size(), 44 + 2 * in.size());
  std::vector<int16_t> out(in.size());
  std::memcpy(out.data(), bytes.data() + 44, 2 * in.size());
  EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 32767, -32768, 0, 32767, -32768, 0, 2, 32767, -32768, 32767, -32768}));
}

TEST(WavWriter, Pcm24KeepsTheFullRangeAndClipsBeyondIt) {
  scratch_folder dir;
  const std::wstring path = dir.file(L"clip24.wav");
  wav_writer w(path, sample_encoding::pcm_s24);
  w.set_format(2, 96000, 3);
  // Full scale is 2^23 = 8388608, one more than the largest 24-bit value, so 1.0 is clipped to
  // 8388607 while -1.0 fits exactly. -2.0 is clipped to -1.0.
  const std::vector<float> in = {-1.0f, 8388607.0f / 8388608, 1.0f, -2.0f};
  w.write(in.data(), 2);
  // Counts samples, not frames: one is clipped in each channel of the second frame.
  EXPECT_EQ(w.clipped_samples(), 2u);
  w.commit();
  wav_reader r(path);
  EXPECT_EQ(read_all(r, 4), (std::vector<float>{-1.0f, 8388607.0f / 8388608, 8388607.0f / 8388608, -1.0f}));
}

TEST(WavWriter, NothingAppearsUnderTheTargetNameUntilCommit) {
  scratch_folder dir;
  const std::wstring target = dir.file(L"out.wav");
  {
    wav_writer w(target, sample_encoding::float32);
    w.set_format(2, 44100, 3);
    const std::vector<float> block(2 * 100, 0.5f);
    w.write(block.data(), 100);
    EXPECT_FALSE(file_exists(target));
    EXPECT_EQ(dir.names().size(), 1u);  // the temporary file, beside the target
  }
  // The writer went out of scope without a commit, and its destructor removed the temporary file.
  EXPECT_TRUE(dir.names().empty()) << "an abandoned writer leaves nothing behind";

  write_file(target, {'o', 'l', 'd'});
  write_wav(target, sample_encoding::float32, 1, 8000, 4, {0.25f, -0.25f});
  // The commit has replaced the old file of that name, and the temporary one is gone from the
  // folder.
  EXPECT_EQ(dir.names(), std::vector<std::wstring>{L"out.wav"});
  wav_reader r(target);
  EXPECT_EQ(read_all(r, 8), (std::vector<float>{0.25f, -0.25f}));
}

TEST(WavWriter, AFolderThatCannotTakeTheFileIsAnErrorAtOnce) {
  scratch_folder dir;
  // The constructor itself must throw, so a caller learns of a bad output path before it has
  // produced any audio.
  EXPECT_THROW(wav_writer(dir.file(L"no-such-folder\\out.wav"), sample_encoding::float32), host_error);
}

TEST(WavWriter, FloatKeepsValuesBeyondFullScaleBitForBit) {
  scratch_folder dir;
  const std::wstring path = dir.file(L"loud.wav");
  // Two values beyond full scale, a subnormal that would be lost if it were flushed to zero, and a
  // negative zero.
  const std::vector<float> in = {3.0f, -7.5f, 1e-40f, -0.0f};
  write_wav(path, sample_encoding::float32, 2, 44100, 3, in);
  wav_reader r(path);
  const std::vector<float> out = read_all(r, 2);
  ASSERT_EQ(out.size(), in.size());
  // Compares bytes because -0.0f == 0.0f is true, so comparing the floats would miss a lost sign.
  EXPECT_EQ(std::memcmp(out.data(), in.data(), 4 * in.size()), 0);
}

TEST(WavWriter, StereoWithAnotherMaskNeedsTheExtensibleHeader) {
  scratch_folder dir;
  const std::wstring path = dir.file(L"mask.wav");
  // A plain header has no field for the mask, and a reader would assume the stereo default 0x03;
  // 0x30 survives only in the extensible header.
  write_wav(path, sample_encoding::pcm_s16, 2, 44100, 0x30, {0.0f, 0.0f});
  wav_reader r(path);
  EXPECT_TRUE(r.format().extensible);
  EXPECT_EQ(r.format().channel_mask, 0x30u);
}

}  // namespace

TEST(WavReader, ReadsRf64AndStreamHeadersSavedToAFile) {
  scratch_folder dir;
  const auto pcm16 = fmt_body(1, 2, 8000, 16);
  std::vector<uint8_t> frames(4 * 3);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i * 7);
  // RF64: ds64 first, then the sizes of 0xFFFFFFFF stand for the 64-bit ones in it.
  wav_bytes_builder rf64;
  rf64.text("RF64").u32(0xFFFFFFFF).text("WAVE");
  wav_bytes_builder ds64;
  // Each 64-bit field is written as its low half, then its high half: the RIFF size, 12 bytes of
  // data, 3 frames, then a table length of 0. The RIFF size is 84: "WAVE" 4, this chunk 8 + 28,
  // fmt 8 + 16, data 8 + 12.
  ds64.u32(4 + 36 + 8 + 16 + 8 + 12).u32(0).u32(12).u32(0).u32(3).u32(0).u32(0);
  rf64.chunk("ds64", ds64.bytes).chunk("fmt ", pcm16).text("data").u32(0xFFFFFFFF).raw(frames.data(), frames.size());
  // A stream's header in a file: the data size 0x7FFFF000 overshoots, the file's end ends the audio.
  wav_bytes_builder stream = wav_bytes_builder::riff().chunk("fmt ", pcm16);
  stream.text("data").u32(0x7FFFF000).raw(frames.data(), frames.size());
  std::vector<uint8_t> stream_bytes = stream.bytes;
  // The RIFF size that matches the announced data: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make 36.
  const uint32_t marker = 0x7FFFF000u + 36;
  std::memcpy(&stream_bytes[4], &marker, 4);
  wav_bytes_builder plain = wav_bytes_builder::riff().chunk("fmt ", pcm16).chunk("data", frames);
  write_file(dir.file(L"plain.wav"), plain.done());
  wav_reader expected(dir.file(L"plain.wav"));
  // The same frames under an ordinary header give the expected samples, so only the header differs
  // between the three files.
  const std::vector<float> want = read_all(expected, 2);
  for (const auto& [name, bytes] : {std::make_pair(L"rf64.wav", rf64.bytes), std::make_pair(L"stream.wav", stream_bytes)}) {
    SCOPED_TRACE(to_utf8(name));
    write_file(dir.file(name), bytes);
    wav_reader r(dir.file(name));
    // 12 bytes of 4-byte frames, whatever the 32-bit size fields announce.
    EXPECT_EQ(r.total_frames(), 3u);
    EXPECT_EQ(read_all(r, 2), want);
  }
  std::vector<uint8_t> no_ds64 = plain.done();
  std::memcpy(&no_ds64[0], "RF64", 4);
  write_file(dir.file(L"bad.wav"), no_ds64);
  expect_refused(dir.file(L"bad.wav"), "RF64 file without a ds64 chunk first");
  expect_refused(dir.file(L""), "it is a folder");
}

TEST(WavWriter, AnOutputOfUnknownLengthKeepsRoomForTheRf64Header) {
  scratch_folder dir;
  const std::vector<float> samples = {0.25f, -0.5f};
  struct row {
    uint64_t expected;
    std::size_t header;
  };
  // `expected` is in frames. The extra 36 bytes are the size of a ds64 chunk, 8 of header and 28
  // of body, so the header can become RF64 without moving audio already written.
  for (const row& r : {row{2, 44}, row{unknown_length, 44 + 36}}) {
    const std::wstring path = dir.file(L"out.wav");
    {
      wav_writer w(path, sample_encoding::pcm_s16, r.expected);
      w.set_format(1, 8000, 4);
      w.write(samples.data(), 2);
      // Two frames are far below the 32-bit limit, so the file stays plain RIFF even when the
      // length was not known.
      EXPECT_FALSE(w.is_rf64());
      w.commit();
    }
    const std::vector<uint8_t> bytes = read_file(path);
    ASSERT_EQ(bytes.size(), r.header + 4);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    if (r.header > 44) {
      // Offset 12 is right after "WAVE", where an RF64 file must have its ds64 chunk.
      EXPECT_EQ(std::memcmp(bytes.data() + 12, "JUNK", 4), 0);
    }
    wav_reader back(path);
    EXPECT_EQ(read_all(back, 4), (std::vector<float>{0.25f, -0.5f}));
  }
}
