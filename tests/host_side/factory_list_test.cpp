// The factory list as the host reads it: the record layout. (Its order and class GUID bytes are
// asserted once, in descriptors_test.cpp.)
#include "tests/host_side/loaded_module.h"

namespace {

const uint8_t* record_bytes(const service_factory_base* f) { return reinterpret_cast<const uint8_t*>(f); }

TEST(FactoryRecords, TablePointerThenNextThenClassGuidPointer) {
  REQUIRE_MODULE();
  const auto records = dll.factories();
  ASSERT_FALSE(records.empty());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const uint8_t* raw = record_bytes(records[i]);
    static_assert(sizeof(void*) == 4, "the target has 4-byte pointers");
    void* next;
    const GUID* guid;
    std::memcpy(&next, raw + 4, 4);
    std::memcpy(&guid, raw + 8, 4);
    EXPECT_EQ(next, i + 1 < records.size() ? records[i + 1] : nullptr);
    EXPECT_EQ(guid, records[i]->service_class_guid);
  }
}

}  // namespace
