// The writer that collects one variable's payload in memory.
#include <new>

#include "audio/abort_callback_impl.h"
#include "config/buffer_writer.h"
#include "foundation/exceptions.h"
#include "tests/support/config_test_support.h"
#include "tests/support/failing_heap.h"

namespace {

// Drives the writer against a buffer that the test owns, so count and capacity can be read after
// each call, including calls that throw. A write appends at the end and doubles the block until
// the new total fits: writes of 1, 2, 3 and 4 bytes give totals of 1, 3, 6 and 10, hence blocks of
// 1, 4, 8 and 16. A call refused by the signal, by the 32-bit limit on the total or by the heap
// leaves the earlier bytes in place.
TEST(BufferWriter, AppendsAndDoublesItsBlock) {
  trelvo_io::abort_callback_impl abort;
  config_stream::buffer buffer;
  buffer_writer writer(buffer);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  const std::pair<uint32_t, uint32_t> after[] = {{1, 1}, {3, 4}, {6, 8}, {10, 16}};  // count, capacity
  uint32_t n = 1;
  for (const auto& expected : after) {
    writer.write_all(data, n++, abort);
    EXPECT_EQ(buffer.get_count(), expected.first);
    EXPECT_EQ(buffer.get_capacity(), expected.second);
  }
  const bytes content(buffer.get_items(), buffer.get_items() + buffer.get_count());
  EXPECT_EQ(content, (bytes{1, 1, 2, 1, 2, 3, 1, 2, 3, 4}));
  writer.write_all(nullptr, 0, abort);
  EXPECT_EQ(buffer.get_count(), 10u);
}

TEST(BufferWriter, AnAbortSignalStopsItBeforeAnythingIsAppended) {
  trelvo_io::abort_callback_impl abort;
  config_stream::buffer buffer;
  buffer_writer writer(buffer);
  const uint8_t data[2] = {7, 8};
  writer.write_all(data, 2, abort);
  abort.request_abort();
  EXPECT_THROW(writer.write_all(data, 2, abort), trelvo_io::exception_aborted);
  // The signal is consulted before the count, so even an empty write throws.
  EXPECT_THROW(writer.write_all(data, 0, abort), trelvo_io::exception_aborted);
  EXPECT_EQ(buffer.get_count(), 2u);
}

TEST(BufferWriter, ATotalPast32BitsIsOutOfMemoryAndChangesNothing) {
  trelvo_io::abort_callback_impl abort;
  config_stream::buffer buffer;
  buffer_writer writer(buffer);
  const uint8_t one = 1;
  // With one byte held, adding 0xFFFFFFFF makes 2^32, which would wrap to 0 in 32 bits and look as
  // if it fitted.
  writer.write_all(&one, 1, abort);
  // The size is refused before a byte is read, so the source need not be that large.
  EXPECT_THROW(writer.write_all(&one, 0xFFFFFFFFu, abort), std::bad_alloc);
  EXPECT_EQ(buffer.get_count(), 1u);
  EXPECT_EQ(buffer.get_capacity(), 1u);
}

TEST(BufferWriter, ARefusedGrowthKeepsWhatWasWritten) {
  trelvo_io::abort_callback_impl abort;
  config_stream::buffer buffer;
  buffer_writer writer(buffer);
  const uint8_t data[3] = {4, 5, 6};
  writer.write_all(data, 3, abort);
  {
    failing_heap heap;
    // Three bytes leave a block of 4, so the next three need 6 and force a growth to 8.
    heap.refuse_from(1);
    EXPECT_THROW(writer.write_all(data, 3, abort), std::bad_alloc);
    heap.refuse_nothing();
  }
  ASSERT_EQ(buffer.get_count(), 3u);
  EXPECT_EQ(buffer.item_at(2), 6);
}

}  // namespace
