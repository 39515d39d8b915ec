// Every client operation called through the table by position, as the host calls it.
#include "tests/host_side/host_objects_impl.h"
#include "tests/host_side/loaded_module.h"

namespace {

// The values count from 0 in table order, so the last one, client_slot_count, is 7 and bounds the
// loop over the table below.
enum client_slot { protocol_version, get_factory_list, save_config, load_config, set_module_location,
                   set_services_ready, is_debug_build, client_slot_count };

using int_fn = int32_t(HOST_THISCALL*)(void*);
using pointer_fn = void*(HOST_THISCALL*)(void*);
using save_fn = void(HOST_THISCALL*)(void*, stream_writer*, trelvo_io::abort_callback&);
using load_fn = void(HOST_THISCALL*)(void*, stream_reader*, trelvo_io::abort_callback&);
using location_fn = void(HOST_THISCALL*)(void*, const char*, const char*);
using flag_fn = void(HOST_THISCALL*)(void*, bool);
using bool_fn = bool(HOST_THISCALL*)(void*);

TEST(ClientSlots, ProtocolVersionIsSeventyThree) {
  REQUIRE_MODULE();
  EXPECT_EQ(slot_of<int_fn>(dll.client, protocol_version)(dll.client), 73);
}

TEST(ClientSlots, FactoryListIsTheHeadRecord) {
  REQUIRE_MODULE();
  void* head = slot_of<pointer_fn>(dll.client, get_factory_list)(dll.client);
  ASSERT_NE(head, nullptr);
  // The returned pointer must be the very record that dll.factories() lists first, not a copy of
  // it.
  EXPECT_EQ(head, dll.factories().front());
}

TEST(ClientSlots, SaveWritesNothingAndLoadReadsToTheEnd) {
  REQUIRE_MODULE();
  host_abort abort;
  host_writer writer;
  slot_of<save_fn>(dll.client, save_config)(dll.client, &writer, abort);
  EXPECT_TRUE(writer.all().empty());
  EXPECT_TRUE(writer.calls.empty());

  // One record of an unknown variable: GUID, length 2, payload AB CD.
  std::vector<uint8_t> stream = {0xBD, 0x3E, 0xBB, 0x10, 0xF7, 0xDD, 0x75, 0x49, 0xA3, 0xCC, 0x23,
                                 0x08, 0x48, 0x29, 0x45, 0x3E, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD};
  host_reader reader(stream);
  slot_of<load_fn>(dll.client, load_config)(dll.client, &reader, abort);
  // The record is 16 bytes of GUID, 4 of length and 2 of payload, so the reader must stop at 22:
  // the payload of an unknown variable is passed over, not left unread.
  EXPECT_EQ(reader.position, stream.size());
}

TEST(ClientSlots, LocationAndReadyFlagsAreAcceptedAndDebugIsFalse) {
  REQUIRE_MODULE();
  slot_of<location_fn>(dll.client, set_module_location)(dll.client, "C:\\c\\dsp_zelkin.dll", "dsp_zelkin.dll");
  slot_of<flag_fn>(dll.client, set_services_ready)(dll.client, true);
  slot_of<flag_fn>(dll.client, set_services_ready)(dll.client, false);
  EXPECT_FALSE(slot_of<bool_fn>(dll.client, is_debug_build)(dll.client));
  // The location and flag calls return nothing to compare, so a last call through the table shows
  // that the client still answers after them.
  EXPECT_EQ(slot_of<int_fn>(dll.client, protocol_version)(dll.client), 73);
}

TEST(ClientSlots, TheTableHoldsSevenOperationsInsideTheModule) {
  REQUIRE_MODULE();
  // The module's image range, to tell its code from anything else.
  const auto* base = reinterpret_cast<const uint8_t*>(dll.module);
  // e_lfanew is the offset from the image base to the NT headers, whose SizeOfImage gives the
  // length of the loaded image.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const uint8_t* end = base + nt->OptionalHeader.SizeOfImage;
  void* const* table = *reinterpret_cast<void* const* const*>(dll.client);
  for (int slot = 0; slot < client_slot_count; ++slot) {
    const auto* code = static_cast<const uint8_t*>(table[slot]);
    // The range is half open: base is inside it and end is the first byte after it. An entry that
    // points into another module fails here.
    EXPECT_TRUE(code >= base && code < end) << "slot " << slot;
  }
}

}  // namespace
