// The effect descriptors of the built DLL, as the host finds them in the factory list and calls
// them by slot: names, class GUIDs, default presets, refusals, query chains and the reference
// counts of the effects they make.
#include <string>
#include <vector>

#include "player/player_kit/host_string.h"
#include "tests/host_side/host_objects_impl.h"
#include "tests/host_side/module_objects.h"

namespace {

// {0D048731-8AA8-4704-8AD6-189E24D48C88}, {9EC5D45E-10F5-46A7-9546-F3ACEC68B149},
// {2A42AFEA-940B-455B-AEFF-CFDACAF52AFF}, {9FB1DA49-AF6F-4FD2-9C73-48A8A109003B}, in bytes.
const uint8_t dsp_entry_bytes[16] = {0x31, 0x87, 0x04, 0x0D, 0xA8, 0x8A, 0x04, 0x47,
                                     0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88};
const uint8_t dsp_entry_v2_bytes[16] = {0x5E, 0xD4, 0xC5, 0x9E, 0xF5, 0x10, 0xA7, 0x46,
                                        0x95, 0x46, 0xF3, 0xAC, 0xEC, 0x68, 0xB1, 0x49};
const uint8_t dsp_bytes[16] = {0xEA, 0xAF, 0x42, 0x2A, 0x0B, 0x94, 0x5B, 0x45,
                               0xAE, 0xFF, 0xCF, 0xDA, 0xCA, 0xF5, 0x2A, 0xFF};
const uint8_t dsp_v2_bytes[16] = {0x49, 0xDA, 0xB1, 0x9F, 0x6F, 0xAF, 0xD2, 0x4F,
                                  0x9C, 0x73, 0x48, 0xA8, 0xA1, 0x09, 0x00, 0x3B};
const uint8_t componentversion_bytes[16] = {0xBD, 0x3E, 0xBB, 0x10, 0xF7, 0xDD, 0x75, 0x49,
                                            0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E};

const GUID dsp_entry_guid = guid_from_bytes(dsp_entry_bytes);
const GUID dsp_entry_v2_guid = guid_from_bytes(dsp_entry_v2_bytes);
const GUID dsp_guid = guid_from_bytes(dsp_bytes);
const GUID dsp_v2_guid = guid_from_bytes(dsp_v2_bytes);
const GUID with_presets_guid = guid_from_bytes(with_presets_guid_bytes);
const GUID without_presets_guid = guid_from_bytes(without_presets_guid_bytes);

bool same_bytes(const GUID& g, const uint8_t (&bytes)[16]) { return std::memcmp(&g, bytes, 16) == 0; }

TEST(HostDescriptors, TheFactoryListReadsWithPresetsWithoutPresetsComponentVersion) {
  REQUIRE_MODULE();
  const auto records = dll.factories();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(same_bytes(*records[0]->service_class_guid, dsp_entry_bytes));
  EXPECT_TRUE(same_bytes(*records[1]->service_class_guid, dsp_entry_bytes));
  EXPECT_TRUE(same_bytes(*records[2]->service_class_guid, componentversion_bytes));
  EXPECT_EQ(records[2]->next, nullptr);
  // Both effect records point at the one dsp_entry GUID of the module.
  EXPECT_EQ(records[0]->service_class_guid, records[1]->service_class_guid);

  const module_descriptor with = descriptor_of(0), without = descriptor_of(1);
  ASSERT_NE(with.get(), nullptr);
  ASSERT_NE(without.get(), nullptr);
  EXPECT_TRUE(same_bytes(with.effect_guid(), with_presets_guid_bytes));
  EXPECT_TRUE(same_bytes(without.effect_guid(), without_presets_guid_bytes));
  // create_instance hands out the same static descriptor each time.
  EXPECT_EQ(descriptor_of(0).get(), with.get());
}

TEST(HostDescriptors, NamesAndDialogFlags) {
  REQUIRE_MODULE();
  host_string name("a host text that is longer than both names");
  descriptor_of(0).display_name(name);
  EXPECT_EQ(name.str(), "Zelkin DSP with presets");
  descriptor_of(1).display_name(name);
  EXPECT_EQ(name.str(), "Zelkin DSP without presets");
  EXPECT_TRUE(descriptor_of(0).has_settings_dialog());
  EXPECT_FALSE(descriptor_of(1).has_settings_dialog());
}

TEST(HostDescriptors, DefaultPresetsIntoTheHostsOwnPreset) {
  REQUIRE_MODULE();
  counting_preset preset(dsp_guid, {1, 2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(descriptor_of(0).make_default_preset(preset));
  EXPECT_TRUE(same_bytes(preset.owner, with_presets_guid_bytes));
  EXPECT_EQ(preset.bytes, (std::vector<uint8_t>{0x64, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(descriptor_of(1).make_default_preset(preset));
  EXPECT_TRUE(same_bytes(preset.owner, without_presets_guid_bytes));
  EXPECT_TRUE(preset.bytes.empty());
  EXPECT_EQ(preset.stream_reads, 0);
}

TEST(HostDescriptors, RefusedPresetsLeaveTheHostsReferenceAlone) {
  REQUIRE_MODULE();
  struct refusal {
    std::size_t descriptor;
    GUID owner;
    std::vector<uint8_t> bytes;
  };
  const refusal refusals[] = {
      {0, without_presets_guid, {}},
      {0, without_presets_guid, {0x64, 0, 0, 0}},
      {0, dsp_guid, {0x64, 0, 0, 0}},
      {1, with_presets_guid, {0x64, 0, 0, 0}},
      {1, with_presets_guid, {}},
      {1, without_presets_guid, {0}},
  };
  for (const refusal& r : refusals) {
    host_service previous;  // what the host's reference held before
    void* holder = &previous;
    const counting_preset preset(r.owner, r.bytes);
    EXPECT_FALSE(descriptor_of(r.descriptor).create_effect(holder, preset)) << r.descriptor << "/" << r.bytes.size();
    EXPECT_EQ(holder, &previous);
    EXPECT_EQ(previous.calls(), 0);
  }
}

TEST(HostDescriptors, QueryChainsAnswerWithOneAddress) {
  REQUIRE_MODULE();
  const module_descriptor with = descriptor_of(0), without = descriptor_of(1);
  void* as_v2 = nullptr;
  void* as_v1 = nullptr;
  ASSERT_TRUE(with.query(as_v2, dsp_entry_v2_guid));
  ASSERT_TRUE(with.query(as_v1, dsp_entry_guid));
  EXPECT_EQ(as_v2, with.get());
  EXPECT_EQ(as_v1, with.get());

  host_service kept;
  void* holder = &kept;
  EXPECT_FALSE(without.query(holder, dsp_entry_v2_guid));
  EXPECT_FALSE(with.query(holder, dsp_guid));
  EXPECT_FALSE(with.query(holder, guid_from_bytes(componentversion_bytes)));
  EXPECT_EQ(holder, &kept);
  EXPECT_EQ(kept.calls(), 0);
  // A successful query releases what the reference held, after adding its own reference.
  EXPECT_TRUE(without.query(holder, dsp_entry_guid));
  EXPECT_EQ(holder, without.get());
  EXPECT_EQ(kept.releases, 1);
  EXPECT_EQ(kept.add_refs, 0);

  // Static: counting does nothing and answers 1.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(with.add_ref(), 1);
    EXPECT_EQ(without.release(), 1);
  }
}

TEST(HostDescriptors, EditPresetWithoutSettingsReturnsFalseAndWritesNothing) {
  REQUIRE_MODULE();
  counting_preset preset(without_presets_guid, {});
  EXPECT_FALSE(descriptor_of(1).edit_preset(preset, nullptr));
  EXPECT_EQ(preset.writes, 0);
}

TEST(HostDescriptors, CreatedEffectsAreCountedAndAnswerTheirChain) {
  REQUIRE_MODULE();
  const counting_preset presets[] = {{with_presets_guid, {0x96, 0, 0, 0}}, {with_presets_guid, {}},
                                 {without_presets_guid, {}}};
  const std::size_t descriptors[] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    host_service previous;
    void* holder = &previous;
    ASSERT_TRUE(descriptor_of(descriptors[i]).create_effect(holder, presets[i]));
    ASSERT_NE(holder, &previous);
    EXPECT_EQ(previous.releases, 1);  // the host's old reference was dropped
    const module_effect effect(holder);
    EXPECT_EQ(effect.add_ref(), 2);  // the host's reference holds the only one
    EXPECT_EQ(effect.release(), 1);

    void* as_v2 = nullptr;
    void* as_dsp = nullptr;
    ASSERT_TRUE(effect.query(as_v2, dsp_v2_guid));
    ASSERT_TRUE(effect.query(as_dsp, dsp_guid));
    EXPECT_EQ(as_v2, holder);
    EXPECT_EQ(as_dsp, holder);
    void* none = nullptr;
    EXPECT_FALSE(effect.query(none, dsp_entry_guid));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(effect.release(), 2);  // the two answers
    EXPECT_EQ(effect.release(), 1);
    EXPECT_EQ(effect.latency_seconds(), 0.0);
    EXPECT_FALSE(effect.wants_track_end_notice());
    EXPECT_EQ(effect.release(), 0);  // destroyed
  }
}

TEST(HostDescriptors, TheReleaseThatReturnsZeroFreesTheEffect) {
  // Each effect is made to hold 64 KB: the strength effect a history of 16384 channels, the
  // delay a held block of 8192 stereo frames. If the last release did not destroy it, 36000 of
  // either kind would need 2.3 GB, more than this 32-bit process (not large-address aware) has
  // room for: the module would throw std::bad_alloc.
  REQUIRE_MODULE();
  host_service no_track;
  void* track = &no_track;
  host_abort abort;
  const counting_preset strength(with_presets_guid, {0x64, 0, 0, 0});
  const counting_preset plain(without_presets_guid, {});
  for (int kind = 0; kind < 2; ++kind) {
    for (int i = 0; i < 36000; ++i) {
      recording_chunk_list list;
      // No storage behind the counts: the module reads nothing and copies silence.
      list.add({}, kind == 0 ? 1 : 8192, kind == 0 ? 16384 : 2, 44100, 0);
      void* holder = nullptr;
      ASSERT_TRUE(descriptor_of(kind).create_effect(holder, kind == 0 ? strength : plain));
      const module_effect effect(holder);
      effect.process_abortable(list, track, 0, abort);
      ASSERT_EQ(list.blocks.size(), kind == 0 ? 1u : 0u);
      ASSERT_EQ(effect.release(), 0) << "effect " << i << " of kind " << kind;
    }
  }
  EXPECT_EQ(no_track.calls(), 0);
}

}  // namespace
