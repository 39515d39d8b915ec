// The component-version service, its constants and the factory list that load-time
// registration leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/string8.h"
#include "module/component_version.h"
#include "module/component_version_impl.h"
#include "module/module_client.h"
#include "module/module_state.h"
#include "player/player_kit/host_string.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"
#include "services/service_factory_impl.h"
#include "tests/support/failing_heap.h"

namespace {

using simple_version = service_impl_single_t<componentversion_impl_simple>;

// Follows the next pointers from factory_list_head, so the vector keeps list order, which the
// LoadTimeOrder tests rely on. The pointers are borrowed; the records stay in the list.
std::vector<service_factory_base*> factory_records() {
  std::vector<service_factory_base*> records;
  for (service_factory_base* f = factory_list_head; f != nullptr; f = f->next) records.push_back(f);
  return records;
}

// The module's component-version service, as its factory hands it out.
componentversion& registered_version() {
  for (service_factory_base* f : factory_records()) {
    if (*f->service_class_guid != interface_guids::componentversion) continue;
    service_ref<service_base> out;
    f->create_instance(out);
    return *static_cast<componentversion*>(out.get());  // a static service: the reference may go
  }
  // With no matching record there is nothing to refer to, so the calling test fails here with a
  // reason.
  throw std::logic_error("no componentversion record in the factory list");
}

// The name, version and about text a service reports, each into a host string that held a
// text before.
struct reported_texts {
  std::string name, version, about;
};

reported_texts texts_of(componentversion& service) {
  // The old text is there so that a getter that appends, or leaves its target alone, shows up in
  // the comparison.
  host_string name("previous"), version("previous"), about("previous");
  service.report_name(name);
  service.report_version(version);
  service.report_about_text(about);
  return {name.str(), version.str(), about.str()};
}

TEST(ComponentVersionSimple, NullTextsReportEmptyTexts) {
  simple_version nothing(nullptr, nullptr, nullptr);
  const reported_texts texts = texts_of(nothing);
  EXPECT_EQ(texts.name, "");
  EXPECT_EQ(texts.version, "");
  EXPECT_EQ(texts.about, "");
  // A null text beside two real ones: each text has to be handled by itself, not only when all
  // three are missing.
  simple_version named("n", "v", nullptr);
  host_string about("previous");
  named.report_about_text(about);
  EXPECT_EQ(about.str(), "");
}

TEST(ComponentVersionSimple, EachGetterReplacesTheWholeText) {
  // The file name is no constructor argument; it comes from the module's location, so that must be
  // set before report_file_name is called. The location outlasts this test, which is why later
  // tests skip when they find one set.
  trelvo_get_interface(nullptr, nullptr)->set_module_location("C:\\p\\f.dll", "f.dll");
  simple_version version("Name", "9.9", "About.");
  struct row {
    const char* getter;
    // Taking the base class lets one row run against both string classes, the host's and the
    // module's own.
    std::function<void(corvil::string_base&)> call;
    std::string expected;
  };
  const row rows[] = {
      {"report_file_name", [&](corvil::string_base& out) { version.report_file_name(out); }, "f.dll"},
      {"report_name", [&](corvil::string_base& out) { version.report_name(out); }, "Name"},
      {"report_version", [&](corvil::string_base& out) { version.report_version(out); }, "9.9"},
      {"report_about_text", [&](corvil::string_base& out) { version.report_about_text(out); }, "About."},
  };
  for (const row& r : rows) {
    host_string host("a long previous text that must not survive");
    r.call(host);
    EXPECT_EQ(host.str(), r.expected) << r.getter;

    corvil::string8 mine("previous");
    r.call(mine);
    EXPECT_STREQ(mine.text_pointer(), r.expected.c_str()) << r.getter;
    // The length is checked apart from the text, because EXPECT_STREQ stops at the first zero byte
    // and would miss a stale length.
    EXPECT_EQ(mine.byte_length(), r.expected.size()) << r.getter;
  }
}

TEST(ComponentVersionSimple, AnswersTheComponentVersionQueryOnly) {
  simple_version version("n", "v", "a");
  service_ref<service_base> out;
  EXPECT_TRUE(version.query(out, interface_guids::componentversion));
  EXPECT_EQ(out.get(), static_cast<service_base*>(&version));
  // out still holds the service from the successful query, so a refused query that cleared or
  // replaced it would be seen.
  for (const GUID& other : {interface_guids::dsp_entry, interface_guids::dsp_entry_v2, interface_guids::dsp,
                            interface_guids::dsp_v2}) {
    EXPECT_FALSE(version.query(out, other));
    EXPECT_EQ(out.get(), static_cast<service_base*>(&version));  // untouched
  }
}

TEST(ComponentVersionSimple, WhatTheReceivingStringThrowsReachesTheCaller) {
  simple_version version("a name long enough to make the string grow", "1.0.2", "About.");
  failing_heap heap;
  // The old text is stored before the heap starts refusing, so the failure falls in report_name
  // and not in this setup.
  corvil::string8 out("old");
  heap.refuse_from(1);
  EXPECT_THROW(version.report_name(out), std::bad_alloc);
  // The failed call must leave the previous text whole, neither emptied nor half written.
  EXPECT_STREQ(out.text_pointer(), "old");

  // A host string's own exception passes through unchanged.
  struct host_failure : std::runtime_error {
    // A type of its own, so the EXPECT_THROW below fails if the exception arrives as a plain
    // runtime_error.
    host_failure() : std::runtime_error("host string refused") {}
  };
  // Each call that could bring text in throws, so the test does not depend on which of them
  // report_version uses. The remaining members act as an empty string.
  struct refusing_string final : corvil::string_base {
    void append_text(const char*, uint32_t) override { throw host_failure(); }
    const char* text_pointer() const override { return ""; }
    void replace_text(const char*, uint32_t) override { throw host_failure(); }
    void shorten_to(uint32_t) override {}
    uint32_t byte_length() const override { return 0; }
    char* open_write_buffer(uint32_t) override { throw host_failure(); }
    void close_write_buffer() override {}
  } refusing;
  EXPECT_THROW(version.report_version(refusing), host_failure);
}

TEST(ModuleIdentity, NameVersionAndAboutText) {
  const reported_texts texts = texts_of(registered_version());
  EXPECT_EQ(texts.name, "DSP Zelkin");
  EXPECT_EQ(texts.version, "1.0.2");

  const std::string& text = texts.about;
  // Two line breaks and a full stop as the last character make three lines with no break at the
  // end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Stops the test here on an empty text, since back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '.');
  const std::size_t first = text.find('\n');
  const std::size_t second = text.find('\n', first + 1);
  EXPECT_EQ(text.substr(0, first), "DSP Zelkin for Trelvo 0.9.5");
  // If second were first + 1, the middle line would be empty.
  EXPECT_GT(second, first + 1);  // a credit line of its own
  const std::string third = text.substr(second + 1);
  EXPECT_NE(third.find("'Zelkin DSP with presets'"), std::string::npos) << third;
  EXPECT_NE(third.find("permission"), std::string::npos) << third;
}

TEST(ModuleIdentity, FileNameIsEmptyUntilTheHostSetsTheLocation) {
  // ctest runs each test in a process of its own, so no location has been set yet.
  if (library_file_name.get_count() != 0) GTEST_SKIP() << "another test set a location first";
  componentversion& version = registered_version();
  host_string out("previous");
  version.report_file_name(out);
  EXPECT_EQ(out.str(), "");

  module_client& client = *trelvo_get_interface(nullptr, nullptr);
  client.set_module_location("C:\\Program Files\\Trelvo\\components\\dsp_zelkin.dll", "dsp_zelkin.dll");
  version.report_file_name(out);
  EXPECT_EQ(out.str(), "dsp_zelkin.dll");
  // The second location must replace the first; as its name is shorter, leftovers of
  // dsp_zelkin.dll would show.
  client.set_module_location("D:\\z.dll", "z.dll");
  version.report_file_name(out);
  EXPECT_EQ(out.str(), "z.dll");
}

TEST(LoadTimeOrder, EffectRecordsFirstThenTheComponentVersionLast) {
  const std::vector<service_factory_base*> records = factory_records();
  ASSERT_FALSE(records.empty());
  // Written as i + 1 < size() so that nothing wraps below zero; with three records it visits 0 and
  // 1 and leaves the last to the check after the loop.
  for (std::size_t i = 0; i + 1 < records.size(); ++i)
    EXPECT_TRUE(*records[i]->service_class_guid == interface_guids::dsp_entry) << "record " << i;
  EXPECT_TRUE(*records.back()->service_class_guid == interface_guids::componentversion);
  // Both effects and the component version: a record missing is a failure.
  ASSERT_EQ(records.size(), 3u);
  // Safe to index only after the size assertion above, which ends the test on any other count.
  EXPECT_TRUE(*records[0]->service_class_guid == interface_guids::dsp_entry);
  EXPECT_TRUE(*records[1]->service_class_guid == interface_guids::dsp_entry);
}

TEST(LoadTimeOrder, TheComponentVersionRecordIsItsOwnServiceWithCountsOfOne) {
  service_factory_base* record = factory_records().back();
  service_ref<service_base> out;
  record->create_instance(out);
  ASSERT_FALSE(out.is_empty());
  // Casts the record to its concrete factory and then to its service base: equal addresses mean
  // the record and the service it hands out are one object.
  EXPECT_EQ(out.get(), static_cast<service_base*>(static_cast<componentversion_impl_simple_factory*>(record)));
  // add_ref and release both answer 1, so the service keeps no count; a counting one would answer
  // 2 to the add_ref while out holds its reference.
  EXPECT_EQ(out->add_ref(), 1);
  EXPECT_EQ(out->release(), 1);
}

TEST(LoadTimeOrder, TheModuleStringsStartEmpty) {
  if (library_file_name.get_count() != 0 || library_path.get_count() != 0)
    GTEST_SKIP() << "another test set a location first";
  // Null items mean that no storage has been allocated yet, which is more than a length of zero
  // would tell.
  EXPECT_EQ(library_file_name.get_items(), nullptr);
  EXPECT_EQ(library_path.get_items(), nullptr);
  // Even without storage the getter must give a readable empty string, because EXPECT_STREQ treats
  // a null pointer as different from "".
  EXPECT_STREQ(get_library_file_name(), "");
}

}  // namespace
