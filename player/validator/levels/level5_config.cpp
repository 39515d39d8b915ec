// Level 5, besides the strict findings of level 4: the configuration stream saved, loaded and
// damaged.

#include "player/validator/harness/test_table.h"

#include <cstring>
#include <string>
#include <vector>

#include "player/validator/levels/test_helpers.h"

namespace validate {

namespace {

// Compares two saves as raw bytes, so it needs no knowledge of the format. A component that saves
// nothing passes, as long as the second save is empty too.
void test_config_roundtrip(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  quiet_abort abort;
  memory_writer first;
  call("save_config", [&] { client.save_config(&first, abort); });
  memory_reader back(first.all());
  call("load_config", [&] { client.load_config(&back, abort); });
  memory_writer second;
  call("save_config", [&] { client.save_config(&second, abort); });
  // Streams of equal length can still differ in content, in which case the message shows the same
  // count twice.
  if (second.all() != first.all())
    found.fail("save_config after load_config of its own stream writes another stream (" +
               std::to_string(first.all().size()) + " bytes, then " + std::to_string(second.all().size()) + ")");
  found.note(std::to_string(first.all().size()) + " bytes of configuration");
}

// All streams go into the same live component, one after another, so each load starts from
// whatever state the earlier ones left. A refusal is only counted and never becomes a finding
// here.
void test_config_damaged(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  // Every random byte and length below comes from this one generator, so an added or moved draw
  // changes all the streams after it.
  random rng(found.seed());
  quiet_abort abort;
  memory_writer saved;
  call("save_config", [&] { client.save_config(&saved, abort); });
  const std::vector<uint8_t>& good = saved.all();
  int streams = 0, refused = 0;
  // Takes the bytes by value, so the reader can own them and the caller's vector stays as it was.
  // The count goes up before the call, so the first stream is number 1 in messages.
  auto feed = [&](std::vector<uint8_t> bytes) {
    ++streams;
    memory_reader reader(std::move(bytes));
    reader.recording = false;  // a component that reads on at the end of the data hangs, as in a player
    try {
      call("load_config of damaged stream " + std::to_string(streams), [&] { client.load_config(&reader, abort); });
    } catch (const std::exception&) {
      ++refused;  // an exception is a fair answer to a damaged stream; a crash is not
    }
  };
  // The saved stream cut at every length, and with bytes changed.
  for (std::size_t n = 0; n < good.size() && n < 512; ++n) feed(std::vector<uint8_t>(good.begin(), good.begin() + n));
  // Each round starts again from the undamaged stream, so changes don't pile up. The check for an
  // empty stream also keeps size() - 1 below from wrapping around.
  for (int k = 0; k < 100 && !good.empty(); ++k) {
    std::vector<uint8_t> bytes = good;
    for (int flips = 0; flips < 4; ++flips) bytes[rng.between(0, static_cast<uint32_t>(bytes.size() - 1))] = static_cast<uint8_t>(rng.next());
    feed(bytes);
  }
  // Records of random GUIDs, or of the GUIDs the saved stream holds, with lengths that lie.
  std::vector<std::vector<uint8_t>> keys;
  // Walks the saved stream as records of a 16-byte key, a 4-byte length and the payload, and
  // collects up to 16 keys. With a length of 8, the first record takes 28 bytes and the next key
  // is read at offset 28.
  for (std::size_t at = 0; at + 20 <= good.size() && keys.size() < 16;) {
    keys.emplace_back(good.begin() + static_cast<std::ptrdiff_t>(at), good.begin() + static_cast<std::ptrdiff_t>(at + 16));
    uint32_t length;
    std::memcpy(&length, &good[at + 16], 4);
    at += 20 + length;
  }
  for (int k = 0; k < 300; ++k) {
    std::vector<uint8_t> bytes;
    const uint32_t records = rng.between(1, 4);
    for (uint32_t r = 0; r < records; ++r) {
      // About half the records get a key that the component itself wrote, so that the load can get
      // past the lookup of the key and on to the false length.
      if (!keys.empty() && rng.between(0, 1) == 0) {
        const auto& key = keys[rng.between(0, static_cast<uint32_t>(keys.size() - 1))];
        bytes.insert(bytes.end(), key.begin(), key.end());
      } else {
        for (int b = 0; b < 16; ++b) bytes.push_back(static_cast<uint8_t>(rng.next()));
      }
      const uint32_t payload = rng.between(0, 64);
      const uint32_t pick = rng.between(0, 3);
      // The four cases are a true length, the largest possible one, one that is 1 to 100 too long,
      // and a random one. With a payload of 10 and a draw of 5, the third case announces 15 bytes
      // where 10 follow.
      const uint32_t length = pick == 0 ? payload : pick == 1 ? 0xFFFFFFFFu : pick == 2 ? payload + rng.between(1, 100) : static_cast<uint32_t>(rng.next());
      // Writes the length with its lowest byte first, the order in which the memcpy above reads it
      // on Windows: 15 becomes 0F 00 00 00.
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(length >> (8 * b)));
      for (uint32_t b = 0; b < payload; ++b) bytes.push_back(static_cast<uint8_t>(rng.next()));
    }
    // About one stream in four is also cut, at a point that may lie inside a key, a length or a
    // payload, or leave nothing.
    if (rng.between(0, 3) == 0) bytes.resize(rng.between(0, static_cast<uint32_t>(bytes.size())));
    feed(bytes);
  }
  for (int k = 0; k < 50; ++k) {
    std::vector<uint8_t> bytes(rng.between(0, 4096));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
    feed(bytes);
  }
  // A saved configuration of 200 bytes gives 200 + 100 + 300 + 50 = 650 streams, an empty one 350.
  found.note(std::to_string(streams) + " damaged streams, " + std::to_string(refused) + " refused with an exception");
}

}  // namespace

void add_level5_config_tests(std::vector<test_case>& tests) {
  tests.push_back({"config-roundtrip", 5, "save_config, load_config, save_config: the same stream", test_config_roundtrip, "O-config-opaque"});
  tests.push_back({"config-damaged", 5, "load_config of cut, changed and random streams: no crash", test_config_damaged, "O-config-opaque"});
}

}  // namespace validate
