// The descriptor templates over effect classes of the test's own: the working copy of
// edit_preset, refusals, the factories' registration and what create_effect builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "audio/dsp_entry_impl.h"
#include "audio/dsp_impl_base.h"
#include "audio/dsp_preset_impl.h"
#include "foundation/block.h"
#include "foundation/string8.h"
#include "services/service_factory_impl.h"

namespace {

// {C0FFEE00-0000-4000-8000-00000000000A}
constexpr GUID scripted_guid = {0xC0FFEE00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0A}};
// Differs from scripted_guid in the last byte only, so an owner check that compared just the
// leading fields would wrongly accept it.
constexpr GUID other_guid = {0xC0FFEE00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0B}};

// Shared by every counted_effect, so a test that reads absolute numbers must start from a reset.
// SetUp does that, and the create table does it again for each row. Only the preset constructor
// writes last_bytes.
struct effect_counters {
  int built = 0;
  int destroyed = 0;
  std::vector<uint8_t> last_bytes;
};
effect_counters counters;

// Plays two parts: its instances are the effects that get built, and its static class_ functions
// are what the descriptor templates call without needing an instance.
class counted_effect : public dsp_impl_base_t<dsp_v2> {
 public:
  counted_effect() { ++counters.built; }
  explicit counted_effect(const dsp_preset& preset) {
    ++counters.built;
    // The bytes are copied because the preset may be a temporary that is gone before the test
    // looks. With no data the range is empty and last_bytes ends up empty.
    counters.last_bytes.assign(preset.byte_data(), preset.byte_data() + preset.byte_count());
  }
  ~counted_effect() { ++counters.destroyed; }
  void drop_state() override {}
  double latency_seconds() override { return 0.0; }
  bool wants_track_end_notice() override { return false; }
  void on_track_end(trelvo_io::abort_callback&) override {}
  void on_playback_end(trelvo_io::abort_callback&) override {}
  bool process_block(audio_chunk&, trelvo_io::abort_callback&) override { return true; }

  static GUID class_guid() { return scripted_guid; }
  static void class_name(corvil::string_base& out) { out.replace_text("Scripted", corvil::whole_text); }
  // Sets the owner as well as the bytes, because the preset handed in may still belong to another
  // effect and hold data of a different length.
  static bool class_default_preset(dsp_preset& preset) {
    preset.assign_owner(scripted_guid);
    const uint8_t b[2] = {7, 8};
    preset.assign_bytes(b, 2);
    return true;
  }
  // The descriptor without settings is expected to report false even though this returns true.
  static bool class_has_settings_dialog() { return true; }
  // The "dialog": a list of presets to report, in order.
  static void class_edit_preset_live(const dsp_preset& preset, HWND parent, preset_edit_callback& callback) {
    // Reports go out before the call is recorded, so the snapshot in the next statement shows
    // whether any report reached the host's preset early. dialog_reports must be set by now;
    // edit() does that.
    for (const dsp_preset_impl& p : *dialog_reports) callback.preset_changed(p);
    live_calls.push_back({&preset, parent, std::vector<uint8_t>(preset.byte_data(), preset.byte_data() + preset.byte_count())});
  }
  struct live_call {
    // Kept for comparing addresses only. It points at the caller's preset, so it must not be
    // followed after that preset is gone.
    const dsp_preset* preset;
    HWND parent;
    std::vector<uint8_t> bytes_after_reports;  // what the host's preset held when the dialog closed
  };
  static std::vector<live_call> live_calls;
  // Not owned: it points at the vector passed to edit() and is good only while that vector lives.
  static const std::vector<dsp_preset_impl>* dialog_reports;
};
std::vector<counted_effect::live_call> counted_effect::live_calls;
const std::vector<dsp_preset_impl>* counted_effect::dialog_reports = nullptr;

// An empty list gives a preset with the owner set and a byte count of 0.
dsp_preset_impl preset_of(const GUID& owner, std::vector<uint8_t> bytes) {
  dsp_preset_impl p;
  p.assign_owner(owner);
  p.assign_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return p;
}

class Descriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    // A factory links itself in at the head of the global list when constructed. The saved head
    // lets TearDown drop factories that were locals of a test body, which are already destroyed by
    // then.
    saved_head_ = factory_list_head;
    counters = effect_counters();
    counted_effect::live_calls.clear();
  }
  void TearDown() override { factory_list_head = saved_head_; }

  // edit_preset of the descriptor with settings, the dialog reporting `reports`.
  bool edit(dsp_preset& preset, const std::vector<dsp_preset_impl>& reports) {
    counted_effect::dialog_reports = &reports;
    // The handle is a made-up value that is only compared, never used as a window.
    return with_settings.edit_preset(preset, reinterpret_cast<HWND>(0x1234));
  }

  service_factory_base* saved_head_ = nullptr;
  // Both descriptors are fixture members whose lifetime is not reference counted, so a service_ref
  // may point at them without ever deleting them.
  service_impl_single_t<dsp_entry_v2_impl_t<counted_effect, dsp_entry_v2>> with_settings;
  service_impl_single_t<dsp_entry_impl_nopreset_t<counted_effect, dsp_entry>> without_settings;
};

// Each row lists what the dialog reports, the expected return value and the bytes the host's
// preset should end with. For the cancel row the working copy goes {1, 2}, {3, 4}, {1, 2}; it
// equals the start again, so the answer is false and nothing is written back.
TEST_F(Descriptors, EditPresetWritesBackOnlyADifferentResult) {
  const dsp_preset_impl start = preset_of(scripted_guid, {1, 2});
  const dsp_preset_impl moved = preset_of(scripted_guid, {3, 4});
  struct edit_case {
    const char* what;
    std::vector<dsp_preset_impl> reports;
    bool changed;
    std::vector<uint8_t> result;
  };
  const edit_case cases[] = {
      {"nothing reported", {}, false, {1, 2}},
      {"cancel sends the start back", {moved, start}, false, {1, 2}},
      {"moved back to the start", {moved, preset_of(scripted_guid, {1, 2})}, false, {1, 2}},
      {"one change", {moved}, true, {3, 4}},
      {"the last report wins", {start, moved, preset_of(scripted_guid, {5, 6, 7})}, true, {5, 6, 7}},
      {"a longer preset", {preset_of(scripted_guid, {1, 2, 0})}, true, {1, 2, 0}},
  };
  for (const edit_case& c : cases) {
    // A fresh copy for each row, since a row that counts as changed overwrites its preset.
    dsp_preset_impl preset(start);
    counted_effect::live_calls.clear();
    EXPECT_EQ(edit(preset, c.reports), c.changed) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(preset.byte_data(), preset.byte_data() + preset.byte_count()), c.result) << c.what;
    // An assertion rather than an expectation, because the checks below index element 0.
    ASSERT_EQ(counted_effect::live_calls.size(), 1u);
    // The dialog starts from the host's preset itself, under the host's window.
    EXPECT_EQ(counted_effect::live_calls[0].preset, &preset);
    EXPECT_EQ(counted_effect::live_calls[0].parent, reinterpret_cast<HWND>(0x1234));
    // Reports land in the working copy only; the host's preset changes after the dialog, if at all.
    EXPECT_EQ(counted_effect::live_calls[0].bytes_after_reports, std::vector<uint8_t>({1, 2})) << c.what;
  }
  // A report of another owner is a change too, owner and all.
  dsp_preset_impl preset(start);
  // The bytes are the same {1, 2} as the start, so only the owner can make this count as a change.
  EXPECT_TRUE(edit(preset, {preset_of(other_guid, {1, 2})}));
  EXPECT_EQ(preset.owner_guid(), other_guid);
}

