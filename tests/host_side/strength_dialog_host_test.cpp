// The strength dialog as the host reaches it: through the built DLL's descriptor, by slot, with
// the host's own presets and callback, and through trelvo-host's edit command.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/host_side/edit_program.h"
#include "tests/host_side/host_audio_objects.h"
#include "tests/host_side/module_objects.h"

namespace {

using dialog_test::dialog_view;
using dialog_test::drive;
using dialog_test::drive_result;
using edit_test::click;
using edit_test::label_id;
using edit_test::move_slider;

// These positions match the enum in module_descriptor: slots 0 to 2 are release, add_ref and
// query, and the descriptor's own operations start at 3. They index the table directly, so a
// change of order there has to be repeated here.
constexpr int edit_preset_slot = 8;
constexpr int edit_preset_live_slot = 9;

// A preset of the module's, read through its table: owner_guid 0, byte_data 2, byte_count 3.
struct seen_preset {
  GUID owner;
  std::vector<uint8_t> bytes;
};
// Copies the owner and the bytes out through the preset's own table, so the result stays valid
// whatever becomes of the preset after the call. Like effect_guid, the owner slot stores its GUID
// through a result pointer.
seen_preset read_module_preset(const void* preset) {
  seen_preset seen{};
  slot_of<GUID*(HOST_THISCALL*)(const void*, GUID*)>(preset, 0)(preset, &seen.owner);
  const auto* data = slot_of<const uint8_t*(HOST_THISCALL*)(const void*)>(preset, 2)(preset);
  const uint32_t count = slot_of<uint32_t(HOST_THISCALL*)(const void*)>(preset, 3)(preset);
  // A null data pointer leaves the bytes empty, whatever count was reported, so no range is formed
  // from null.
  if (data != nullptr) seen.bytes.assign(data, data + count);
  return seen;
}

// The host's preset_edit_callback: one slot, preset_changed.
class host_edit_callback final {
 public:
  // The module calls this by position, so it must stay the first virtual function; a virtual
  // destructor or another virtual declared above it would shift the slot. The preset is read
  // during the call and its pointer is not kept.
  virtual void preset_changed(const void* preset) { received.push_back(read_module_preset(preset)); }  // 0
  std::vector<seen_preset> received;  // written on the dialog's thread, read after it closed
};

struct stand_in {
  using count_fn = int32_t (*)();
  // GetModuleHandleW finds a DLL only if it is already loaded, and the static keeps the first
  // answer for the whole process. The first call therefore has to come after shared.dll is loaded.
  // A missing export gives -1, which SetUp tells apart from a real count.
  static int32_t switch_calls() {
    static const count_fn fn = reinterpret_cast<count_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"shared.dll"), "stand_in_modal_switch_calls")));
    return fn != nullptr ? fn() : -1;
  }
};

// Least significant byte first, the form in which the strength is stored: 150 gives 96 00 00 00,
// and -50, which is 0xFFFFFFCE as unsigned, gives CE FF FF FF.
std::vector<uint8_t> le32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

class HostStrengthDialog : public ::testing::Test {
 protected:
  // The order matters: each assertion guards the next step. descriptor_of walks the module's
  // factory list and so needs a loaded client, and has_settings_dialog reads the table of an
  // object that must not be null. A fatal failure here keeps the test body from running.
  void SetUp() override {
    REQUIRE_MODULE();
    ASSERT_TRUE(dialog_test::init_common_controls());
    descriptor = descriptor_of(0);
    ASSERT_NE(descriptor.get(), nullptr);
    ASSERT_TRUE(descriptor.has_settings_dialog());
    ASSERT_GE(stand_in::switch_calls(), 0) << "shared.dll is not the stand-in";
  }

  // The slot returns nothing, so what the dialog did can be seen only in the presets that reach
  // the callback.
  void edit_preset_live(const counting_preset& start, HWND parent, host_edit_callback& callback) const {
    void* object = descriptor.get();
    slot_of<void(HOST_THISCALL*)(void*, const counting_preset*, HWND, host_edit_callback*)>(object,
                                                                                       edit_preset_live_slot)(
        object, &start, parent, &callback);
  }
  bool edit_preset(counting_preset& preset, HWND parent) const {
    void* object = descriptor.get();
    return slot_of<bool(HOST_THISCALL*)(void*, counting_preset*, HWND)>(object, edit_preset_slot)(object, &preset,
                                                                                               parent);
  }

  // Turns the failures that drive collected as text into test failures; without this call a step
  // that failed in the script would go unreported.
  static void report(const drive_result& result) {
    for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
  }

  module_descriptor descriptor;
};

