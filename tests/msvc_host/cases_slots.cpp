// Loading, the export, the factory list and every slot kind of the services: texts through the
// host's strings, bool and int results, both GUIDs returned by value (the descriptor's, and the
// owner of the host's own presets), and the 64-bit counts of the configuration stream.

#include "tests/msvc_host/cases.h"

namespace {

// The DLLs that the image at `path` imports and this host cannot find, as ", a.dll, b.dll"
// (shared.dll counts as found: the player has it loaded). Read from the image mapped as a
// resource, which runs nothing of it.
void missing_imports(const wchar_t* path, char (&out)[256]) {
  // An image that can't be mapped leaves the list empty, which a caller can't tell from an image
  // with nothing missing.
  out[0] = 0;
  // Mapping as an image resource lays the sections out at their virtual offsets, so the offsets
  // read from the headers below can be added straight to the base.
  constexpr DWORD as_image_resource = 0x20 | 0x2;
  const auto mapped = reinterpret_cast<uintptr_t>(LoadLibraryExW(path, nullptr, as_image_resource));
  if (mapped == 0) return;
  // Windows marks such a handle in its two low bits, so 0x10000002 stands for an image at
  // 0x10000000. Without the mask the reads below would be off by those bits.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(mapped & ~static_cast<uintptr_t>(3));
  uint32_t nt = 0, imports = 0;
  memcpy(&nt, base + 0x3C, 4);                // e_lfanew
  // 24 is the 4-byte signature plus the 20-byte file header; 104 is 96 bytes of 32-bit optional
  // header plus one 8-byte directory entry. A 64-bit image keeps its directories elsewhere, so
  // this reads 32-bit images only.
  memcpy(&imports, base + nt + 24 + 104, 4);  // optional header, data directory 1 (imports)
  // Import descriptors are 20 bytes long with the offset of the DLL's name at byte 12, and one
  // with a zero name ends the table. An image without an import directory skips the loop.
  for (const uint8_t* d = base + imports; imports != 0; d += 20) {
    uint32_t name = 0;
    memcpy(&name, d + 12, 4);
    if (name == 0) break;
    const char* dll = reinterpret_cast<const char*>(base + name);
    // The zero fill supplies the terminator, since at most 63 characters are copied. Widening by
    // cast is enough for ASCII names.
    wchar_t wide[64] = {};
    for (int i = 0; i < 63 && dll[i] != 0; ++i) wide[i] = static_cast<wchar_t>(dll[i]);
    wchar_t found[MAX_PATH_CHARS];
    if (_wcsicmp(wide, L"shared.dll") != 0 && SearchPathW(nullptr, wide, nullptr, MAX_PATH_CHARS, found, nullptr) == 0)
      _snprintf(out + strlen(out), sizeof out - 1 - strlen(out), ", %s", dll);
  }
  // The handle goes back with its mark bits, as LoadLibraryExW returned it, not as the masked
  // base.
  FreeLibrary(reinterpret_cast<HMODULE>(mapped));
}

// Always returns false, so that load_component can report and leave in one statement.
bool load_failed(case_context& ctx, const char* what, const wchar_t* path) {
  // Read before anything else: the calls inside missing_imports would overwrite the loader's
  // error.
  const DWORD error = GetLastError();
  char missing[256];
  missing_imports(path, missing);
  ctx.fail("%s did not load (error %lu)%s%s", what, error,
           missing[0] != 0 ? "; it imports DLLs this host cannot find: " : "", missing[0] != 0 ? missing + 2 : "");
  return false;
}

}  // namespace

// Fills `dll` step by step: shared.dll, the component, then the client from its export. A failure
// is reported through ctx and returns false, with the handles obtained so far left in `dll`.
bool load_component(case_context& ctx, component& dll) {
  // shared.dll goes first: once it is in the process, the loader resolves an import of that name
  // to it, though it doesn't lie in the component's folder.
  dll.shared = LoadLibraryW(ctx.shared_path);
  if (dll.shared == nullptr) return load_failed(ctx, "shared.dll, by its full path,", ctx.shared_path);
  dll.module = LoadLibraryW(ctx.component_path);
  if (dll.module == nullptr) return load_failed(ctx, "dsp_zelkin.dll, alone in its own folder,", ctx.component_path);
  auto entry = reinterpret_cast<trelvo_get_interface_fn>(GetProcAddress(dll.module, "trelvo_get_interface"));
  if (entry == nullptr) {
    ctx.fail("dsp_zelkin.dll has no export trelvo_get_interface");
    return false;
  }
  dll.client = entry(nullptr, dll.module);
  if (dll.client == nullptr) {
    ctx.fail("trelvo_get_interface returned null");
    return false;
  }
  return true;
}

