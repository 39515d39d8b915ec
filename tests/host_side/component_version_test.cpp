// The component-version service as a host reaches it: found in the factory list by its class
// GUID, created through the record's table, and read by slot position into host strings; and
// the DLL's version resource, read back as Windows reads it, against what the service reports.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/player_kit/host_string.h"
#include "tests/host_side/loaded_module.h"

#include <winver.h>

namespace {

// {10BB3EBD-DDF7-4975-A3CC-23084829453E} and {0D048731-8AA8-4704-8AD6-189E24D48C88}, as stored.
const std::initializer_list<uint8_t> componentversion_bytes = {0xBD, 0x3E, 0xBB, 0x10, 0xF7, 0xDD, 0x75, 0x49,
                                                               0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E};
// The first three fields of a GUID lie in memory with their low byte first and the last eight
// bytes in written order, so 0D048731 becomes 31 87 04 0D.
const std::initializer_list<uint8_t> dsp_entry_bytes = {0x31, 0x87, 0x04, 0x0D, 0xA8, 0x8A, 0x04, 0x47,
                                                        0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88};

// The host's own counted reference: one pointer, which the module fills.
struct host_ref {
  // Starts null so that a create call which fills nothing shows up as a null service in the
  // callers' assertions.
  void* object = nullptr;
};

// The enumerators are positions in the service's table, counted from 0: release is 0, the file
// name 3, the about text 6. Inserting or reordering one makes the later calls go to the wrong
// function.
enum version_slot { release_slot, add_ref_slot, query_slot, report_file_name, report_name, report_version,
                    report_about_text };
// A position in the client's table, which is separate from the service's.
enum client_slot { set_module_location_slot = 4 };

using create_fn = void(HOST_THISCALL*)(void*, host_ref&);
using count_fn = int32_t(HOST_THISCALL*)(void*);
using query_fn = bool(HOST_THISCALL*)(void*, host_ref&, const GUID&);
using report_fn = void(HOST_THISCALL*)(void*, corvil::string_base&);
using location_fn = void(HOST_THISCALL*)(void*, const char*, const char*);

// Copies the stored bytes as they are, with no swapping; the list must hold at least the 16 bytes
// of a GUID.
GUID guid_of(std::initializer_list<uint8_t> bytes) {
  GUID g;
  std::memcpy(&g, bytes.begin(), sizeof g);
  return g;
}

const char* class_of(const service_factory_base* record) {
  if (bytes_equal(record->service_class_guid, componentversion_bytes)) return "componentversion";
  if (bytes_equal(record->service_class_guid, dsp_entry_bytes)) return "dsp_entry";
  return "other";
}

// The component-version service, created through its record's first slot.
void* create_version_service(const std::vector<service_factory_base*>& records) {
  for (service_factory_base* record : records) {
    // The std::string makes this a comparison of characters; two plain literals would be compared
    // by address.
    if (std::string(class_of(record)) != "componentversion") continue;
    host_ref ref;
    // The record goes in twice: once to find its table and once as the object the function is
    // called on.
    slot_of<create_fn>(record, 0)(record, ref);
    // host_ref has no destructor, so nothing is released here and the caller gets the bare
    // pointer.
    return ref.object;
  }
  return nullptr;
}

// The previous text is put in first so that a getter that appends is caught: "stale" would become
// "stalez.dll" instead of "z.dll".
std::string report(void* service, version_slot slot, const std::string& previous) {
  host_string out(previous);
  slot_of<report_fn>(service, slot)(service, out);
  return out.str();
}

TEST(HostComponentVersion, CreatedQueriedAndCountedThroughTheTables) {
  REQUIRE_MODULE();
  void* service = create_version_service(dll.factories());
  ASSERT_NE(service, nullptr);
  // Adding a reference and releasing it both answer 1; an ordinary counted object would go to 2
  // here and back to 1.
  EXPECT_EQ(slot_of<count_fn>(service, add_ref_slot)(service), 1);
  EXPECT_EQ(slot_of<count_fn>(service, release_slot)(service), 1);

  host_ref asked;
  EXPECT_TRUE(slot_of<query_fn>(service, query_slot)(service, asked, guid_of(componentversion_bytes)));
  EXPECT_EQ(asked.object, service);
  // The reference still holds the service from the query above, so a failed query that cleared it
  // would be noticed.
  EXPECT_FALSE(slot_of<query_fn>(service, query_slot)(service, asked, guid_of(dsp_entry_bytes)));
  EXPECT_EQ(asked.object, service);  // a failed query leaves the reference alone

  // The same static object every time.
  EXPECT_EQ(create_version_service(dll.factories()), service);
}

TEST(HostComponentVersion, EachGetterReplacesTheHostsText) {
  REQUIRE_MODULE();
  void* service = create_version_service(dll.factories());
  ASSERT_NE(service, nullptr);
  const std::string previous = "a previous text of the host, longer than any answer";
  EXPECT_EQ(report(service, report_name, previous), "DSP Zelkin");
  EXPECT_EQ(report(service, report_version, previous), "1.0.2");
  EXPECT_EQ(report(service, report_name, ""), "DSP Zelkin");

  const std::string about = report(service, report_about_text, previous);
  // Two breaks mean three lines; the version resource test below splits the text at the same two
  // places.
  EXPECT_EQ(std::count(about.begin(), about.end(), '\n'), 2) << about;
  EXPECT_EQ(about.find('\r'), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a test of the prefix.
  EXPECT_EQ(about.rfind("DSP Zelkin for Trelvo 0.9.5\n", 0), 0u) << about;
  EXPECT_EQ(about.back(), '.');
  EXPECT_NE(about.find("'Zelkin DSP with presets'"), std::string::npos) << about;
}

TEST(HostComponentVersion, FileNameIsEmptyUntilTheHostSetsItThenTheLastOneSet) {
  for (int load = 0; load < 2; ++load) {  // a second load starts empty again
    // Loaded anew in each pass and gone at its end, so a name set in the first pass must not be
    // seen in the second.
    private_module fresh;
    ASSERT_NE(fresh.client, nullptr) << "the private copy of dsp_zelkin.dll did not load";
    void* service = create_version_service(fresh.factories());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(report(service, report_file_name, "stale"), "") << "load " << load;
    slot_of<location_fn>(fresh.client, set_module_location_slot)(
        fresh.client, "C:\\Trelvo\\components\\dsp_zelkin.dll", "dsp_zelkin.dll");
    // The getter reports the second argument of the call, the bare name, and not the path.
    EXPECT_EQ(report(service, report_file_name, "stale"), "dsp_zelkin.dll");
    // The second name is shorter than the first, so leftovers of the earlier one would show.
    slot_of<location_fn>(fresh.client, set_module_location_slot)(fresh.client, "D:\\z.dll", "z.dll");
    EXPECT_EQ(report(service, report_file_name, "a longer stale text"), "z.dll");
  }
}

// A host string that refuses every text with an exception of the host's own.
class host_refusal : public std::runtime_error {
 public:
  host_refusal() : std::runtime_error("the host's string is full") {}
};

// Refuses on each of the three ways to put text in, so the test does not depend on which one a
// getter uses; the remaining operations act as on an empty string.
class refusing_string final : public corvil::string_base {
 public:
  void append_text(const char*, uint32_t) override {
    host_boundary::guard([] { throw host_refusal(); });
  }
  const char* text_pointer() const override { return ""; }
  void replace_text(const char*, uint32_t) override {
    host_boundary::guard([] { throw host_refusal(); });
  }
  void shorten_to(uint32_t) override {}
  uint32_t byte_length() const override { return 0; }
  char* open_write_buffer(uint32_t) override {
    // The lambda only throws, so its return type would be deduced as void; it is spelled out to
    // let guard return a char*.
    return host_boundary::guard([]() -> char* { throw host_refusal(); });
  }
  void close_write_buffer() override {}
};

TEST(HostComponentVersion, WhatTheHostsStringThrowsComesBackUnchanged) {
  REQUIRE_MODULE();
  void* service = create_version_service(dll.factories());
  ASSERT_NE(service, nullptr);
  refusing_string out;
  for (version_slot slot : {report_file_name, report_name, report_version, report_about_text}) {
    try {
      slot_of<report_fn>(service, slot)(service, out);
      // Reached only when the getter returns normally. An exception of another class is not caught
      // here and fails the test as well.
      ADD_FAILURE() << "slot " << slot << " did not pass the exception on";
    } catch (const host_refusal& e) {
      EXPECT_STREQ(e.what(), "the host's string is full");
    }
  }
}

// The version resource of the DLL at `path`, as GetFileVersionInfoW hands it out.
class version_resource {
 public:
  explicit version_resource(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    // Emptied again when the read fails, so found() is true only for a block that was really
    // filled.
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data_.data())) data_.clear();
  }