TEST_F(HostStrengthDialog, EditPresetLiveSendsEveryMoveAndCancelSendsTheStartLast) {
  const GUID owner = guid_from_bytes(with_presets_guid_bytes);
  struct live_case {
    const char* name;
    std::vector<int> moves;
    int close;  // IDOK or IDCANCEL
    std::vector<int32_t> expected;
  };
  // OK sends nothing of its own, since the last move has already been sent. Cancel sends the
  // starting 100 once more, even when nothing was moved, so "Cancel at once" expects one preset
  // and "OK at once" none.
  const live_case cases[] = {
      {"OK after a move", {150}, IDOK, {150}},
      {"Cancel after moves", {150, -50}, IDCANCEL, {150, -50, 100}},
      {"Cancel at once", {}, IDCANCEL, {100}},
      {"OK at once", {}, IDOK, {}},
  };
  for (const live_case& c : cases) {
    SCOPED_TRACE(c.name);
    counting_preset start(owner, le32(100));
    host_edit_callback callback;
    std::string label_after_moves;
    // The counter runs on across cases and tests, so only the difference over one call means
    // anything.
    const int32_t before = stand_in::switch_calls();
    const drive_result result = drive([&] { edit_preset_live(start, nullptr, callback); },
                                      [&](dialog_view& d) {
                                        for (int p : c.moves) move_slider(d, p);
                                        label_after_moves = d.text_of(label_id);
                                        click(d, c.close);
                                      });
    report(result);
    EXPECT_TRUE(result.closed_by_script);
    EXPECT_EQ(label_after_moves, std::to_string(c.moves.empty() ? 100 : c.moves.back()) + "%");
    // Fatal on a mismatch, because the loop below indexes the received presets by the expected
    // count.
    ASSERT_EQ(callback.received.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(std::memcmp(&callback.received[i].owner, &owner, 16), 0) << "preset " << i;
      EXPECT_EQ(callback.received[i].bytes, le32(c.expected[i])) << "preset " << i;
    }
    // One opened dialog accounts for two calls; a refused preset accounts for none, as the refusal
    // test below checks.
    EXPECT_EQ(stand_in::switch_calls() - before, 2);
    EXPECT_EQ(start.writes, 0) << "the starting preset is only read";
  }
}

TEST_F(HostStrengthDialog, EditPresetAnswersWhetherThePresetChanged) {
  const GUID owner = guid_from_bytes(with_presets_guid_bytes);
  struct outcome {
    const char* name;
    std::vector<int> moves;
    int close;
    bool changed;
    int32_t result;
  };
  // The answer depends on the final value and not on whether the slider moved: going to 150 and
  // back to 100 counts as unchanged.
  const outcome cases[] = {
      {"Cancel after a move", {150}, IDCANCEL, false, 100},
      {"OK after a change", {150}, IDOK, true, 150},
      {"OK back at the start", {150, 100}, IDOK, false, 100},
      {"OK at once", {}, IDOK, false, 100},
  };
  for (const outcome& c : cases) {
    SCOPED_TRACE(c.name);
    counting_preset preset(owner, le32(100));
    // Starts as the opposite of the expected answer, so the check fails if the call never assigns
    // it.
    bool changed = !c.changed;
    const drive_result result = drive([&] { changed = edit_preset(preset, nullptr); },
                                      [&](dialog_view& d) {
                                        for (int p : c.moves) move_slider(d, p);
                                        click(d, c.close);
                                      });
    report(result);
    EXPECT_TRUE(result.closed_by_script);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(preset.bytes, le32(c.result));
    EXPECT_EQ(std::memcmp(&preset.owner, &owner, 16), 0);
    EXPECT_EQ(preset.writes, c.changed ? 2 : 0) << "written back (owner, then bytes) only when changed";
  }
}

TEST_F(HostStrengthDialog, PresetsThatTheDialogRefusesOpenNothing) {
  const GUID owner = guid_from_bytes(with_presets_guid_bytes);
  const GUID other = guid_from_bytes(without_presets_guid_bytes);
  struct refused {
    const char* name;
    GUID owner;
    std::vector<uint8_t> bytes;
  };
  // Each case is wrong in one respect only: the first has four valid bytes under the other
  // effect's GUID, the second has the right owner but one byte too few.
  const refused cases[] = {
      {"another owner", other, le32(100)},
      {"3 bytes", owner, {0x64, 0, 0}},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t before = stand_in::switch_calls();
    counting_preset live_start(c.owner, c.bytes);
    host_edit_callback callback;
    counting_preset edited(c.owner, c.bytes);
    bool changed = true;
    // Both entry points run in one drive, so a dialog opened by either would reach the script and
    // fail the case.
    const drive_result result = drive(
        [&] {
          edit_preset_live(live_start, nullptr, callback);
          changed = edit_preset(edited, nullptr);
        },
        [&](dialog_view& d) { d.fail("a dialog opened"); });
    report(result);
    EXPECT_FALSE(result.dialog_seen);
    EXPECT_TRUE(callback.received.empty());
    EXPECT_FALSE(changed);
    EXPECT_EQ(edited.writes, 0);
    EXPECT_EQ(stand_in::switch_calls() - before, 0);
  }
  // The effect without presets has no dialog: edit_preset answers false at once.
  module_descriptor without = descriptor_of(1);
  // This preset carries the GUID of the effect without presets and no bytes, so the false answer
  // is not owed to a foreign owner.
  counting_preset empty(other, {});
  const int32_t before = stand_in::switch_calls();
  EXPECT_FALSE(without.edit_preset(empty, nullptr));
  EXPECT_EQ(stand_in::switch_calls() - before, 0);
}

