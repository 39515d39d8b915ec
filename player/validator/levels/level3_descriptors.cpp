// Level 3, descriptors: effect GUIDs and names, default presets, and create_effect with the
// default preset, presets of other owners and random bytes.

#include "player/validator/harness/test_table.h"

#include <cstring>
#include <string>
#include <vector>

#include "player/validator/harness/checked_preset.h"
#include "player/validator/processes/identity.h"
#include "player/validator/levels/test_helpers.h"

namespace validate {

namespace {

void test_descriptors(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  const std::vector<effect_info>& effects = c.effects();
  if (effects.empty()) found.warn("no effect descriptor");
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const effect_info& e = effects[i];
    const std::string what = "\"" + printable(e.name) + "\"";
    // Three further calls are compared with the GUID read when the component was loaded, so a GUID
    // made afresh at each call shows. The first problem ends the loop, and the same complaint is
    // not repeated three times.
    for (int k = 0; k < 3; ++k) {
      std::string problem;
      const GUID again = call("effect_guid", [&] { return effect_guid_of(e.entry, problem); });
      if (!problem.empty()) {
        found.fail(what + ": " + problem);
        break;
      }
      if (again != e.guid) found.fail(what + ": effect_guid changes from one call to the next");
    }
    // Each pair is compared once, the later effect against the earlier ones. With three effects of
    // one GUID this gives three failures: 1 with 0, 2 with 0 and 2 with 1.
    for (std::size_t j = 0; j < i; ++j)
      if (effects[j].guid == e.guid) found.fail(what + " and \"" + effects[j].name + "\" share the GUID " + guid_text(e.guid));
    if (e.name.empty()) found.fail("the effect " + guid_text(e.guid) + " has an empty display name");
    if (!is_utf8(e.name)) found.fail("the display name " + what + " is not UTF-8");
    host_string again;
    call("display_name", [&] { e.entry->display_name(again); });
    if (again.str() != e.name) found.fail(what + ": display_name changes from one call to the next");
    const std::string replaced =
        replaced_or_not("display_name", e.name, [&](host_string& s) { e.entry->display_name(s); });
    if (!replaced.empty()) found.fail(what + ": " + replaced);
    const bool dialog = call("has_settings_dialog", [&] { return e.entry->has_settings_dialog(); });
    found.note(what + " " + guid_text(e.guid) + (e.entry_v2 != nullptr ? ", dsp_entry_v2" : "") +
               (dialog ? ", a settings dialog" : ""));
  }
  // A GUID or name built at run time, from an address for instance, can stay the same through all
  // the calls above and still differ in the next process. Only this comparison with a second
  // process shows it.
  const std::string other =
      identity_difference(identity_of(c, identity_part::effects),
                          identity_in_another_process(component, identity_part::effects), "effect");
  if (!other.empty()) found.fail(other);
}

void test_default_presets(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  const std::vector<std::string> here = identity_of(c, identity_part::presets);  // before any effect is made
  for (const effect_info& e : c.effects()) {
    checked_preset preset;
    if (!call("make_default_preset", [&] { return e.entry->make_default_preset(preset); })) {
      found.fail("\"" + e.name + "\" gives no default preset");
      // Without a default preset there are no bytes to vary and nothing to compare later, so the
      // rest of the checks are left out for this effect.
      continue;
    }
    if (preset.owner() != e.guid)
      found.fail("the default preset of \"" + e.name + "\" belongs to " + guid_text(preset.owner()) + ", not to the effect");
    // Effects made from other presets, taken or refused, leave the default as it was: presets of
    // its own format (the default's bytes with the low byte of one of its first words moved a
    // little, as a setting is), others changed more, and random bytes. The effects made stay
    // alive until the default is asked for again.
    std::vector<std::vector<uint8_t>> others = {{}, preset.bytes(), preset.bytes()};
    // Every byte goes up by one, with 0xFF wrapping to 0x00, so the length stays right while all
    // the values change. The copy after it keeps the values and is one byte too long.
    for (uint8_t& b : others[1]) b = static_cast<uint8_t>(b + 1);
    others[2].push_back(0x5A);
    // Only whole words count: a default of 10 bytes has two, at offsets 0 and 4, which gives 8
    // presets, and one shorter than 4 bytes gives none. The cast keeps the change within the low
    // byte, so 0x05 less 16 becomes 0xF5 and the next byte is not borrowed from.
    for (std::size_t word = 0; word < preset.bytes().size() / 4 && word < 4; ++word)
      for (const int delta : {16, -16, 1, -1}) {
        std::vector<uint8_t> bytes = preset.bytes();
        bytes[word * 4] = static_cast<uint8_t>(bytes[word * 4] + delta);
        others.push_back(bytes);
      }
    for (int k = 0; k < 8; ++k) {
      std::vector<uint8_t> bytes(rng.between(0, 16));
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
      others.push_back(bytes);
    }
    int taken = 0;
    std::vector<service_ref<dsp>> alive;
    for (const std::vector<uint8_t>& bytes : others) {
      checked_preset other(e.guid, bytes);
      service_ref<dsp> made = create_effect(e, other);
      // A refusal is no failure here. Only the effect on the next default preset is judged, and
      // the count of those taken goes into the message.
      if (!made) continue;
      ++taken;
      alive.push_back(std::move(made));
    }
    checked_preset again;
    if (!call("make_default_preset", [&] { return e.entry->make_default_preset(again); })) {
      found.fail("\"" + e.name + "\" gives no default preset after effects were made from other presets");
    } else if (again.owner() != preset.owner() || again.bytes() != preset.bytes()) {
      found.fail("the default preset of \"" + e.name + "\" changes after effects were made from " + std::to_string(taken) +
                 " other presets: " + std::to_string(preset.bytes().size()) + " bytes of " + guid_text(preset.owner()) +
                 " first, " + std::to_string(again.bytes().size()) + " bytes of " + guid_text(again.owner()) + " then");
    }
  }
  const std::string other =
      identity_difference(here, identity_in_another_process(component, identity_part::presets), "default preset");
  if (!other.empty()) found.fail(other);
  // The count belongs to the class and not to one preset, so it is read once, after the calls for
  // all the effects.
  if (checked_preset::misdirected_calls() != 0)
    found.fail("the component called owner_guid of a preset in another convention than MSVC's");
}

void test_create_effect(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  const std::vector<effect_info>& effects = c.effects();
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const effect_info& e = effects[i];
    const std::string what = "\"" + e.name + "\"";
    checked_preset standard;
    default_preset_of(e, standard);
    {
      service_ref<dsp> made = create_effect(e, standard);
      if (!made) found.fail(what + " refuses its own default preset");
      if (made && !query_service<dsp>(made.get())) found.fail(what + ": the effect does not answer as a dsp");
    }
    // Presets of other owners are refused, and the host's reference is left alone.
    std::vector<GUID> others;
    // An effect that shares this one's GUID is passed over, since its presets would rightly be
    // taken. A component with a single effect is tried with the random owner alone.
    for (const effect_info& other : effects)
      if (other.guid != e.guid) others.push_back(other.guid);
    GUID random_owner;
    // Two draws of 8 bytes fill the 16 bytes of the GUID.
    for (std::size_t b = 0; b < sizeof random_owner; b += 8) {
      const uint64_t r = rng.next();
      std::memcpy(reinterpret_cast<unsigned char*>(&random_owner) + b, &r, 8);
    }
    others.push_back(random_owner);
    for (const GUID& owner : others) {
      // The bytes are those of the effect's own default, so the owner is the one thing it has to
      // refuse.
      checked_preset foreign(owner, standard.bytes());
      sentinel_service sentinel;
      // The host's reference, holding a service of the host's: one pointer, as the host passes it.
      service_ref<dsp> holder;
      service_base* held = &sentinel;
      // The pointer is copied in as raw bytes so that no method of the sentinel is called on the
      // way. Its count of calls therefore starts at zero, and any call found later came from the
      // component.
      std::memcpy(static_cast<void*>(&holder), &held, sizeof held);
      const bool made = call("create_effect with a preset of " + guid_text(owner),
                             [&] { return e.entry->create_effect(holder, foreign); });
      void* now = nullptr;
      std::memcpy(&now, static_cast<const void*>(&holder), sizeof now);
      // The holder is emptied by hand before it goes out of scope. Its destructor would otherwise
      // release whatever the pointer names, which may be the sentinel on the stack.
      std::memset(static_cast<void*>(&holder), 0, sizeof holder);
      if (made) {
        found.fail(what + " takes a preset of another owner, " + guid_text(owner));
        // The holder no longer owns the effect that was wrongly made, so it is released here. A
        // pointer that is null or still the sentinel's means there is no effect to release.
        if (now != &sentinel && now != nullptr) call("release", [&] { static_cast<dsp*>(now)->release(); });
      } else if (now != &sentinel || sentinel.calls != 0) {
        found.fail(what + " refuses a preset of another owner but touched the host's reference");
      }
    }
    // Random bytes of the right owner: taken or refused, never a crash.
    int taken = 0;
    for (int k = 0; k < 200; ++k) {
      // The first 20 rounds take the lengths 0 to 19 in turn, so each short length is sure to be
      // tried. The other 180 draw a length of up to 600 bytes.
      const uint32_t size = k < 20 ? static_cast<uint32_t>(k) : rng.between(0, 600);
      std::vector<uint8_t> bytes(size);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
      checked_preset odd(e.guid, bytes);
      service_ref<dsp> made = create_effect(e, odd);
      if (made) ++taken;
    }
    found.note(what + " takes " + std::to_string(taken) + " of 200 presets of random bytes");
  }
  if (checked_preset::misdirected_calls() != 0)
    found.fail("the component called owner_guid of a preset in another convention than MSVC's (" +
               std::to_string(checked_preset::misdirected_calls()) + " calls)");
}

}  // namespace

void add_level3_tests(std::vector<test_case>& tests) {
  tests.push_back({"descriptors", 3, "effect GUIDs in MSVC's convention, unique, stable across processes; names UTF-8, replaced", test_descriptors, "O-effect-identity O-guid-results O-strings-replaced"});
  tests.push_back({"default-presets", 3, "default presets owned by their effect, the same after other presets, across processes", test_default_presets, "O-default-preset O-guid-results"});
  tests.push_back({"create-effect", 3, "the default preset taken, other owners refused, random bytes survived", test_create_effect, "O-create-effect O-query O-exceptions"});
}

}  // namespace validate
