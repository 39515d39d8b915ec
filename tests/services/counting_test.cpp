// Reference counting, counted references and the query walk.
#include <gtest/gtest.h>

#include "tests/support/test_services.h"

namespace {

// {5E1E57A1-0000-4000-8000-0000000000FF}
constexpr GUID unknown_guid = {0x5E1E57A1, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xFF}};

// The object starts with no reference, so the assignment alone makes the count 1, and the null
// assignment then drops that only reference and destroys it.
TEST(ServiceImpl, StartsAtZeroAndTheFirstAssignmentMakesOne) {
  lifetime_counters counters;
  auto* object = new service_impl_t<test_service>(&counters);
  service_ref<test_interface> ref;
  ref = object;
  // Both calls return the new count, so the pair serves as a probe: 2 shows that ref held the one
  // reference, and the release takes the probe's own away again.
  EXPECT_EQ(object->add_ref(), 2);
  EXPECT_EQ(object->release(), 1);
  ref = nullptr;
  EXPECT_EQ(counters.destroyed, 1);
}

TEST(ServiceImpl, TheReleaseThatReturnsZeroDestroysAndNoEarlierOne) {
  lifetime_counters counters;
  auto* object = new service_impl_t<test_service>(&counters);
  object->add_ref();
  object->add_ref();
  EXPECT_EQ(object->release(), 1);
  EXPECT_EQ(counters.destroyed, 0);
  // The object may still be read here because one reference is left; after the release that
  // returns 0, only counters on the test's stack can be asked.
  EXPECT_EQ(object->value(), 7);
  EXPECT_EQ(object->release(), 0);
  EXPECT_EQ(counters.destroyed, 1);
}

TEST(ServiceImplSingle, CountingAlwaysAnswersOneAndKeepsTheService) {
  lifetime_counters counters;
  {
    service_impl_single_t<test_service> single(&counters);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(single.add_ref(), 1);
      EXPECT_EQ(single.release(), 1);
      // The second release has no matching add, so five rounds release five times more than they
      // add; a real count would have run out in the first round.
      EXPECT_EQ(single.release(), 1);
    }
    EXPECT_EQ(counters.destroyed, 0);
    EXPECT_EQ(single.value(), 7);
  }
  EXPECT_EQ(counters.destroyed, 1);  // only its owner's scope ends it
}

TEST(ServiceRef, AssignmentAddsBeforeItReleases) {
  lifetime_counters counters;
  auto* object = new service_impl_t<test_service>(&counters);
  service_ref<test_interface> ref(object);
  ref = object;  // would destroy the object if it released first
  EXPECT_EQ(counters.destroyed, 0);
  // The 2 is ref's single reference plus this probe, so assigning the object it already held
  // neither added nor lost one.
  EXPECT_EQ(object->add_ref(), 2);
  object->release();
}

TEST(ServiceRef, NullAssignmentReleasesAndEmptyToNullCallsNothing) {
  lifetime_counters counters;
  service_ref<test_interface> ref(new service_impl_t<test_service>(&counters));
  ref = nullptr;
  EXPECT_TRUE(ref.is_empty());
  EXPECT_EQ(counters.destroyed, 1);
  // The object is gone by now, so a second release through a stale pointer would touch freed
  // memory.
  ref = nullptr;
  EXPECT_TRUE(ref.is_empty());
}

TEST(ServiceRef, CopyAddsAndDestructionReleases) {
  lifetime_counters counters;
  auto* object = new service_impl_t<test_service>(&counters);
  {
    service_ref<test_interface> a(object);
    {
      service_ref<test_interface> b(a);
      // The 3 is a, b and this probe. The probe is undone at once, so that b's destructor brings
      // the count back to 1.
      EXPECT_EQ(object->add_ref(), 3);
      object->release();
    }
    // The move leaves a empty and c as the only holder, so just c's destructor releases at the end
    // of the scope, and the object is destroyed once.
    service_ref<test_interface> c(std::move(a));
    EXPECT_TRUE(a.is_empty());
    EXPECT_EQ(counters.destroyed, 0);
  }
  EXPECT_EQ(counters.destroyed, 1);
}

TEST(Query, WalksFromTheMostDerivedInterfaceToItsBase) {
  lifetime_counters counters;
  service_ref<test_interface> held(new service_impl_t<test_service>(&counters));
  service_ref<service_base> out;
  ASSERT_TRUE(held->query(out, test_interface_v2_guid));
  EXPECT_EQ(out.get(), static_cast<service_base*>(held.get()));
  // out already holds this object, so the second query replaces that reference instead of adding
  // another: the count stays at 2 and the probe below sees 3.
  ASSERT_TRUE(held->query(out, test_interface_guid));
  EXPECT_EQ(out.get(), static_cast<service_base*>(held.get()));
  EXPECT_EQ(held->add_ref(), 3);  // held, out and this call
  held->release();
}

TEST(Query, AFailedQueryLeavesTheOutReferenceAndItsCountAlone) {
  lifetime_counters counters;
  // Two separate objects, so that a failed query that still wrote to out would show as a changed
  // pointer.
  auto* other = new service_impl_t<test_service>(&counters, 1);
  service_ref<service_base> out(other);
  service_ref<test_interface> queried(new service_impl_t<test_service>(&counters, 2));
  EXPECT_FALSE(queried->query(out, unknown_guid));
  EXPECT_EQ(out.get(), static_cast<service_base*>(other));
  EXPECT_EQ(other->add_ref(), 2);
  other->release();
}

TEST(Query, IntoAReferenceHoldingTheSameObjectKeepsTheCount) {
  auto* object = new service_impl_t<test_service>();
  service_ref<service_base> out(object);
  // out has the only reference. If it were released before the new one was added, the count would
  // reach 0 and the object would be destroyed inside its own query.
  ASSERT_TRUE(object->query(out, test_interface_guid));
  EXPECT_EQ(object->add_ref(), 2);
  object->release();
}

}  // namespace
