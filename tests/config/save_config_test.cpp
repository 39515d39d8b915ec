// Saving: the record format, list order, the collecting buffer and the abort signal.
#include <new>

#include "audio/abort_callback_impl.h"
#include "config/buffer_writer.h"
#include "config/config_stream.h"
#include "foundation/exceptions.h"
#include "tests/support/config_test_support.h"
#include "tests/support/failing_heap.h"

namespace {

// Saves registered variables into a writer that keeps each call apart, then checks the bytes and
// the number of calls. For each variable, from the head of the list, `config_save` first has the
// payload written into a memory buffer, then sends the host the 16-byte GUID, the 4-byte length
// and, unless it is empty, the payload in one write. Collecting first makes the length known in
// advance, and it means a variable that fails leaves no part of its record behind. The buffer is
// emptied but not freed between variables.
TEST(SaveConfig, TheExampleVariableMakesThe22ByteRecordInThreeWrites) {
  registry_scope scope;
  save_var var(example_guid, {0xAB, 0xCD}, 1);
  trelvo_io::abort_callback_impl abort;
  memory_writer writer;
  config_save(writer, abort);
  EXPECT_EQ(writer.all(), (bytes{0xBD, 0x3E, 0xBB, 0x10, 0xF7, 0xDD, 0x75, 0x49, 0xA3, 0xCC, 0x23,
                                 0x08, 0x48, 0x29, 0x45, 0x3E, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD}));
  ASSERT_EQ(writer.calls.size(), 3u);
  EXPECT_EQ(writer.calls[0].size(), 16u);
  EXPECT_EQ(writer.calls[1].size(), 4u);
  EXPECT_EQ(writer.calls[2].size(), 2u);
}

TEST(SaveConfig, AnEmptyPayloadMakesA20ByteRecordWithoutAPayloadWrite) {
  registry_scope scope;
  save_var var(example_guid, {});
  trelvo_io::abort_callback_impl abort;
  memory_writer writer;
  config_save(writer, abort);
  EXPECT_EQ(writer.all(), record(example_guid, {}));
  EXPECT_EQ(writer.all().size(), 20u);
  // GUID and length only; the host gets no call with a count of zero.
  EXPECT_EQ(writer.calls.size(), 2u);
}

TEST(SaveConfig, NoVariablesWriteNothing) {
  registry_scope scope;
  config_save_list = nullptr;
  trelvo_io::abort_callback_impl abort;
  abort.request_abort();  // nothing consults it when nothing is saved
  memory_writer writer;
  config_save(writer, abort);
  EXPECT_TRUE(writer.calls.empty());
}

TEST(SaveConfig, RecordsFollowListOrderFromTheHeadWithLittleEndianLengths) {
  registry_scope scope;
  bytes big(300);
  // Steps of 7 do not repeat a value within 256 bytes, so a shifted or misplaced block would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  save_var first(guid_with_first_byte(1), {1, 2, 3});
  save_var second(guid_with_first_byte(2), big, 64);
  save_var third(guid_with_first_byte(3), {});
  trelvo_io::abort_callback_impl abort;
  memory_writer writer;
  config_save(writer, abort);
  // The record linked in last is the head.
  EXPECT_EQ(writer.all(), record(guid_with_first_byte(3), {}) + record(guid_with_first_byte(2), big) +
                              record(guid_with_first_byte(1), {1, 2, 3}));
  // Calls 0 and 1 are the empty record at the head, 2 is the GUID of the next, and 3 its length:
  // 300 = 0x012C, low byte first.
  EXPECT_EQ(writer.calls[3], (bytes{0x2C, 0x01, 0x00, 0x00}));
}

TEST(SaveConfig, TheBufferKeepsItsCapacityFromOneVariableToTheNext) {
  registry_scope scope;
  // List order from the head: 100 bytes, 3, 200, then an empty one.
  save_var fourth(guid_with_first_byte(4), {});
  save_var third(guid_with_first_byte(3), bytes(200, 0x33), 50);
  save_var second(guid_with_first_byte(2), bytes(3, 0x22));
  save_var first(guid_with_first_byte(1), bytes(100, 0x11), 100);
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // count and capacity as each variable starts
  auto look = [&](stream_writer& w) {
    // The cast throws if a variable is ever given something other than the collecting buffer's
    // writer.
    const auto& buffer = dynamic_cast<buffer_writer&>(w).target();
    seen.emplace_back(buffer.get_count(), buffer.get_capacity());
  };
  for (save_var* v : {&first, &second, &third, &fourth}) v->before_write = look;
  memory_writer writer;
  trelvo_io::abort_callback_impl abort;
  config_save(writer, abort);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0, 1},     // emptied on its first block of one byte
      {0, 128},   // the block grown for 100 bytes is kept
      {0, 128},   // and not shrunk by 3
      {0, 256}};  // doubled once for 200
  EXPECT_EQ(seen, expected);
  // Four headers of 20 bytes and 303 payload bytes, 383 in all.
  EXPECT_EQ(writer.all().size(), 4 * 20u + 100 + 3 + 200);
}

