// The configuration stream as the host meets it: load_config and save_config reached through
// the client's table, fed by host streams that throw their own exception at the end of data.
#include <random>

#include "foundation/io_exceptions.h"
#include "tests/host_side/host_objects_impl.h"
#include "tests/host_side/loaded_module.h"

namespace {

// These are positions in the client's function table, and the compiler cannot check them: a wrong
// number would call some other function through this signature.
constexpr int save_config_slot = 2;
constexpr int load_config_slot = 3;
using save_fn = void(HOST_THISCALL*)(void*, stream_writer*, trelvo_io::abort_callback&);
using load_fn = void(HOST_THISCALL*)(void*, stream_reader*, trelvo_io::abort_callback&);

using bytes = std::vector<uint8_t>;

// The client appears twice, first to find the slot and then as the explicit object argument of the
// call. Exceptions from the reader cross the module and come out here.
void load(module_client_interface* client, stream_reader& reader, trelvo_io::abort_callback& abort) {
  slot_of<load_fn>(client, load_config_slot)(client, &reader, abort);
}

// Lays out a 16-byte GUID, the length with its low byte first, and `payload_bytes` bytes of
// filler. Length and payload are independent, so (4, 0xFFFFFFFF, 64) gives an 84-byte stream that
// promises far more than it holds.
bytes record_with_length(uint8_t first_byte, uint32_t length, std::size_t payload_bytes) {
  bytes r = {first_byte, 0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(length >> (8 * i)));
  r.resize(r.size() + payload_bytes, 0x42);
  return r;
}

// The well-formed case, where the payload is as long as announced: record(1, 5) is 25 bytes.
bytes record(uint8_t first_byte, uint32_t length) { return record_with_length(first_byte, length, length); }

// The left operand is taken by value, so `two` stays unchanged when several cases extend it.
bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

enum class outcome { quiet, host_exception };

struct failure_case {
  const char* name;
  bytes stream;
  outcome expected;
};

TEST(ConfigStreamFromTheHost, TheFailureTable) {
  REQUIRE_MODULE();
  const bytes two = record(1, 5) + record(2, 0);
  // A complete GUID is the dividing line. With 0 to 15 bytes left the stream simply ends; from 16
  // on a record has begun, and a missing length or payload is an error.
  const failure_case cases[] = {
      {"empty stream", {}, outcome::quiet},
      {"ends between records", two, outcome::quiet},
      {"ends inside a GUID", two + bytes(7, 0xEE), outcome::quiet},
      {"ends one byte short of a GUID", two + bytes(15, 0xEE), outcome::quiet},
      {"ends right after a GUID", two + bytes(16, 0xEE), outcome::host_exception},
      {"ends inside the length field", two + bytes(18, 0xEE), outcome::host_exception},
      {"ends inside an unknown record's payload", two + record_with_length(3, 10, 9), outcome::host_exception},
      {"length 0xFFFFFFFF", record_with_length(4, 0xFFFFFFFFu, 64), outcome::host_exception},
  };
  for (const failure_case& c : cases) {
    host_abort abort;
    host_reader reader(c.stream);
    if (c.expected == outcome::quiet) {
      EXPECT_NO_THROW(load(dll.client, reader, abort)) << c.name;
      // A partial GUID is consumed too, so the position is at the end even with 7 or 15 stray
      // bytes.
      EXPECT_EQ(reader.position, reader.size()) << c.name;
    } else {
      // The host's own exception comes out, unchanged in class and message.
      try {
        // Written as try and catch because the message is checked as well as the class. An
        // exception of another class leaves the test body and fails the test.
        load(dll.client, reader, abort);
        ADD_FAILURE() << c.name << ": no exception";
      } catch (const host_stream_end& e) {
        EXPECT_STREQ(e.what(), "host stream ended") << c.name;
      }
    }
  }
}

TEST(ConfigStreamFromTheHost, AnUnknownRecordIsSkippedWithItsLengthWidenedTo64Bits) {
  REQUIRE_MODULE();
  host_abort abort;
  host_reader reader(record(1, 3) + record_with_length(2, 0xFFFFFFFFu, 10));
  EXPECT_THROW(load(dll.client, reader, abort), host_stream_end);
  // The second value must be zero-extended; sign extension would ask for 0xFFFFFFFFFFFFFFFF.
  EXPECT_EQ(reader.skip_requests, (std::vector<uint64_t>{3, 0xFFFFFFFFull}));
  // The failed skip still used up the 10 bytes that were there.
  EXPECT_EQ(reader.position, reader.size());
}

// A host reader whose exact operations fail with the I/O exceptions of the player's family.
class data_error_reader final : public stream_reader {
 public:
  explicit data_error_reader(bytes data) : inner(std::move(data)) {}
  uint32_t read_some(void* b, uint32_t n, trelvo_io::abort_callback& a) override { return inner.read_some(b, n, a); }
  // A short count from the inner reader becomes a truncation exception here. The inner reader's
  // own exact methods are not called, so the failure has a different class from host_stream_end.
  void read_exact(void* b, uint32_t n, trelvo_io::abort_callback& a) override {
    host_boundary::guard([&] {
      if (inner.read_some(b, n, a) != n) throw trelvo_io::exception_io_data_truncation();
    });
  }
  uint64_t skip_some(uint64_t n, trelvo_io::abort_callback& a) override { return inner.skip_some(n, a); }
  void skip_exact(uint64_t n, trelvo_io::abort_callback& a) override {
    host_boundary::guard([&] {
      if (inner.skip_some(n, a) != n) throw trelvo_io::exception_io_data_truncation();
    });
  }
  host_reader inner;
};

TEST(ConfigStreamFromTheHost, DataErrorsOfTheStreamItselfAreNotSwallowed) {
  REQUIRE_MODULE();
  // Only a variable's own load is guarded; outside it even a data error leaves.
  for (const bytes& stream : {record(1, 2) + bytes(18, 0), record_with_length(1, 8, 3)}) {
    // The first stream is 40 bytes and fails in read_exact, with 2 of the second record's 4 length
    // bytes present. The second is 23 bytes and fails in skip_exact, with 3 of 8 payload bytes
    // present.
    host_abort abort;
    data_error_reader reader(stream);
    EXPECT_THROW(load(dll.client, reader, abort), trelvo_io::exception_io_data_truncation) << stream.size();
  }
}

TEST(ConfigStreamFromTheHost, ThousandsOfRecordsAreReadThroughWithThreeCallsEach) {
  REQUIRE_MODULE();
  bytes stream;
  const uint32_t count = 10000;
  for (uint32_t i = 0; i < count; ++i) {
    const bytes r = record(static_cast<uint8_t>(i), i % 37);
    // Appended in place, since operator+ would copy the whole stream for each of the 10000
    // records.
    stream.insert(stream.end(), r.begin(), r.end());
  }
  host_abort abort;
  host_reader reader(stream);
  load(dll.client, reader, abort);
  EXPECT_EQ(reader.position, reader.size());
  // GUID, length and skip per record, and one read that finds the end.
  EXPECT_EQ(reader.calls, static_cast<int>(3 * count + 1));
}

TEST(ConfigStreamFromTheHost, RandomBytesEndQuietlyOrWithTheHostsException) {
  REQUIRE_MODULE();
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // One generator per seed, so the seed printed by a failure is enough to repeat that stream.
    std::mt19937 random(seed);
    bytes stream;
    if (seed % 2 == 0) {
      stream.resize(random() % 3000);
      for (uint8_t& b : stream) b = static_cast<uint8_t>(random());
    } else {
      // Mostly well-formed: records with short payloads, cut or corrupted at one random place.
      while (stream.size() < 2000) stream = stream + record(static_cast<uint8_t>(random()), random() % 40);
      // The stream has at least 2000 bytes here, so the modulus is not zero and `at` is a valid
      // index. Seeds 1, 5, 9 and so on are cut there; seeds 3, 7, 11 and so on get one byte
      // replaced, which may hit a length field.
      const std::size_t at = random() % stream.size();
      if (seed % 4 == 1) stream.resize(at);
      else stream[at] = static_cast<uint8_t>(random());
    }
    host_abort abort;
    host_reader reader(stream);
    try {
      load(dll.client, reader, abort);
      EXPECT_EQ(reader.position, reader.size()) << "seed " << seed;
    } catch (const host_stream_end&) {
      EXPECT_EQ(reader.position, reader.size()) << "seed " << seed;  // it ran out of data
    }
    // Never more than three calls per 20 bytes of record header, plus the last read.
    EXPECT_LE(static_cast<uint64_t>(reader.calls), 3 * (stream.size() / 20) + 3) << "seed " << seed;
  }
}

TEST(ConfigStreamFromTheHost, SaveWritesNothingWhateverTheAbortSignal) {
  REQUIRE_MODULE();
  for (const bool aborting : {false, true}) {
    host_abort abort;
    abort.aborting = aborting;
    host_writer writer;
    EXPECT_NO_THROW(slot_of<save_fn>(dll.client, save_config_slot)(dll.client, &writer, abort));
    // Checks recorded calls and not bytes, so even a write of zero bytes would fail.
    EXPECT_TRUE(writer.calls.empty());
  }
}

}  // namespace