namespace {

// Looked up twice: on the search path before a load, and among the host's loaded modules after it.
const wchar_t* const gcc_runtime[] = {L"libstdc++-6.dll", L"libgcc_s_dw2-1.dll", L"libwinpthread-1.dll"};

// The test proves nothing if the loader could find a C++ runtime of ours anyway.
void clean_environment(case_context& ctx) {
  for (const wchar_t* name : gcc_runtime) {
    wchar_t found[MAX_PATH_CHARS] = {};
    REQUIRE(SearchPathW(nullptr, name, nullptr, MAX_PATH_CHARS, found, nullptr) == 0,
            "%ls is on this host's DLL search path (%ls): run it from a folder without our runtime", name, found);
  }
}

// Loads a component of its own instead of using ctx.dll, because the load itself is under test.
void load_from_own_folder(case_context& ctx) {
  char missing[256];
  // The import table is checked before the load, so a missing DLL is reported by name and not just
  // as a loader error. The + 2 in the message steps over the leading ", ".
  missing_imports(ctx.component_path, missing);
  REQUIRE(missing[0] == 0, "dsp_zelkin.dll imports DLLs that a player does not have: %s", missing + 2);
  component dll;
  if (!load_component(ctx, dll)) return;
  // GetModuleHandleW only finds modules already loaded, so this also catches a runtime pulled in
  // indirectly, which the component's own import table would not show.
  for (const wchar_t* name : gcc_runtime)
    REQUIRE(GetModuleHandleW(name) == nullptr, "loading the component brought %ls into the host", name);
  REQUIRE(dll.client->protocol_version() == 73, "protocol_version %d", dll.client->protocol_version());
}

void client_slots(case_context& ctx) {
  module_client* client = ctx.dll->client;
  // The table pointer is compared before and after the calls because a callee that disagrees with
  // the host about where a result or argument lives may write over the start of the object.
  const void* table = table_of(client);
  REQUIRE(client->protocol_version() == 73, "protocol_version %d", client->protocol_version());
  REQUIRE(!client->is_debug_build(), "is_debug_build answered true");
  client->set_services_ready(true);
  client->set_services_ready(false);
  // The file name reported below comes from this call. component_version expects it to be empty,
  // so that case needs a component on which this has not been called.
  client->set_module_location("C:\\player\\components\\dsp_zelkin.dll", "dsp_zelkin.dll");
  player_string name;
  ctx.dll->version()->report_file_name(name);
  REQUIRE(strcmp(name.text_pointer(), "dsp_zelkin.dll") == 0, "report_file_name gave '%s'", name.text_pointer());
  REQUIRE(table_of(client) == table, "the client's table pointer changed");
}

void factory_records(case_context& ctx) {
  // Order matters, and a class GUID may repeat: the first two records share dsp_entry and are told
  // apart by position alone.
  const GUID* expected[] = {&guids::dsp_entry, &guids::dsp_entry, &guids::componentversion};
  service_factory_base* f = ctx.dll->client->get_factory_list();
  for (int i = 0; i < 3; ++i) {
    REQUIRE(f != nullptr, "the factory list ends after %d records", i);
    const void* table = table_of(f);
    REQUIRE(*f->service_class_guid == *expected[i], "record %d is registered under %s", i,
            guid_text(*f->service_class_guid).text);
    // Starts null, so a non-null object afterwards proves that create_instance stored one.
    service_ref ref = {nullptr};
    f->create_instance(ref);
    REQUIRE(ref.object != nullptr, "record %d handed out no service", i);
    REQUIRE(table_of(f) == table, "record %d's table pointer changed", i);
    f = f->next;
  }
  // After the third pass `f` holds the third record's next pointer, which must be null.
  REQUIRE(f == nullptr, "the factory list holds more than three records");
}

void component_version(case_context& ctx) {
  componentversion* version = ctx.dll->version();
  const void* table = table_of(version);
  player_string name, number, about, file;
  const void* string_table = table_of(&name);
  version->report_name(name);
  version->report_version(number);
  version->report_about_text(about);
  version->report_file_name(file);
  REQUIRE(strcmp(name.text_pointer(), "DSP Zelkin") == 0, "name '%s'", name.text_pointer());
  REQUIRE(strcmp(number.text_pointer(), "1.0.2") == 0, "version '%s'", number.text_pointer());
  // An empty text is the expected answer here, not a failure: the component learns its file name
  // only from set_module_location.
  REQUIRE(file.byte_length() == 0, "file name '%s' before set_module_location", file.text_pointer());
  const char* text = about.text_pointer();
  int line_feeds = 0;
  // The comparison adds 1 for a line feed and 0 otherwise.
  for (const char* c = text; *c != 0; ++c) line_feeds += *c == '\n';
  // 28 is the length of the first line with its line feed. Two line feeds and a final full stop
  // mean three lines with no line break at the end.
  REQUIRE(memcmp(text, "DSP Zelkin for Trelvo 0.9.5\n", 28) == 0 && line_feeds == 2 &&
              text[about.byte_length() - 1] == '.',
          "about text '%s'", text);
  // Both calls answer 1 because the count of a static object is fixed; a real count would give 2
  // after add_ref.
  REQUIRE(version->add_ref() == 1 && version->release() == 1, "a static service counts references");
  service_ref out = {nullptr};
  // The refused query comes first, while `out` is still null, so that it can be seen to leave the
  // reference alone. The next line then fills the same one.
  REQUIRE(!version->query(out, guids::dsp) && out.object == nullptr, "query for dsp answered");
  REQUIRE(version->query(out, guids::componentversion) && out.object == version, "query for componentversion");
  REQUIRE(table_of(version) == table, "the component version's table pointer changed");
  REQUIRE(table_of(&name) == string_table, "the host string's table pointer changed");
}

void descriptors(case_context& ctx) {
  struct expected_descriptor {
    int index;
    const char* name;
    bool dialog;
    const GUID* owner;
    uint32_t preset_size;
  };
  const expected_descriptor expected[] = {
      {with_presets_factory, "Zelkin DSP with presets", true, &guids::with_presets, 4},
      {without_presets_factory, "Zelkin DSP without presets", false, &guids::without_presets, 0},
  };
  for (const expected_descriptor& e : expected) {
    dsp_entry* entry = ctx.dll->descriptor(e.index);
    const void* table = table_of(entry);
    player_string name;
    entry->display_name(name);
    REQUIRE(strcmp(name.text_pointer(), e.name) == 0, "display_name '%s'", name.text_pointer());
    REQUIRE(entry->has_settings_dialog() == e.dialog, "%s: has_settings_dialog", e.name);
    // The preset starts with an owner that neither descriptor uses, so a make_default_preset that
    // returns true without setting the owner fails the check below.
    player_preset preset(guids::dsp, nullptr, 0);
    const void* preset_table = table_of(&preset);
    REQUIRE(entry->make_default_preset(preset), "%s: make_default_preset answered false", e.name);
    REQUIRE(preset.owner == *e.owner && preset.byte_count() == e.preset_size, "%s: default preset %s, %u bytes",
            e.name, guid_text(preset.owner).text, preset.byte_count());
    // Only the descriptor with presets stores a strength, as 4 bytes; with a size of 0 there is
    // nothing to read.
    REQUIRE(e.preset_size == 0 || preset.percent() == 100, "%s: default strength %d", e.name, preset.percent());
    service_ref out = {nullptr};
    REQUIRE(entry->query(out, guids::dsp_entry) && out.object == entry, "%s: query for dsp_entry", e.name);
    // The v2 interface must be answered exactly by the descriptor that has a settings dialog.
    REQUIRE(entry->query(out, guids::dsp_entry_v2) == e.dialog, "%s: query for dsp_entry_v2", e.name);
    REQUIRE(table_of(entry) == table, "%s: the descriptor's table pointer changed", e.name);
    REQUIRE(table_of(&preset) == preset_table, "%s: the host preset's table pointer changed", e.name);
  }
}

// The descriptor's GUID slot, called as a player calls it: `this` in ECX, the result's address
// on the stack.
void effect_guid_slot(case_context& ctx) {
  const struct {
    int index;
    const GUID* guid;
  } expected[] = {{with_presets_factory, &guids::with_presets}, {without_presets_factory, &guids::without_presets}};
  for (const auto& e : expected) {
    dsp_entry* entry = ctx.dll->descriptor(e.index);
    const void* table = table_of(entry);
    const GUID got = entry->effect_guid();
    // Checked before `entry` is used again. A callee that took ECX for the result's address would
    // put the 16-byte GUID over the object, table pointer first, and the next virtual call would
    // jump through it.
    REQUIRE(table_of(entry) == table, "effect_guid wrote over descriptor %d's table pointer (now %p, was %p)", e.index,
            table_of(entry), table);
    REQUIRE(got == *e.guid, "descriptor %d: effect_guid gave %s", e.index, guid_text(got).text);
    // One more virtual call shows that the descriptor still works and still tells its two kinds
    // apart.
    REQUIRE(entry->has_settings_dialog() == (e.index == with_presets_factory),
            "descriptor %d answers wrongly after effect_guid", e.index);
  }
}

// The host preset's GUID slot, called by the component: create_effect reads the owner.
void owner_guid_slot(case_context& ctx) {
  const struct {
    int index;
    const GUID* own;
    const GUID* other;
    uint32_t size;
  } kinds[] = {{with_presets_factory, &guids::with_presets, &guids::without_presets, 4},
               {without_presets_factory, &guids::without_presets, &guids::with_presets, 0}};
  for (const auto& k : kinds) {
    dsp_entry* entry = ctx.dll->descriptor(k.index);
    // Differs from the default of 100. The descriptor without presets gets the same pointer with a
    // size of 0, so its preset carries no data.
    const int32_t percent = 150;
    player_preset own(*k.own, &percent, k.size);
    const void* preset_table = table_of(&own);
    service_ref effect = {nullptr};
    const bool created = entry->create_effect(effect, own);
    REQUIRE(table_of(&own) == preset_table, "descriptor %d: create_effect changed the preset's table pointer",
            k.index);
    REQUIRE(created && effect.object != nullptr, "descriptor %d refused a preset of its own owner %s", k.index,
            guid_text(*k.own).text);
    REQUIRE(own.writes == 0, "descriptor %d wrote into the preset it was only to read", k.index);
    // A result of 0 means the host held the sole reference, so the effect must not be used after
    // this line.
    REQUIRE(effect.object->release() == 0, "descriptor %d: the new effect held more than one reference", k.index);

    // The same descriptor with the other one's owner: the sizes match its own kind, so the owner
    // alone is the reason to refuse.
    player_preset other(*k.other, &percent, k.size);
    service_ref untouched = {nullptr};
    REQUIRE(!entry->create_effect(untouched, other) && untouched.object == nullptr,
            "descriptor %d accepted a preset of owner %s", k.index, guid_text(*k.other).text);
  }
}

// save_config writes nothing; load_config skips every record through the host's 64-bit skip,
// handing the reader the very abort signal the host passed in, not a stand-in of it. (With no
// variable to save, the writer is never called: what it would be handed cannot be seen here.)
void config_stream(case_context& ctx) {
  module_client* client = ctx.dll->client;
  player_abort abort;
  player_writer writer;
  // The signal is recognised by its address, so an equal copy would count as another one.
  writer.signals.expected = &abort;
  client->save_config(&writer, abort);
  REQUIRE(writer.written == 0, "save_config wrote %u bytes", writer.written);
  REQUIRE(writer.signals.other_signals == 0, "save_config handed the writer %d other abort signals",
          writer.signals.other_signals);
  // Two records of unknown variables (3 and 5 bytes of payload), then 7 bytes of a cut key.
  uint8_t stream[16 + 4 + 3 + 16 + 4 + 5 + 7] = {};
  // The 55 bytes are: key at 0, size at 16, payload at 20 to 22; key at 23, size at 39, payload at
  // 43 to 47; cut key at 48 to 54. Only the low byte of each little-endian size is set, the rest
  // being zero from the initialiser.
  memcpy(stream, &guids::dsp, 16);
  stream[16] = 3;
  memcpy(stream + 23, &guids::dsp_v2, 16);
  stream[39] = 5;
  player_reader reader(stream, sizeof stream);
  reader.signals.expected = &abort;
  const void* reader_table = table_of(&reader);
  client->load_config(&reader, abort);
  // Requiring at least one call keeps the check from passing when the reader was never used.
  REQUIRE(reader.signals.calls != 0 && reader.signals.other_signals == 0,
          "load_config handed the reader another abort signal than the host's in %d of %d calls",
          reader.signals.other_signals, reader.signals.calls);
  // Reaching byte 55 means both payloads were skipped and the 7 bytes of the cut key were consumed
  // as well.
  REQUIRE(reader.position == sizeof stream, "load_config stopped at byte %u of %u", reader.position,
          static_cast<uint32_t>(sizeof stream));
  // The second record's size must arrive as a whole 64-bit value: stray bits in the upper half
  // would make it differ from 5.
  REQUIRE(reader.last_skip_request == 5, "the last skip asked for %I64u bytes, not 5", reader.last_skip_request);
  REQUIRE(table_of(&reader) == reader_table, "the host reader's table pointer changed");
}

// The flag is false for the two cases that do not touch ctx.dll and true for those that read it.
const test_case cases[] = {
    {"clean_environment", clean_environment, false},
    {"load_from_own_folder", load_from_own_folder, false},
    {"client_slots", client_slots, true},
    {"factory_records", factory_records, true},
    {"component_version", component_version, true},
    {"descriptors", descriptors, true},
    {"effect_guid_slot", effect_guid_slot, true},
    {"owner_guid_slot", owner_guid_slot, true},
    {"config_stream", config_stream, true},
};

}  // namespace

// The count follows from the array's size, so a new case needs only its row in the table.
case_group load_and_slot_cases() { return {cases, sizeof cases / sizeof cases[0]}; }
