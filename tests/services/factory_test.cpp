// Factory records: registration order, layout and what create_instance hands out.
#include <gtest/gtest.h>

#include <cstddef>

#include "services/service_factory.h"
#include "services/service_factory_impl.h"
#include "tests/support/test_services.h"

namespace {

// Restores the module-wide list around a test that registers records of its own.
class FactoryList : public ::testing::Test {
 protected:
  // The records are locals of the test body and are gone before TearDown runs, so the old head
  // must go back or the list would start at a dead object.
  void SetUp() override { saved_ = factory_list_head; }
  void TearDown() override { factory_list_head = saved_; }
  service_factory_base* saved_ = nullptr;
};

TEST_F(FactoryList, EachRecordIsPrependedWithItsClassGuid) {
  service_factory_single_t<test_service> first;
  service_factory_single_t<test_service> second;
  EXPECT_EQ(factory_list_head, &second);
  // From the head the list now reads second, first, then whatever was registered before the test.
  EXPECT_EQ(second.next, &first);
  EXPECT_EQ(first.next, saved_);
  // This compares addresses, not GUID values: the record points at the interface's own constant.
  EXPECT_EQ(first.service_class_guid, &test_interface::interface_guid);
}

TEST_F(FactoryList, SingleFactoryHandsOutItsEmbeddedInstance) {
  service_factory_single_t<test_service> factory;
  // Declared after the factory, so the reference is dropped before the factory and its embedded
  // instance go away.
  service_ref<service_base> out;
  factory.create_instance(out);
  EXPECT_EQ(out.get(), static_cast<service_base*>(&factory.get_static_instance()));
  service_ref<service_base> again;
  factory.create_instance(again);
  EXPECT_EQ(again.get(), out.get());
}

TEST_F(FactoryList, TransparentFactoryIsItsOwnService) {
  lifetime_counters counters;
  {
    service_factory_single_transparent_t<test_service> factory(&counters, 11);
    EXPECT_EQ(factory_list_head, &factory);
    // One construction covers both the record and the service, and the 11 passed to the factory
    // reaches the service as its value.
    EXPECT_EQ(counters.constructed, 1);
    service_ref<service_base> out;
    factory.create_instance(out);
    auto* service = static_cast<test_interface*>(out.get());
    EXPECT_EQ(service, static_cast<test_interface*>(&factory.get_static_instance()));
    EXPECT_EQ(service->value(), 11);
    // A counted object would answer 2 here, as out already holds a reference; the fixed 1 also
    // means that no matching release is needed.
    EXPECT_EQ(service->add_ref(), 1);
  }
}

TEST_F(FactoryList, NextThenClassGuidFollowTheTablePointer) {
  service_factory_single_t<test_service> factory;
  // Offsets are taken from the base record, not from the full factory object. With 8-byte
  // pointers, next must be at 8 and service_class_guid at 16; with 4-byte pointers, at 4 and 8.
  const auto* record = reinterpret_cast<const char*>(static_cast<service_factory_base*>(&factory));
  EXPECT_EQ(reinterpret_cast<const char*>(&factory.next) - record, static_cast<std::ptrdiff_t>(sizeof(void*)));
  EXPECT_EQ(reinterpret_cast<const char*>(&factory.service_class_guid) - record,
            static_cast<std::ptrdiff_t>(2 * sizeof(void*)));
}

}  // namespace
