// The factory list as the host reads it: the record layout. (Its order and class GUID bytes are
// asserted once, in descriptors_test.cpp.)
#include "tests/host_side/loaded_module.h"

namespace {

const uint8_t* record_bytes(const service_factory_base* f) { return reinterpret_cast<const uint8_t*>(f); }

// Walked by the bytes alone, as a player that has only the layout does: the table pointer at
// 0, the next record at 4, the class GUID's pointer at 8, each class GUID's bytes as the
// player's kit writes them. Nothing of the header the DLL is built from is asked.
TEST(FactoryRecords, TablePointerThenNextThenClassGuidPointer) {
  REQUIRE_MODULE();
  static_assert(sizeof(void*) == 4, "the target has 4-byte pointers");
  const uint8_t effect_class[16] = {0x31, 0x87, 0x04, 0x0D, 0xA8, 0x8A, 0x04, 0x47,
                                    0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88};
  const uint8_t version_class[16] = {0xBD, 0x3E, 0xBB, 0x10, 0xF7, 0xDD, 0x75, 0x49,
                                     0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E};
  const std::vector<const uint8_t*> expected = {effect_class, effect_class, version_class};
  const uint8_t* raw = record_bytes(dll.client->get_factory_list());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NE(raw, nullptr) << "the list ends after " << i << " records";
    const void* table;
    const uint8_t* next;
    const uint8_t* guid;
    std::memcpy(&table, raw, 4);
    std::memcpy(&next, raw + 4, 4);
    std::memcpy(&guid, raw + 8, 4);
    EXPECT_NE(table, nullptr) << "record " << i;
    ASSERT_NE(guid, nullptr) << "record " << i;
    EXPECT_EQ(std::memcmp(guid, expected[i], 16), 0) << "record " << i << ": class GUID";
    raw = next;
  }
  EXPECT_EQ(raw, nullptr) << "more than the three records";
}

}  // namespace