TEST(SaveConfig, TheBufferIsOneBlockForTheWholeSaveAndIsFreed) {
  registry_scope scope;
  save_var b(guid_with_first_byte(2), bytes(40, 2), 5);
  save_var a(guid_with_first_byte(1), bytes(40, 1), 5);
  // Stays negative if the hook is not run, so the difference below cannot come out as 1.
  int live_during_second = -1;
  int live_at_start = 0;
  failing_heap heap;
  live_at_start = static_cast<int>(heap.live_blocks());
  b.before_write = [&](stream_writer&) { live_during_second = static_cast<int>(heap.live_blocks()); };
  trelvo_io::abort_callback_impl abort;
  memory_writer writer;
  config_save(writer, abort);
  // The block is the one the first variable's 40 bytes grew; the second variable does not bring
  // another.
  EXPECT_EQ(live_during_second - live_at_start, 1);
  EXPECT_EQ(static_cast<int>(heap.live_blocks()), live_at_start);
}

TEST(SaveConfig, AnAbortSignalAlreadySetFailsBeforeAnyByteReachesTheWriter) {
  registry_scope scope;
  save_var var(example_guid, {0xAB, 0xCD});
  trelvo_io::abort_callback_impl abort;
  abort.request_abort();
  memory_writer writer;
  try {
    config_save(writer, abort);
    FAIL() << "no exception";
  } catch (const trelvo_io::exception_aborted& e) {
    EXPECT_STREQ(e.what(), "User abort");
  }
  // The variable's write into the buffer throws first, before the GUID is sent.
  EXPECT_TRUE(writer.calls.empty());
}

TEST(SaveConfig, AVariableThatFailsLeavesEarlierRecordsAndNoneOfItsOwn) {
  registry_scope scope;
  save_var second(guid_with_first_byte(2), {5, 6, 7, 8}, 2);
  save_var first(guid_with_first_byte(1), {1, 2});
  trelvo_io::abort_callback_impl abort;
  memory_writer writer;
  // The host raises the signal once the first record is out; the second variable's first
  // write into the buffer then stops the save.
  writer.after_write = [&] {
    // 22 = 16 + 4 + 2, reached only after the payload write of the first record.
    if (writer.all().size() == 22) abort.request_abort();
  };
  EXPECT_THROW(config_save(writer, abort), trelvo_io::exception_aborted);
  EXPECT_EQ(writer.all(), record(guid_with_first_byte(1), {1, 2}));
  // It was started once; its failure is what ended the save.
  EXPECT_EQ(second.calls, 1);
}

TEST(SaveConfig, ExceptionsOfAVariableOrOfTheWriterLeaveUnchanged) {
  registry_scope scope;
  save_var var(example_guid, {1});
  trelvo_io::abort_callback_impl abort;
  {
    var.before_write = [](stream_writer&) { throw std::bad_alloc(); };
    memory_writer writer;
    EXPECT_THROW(config_save(writer, abort), std::bad_alloc);
    EXPECT_TRUE(writer.calls.empty());
  }
  {
    var.before_write = nullptr;
    memory_writer writer;
    writer.after_write = [] { throw stream_end(); };
    EXPECT_THROW(config_save(writer, abort), stream_end);
    // The GUID was written, and the failure then stopped the length and payload from being tried.
    EXPECT_EQ(writer.calls.size(), 1u);
  }
}

}  // namespace