// The descriptor with settings accepts data of any length as long as the owner matches. The one
// without settings also demands an empty preset, so even the single byte {0} is refused.
TEST_F(Descriptors, CreateEffectChecksTheOwnerAndForTheNoPresetKindTheData) {
  struct create_case {
    bool with_settings;
    GUID owner;
    std::vector<uint8_t> bytes;
    bool made;
  };
  const create_case cases[] = {
      {true, scripted_guid, {}, true},          {true, scripted_guid, {1, 2, 3}, true},
      {true, other_guid, {7, 8}, false},        {false, scripted_guid, {}, true},
      {false, scripted_guid, {0}, false},       {false, other_guid, {}, false},
  };
  for (const create_case& c : cases) {
    counters = effect_counters();
    // The two descriptors have different types, so one side is cast to the common base to give the
    // conditional a single type.
    dsp_entry& entry = c.with_settings ? static_cast<dsp_entry&>(with_settings) : without_settings;
    // This effect already counts as one built. A successful create therefore brings the counter to
    // 2 and a refusal leaves it at 1.
    service_ref<dsp> previous(new service_impl_t<counted_effect>());
    // Starts out filled, so that a refusal can be seen to leave it alone.
    service_ref<dsp> out = previous;
    const bool made = entry.create_effect(out, preset_of(c.owner, c.bytes));
    EXPECT_EQ(made, c.made);
    if (made) {
      EXPECT_NE(out.get(), previous.get());
      EXPECT_EQ(out->add_ref(), 2);  // the out reference holds the only one
      EXPECT_EQ(out->release(), 1);
      EXPECT_EQ(counters.built, 2);
      if (c.with_settings) {
        EXPECT_EQ(counters.last_bytes, c.bytes);  // the effect reads the data itself
      }
    } else {
      EXPECT_EQ(out.get(), previous.get());  // untouched
      EXPECT_EQ(counters.built, 1);
    }
  }
}

TEST_F(Descriptors, TheLastReleaseDestroysTheEffectAndFreesItsMemory) {
  // Count live blocks of the module's heap around a create and release.
  static int live = 0;
  static const corvil::block_heap counting = {
      [](std::size_t n) -> void* { return ++live, std::malloc(n); },
      [](void* b, std::size_t n) -> void* { return b == nullptr ? (++live, std::malloc(n)) : std::realloc(b, n); },
      [](void* b) { --live, std::free(b); }};
  const corvil::block_heap* previous = corvil::set_block_heap(&counting);
  live = 0;
  {
    service_ref<dsp> out;
    ASSERT_TRUE(with_settings.create_effect(out, preset_of(scripted_guid, {})));
    // The preset was a temporary without bytes and is already gone, so the one live block is the
    // effect.
    EXPECT_EQ(live, 1);
    dsp* raw = out.get();
    EXPECT_EQ(raw->add_ref(), 2);
    EXPECT_EQ(raw->release(), 1);
    EXPECT_EQ(counters.destroyed, 0);
    // Drops the last reference: the destructor must run and the block must go back to the heap.
    out = nullptr;
    EXPECT_EQ(counters.destroyed, 1);
    EXPECT_EQ(live, 0);
  }
  corvil::set_block_heap(previous);
}

TEST_F(Descriptors, ARefusedAllocationLeavesTheOutReferenceAlone) {
  static const corvil::block_heap refusing = {[](std::size_t) -> void* { return nullptr; },
                                              [](void*, std::size_t) -> void* { return nullptr; },
                                              [](void* b) { std::free(b); }};
  // Built before the heap is swapped, since this allocation would otherwise be refused as well.
  service_ref<dsp> previous(new service_impl_t<counted_effect>());
  service_ref<dsp> out = previous;
  const dsp_preset_impl preset = preset_of(scripted_guid, {});
  const corvil::block_heap* saved = corvil::set_block_heap(&refusing);
  EXPECT_THROW(with_settings.create_effect(out, preset), std::bad_alloc);
  EXPECT_THROW(without_settings.create_effect(out, preset), std::bad_alloc);
  // Reached even when the calls above misbehave, because EXPECT_THROW catches whatever they throw.
  // Later tests would otherwise inherit the refusing heap.
  corvil::set_block_heap(saved);
  EXPECT_EQ(out.get(), previous.get());
  // Only the effect made at the top was constructed: memory is refused before a constructor can
  // run.
  EXPECT_EQ(counters.built, 1);
}