TEST(TrelvoHostEdit, PrintsEveryPresetTheDialogSendsAndTheFinalOneLast) {
  struct edit_case {
    const char* name;
    std::wstring arguments;
    std::vector<int> moves;
    int close;
    std::vector<std::string> expected;
  };
  // The hex is the stored little-endian value: 96000000 is 150, 78000000 is 120, ceffffff is -50
  // and 2c010000 is 300. Cancel sends the start again, so ceffffff appears both as received and as
  // final. With OK at once nothing is received, yet the final line is still printed. The third
  // case also shows that effect names match without regard to case.
  const edit_case cases[] = {
      {"OK after moves", L"\"Zelkin DSP with presets\"", {150, 120}, IDOK,
       {"received: hex:96000000", "received: hex:78000000", "final: hex:78000000"}},
      {"Cancel after a move, by GUID and a starting preset", L"{7F6BAF16-1B65-40A4-0999-7360A753736F} --preset -50%",
       {0}, IDCANCEL, {"received: hex:00000000", "received: hex:ceffffff", "final: hex:ceffffff"}},
      {"OK at once", L"\"zelkin dsp WITH presets\" --preset hex:2c010000", {}, IDOK, {"final: hex:2c010000"}},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    const edit_test::edit_run run =
        edit_test::run_edit(L"dsp_zelkin.dll " + c.arguments, [&](dialog_view& d, running_program&) {
          for (int p : c.moves) move_slider(d, p);
          click(d, c.close);
        });
    for (const std::string& failure : run.drive.failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(run.drive.dialog_seen);
    // Cancel is a normal ending too and exits with 0.
    EXPECT_EQ(run.program.exit_code, 0u);
    // Compares the whole output in order, so an extra, missing or misplaced line fails the case.
    EXPECT_EQ(run.lines(), c.expected);
  }
}

TEST(TrelvoHostEdit, RefusalsAreOneLineAndANonZeroExit) {
  struct refusal {
    std::wstring arguments;
    std::string message;
    unsigned status;  // 2: bad usage, 1: refused by the component
  };
  // The status depends on who refuses. hex:640000 is well-formed text that the component turns
  // down for its three bytes, hence 1; 12x% cannot be parsed at all, hence 2. An unknown name is
  // also bad usage, while a known effect without a dialog gives 1.
  const refusal cases[] = {
      {L"\"Zelkin DSP without presets\"", "trelvo-host: effect 'Zelkin DSP without presets' has no settings dialog", 1},
      {L"nothing",
       "trelvo-host: unknown effect 'nothing'; the component offers \"Zelkin DSP with presets\" "
       "{7F6BAF16-1B65-40A4-0999-7360A753736F}, \"Zelkin DSP without presets\" "
       "{22BA0124-5DDB-42EE-B52A-C933895AF099}",
       2},
      {L"\"Zelkin DSP with presets\" --preset hex:640000",
       "trelvo-host: the settings dialog of 'Zelkin DSP with presets' did not open (it refused the preset "
       "hex:640000)",
       1},
      {L"\"Zelkin DSP with presets\" --preset 12x%",
       "trelvo-host: preset '12x%' is neither a percentage (150%) nor raw bytes (hex:64000000)", 2},
      {L"\"Zelkin DSP with presets\" --preset", "trelvo-host: --preset needs a value", 2},
  };
  for (const refusal& c : cases) {
    const edit_test::edit_run run = edit_test::run_edit(
        L"dsp_zelkin.dll " + c.arguments, [](dialog_view& d, running_program&) { d.fail("a dialog opened"); });
    EXPECT_FALSE(run.drive.dialog_seen) << c.message;
    EXPECT_EQ(run.program.exit_code, c.status) << c.message;
    // The expected list holds a single string, so any further line of output fails as well.
    EXPECT_EQ(run.lines(), std::vector<std::string>{c.message});
  }
}

}  // namespace
