// The client object's operations and the module-wide values they record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/module_client.h"
#include "module/module_state.h"

namespace {

// The tests reach one shared client object through the module's exported getter, call it, and then
// read the module-wide variables those calls write. The getter records its arguments on every
// call, so each client() also sets the host pointer and instance back to null. State outlives a
// test when several run in one process, so a test sets what it reads or skips.
module_client& client() { return *trelvo_get_interface(nullptr, nullptr); }

TEST(ModuleClient, ReportsProtocolAndReleaseBuildWhateverTheState) {
  EXPECT_EQ(client().protocol_version(), 73);
  EXPECT_FALSE(client().is_debug_build());
  client().set_services_ready(true);
  client().set_module_location("C:\\x\\a.dll", "a.dll");
  EXPECT_EQ(client().protocol_version(), 73);
  EXPECT_FALSE(client().is_debug_build());
}

TEST(ModuleClient, ExportReturnsTheSameObjectAndKeepsTheLastValues) {
  // Made-up addresses, only stored and compared, never dereferenced.
  auto* host_a = reinterpret_cast<host_api*>(0x1000);
  auto* host_b = reinterpret_cast<host_api*>(0x2000);
  auto* instance_b = reinterpret_cast<HINSTANCE>(0x3000);
  module_client* first = trelvo_get_interface(host_a, nullptr);
  module_client* second = trelvo_get_interface(host_b, instance_b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(host_api_pointer, host_b);
  EXPECT_EQ(module_instance, instance_b);
  // Puts null back so the made-up pointers don't stay in the module-wide variables.
  trelvo_get_interface(nullptr, nullptr);
}

TEST(ModuleClient, ServicesEverReadyOnlyEverBecomesTrue) {
  client().set_services_ready(true);
  // Dropping back to false separates the two flags: one follows the last call, the other stays
  // set.
  client().set_services_ready(false);
  EXPECT_FALSE(services_ready);
  EXPECT_TRUE(services_ever_ready);
  client().set_services_ready(true);
  EXPECT_TRUE(services_ready);
}

// ctest runs each test in a process of its own, so nothing has written the buffer yet.
TEST(ModuleLocation, FileNameIsEmptyBeforeAnyLocationIsSet) {
  // Zero means never set, since even an empty text counts 1 for its terminator.
  if (library_file_name.get_count() != 0) GTEST_SKIP() << "another test set a location first";
  EXPECT_STREQ(get_library_file_name(), "");
}

TEST(ModuleLocation, EmptyTextsLeaveOneZeroByteEach) {
  client().set_module_location("", "");
  // ASSERT ends the test here, before item_at(0) could read an empty array.
  ASSERT_EQ(library_path.get_count(), 1u);
  ASSERT_EQ(library_file_name.get_count(), 1u);
  EXPECT_EQ(library_path.item_at(0), 0);
  EXPECT_EQ(library_file_name.item_at(0), 0);
  // Comparing addresses shows the getter returns the stored buffer; the text alone would match the
  // unset case too.
  EXPECT_EQ(get_library_file_name(), library_file_name.get_items());
  EXPECT_STREQ(get_library_file_name(), "");
}

TEST(ModuleLocation, SecondCallReplacesBothTextsWhole) {
  client().set_module_location("C:\\Program Files\\Trelvo\\components\\dsp_zelkin.dll", "dsp_zelkin.dll");
  // Shorter than the first texts, so a leftover tail would show in the counts: 8 + 1 and 5 + 1.
  client().set_module_location("D:\\z.dll", "z.dll");
  EXPECT_EQ(std::string(library_path.get_items()), "D:\\z.dll");
  EXPECT_EQ(library_path.get_count(), std::strlen("D:\\z.dll") + 1);
  EXPECT_STREQ(get_library_file_name(), "z.dll");
  EXPECT_EQ(library_file_name.get_count(), 6u);
}

TEST(ModuleLocation, TextsAreCopiedUncheckedAndWhole) {
  const char* odd = "not a path \xE2\x82\xAC / \\ ..";
  client().set_module_location(odd, odd);
  EXPECT_STREQ(library_path.get_items(), odd);
  EXPECT_STREQ(get_library_file_name(), odd);
}

}  // namespace