TEST_F(Descriptors, DefaultPresetsNamesAndDialogFlags) {
  // Starts with a foreign owner and three bytes so that both can be seen to be replaced: the count
  // goes from 3 to 0, then to 2.
  dsp_preset_impl preset = preset_of(other_guid, {1, 2, 3});
  EXPECT_TRUE(without_settings.make_default_preset(preset));
  EXPECT_EQ(preset.owner_guid(), scripted_guid);
  EXPECT_EQ(preset.byte_count(), 0u);
  EXPECT_TRUE(with_settings.make_default_preset(preset));
  EXPECT_EQ(preset.byte_count(), 2u);

  corvil::string8 name("old name");
  with_settings.display_name(name);
  EXPECT_STREQ(name, "Scripted");
  EXPECT_EQ(with_settings.effect_guid(), scripted_guid);
  EXPECT_EQ(without_settings.effect_guid(), scripted_guid);
  EXPECT_TRUE(with_settings.has_settings_dialog());
  EXPECT_FALSE(without_settings.has_settings_dialog());

  dsp_preset_impl untouched = preset_of(scripted_guid, {});
  // The descriptor without settings must answer false without opening the dialog, hence the check
  // that no live call was recorded.
  EXPECT_FALSE(without_settings.edit_preset(untouched, nullptr));
  EXPECT_EQ(untouched.byte_count(), 0u);
  EXPECT_TRUE(counted_effect::live_calls.empty());
}

// The descriptor with settings answers to both entry interfaces at one address; the other answers
// only to dsp_entry. A GUID outside the chain gives false.
TEST_F(Descriptors, QueriesFollowEachDescriptorsChain) {
  service_ref<service_base> v2, v1, none;
  ASSERT_TRUE(with_settings.query(v2, dsp_entry_v2::interface_guid));
  ASSERT_TRUE(with_settings.query(v1, dsp_entry::interface_guid));
  EXPECT_EQ(v1.get(), v2.get());
  EXPECT_EQ(v1.get(), static_cast<service_base*>(&with_settings));
  EXPECT_FALSE(with_settings.query(none, dsp::interface_guid));

  // Filled beforehand so that the failed query can be seen to keep the old value.
  service_ref<service_base> kept(&without_settings);
  EXPECT_FALSE(without_settings.query(kept, dsp_entry_v2::interface_guid));
  EXPECT_EQ(kept.get(), static_cast<service_base*>(&without_settings));
  ASSERT_TRUE(without_settings.query(none, dsp_entry::interface_guid));
  EXPECT_EQ(none.get(), static_cast<service_base*>(&without_settings));
  EXPECT_EQ(without_settings.add_ref(), 1);  // static: not counted
  EXPECT_EQ(without_settings.release(), 1);
}

TEST_F(Descriptors, FactoriesRegisterUnderDspEntryAndHandOutTheirDescriptor) {
  // The order of these two matters: the factory constructed last becomes the head and its next is
  // the earlier one.
  dsp_factory_nopreset_t<counted_effect> plain;
  dsp_factory_t<counted_effect> with_presets;
  EXPECT_EQ(factory_list_head, &with_presets);
  EXPECT_EQ(with_presets.next, &plain);
  EXPECT_EQ(plain.service_class_guid, &dsp_entry::interface_guid);
  // The factory with presets also registers under the base interface, so a search for dsp_entry
  // finds both kinds.
  EXPECT_EQ(with_presets.service_class_guid, &dsp_entry::interface_guid);

  service_ref<service_base> out;
  with_presets.create_instance(out);
  // The same address as the static instance shows that create_instance hands out the existing
  // descriptor and builds no new one.
  EXPECT_EQ(out.get(), static_cast<service_base*>(&with_presets.get_static_instance()));
  auto* entry = static_cast<dsp_entry*>(out.get());
  EXPECT_TRUE(entry->has_settings_dialog());
  // Reuses the filled reference, which must now point at the other descriptor; the dialog flag
  // tells the two apart.
  plain.create_instance(out);
  EXPECT_FALSE(static_cast<dsp_entry*>(out.get())->has_settings_dialog());
}

}  // namespace
