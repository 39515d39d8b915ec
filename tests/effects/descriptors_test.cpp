// The two effects as the host finds them: the module's factory list after load and what each
// descriptor reports, makes and refuses.
#include <gtest/gtest.h>

#include <vector>

#include "audio/dsp_entry.h"
#include "audio/dsp_preset_impl.h"
#include "effects/dsp_zelkin.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "foundation/string8.h"
#include "module/component_version.h"
#include "services/service_factory.h"
#include "services/service_factory_impl.h"
#include "tests/support/effect_test_support.h"

namespace {

// The descriptor of an effect class in the list, as the host gets it (the list's order is
// asserted once, in the module's load-time tests).
dsp_entry* descriptor(const GUID& effect) {
  for (service_factory_base* f = factory_list_head; f != nullptr; f = f->next) {
    // Factories of other services share this list, so the class check has to come before the
    // static_cast below, which is valid only for an object made as a dsp_entry.
    if (*f->service_class_guid != dsp_entry::interface_guid) continue;
    service_ref<service_base> out;
    f->create_instance(out);
    auto* entry = static_cast<dsp_entry*>(out.get());
    if (entry->effect_guid() == effect) return entry;
  }
  return nullptr;
}

// Both helpers need the descriptor to be in the list, because the null returned for a missing one
// would be dereferenced; the first test checks exactly that.
dsp_entry& with_presets() { return *descriptor(dsp_zelkin_class_guid); }
dsp_entry& without_presets() { return *descriptor(dsp_zelkin_nopreset_class_guid); }

TEST(EffectDescriptors, EachEffectClassHasItsDescriptorInTheList) {
  ASSERT_NE(descriptor(dsp_zelkin_class_guid), nullptr);
  ASSERT_NE(descriptor(dsp_zelkin_nopreset_class_guid), nullptr);
}

TEST(EffectDescriptors, NamesDialogsAndDefaultPresets) {
  // Starts non-empty so that a display_name that appended instead of replacing would fail.
  corvil::string8 name("previous text");
  with_presets().display_name(name);
  EXPECT_STREQ(name, "Zelkin DSP with presets");
  without_presets().display_name(name);
  EXPECT_STREQ(name, "Zelkin DSP without presets");
  EXPECT_TRUE(with_presets().has_settings_dialog());
  EXPECT_FALSE(without_presets().has_settings_dialog());

  // A foreign owner and six bytes, so the default preset has to replace the owner and shrink the
  // data too.
  dsp_preset_impl preset = preset_with(GUID{}, {9, 9, 9, 9, 9, 9});
  EXPECT_TRUE(with_presets().make_default_preset(preset));
  EXPECT_EQ(preset.owner_guid(), dsp_zelkin_class_guid);
  // 0x64 is 100, stored as four bytes with the lowest first: a strength of 1.0.
  EXPECT_EQ(bytes_of(preset), (std::vector<uint8_t>{0x64, 0x00, 0x00, 0x00}));
  // The preset still holds the four bytes from above, so the zero count below shows they were
  // cleared.
  EXPECT_TRUE(without_presets().make_default_preset(preset));
  // Spelled out byte by byte to pin the stored form: the first three GUID fields have their lowest
  // byte first, the last eight bytes stay in order.
  EXPECT_EQ(guid_bytes(preset.owner_guid()), (std::vector<uint8_t>{0x24, 0x01, 0xBA, 0x22, 0xDB, 0x5D, 0xEE, 0x42, 0xB5,
                                                                    0x2A, 0xC9, 0x33, 0x89, 0x5A, 0xF0, 0x99}));
  EXPECT_EQ(preset.byte_count(), 0u);
  EXPECT_EQ(preset.byte_data(), nullptr);
}

TEST(EffectDescriptors, CreateEffectAcceptsOnlyTheEffectsOwnPresets) {
  struct create_case {
    bool with_presets;
    dsp_preset_impl preset;
    bool made;
  };
  // The effect without presets checks owner and size, so a single byte is refused; the other
  // checks the owner, and even a well-formed strength under the wrong owner is refused.
  const create_case cases[] = {
      {false, preset_with(dsp_zelkin_nopreset_class_guid, {}), true},
      {false, preset_with(dsp_zelkin_nopreset_class_guid, {0}), false},
      {false, strength_preset(100), false},
      {true, strength_preset(150), true},
      {true, preset_with(dsp_zelkin_class_guid, {}), true},  // made, but transparent
      {true, preset_with(dsp_zelkin_nopreset_class_guid, {}), false},
      {true, preset_with(dsp_zelkin_nopreset_class_guid, {0x64, 0, 0, 0}), false},
  };
  for (const create_case& c : cases) {
    dsp_entry& entry = c.with_presets ? with_presets() : without_presets();
    service_ref<dsp> kept;
    ASSERT_TRUE(without_presets().create_effect(kept, preset_with(dsp_zelkin_nopreset_class_guid, {})));
    // A second reference to an existing effect: a refusal must leave it in place, a success must
    // replace it. As kept holds the old effect alive, the new one can't reuse its address.
    service_ref<dsp> out = kept;
    EXPECT_EQ(entry.create_effect(out, c.preset), c.made);
    if (!c.made) {
      EXPECT_EQ(out.get(), kept.get());
      continue;
    }
    ASSERT_NE(out.get(), kept.get());
    // A count of 2 here means out held the only reference; the release restores it.
    EXPECT_EQ(out->add_ref(), 2);
    EXPECT_EQ(out->release(), 1);
    EXPECT_EQ(out->latency_seconds(), 0.0);
    service_ref<service_base> as_v2;
    EXPECT_TRUE(out->query(as_v2, dsp_v2::interface_guid));
    EXPECT_FALSE(out->query(as_v2, dsp_entry::interface_guid));
  }
}

TEST(EffectDescriptors, ACreatedEffectWorks) {
  service_ref<dsp> fx;
  ASSERT_TRUE(with_presets().create_effect(fx, strength_preset(100)));
  test_chunk_list list;
  list.add(make_chunk(3, 1, 44100, {0.5f, 0.5f, 0.25f}));
  fx->process(list, no_track(), 0);
  // Each sample plus its difference from the previous input, which starts at 0: 0.5 + 0.5, 0.5 +
  // 0, 0.25 - 0.25.
  EXPECT_EQ(samples_of(list.at(0)), std::vector<float>({1.0f, 0.5f, 0.0f}));

  ASSERT_TRUE(with_presets().create_effect(fx, preset_with(dsp_zelkin_class_guid, {})));
  EXPECT_EQ(static_cast<dsp_zelkin*>(fx.get())->get_strength(), 0.0f);

  ASSERT_TRUE(without_presets().create_effect(fx, preset_with(dsp_zelkin_nopreset_class_guid, {})));
  // The list still holds the three frames from above; the delay takes them out and puts nothing in
  // their place, hence the empty list and a latency of 3 / 44100 s.
  fx->process(list, no_track(), 0);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(fx->latency_seconds(), 3.0 / 44100.0);
}

TEST(EffectDescriptors, QueriesAndTheEditOfTheEffectWithoutSettings) {
  service_ref<service_base> v2, v1;
  EXPECT_TRUE(with_presets().query(v2, dsp_entry_v2::interface_guid));
  EXPECT_TRUE(with_presets().query(v1, dsp_entry::interface_guid));
  // Both interfaces lead to one object, not to a wrapper for each version.
  EXPECT_EQ(v1.get(), v2.get());
  service_ref<service_base> plain;
  EXPECT_FALSE(without_presets().query(plain, dsp_entry_v2::interface_guid));
  EXPECT_TRUE(plain.is_empty());
  EXPECT_TRUE(without_presets().query(plain, dsp_entry::interface_guid));

  dsp_preset_impl preset = preset_with(dsp_zelkin_nopreset_class_guid, {});
  // A refused edit must also leave owner and data as they were.
  EXPECT_FALSE(without_presets().edit_preset(preset, nullptr));
  EXPECT_EQ(preset.owner_guid(), dsp_zelkin_nopreset_class_guid);
  EXPECT_EQ(preset.byte_count(), 0u);
}

}  // namespace
