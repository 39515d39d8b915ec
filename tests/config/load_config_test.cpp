// Loading: delivery to the right variable, fencing each variable in to its own bytes, and
// which failures end the load.
#include <memory>
#include <stdexcept>

#include "audio/abort_callback_impl.h"
#include "config/config_stream.h"
#include "foundation/exceptions.h"
#include "tests/support/config_test_support.h"
#include "tests/support/failing_heap.h"

namespace {

// Feeds hand-built streams to `config_load` and looks at what the registered variables received,
// where the reader stopped and which exception came out. A record is a 16-byte GUID, a 4-byte
// little-endian length and the payload. The loader finds the variable by GUID, gives it a reader
// fenced to the payload, and afterwards skips what was left unread; a record without a variable is
// skipped whole. Data errors raised while a variable is loading are dropped, and other exceptions
// leave. Variables link themselves into a global list, so a test declares its `registry_scope`
// ahead of them and thereby destroys it last.
const GUID key_a = guid_with_first_byte(0xA1);
const GUID key_b = guid_with_first_byte(0xB2);
// Has no variable except in the test of other exceptions, where `after` takes it.
const GUID unknown = guid_with_first_byte(0x77);

// A data error of the tests' own, derived from the module's.
class test_data_error : public trelvo_io::exception_io_data {};

TEST(LoadConfig, TheExampleRecordReachesItsVariable) {
  registry_scope scope;
  load_var var(example_guid);
  trelvo_io::abort_callback_impl abort;
  memory_reader reader({0xBD, 0x3E, 0xBB, 0x10, 0xF7, 0xDD, 0x75, 0x49, 0xA3, 0xCC, 0x23,
                        0x08, 0x48, 0x29, 0x45, 0x3E, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD});
  config_load(reader, abort);
  EXPECT_EQ(var.sizes, std::vector<uint32_t>{2});
  EXPECT_EQ(var.received, (std::vector<bytes>{{0xAB, 0xCD}}));
  EXPECT_EQ(reader.position, reader.size());
  // Every call on the stream carried the caller's signal: the GUID, the size and the payload
  // were read, so there were calls.
  ASSERT_FALSE(reader.aborts_seen.empty());
  for (const auto* seen : reader.aborts_seen) EXPECT_EQ(seen, &abort);
}

TEST(LoadConfig, StreamsThatEndBetweenRecordsOrInsideAGuidEndQuietly) {
  // A tail of 7 or 15 bytes is too short to be a GUID and counts as the end; 16 would be a whole
  // GUID, after which a length is required.
  const bytes whole = record(key_a, {1, 2, 3});
  const std::pair<bytes, std::size_t> cases[] = {  // stream, records delivered
      {{}, 0}, {bytes(7, 0xEE), 0}, {whole, 1}, {whole + bytes(15, 0xEE), 1}, {whole + whole, 2}};
  for (const auto& [stream, delivered] : cases) {
    registry_scope scope;
    load_var var(key_a);
    trelvo_io::abort_callback_impl abort;
    memory_reader reader(stream);
    EXPECT_NO_THROW(config_load(reader, abort)) << stream.size() << " bytes";
    EXPECT_EQ(var.received.size(), delivered) << stream.size() << " bytes";
    EXPECT_EQ(reader.position, reader.size()) << stream.size() << " bytes";
  }
}

TEST(LoadConfig, TwoRecordsWithOneGuidAreBothDeliveredInStreamOrder) {
  registry_scope scope;
  load_var var(key_a);
  trelvo_io::abort_callback_impl abort;
  memory_reader reader(record(key_a, {1}) + record(unknown, {9, 9}) + record(key_a, {2, 3}));
  config_load(reader, abort);
  EXPECT_EQ(var.received, (std::vector<bytes>{{1}, {2, 3}}));
}

TEST(LoadConfig, OfTwoEntriesWithOneGuidOnlyTheLaterInListOrderReceivesData) {
  registry_scope scope;
  load_var later(key_a);    // linked in first, so it comes after `earlier` in the list
  load_var earlier(key_a);  // the head
  // Linking puts the newest at the head, so the variable constructed first is the one that wins.
  ASSERT_EQ(config_load_list, &earlier);
  trelvo_io::abort_callback_impl abort;
  memory_reader reader(record(key_a, {4, 5}));
  config_load(reader, abort);
  EXPECT_TRUE(earlier.received.empty());
  EXPECT_EQ(later.received, (std::vector<bytes>{{4, 5}}));
}

TEST(LoadConfig, UnknownRecordsAreSkippedWithOneSkipOfTheirLength) {
  registry_scope scope;
  load_var var(key_b);
  trelvo_io::abort_callback_impl abort;
  memory_reader reader(record(unknown, bytes(300, 1)) + record(key_b, {7}) + record(key_a, {}));
  config_load(reader, abort);
  EXPECT_EQ(var.received, (std::vector<bytes>{{7}}));
  // 300 for `unknown` and 0 for the empty `key_a` record, which has no variable here; the `key_b`
  // record was read whole and leaves nothing to skip.
  EXPECT_EQ(reader.skip_requests, (std::vector<uint64_t>{300, 0}));
  EXPECT_EQ(reader.position, reader.size());
}

// What a variable does with an 8-byte record, and what the next record's variable then gets.
struct fenced_case {
  const char* name;
  load_var::body_fn body;
  // `{}` expects no entry, `{{}}` one empty entry, which is what `read_exactly` leaves when it is
  // cut short.
  std::vector<bytes> kept;  // what the first variable holds afterwards
};

TEST(LoadConfig, EachVariableIsFencedInToItsOwnBytes) {
  const bytes payload = {1, 2, 3, 4, 5, 6, 7, 8};
  const fenced_case cases[] = {
      {"reads all", load_var::read_whole, {payload}},
      {"reads less: the rest is skipped", load_var::read_exactly(4), {{1, 2, 3, 4}}},
      {"reads nothing", [](load_var&, stream_reader&, uint32_t, trelvo_io::abort_callback&) {}, {}},
      {"reads more: truncation is dropped", load_var::read_exactly(12), {{}}},
      {"asks read_some for more: gets 8",
       [](load_var& v, stream_reader& r, uint32_t, trelvo_io::abort_callback& abort) {
         // Asks for 100 and keeps the 8 that came, because `read_some` may return fewer than asked
         // without throwing.
         bytes b(100);
         b.resize(r.read_some(b.data(), 100, abort));
         v.received.push_back(b);
       },
       {payload}},
      {"skips past its end: truncation is dropped",
       [](load_var&, stream_reader& r, uint32_t, trelvo_io::abort_callback& abort) { r.skip_exact(9, abort); },
       {}},
      {"throws exception_io_data after 2 bytes",
       [](load_var& v, stream_reader& r, uint32_t, trelvo_io::abort_callback& abort) {
         // Six of the eight bytes are still unread when it throws, and the loader has to skip
         // them.
         load_var::read_exactly(2)(v, r, 2, abort);
         throw trelvo_io::exception_io_data();
       },
       {{1, 2}}},
      {"throws a class derived from exception_io_data",
       [](load_var&, stream_reader&, uint32_t, trelvo_io::abort_callback&) { throw test_data_error(); },
       {}},
  };
  for (const fenced_case& c : cases) {
    registry_scope scope;
    load_var next(key_b);
    load_var var(key_a, c.body);
    trelvo_io::abort_callback_impl abort;
    // The second record shows whether the loader is back in step: with bytes of the first left
    // over, it would take them for the start of a GUID.
    memory_reader reader(record(key_a, payload) + record(key_b, {0xBB}));
    EXPECT_NO_THROW(config_load(reader, abort)) << c.name;
    EXPECT_EQ(var.sizes, std::vector<uint32_t>{8}) << c.name;
    EXPECT_EQ(var.received, c.kept) << c.name;
    EXPECT_EQ(next.received, (std::vector<bytes>{{0xBB}})) << c.name;
    EXPECT_EQ(reader.position, reader.size()) << c.name;
  }
}

TEST(LoadConfig, ADataErrorFromTheHostStreamInsideALoadIsDroppedToo) {
  registry_scope scope;
  load_var next(key_b);
  load_var var(key_a);
  trelvo_io::abort_callback_impl abort;
  memory_reader reader(record(key_a, {1, 2, 3}) + record(key_b, {4}));
  // The host fails the first read of a payload only.
  reader.throw_on_read = [&] {
    // 16 bytes of GUID and 4 of length put the first payload at 20. The loader then skips its 3
    // bytes, so the next reads start at 23 and do not fail.
    if (reader.position == 20) throw test_data_error();
  };
  config_load(reader, abort);
  EXPECT_TRUE(var.received.empty());
  EXPECT_EQ(next.received, (std::vector<bytes>{{4}}));
}

TEST(LoadConfig, OtherExceptionsFromAVariableLeaveAndEarlierVariablesKeepTheirData) {
  using thrower = std::function<void()>;
  // Only `exception_io_data` and classes derived from it are dropped, so a plain `exception_io`
  // ends the load like an unrelated class.
  const std::pair<const char*, thrower> cases[] = {
      {"exception_aborted", [] { throw trelvo_io::exception_aborted(); }},
      {"runtime_error", [] { throw std::runtime_error("variable failed"); }},
      {"exception_io", [] { throw trelvo_io::exception_io(); }},
      {"bad_alloc", [] { throw std::bad_alloc(); }},
  };
  for (const auto& c : cases) {
    registry_scope scope;
    load_var after(unknown);
    load_var failing(key_b, [&](load_var&, stream_reader&, uint32_t, trelvo_io::abort_callback&) { c.second(); });
    load_var before(key_a);
    trelvo_io::abort_callback_impl abort;
    memory_reader reader(record(key_a, {1}) + record(key_b, {2}) + record(unknown, {3}));
    bool left = false;
    try {
      config_load(reader, abort);
    } catch (const std::exception&) {
      left = true;
    }
    EXPECT_TRUE(left) << c.first;
    EXPECT_EQ(before.received, (std::vector<bytes>{{1}})) << c.first;
    EXPECT_TRUE(after.received.empty()) << c.first;
  }
}

// The test above accepts anything derived from `std::exception`; this one fails if an abort is
// turned into another type on the way out.
TEST(LoadConfig, ExceptionAbortedKeepsItsClass) {
  registry_scope scope;
  load_var var(key_a, [](load_var&, stream_reader&, uint32_t, trelvo_io::abort_callback&) {
    throw trelvo_io::exception_aborted();
  });
  trelvo_io::abort_callback_impl abort;
  memory_reader reader(record(key_a, {1}));
  EXPECT_THROW(config_load(reader, abort), trelvo_io::exception_aborted);
}

TEST(LoadConfig, StreamFailuresOutsideAVariableLeave) {
  struct failure {
    const char* name;
    bytes stream;
  };
  // Once a GUID is complete, its length and payload must follow, unlike a stream that stops inside
  // a GUID. The reader's own `stream_end` comes through unconverted, since no fence is involved
  // for an unknown record.
  const failure cases[] = {
      {"right after a GUID", record(key_a, {1}) + guid_bytes(unknown)},
      {"inside the length field", guid_bytes(unknown) + bytes{1, 0}},
      {"inside an unknown payload", record_with_length(unknown, 10, {1, 2, 3})},
      {"length 0xFFFFFFFF of an unknown record", record_with_length(unknown, 0xFFFFFFFFu, {1, 2, 3})},
  };
  for (const failure& c : cases) {
    registry_scope scope;
    load_var var(key_a);
    trelvo_io::abort_callback_impl abort;
    memory_reader reader(c.stream);
    EXPECT_THROW(config_load(reader, abort), stream_end) << c.name;
  }
}

TEST(LoadConfig, UnknownLengthIsSkippedAsA64BitCountWithoutAllocating) {
  registry_scope scope;
  trelvo_io::abort_callback_impl abort;
  memory_reader reader(record_with_length(unknown, 0xFFFFFFFFu, {1, 2, 3}));
  failing_heap heap;
  const int live = static_cast<int>(heap.live_blocks());
  EXPECT_THROW(config_load(reader, abort), stream_end);
  // Treated as signed 32 bits, the length would be -1 and widen to 2^64 - 1.
  EXPECT_EQ(reader.skip_requests, std::vector<uint64_t>{0xFFFFFFFFull});
  EXPECT_EQ(static_cast<int>(heap.live_blocks()), live);
}

TEST(LoadConfig, TheRestOfAKnownRecordThatIsNotThereIsATruncation) {
  registry_scope scope;
  // Two of the four bytes present are taken. The loader's own skip of the rest then runs out: 8
  // more are wanted for length 10, and 2 are there. This truncation arises after the variable has
  // returned, so it is not dropped.
  load_var var(key_a, load_var::read_exactly(2));
  trelvo_io::abort_callback_impl abort;
  for (const uint32_t length : {10u, 0xFFFFFFFFu}) {
    var.received.clear();
    memory_reader reader(record_with_length(key_a, length, {1, 2, 3, 4}));
    EXPECT_THROW(config_load(reader, abort), trelvo_io::exception_io_data_truncation) << length;
    EXPECT_EQ(var.received, (std::vector<bytes>{{1, 2}})) << length;
    // The fenced reader asked the host to skip what the variable left, widened to 64 bits.
    EXPECT_EQ(reader.skip_requests, std::vector<uint64_t>{uint64_t{length} - 2}) << length;
  }
}

TEST(LoadConfig, TheMapIsFreedOnEveryExit) {
  registry_scope scope;
  std::vector<std::unique_ptr<load_var>> vars;
  for (int i = 0; i < 50; ++i) vars.push_back(std::make_unique<load_var>(guid_with_first_byte(static_cast<uint8_t>(i))));
  trelvo_io::abort_callback_impl abort;
  // Starts after the variables are built, so their own storage is not part of what the load adds.
  failing_heap heap;
  const int live = static_cast<int>(heap.live_blocks());
  {
    memory_reader reader(record(guid_with_first_byte(3), {1}));
    config_load(reader, abort);
    EXPECT_EQ(static_cast<int>(heap.live_blocks()), live);
  }
  {
    memory_reader reader(guid_bytes(unknown));
    // The GUID without a length makes the load leave by an exception, and the map must be gone on
    // this path too.
    EXPECT_THROW(config_load(reader, abort), stream_end);
    EXPECT_EQ(static_cast<int>(heap.live_blocks()), live);
  }
  EXPECT_EQ(vars[3]->received, (std::vector<bytes>{{1}}));
}

TEST(LoadConfig, ThousandsOfRecordsAreReadToTheEnd) {
  registry_scope scope;
  load_var var(key_a);
  bytes stream;
  for (uint32_t i = 0; i < 5000; ++i) {
    const GUID other = {i, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    // Every tenth record is for `var`, 500 in all, and lengths run from 0 to 12, so some of the
    // delivered payloads are empty.
    const bytes r = record(i % 10 == 0 ? key_a : other, bytes(i % 13, static_cast<uint8_t>(i)));
    stream.insert(stream.end(), r.begin(), r.end());
  }
  trelvo_io::abort_callback_impl abort;
  memory_reader reader(stream);
  config_load(reader, abort);
  EXPECT_EQ(var.received.size(), 500u);
  EXPECT_EQ(reader.position, reader.size());
}

}  // namespace
