// The audio chunk: its helpers over the virtual operations, the module's implementation and the
// default layouts.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_chunk.h"
#include "audio/audio_chunk_impl.h"
#include "foundation/block.h"
#include "tests/support/test_chunk_list.h"

namespace {

// A chunk's format, compared in one assertion.
struct chunk_format {
  // The order matters for the braced initialisers: mask comes before rate here, while fill_from
  // takes the rate before the mask. All four have the same type, so a swap would compile.
  uint32_t frames, channels, mask, rate;
  bool operator==(const chunk_format& o) const {
    return frames == o.frames && channels == o.channels && mask == o.mask && rate == o.rate;
  }
};

std::ostream& operator<<(std::ostream& out, const chunk_format& f) {
  // The stream goes back to decimal after the mask; otherwise the rate, and whatever is printed
  // after it, would come out in hexadecimal.
  return out << f.frames << " frames of " << f.channels << " channels, mask 0x" << std::hex << f.mask << std::dec
             << ", " << f.rate << " Hz";
}

chunk_format format_of(const audio_chunk& chunk) {
  // Reads through the virtual operations, so on a logging_chunk this would add four entries to the
  // log.
  return {chunk.frame_count(), chunk.channel_count(), chunk.channel_mask(), chunk.get_sample_rate()};
}

// A chunk of another implementation that logs every operation called on it, with storage that
// can be made smaller than its counts (as a host's can be).
class logging_chunk final : public audio_chunk {
 public:
  // The comma operator logs the call before the value is returned. Empty storage answers null
  // explicitly, because data() of an empty vector need not be null.
  const float* sample_data() const override { return note("data"), storage.empty() ? nullptr : storage.data(); }
  float* sample_data() override { return note("data"), storage.empty() ? nullptr : storage.data(); }
  uint32_t sample_capacity() const override { return note("capacity"), static_cast<uint32_t>(storage.size()); }
  void resize_samples(uint32_t n) override {
    note("resize " + std::to_string(n));
    // Only samples added by growing get the 7.0, a marker that shows up in a comparison if the
    // caller fails to overwrite them; shrinking keeps the earlier values.
    storage.resize(n, 7.0f);
  }
  uint32_t get_sample_rate() const override { return note("rate"), rate; }
  void set_sample_rate(uint32_t r) override {
    note("set rate " + std::to_string(r));
    rate = r;
  }
  uint32_t channel_count() const override { return note("channels"), channels; }
  uint32_t channel_mask() const override { return note("mask"), mask; }
  void set_channel_layout(uint32_t count, uint32_t config) override {
    note("set layout " + std::to_string(count) + " " + std::to_string(config));
    channels = count;
    mask = config;
  }
  uint32_t frame_count() const override { return note("frames"), frames; }
  void set_frame_count(uint32_t count) override {
    note("set frames " + std::to_string(count));
    frames = count;
  }

  // Storage and a format set as they are, without logging.
  void hold(std::vector<float> samples, const chunk_format& format) {
    storage = std::move(samples);
    frames = format.frames;
    channels = format.channels;
    mask = format.mask;
    rate = format.rate;
  }

  std::vector<float> storage;
  uint32_t rate = 0, channels = 0, mask = 0, frames = 0;
  // Mutable because the const getters log their calls too.
  mutable std::vector<std::string> log;

 private:
  void note(const std::string& what) const { log.push_back(what); }
};

using log_t = std::vector<std::string>;

// A heap that refuses every request, to see that a failed resize changes nothing.
const corvil::block_heap refusing_heap = {[](std::size_t) -> void* { return nullptr; },
                                          [](void*, std::size_t) -> void* { return nullptr; },
                                          [](void* block) { std::free(block); }};

class refused_allocations {
 public:
  // The heap is swapped for the whole module, not for one chunk, so chunks that a test needs
  // filled must be filled before this object is made.
  refused_allocations() : previous_(corvil::set_block_heap(&refusing_heap)) {}
  // Restoring in the destructor puts the earlier heap back even when an exception leaves the
  // scope.
  ~refused_allocations() { corvil::set_block_heap(previous_); }

