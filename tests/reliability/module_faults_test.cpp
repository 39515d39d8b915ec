// Every allocation failure of the client operations and of the module's exceptions, one at a
// time: save_config and load_config with variables of the test's own, set_module_location,
// the component-version getters and exception_win32.
#include <string>

#include "audio/abort_callback_impl.h"
#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "foundation/exceptions.h"
#include "module/component_version.h"
#include "module/module_client.h"
#include "module/module_state.h"
#include "services/service_factory.h"
#include "services/service_factory_impl.h"
#include "tests/support/config_test_support.h"
#include "tests/reliability/fault_sweep.h"
#include "player/shared/native_stand_in.h"

namespace {

module_client& client() { return *trelvo_get_interface(nullptr, nullptr); }

TEST(ConfigFaults, ARefusedSaveHasWrittenTheEarlierRecordsAndNothingOfTheFailingOne) {
  // List order from the head: 40 bytes, nothing, 700 bytes in pieces, 3 bytes.
  const bytes big(700, 0x5A), medium(40, 0x11), small{1, 2, 3};
  uint32_t faults = 0;
  {
    registry_scope scope;
    config_save_list = nullptr;
    save_var fourth(guid_with_first_byte(4), small);
    save_var third(guid_with_first_byte(3), big, 33);
    save_var second(guid_with_first_byte(2), {});
    save_var first(guid_with_first_byte(1), medium, 40);
    const bytes records[] = {record(guid_with_first_byte(1), medium), record(guid_with_first_byte(2), {}),
                             record(guid_with_first_byte(3), big), record(guid_with_first_byte(4), small)};
    faults = sweep_faults("save_config", [&](fault_trial& t) {
      memory_writer writer;
      trelvo_io::abort_callback_impl abort;
      const bool failed = t.attempt([&] { client().save_config(&writer, abort); });
      // What reached the writer is whole records, a prefix of the full stream.
      bytes prefix;
      std::size_t whole = 0;
      while (whole < 4 && prefix.size() < writer.all().size()) prefix = prefix + records[whole++];
      EXPECT_EQ(writer.all(), prefix) << "request " << t.k();
      EXPECT_EQ(whole == 4, !failed) << "request " << t.k();
    });
  }
  // The buffer's first block of one byte, 64 for the first payload, then 128 … 1024 for the
  // third.
  EXPECT_EQ(faults, 6u);
}

TEST(ConfigFaults, ARefusedLoadLeavesTheStreamAndTheVariablesUntouched) {
  registry_scope scope;
  config_load_list = nullptr;
  // Enough variables for a map of several levels; the stream reaches three of them.
  std::vector<std::unique_ptr<load_var>> vars;
  for (uint8_t g = 1; g <= 12; ++g) vars.push_back(std::make_unique<load_var>(guid_with_first_byte(static_cast<uint8_t>(g * 19))));
  const bytes stream = record(guid_with_first_byte(19), {1, 2}) + record(example_guid, bytes(9, 9)) +
                       record(guid_with_first_byte(95), {3}) + record(guid_with_first_byte(228), {});
  const uint32_t faults = sweep_faults("load_config", [&](fault_trial& t) {
    for (auto& v : vars) v->received.clear();
    memory_reader reader(stream);
    trelvo_io::abort_callback_impl abort;
    if (t.attempt([&] { client().load_config(&reader, abort); })) {
      // Only the map allocates, and it is built before the first byte is read.
      EXPECT_EQ(reader.position, 0u);
      for (auto& v : vars) EXPECT_TRUE(v->received.empty());
    } else {
      EXPECT_EQ(reader.position, stream.size());
      EXPECT_EQ(vars[0]->received, std::vector<bytes>{bytes({1, 2})});
      EXPECT_EQ(vars[4]->received, std::vector<bytes>{bytes({3})});
      EXPECT_EQ(vars[11]->received, std::vector<bytes>{bytes()});
    }
  });
  EXPECT_EQ(faults, 12u);  // one node per variable
}

TEST(ConfigFaults, AVariableThatRunsOutOfMemoryEndsTheLoadAfterTheEarlierOnes) {
  // The second variable reads its payload into a module preset: its refusal is not an I/O
  // error, so it leaves load_config, and the first variable keeps what it loaded.
  registry_scope scope;
  config_load_list = nullptr;
  load_var first(guid_with_first_byte(1));
  dsp_preset_impl preset;
  load_var second(guid_with_first_byte(2), [&](load_var&, stream_reader& r, uint32_t n, trelvo_io::abort_callback& a) {
    preset.read_bytes_from(r, n, a);
  });
  const bytes stream = record(guid_with_first_byte(1), {5, 6, 7}) + record(guid_with_first_byte(2), bytes(50, 4)) +
                       record(guid_with_first_byte(1), {8});
  sweep_faults("load_config into a preset", [&](fault_trial& t) {
    first.received.clear();
    preset.assign_bytes(nullptr, 0);
    memory_reader reader(stream);
    trelvo_io::abort_callback_impl abort;
    if (t.attempt([&] { client().load_config(&reader, abort); })) {
      if (first.received.empty()) {
        EXPECT_EQ(reader.position, 0u);  // the map
      } else {
        EXPECT_EQ(first.received, std::vector<bytes>{bytes({5, 6, 7})});
        EXPECT_EQ(preset.byte_count(), 0u);
        EXPECT_EQ(reader.position, 23u + 20u);  // stopped before the payload it could not take
      }
    } else {
      EXPECT_EQ(first.received, (std::vector<bytes>{bytes({5, 6, 7}), bytes({8})}));
      EXPECT_EQ(preset.byte_count(), 50u);
    }
    preset.assign_bytes(nullptr, 0);  // the preset outlives the trial: give its block back
  });
}

TEST(ModuleFaults, ARefusedLocationKeepsTheTextBeingReplaced) {
  const std::string long_path(260, 'p'), long_name(120, 'n');
  client().set_module_location("C:\\old\\dsp_zelkin.dll", "dsp_zelkin.dll");
  struct step {
    std::string path, name;
  };
  const step steps[] = {{long_path, long_name}, {"C:\\a.dll", "a.dll"}, {"", ""}, {long_path, "b.dll"}};
  uint32_t faults = 0;
  for (const step& s : steps) {
    faults += sweep_faults("set_module_location", [&](fault_trial& t) {
      const std::string old_path(library_path.get_items()), old_name(get_library_file_name());
      if (t.attempt([&] { client().set_module_location(s.path.c_str(), s.name.c_str()); })) {
        // The path is copied first: a refusal there keeps both; on the name, the path is new.
        const std::string path(library_path.get_items());
        EXPECT_TRUE(path == old_path || path == s.path) << path;
        EXPECT_EQ(library_path.get_count(), path.size() + 1);
        EXPECT_EQ(std::string(get_library_file_name()), old_name);
        EXPECT_EQ(library_file_name.get_count(), old_name.size() + 1);
      } else {
        EXPECT_EQ(std::string(library_path.get_items()), s.path);
        EXPECT_EQ(std::string(get_library_file_name()), s.name);
        EXPECT_EQ(library_file_name.get_count(), s.name.size() + 1);
      }
    });
    // Put the step's texts in place for the next one.
    client().set_module_location(s.path.c_str(), s.name.c_str());
  }
  EXPECT_GE(faults, 6u);
}

TEST(ModuleFaults, RefusedGettersKeepTheReceivingString) {
  service_factory_base* f = factory_list_head;
  while (f != nullptr && *f->service_class_guid != componentversion::interface_guid) f = f->next;
  ASSERT_NE(f, nullptr);
  service_ref<service_base> out;
  f->create_instance(out);
  auto* version = static_cast<componentversion*>(out.get());
  using getter = void (componentversion::*)(corvil::string_base&);
  uint32_t faults = 0;
  for (const getter g : {&componentversion::report_name, &componentversion::report_version,
                         &componentversion::report_about_text, &componentversion::report_file_name}) {
    faults += sweep_faults("component version", [&](fault_trial& t) {
      corvil::string8 s("before");
      if (t.attempt([&] { (version->*g)(s); })) {
        EXPECT_STREQ(s, "before");
      }
    });
  }
  EXPECT_GE(faults, 1u);  // the about text is longer than the string's slack
}

TEST(ModuleFaults, ARefusedErrorMessageGivesOutOfMemoryInstead) {
  struct code_case {
    uint32_t code;
    const char* system_text;  // what the host library knows; null: nothing
    std::string message;
  };
  const code_case cases[] = {
      {0, nullptr, "Undefined error"},
      {5, nullptr, "Unknown error code (5)"},
      {4294967295u, nullptr, "Unknown error code (4294967295)"},
      {2, "The system cannot find the file specified, and this text is longer than a string's slack.",
       "The system cannot find the file specified, and this text is longer than a string's slack."},
  };
  for (const code_case& c : cases) {
#if !defined(_WIN32)
    fake_shared.system_text = c.system_text;
#else
    // The real library knows a text for most codes, and a refusal inside its call reaches this
    // build of the sources (without the DLL's exception boundary) as an MSVC exception it cannot
    // catch: only codes it is not asked about are swept here.
    if (c.system_text != nullptr || c.code == 5) continue;
#endif
    const uint32_t faults = sweep_faults("exception_win32", [&](fault_trial& t) {
      t.attempt([&] {
        const exception_win32 e(c.code);
#if defined(_WIN32)
        // The real helper library knows texts of its own for most codes.
        if (c.code == 0) {
          EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_NE(std::string(e.what()), "");
#else
        EXPECT_EQ(std::string(e.what()), c.message);
#endif
        EXPECT_EQ(e.code, c.code);
        const exception_win32 copy(e);  // copies copy the text
        EXPECT_STREQ(copy.what(), e.what());
      });
    });
    EXPECT_GE(faults, 2u) << c.code;  // the message, the heap copy, the copy's copy
  }
#if !defined(_WIN32)
  fake_shared.system_text = nullptr;
#endif
}

}  // namespace
