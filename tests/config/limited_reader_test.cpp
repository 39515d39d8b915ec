// The fenced reader: never more than its limit, whatever the inner reader holds.
#include "audio/abort_callback_impl.h"
#include "config/limited_reader.h"
#include "foundation/exceptions.h"
#include "tests/support/config_test_support.h"

namespace {

// Reads and skips through the fence over an in-memory reader, checking the remaining limit and the
// inner position, since the two must move by the same amount. The source bytes equal their own
// offsets, so a byte's value tells where it was read. `read_some` and `skip_some` return a short
// count at the limit or at the inner end, while the exact forms throw a truncation instead.
bytes counting_bytes(std::size_t n) {
  bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

TEST(LimitedReader, ReadSomeStopsAtTheLimitAndCountsWhatTheInnerReaderGave) {
  trelvo_io::abort_callback_impl abort;
  memory_reader inner(counting_bytes(10));
  limited_reader fenced(inner, 6);
  uint8_t buffer[16] = {};
  EXPECT_EQ(fenced.read_some(buffer, 4, abort), 4u);
  EXPECT_EQ(fenced.get_remaining(), 2u);
  EXPECT_EQ(fenced.read_some(buffer, 16, abort), 2u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 5);
  EXPECT_EQ(fenced.read_some(buffer, 16, abort), 0u);
  EXPECT_EQ(inner.position, 6u);
}

TEST(LimitedReader, AShortInnerReaderLeavesTheRestOfTheLimit) {
  trelvo_io::abort_callback_impl abort;
  memory_reader inner(counting_bytes(3));
  limited_reader fenced(inner, 10);
  uint8_t buffer[8];
  EXPECT_EQ(fenced.read_some(buffer, 8, abort), 3u);
  EXPECT_EQ(fenced.get_remaining(), 7u);
  // The inner reader is at its end, so nothing is skipped and the limit is not charged for the
  // five asked.
  EXPECT_EQ(fenced.skip_some(5, abort), 0u);
  EXPECT_EQ(fenced.get_remaining(), 7u);
}

TEST(LimitedReader, ExactOperationsThrowTruncationWhenShortOfTheCount) {
  trelvo_io::abort_callback_impl abort;
  struct step {
    bool read;
    uint32_t count;
    bool throws;
  };
  // Limit 8 over 20 bytes.
  const step steps[] = {{true, 3, false}, {false, 2, false}, {true, 4, true}, {true, 1, true}, {false, 0, false}};
  memory_reader inner(counting_bytes(20));
  limited_reader fenced(inner, 8);
  // With 3 left after two steps, the read of 4 fails, the read of 1 then finds nothing, and the
  // skip of 0 still succeeds.
  for (const step& s : steps) {
    uint8_t buffer[8];
    auto run = [&] {
      if (s.read) fenced.read_exact(buffer, s.count, abort);
      else fenced.skip_exact(s.count, abort);
    };
    if (s.throws) EXPECT_THROW(run(), trelvo_io::exception_io_data_truncation) << s.count;
    else EXPECT_NO_THROW(run()) << s.count;
  }
  // The failed read_exact still consumed what there was: 3 + 2 + 3.
  EXPECT_EQ(fenced.get_remaining(), 0u);
  EXPECT_EQ(inner.position, 8u);
}

TEST(LimitedReader, SkipsPassTheFull64BitCountToTheInnerReader) {
  trelvo_io::abort_callback_impl abort;
  memory_reader inner(counting_bytes(4));
  const uint64_t limit = uint64_t{1} << 40;
  limited_reader fenced(inner, limit);
  // 2^33 would become 0 if cut to 32 bits.
  EXPECT_EQ(fenced.skip_some(uint64_t{1} << 33, abort), 4u);
  EXPECT_EQ(fenced.get_remaining(), limit - 4);
  // 2^50 is over the fence, so the inner reader is asked for the 2^40 - 4 that remain.
  EXPECT_EQ(fenced.skip_some(uint64_t{1} << 50, abort), 0u);
  EXPECT_EQ(inner.skip_requests, (std::vector<uint64_t>{uint64_t{1} << 33, limit - 4}));
  // Plenty of limit is left; it is the inner reader's end that makes this a truncation.
  EXPECT_THROW(fenced.skip_exact(1, abort), trelvo_io::exception_io_data_truncation);
}

TEST(LimitedReader, ItsTruncationIsADataError) {
  trelvo_io::abort_callback_impl abort;
  memory_reader inner({});
  limited_reader fenced(inner, 0);
  uint8_t b;
  try {
    fenced.read_exact(&b, 1, abort);
    FAIL() << "no exception";
  } catch (const trelvo_io::exception_io_data& e) {
    EXPECT_NE(dynamic_cast<const trelvo_io::exception_io_data_truncation*>(&e), nullptr);
    EXPECT_STREQ(e.what(), "Unsupported format or corrupted file");
  }
  EXPECT_EQ(inner.position, 0u);
}

}  // namespace