 private:
  const corvil::block_heap* previous_;
};

TEST(AudioChunk, ANewChunkIsEmptyWithNoStorage) {
  const audio_chunk_impl chunk;
  EXPECT_TRUE(chunk.has_no_audio());
  // The rate is 0 here as well, so this also requires 0.0 rather than the NaN of 0/0.
  EXPECT_EQ(chunk.duration_seconds(), 0.0);
  EXPECT_EQ(chunk.sample_capacity(), 0u);
  EXPECT_EQ(chunk.sample_data(), nullptr);
  EXPECT_EQ(format_of(chunk), (chunk_format{0, 0, 0, 0}));
}

TEST(AudioChunk, FillFromNullGivesSilenceOfExactSize) {
  audio_chunk_impl chunk;
  chunk.fill_from(nullptr, 80, 2, 800, 3);
  // 80 frames of 2 channels make 160 samples.
  ASSERT_EQ(chunk.sample_capacity(), 160u);
  EXPECT_EQ(samples_of(chunk), std::vector<float>(160, 0.0f));
  // Exact comparison works: 80.0 / 800.0 is rounded to the double nearest 0.1, which is also what
  // the literal gives.
  EXPECT_EQ(chunk.duration_seconds(), 0.1);
  EXPECT_FALSE(chunk.has_no_audio());
  EXPECT_EQ(chunk.channel_mask(), 3u);
}

TEST(AudioChunk, FillFromCallsTheOperationsInOrderOnAnyImplementation) {
  logging_chunk chunk;
  const float samples[6] = {1, 2, 3, 4, 5, 6};
  chunk.fill_from(samples, 3, 2, 44100, 3);
  // The resize has to come before the data call, since it may move the storage. The format is set
  // last, so a resize that throws leaves the old format in place.
  EXPECT_EQ(chunk.log, (log_t{"resize 6", "data", "set frames 3", "set layout 2 3", "set rate 44100"}));
  EXPECT_EQ(chunk.storage, std::vector<float>(samples, samples + 6));

  chunk.log.clear();
  // Shrinking from 6 samples to 2 leaves 1 and 2 in the storage, so the zeros expected next prove
  // that a null source writes silence.
  chunk.fill_from(nullptr, 2, 1, 8000, 4);
  EXPECT_EQ(chunk.storage, std::vector<float>(2, 0.0f));  // the 7.0 the resize left are overwritten
  EXPECT_EQ(chunk.log.front(), "resize 2");
}

TEST(AudioChunk, ReusingAChunkForTheSameSizeKeepsItsBuffer) {
  audio_chunk_impl chunk;
  const std::vector<float> a(64, 0.25f), b(64, -0.5f);
  chunk.fill_from(a.data(), 32, 2, 48000, 3);
  const float* buffer = chunk.sample_data();
  // 16 frames of 4 channels need the same 64 samples as 32 frames of 2, so only the format differs
  // and the buffer address must stay.
  chunk.fill_from(b.data(), 16, 4, 96000, 0x33);
  EXPECT_EQ(chunk.sample_data(), buffer);
  EXPECT_EQ(samples_of(chunk), b);
}

TEST(AudioChunk, AnOverflowingSizeThrowsBeforeAnythingChanges) {
  // 65536 × 65536 is 2^32: one more than a 32-bit count holds. A short copy would be silent
  // corruption; the caller gets the out-of-memory exception instead.
  for (uint32_t frames : {65536u, 0xFFFFFFFFu}) {
    audio_chunk_impl chunk;
    const float one[2] = {1, 2};
    chunk.fill_from(one, 1, 2, 44100, 3);
    // In 32 bits the first product would wrap to 0 and pass for a valid empty size; the second
    // would wrap to 0xFFFF0000.
    EXPECT_THROW(chunk.fill_from(nullptr, frames, 65536, 8000, 0), std::bad_alloc);
    EXPECT_EQ(samples_of(chunk), std::vector<float>({1, 2}));
    EXPECT_EQ(format_of(chunk), (chunk_format{1, 2, 3, 44100}));
  }
  logging_chunk host;
  EXPECT_THROW(host.fill_from(nullptr, 0x10000, 0x10000, 1, 0), std::bad_alloc);
  // An empty log shows that the size is checked before the first virtual operation, so a foreign
  // chunk is untouched as well.
  EXPECT_TRUE(host.log.empty());
}

TEST(AudioChunk, ARefusedAllocationLeavesTheChunkAsItWas) {
  audio_chunk_impl source, target;
  source.fill_from(nullptr, 10, 2, 44100, 3);
  const float kept[1] = {0.5f};
  target.fill_from(kept, 1, 1, 8000, 4);
  {
    const refused_allocations refuse;
    // The copy needs 20 samples and the target holds 1, so it has to ask the refusing heap for
    // memory.
    EXPECT_THROW(target.copy_from(source), std::bad_alloc);
  }
  EXPECT_EQ(samples_of(target), std::vector<float>({0.5f}));
  EXPECT_EQ(format_of(target), (chunk_format{1, 1, 4, 8000}));
}

TEST(AudioChunk, CopyFromTakesTheFormatAndOnlyTheCountedSamples) {
  // Storage beyond frames × channels is not copied; the mask is the source's, not a default.
  logging_chunk source;
  // 2 frames of 6 channels count 12 samples; the 13 and 14 lie beyond them and must not appear in
  // the copy.
  source.hold({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {2, 6, 0x3F, 96000});
  audio_chunk_impl copy;
  copy.copy_from(source);
  EXPECT_EQ(samples_of(copy), std::vector<float>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(format_of(copy), (chunk_format{2, 6, 0x3F, 96000}));

  audio_chunk_impl odd;
  source.mask = 0x80000001u;  // stored, never interpreted
  odd.copy_from(source);
  EXPECT_EQ(odd.channel_mask(), 0x80000001u);
}

TEST(AudioChunk, CopyFromAShortSourceCopiesWhatItHoldsAndFillsSilence) {
  // A host block may promise more samples than its storage holds, even with no storage at all.
  // The copy reads nothing past the storage and is consistent: storage of frames × channels.
  struct short_case {
    std::vector<float> storage;
    std::vector<float> expected;
  };
  const short_case cases[] = {
      {{1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0}},
      {{}, std::vector<float>(8, 0.0f)},
      {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const short_case& c : cases) {
    logging_chunk source;
    // 4 frames of 2 channels promise 8 samples, while the cases hold 3, none and all 8 of them.
    source.hold(c.storage, {4, 2, 3, 44100});
    audio_chunk_impl copy;
    copy.copy_from(source);
    EXPECT_EQ(samples_of(copy), c.expected) << c.storage.size() << " samples held";
    EXPECT_EQ(copy.frame_count(), 4u);
  }
  // The same with the module's own chunk as source (ASan sees any read past its block).
  audio_chunk_impl own;
  const float three[3] = {1, 2, 3};
  own.fill_from(three, 3, 1, 8000, 4);
  // Raises the promise to 1000 mono samples while the storage was filled with only 3.
  own.set_frame_count(1000);
  audio_chunk_impl copy;
  copy.copy_from(own);
  // Stops the test here if the copy is too small, as the two reads below index up to 999.
  ASSERT_EQ(copy.sample_capacity(), 1000u);
  EXPECT_EQ(copy.sample_data()[2], 3.0f);
  EXPECT_EQ(copy.sample_data()[999], 0.0f);
}

TEST(AudioChunk, CopyFromItselfKeepsItsSamples) {
  audio_chunk_impl chunk;
  const float samples[4] = {1, 2, 3, 4};
  chunk.fill_from(samples, 2, 2, 44100, 3);
  chunk.copy_from(chunk);
  EXPECT_EQ(samples_of(chunk), std::vector<float>({1, 2, 3, 4}));
  chunk.set_frame_count(3);
  // Now 3 frames of 2 channels need 6 samples where 4 are held. Source and target share the
  // storage that has to grow, so the four samples must survive the resize and only the last two
  // become silence.
  chunk.copy_from(chunk);
  EXPECT_EQ(samples_of(chunk), std::vector<float>({1, 2, 3, 4, 0, 0}));
}

TEST(AudioChunk, ClearResetsEverythingAndFreesTheStorage) {
  audio_chunk_impl chunk;
  chunk.fill_from(nullptr, 10, 6, 48000, 0x3F);
  chunk.clear();
  EXPECT_EQ(format_of(chunk), (chunk_format{0, 0, 0, 0}));
  EXPECT_EQ(chunk.sample_capacity(), 0u);
  EXPECT_EQ(chunk.sample_data(), nullptr);
  EXPECT_TRUE(chunk.has_no_audio());

  logging_chunk host;
  host.clear();
  // Pins the order: the format is zeroed before the storage goes, so the chunk never promises
  // samples that were already released.
  EXPECT_EQ(host.log, (log_t{"set frames 0", "set rate 0", "set layout 0 0", "resize 0"}));
}

TEST(AudioChunk, HasNoAudioLooksAtChannelsRateAndFramesOnly) {
  struct emptiness_case {
    uint32_t channels, rate, frames, storage;
    bool empty;
    // The exact operations expected, in order: the check stops at the first zero, so a chunk
    // without channels is never asked for its rate.
    log_t calls;
  };
  const emptiness_case cases[] = {
      {0, 44100, 10, 20, true, {"channels"}},
      {2, 0, 10, 20, true, {"channels", "rate"}},
      {2, 44100, 0, 20, true, {"channels", "rate", "frames"}},  // whatever the storage holds
      {2, 44100, 10, 0, false, {"channels", "rate", "frames"}},  // storage is not consulted
      {2, 44100, 10, 20, false, {"channels", "rate", "frames"}},
  };
  for (const emptiness_case& c : cases) {
    logging_chunk chunk;
    chunk.channels = c.channels;
    chunk.rate = c.rate;
    chunk.frames = c.frames;
    chunk.storage.resize(c.storage);
    EXPECT_EQ(chunk.has_no_audio(), c.empty) << c.channels << "/" << c.rate << "/" << c.frames;
    // Compared as a whole, so a call to "data" or "capacity" would fail the test too.
    EXPECT_EQ(chunk.log, c.calls);
  }
}

TEST(AudioChunk, DurationIsFramesOverRate) {
  struct duration_case {
    uint32_t frames, rate;
    double seconds;
  };
  // A rate of 0 must give 0.0 instead of a division by zero. The 0xFFFFFFFF entries catch a
  // conversion through a signed type, which would turn them into -1.
  const duration_case cases[] = {
      {1, 1, 1.0}, {50, 100, 0.5}, {80, 800, 0.1}, {10, 0, 0.0}, {0, 44100, 0.0}, {0xFFFFFFFFu, 1, 4294967295.0},
      {44100, 0xFFFFFFFFu, 44100.0 / 4294967295.0},
  };
  for (const duration_case& c : cases) {
    audio_chunk_impl chunk;
    chunk.set_frame_count(c.frames);
    chunk.set_sample_rate(c.rate);
    EXPECT_EQ(chunk.duration_seconds(), c.seconds) << c.frames << " at " << c.rate;
  }
}

TEST(AudioChunk, DefaultMasksFollowTheTableAndSetOneBitPerChannel) {
  // Indexed by channel count. For 4 channels 0x33 is binary 110011, four bits set, which is what
  // the bit count below checks for each entry.
  const uint32_t expected[9] = {0x00, 0x04, 0x03, 0x0B, 0x33, 0x3B, 0x3F, 0xFB, 0xFF};
  for (uint32_t n = 0; n < 9; ++n) {
    EXPECT_EQ(audio_chunk::default_channel_mask(n), expected[n]) << n;
    EXPECT_EQ(std::bitset<32>(audio_chunk::default_channel_mask(n)).count(), n);
  }
  // Counts above 8 have no default layout and give 0, up to the largest count, so the lookup must
  // check its range before indexing.
  for (uint32_t n : {9u, 100u, 0xFFFFFFFFu}) EXPECT_EQ(audio_chunk::default_channel_mask(n), 0u) << n;

  audio_chunk_impl chunk;
  // Setting only the count also sets the mask, to the default for that count: 5 channels give
  // 0x3B.
  chunk.set_channel_count(5);
  EXPECT_EQ(chunk.channel_count(), 5u);
  EXPECT_EQ(chunk.channel_mask(), 0x3Bu);
}

}  // namespace