  bool found() const { return !data_.empty(); }

  const VS_FIXEDFILEINFO* fixed() const {
    UINT length = 0;
    const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(value(L"\\", length));
    // The pointer leads into data_ and is valid only as long as this object lives.
    return info != nullptr && length == sizeof(VS_FIXEDFILEINFO) ? info : nullptr;
  }

  // The (language, code page) pairs of \VarFileInfo\Translation.
  std::vector<std::pair<WORD, WORD>> translations() const {
    UINT length = 0;
    const WORD* words = static_cast<const WORD*>(value(L"\\VarFileInfo\\Translation", length));
    std::vector<std::pair<WORD, WORD>> pairs;
    // The length is in bytes: one pair is 4 bytes or 2 words, so i = 0 is taken and i = 2 ends the
    // loop. A single word left over is ignored.
    for (UINT i = 0; words != nullptr && i + 1 < length / sizeof(WORD); i += 2)
      pairs.emplace_back(words[i], words[i + 1]);
    return pairs;
  }

  // A string of the U.S. English, UTF-16 block, as UTF-8; "(none)" when it is missing.
  std::string text(const wchar_t* name) const {
    UINT length = 0;
    // The block's name is the language and code page in hex: 0409, and 04B0 for 1200, the same
    // pair the test expects among the translations.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    const auto* wide = static_cast<const wchar_t*>(value(path, length));
    if (wide == nullptr) return "(none)";
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // With -1 as the input length, n counts the closing zero too: "dsp_zelkin.dll" gives 15, and
    // the string gets 14.
    std::string utf8(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    return utf8;
  }

 private:
  const void* value(const std::wstring& path, UINT& length) const {
    void* found_value = nullptr;
    // For the strings the length counts characters, for the other two values bytes; text() goes by
    // the closing zero instead.
    if (!VerQueryValueW(data_.data(), path.c_str(), &found_value, &length)) return nullptr;
    return found_value;
  }

  std::vector<uint8_t> data_;
};

// Keeps the last separator. Without one, npos + 1 wraps to 0 and the result is empty.
std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

// Cuts each character to its low byte, which keeps ASCII only; it serves just for the trace label.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The files of the DLL a host is given: the one the tests load, and the release build's
// stripped copy beside bin/ (release/dsp_zelkin.dll).
std::vector<std::wstring> built_dlls(HMODULE loaded) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(loaded, path, MAX_PATH);
  // A result equal to MAX_PATH means the path was cut off; the empty list then fails the caller's
  // size check.
  if (n == 0 || n == MAX_PATH) return {};
  const std::wstring dll(path, n);
  return {dll, folder_of(dll) + L"..\\release\\dsp_zelkin.dll"};
}

TEST(HostComponentVersion, TheVersionResourceSaysWhatTheServiceReports) {
  REQUIRE_MODULE();
  void* service = create_version_service(dll.factories());
  ASSERT_NE(service, nullptr);
  const std::string name = report(service, report_name, "");
  const std::string version = report(service, report_version, "");
  const std::string about = report(service, report_about_text, "");
  unsigned major = 0, minor = 0, patch = 0;
  char rest = 0;
  // The trailing %c detects extra text: "1.0.2" converts 3 items, while "1.0.2b" would convert 4.
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &rest), 3) << version;
  const std::size_t first_break = about.find('\n');
  const std::size_t second_break = about.find('\n', first_break + 1);
  // Covers a missing first break too: npos + 1 is 0, so the second search starts over and also
  // finds nothing.
  ASSERT_NE(second_break, std::string::npos) << about;

  const std::vector<std::wstring> files = built_dlls(dll.module);
  // Without this an empty list would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_EQ(files.size(), 2u);
  for (const std::wstring& file : files) {
    SCOPED_TRACE(narrow(file));
    const version_resource resource(file);
    ASSERT_TRUE(resource.found()) << "no version resource (error " << GetLastError() << ")";

    const VS_FIXEDFILEINFO* fixed = resource.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit numbers, the first in the high word: 1.0.2 gives 0x00010000 here
    // and 0x00020000 in the lower half.
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(resource.translations(), (std::vector<std::pair<WORD, WORD>>{{0x0409, 1200}}));

    EXPECT_EQ(resource.text(L"ProductName"), name);
    EXPECT_EQ(resource.text(L"FileVersion"), version + ".0");
    EXPECT_EQ(resource.text(L"ProductVersion"), version + ".0");
    EXPECT_EQ(resource.text(L"FileDescription"), about.substr(0, first_break));
    // The second and third line of the about text, joined by a space in place of the break.
    EXPECT_EQ(resource.text(L"Comments"), about.substr(first_break + 1, second_break - first_break - 1) + " " +
                                              about.substr(second_break + 1));
    EXPECT_EQ(resource.text(L"OriginalFilename"), "dsp_zelkin.dll");
    EXPECT_EQ(resource.text(L"InternalName"), "dsp_zelkin");
  }
}

}  // namespace
