// The resources of the built DLL as Windows reads them: dialog 116 byte by byte as an extended
// dialog template, and the application manifest.
#include <string>
#include <vector>

#include "tests/host_side/loaded_module.h"
#include "tests/support/win32/dialog_driver.h"

namespace {

// Reads a DLGTEMPLATEEX and its DLGITEMTEMPLATEEX entries field by field.
class template_reader {
 public:
  // Keeps the pointer without copying, so the data must outlive the reader.
  template_reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Copies with memcpy, so the offset need not be aligned. Past the end it returns 0 and still
  // moves on, which keeps callers simple: they read everything and check `overrun` once.
  uint16_t word() {
    uint16_t v = 0;
    if (need(2)) std::memcpy(&v, data_ + at_, 2);
    at_ += 2;
    return v;
  }
  uint32_t dword() {
    uint32_t v = 0;
    if (need(4)) std::memcpy(&v, data_ + at_, 4);
    at_ += 4;
    return v;
  }
  // Coordinates are signed 16-bit values, so 0xFFFF reads as -1.
  int16_t short_value() { return static_cast<int16_t>(word()); }
  // A zero-terminated UTF-16 text (ASCII here).
  std::string text() {
    std::string s;
    // word() gives 0 once the data has run out, so a text without a terminator ends the loop too.
    for (uint16_t c = word(); c != 0 && !overrun; c = word()) s += static_cast<char>(c);
    return s;
  }
  // A "sz_Or_Ord" field: 0xFFFF then an ordinal, or a text.
  std::string text_or_ordinal() {
    // Looks at the next two bytes without moving, because they belong to the text when they are
    // not the marker. FF FF 80 00 gives "#128"; 00 00 gives an empty string.
    if (need(2) && data_[at_] == 0xFF && data_[at_ + 1] == 0xFF) {
      word();
      return "#" + std::to_string(word());
    }
    return text();
  }
  // Rounds up to a multiple of 4, counted from the start of the template: 26 becomes 28, and 28
  // stays.
  void align4() { at_ = (at_ + 3) & ~std::size_t{3}; }
  std::size_t offset() const { return at_; }

  // Stays set once a read has failed, and from then on need() refuses even reads that would fit.
  bool overrun = false;

 private:
  bool need(std::size_t n) {
    if (at_ + n > size_) overrun = true;
    return !overrun;
  }
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A null `data` means the resource was not found.
struct resource_bytes {
  const uint8_t* data = nullptr;
  DWORD size = 0;
};

// The bytes belong to the loaded module. They are not freed here and are valid only while it stays
// loaded.
resource_bytes find_resource(HMODULE module, const wchar_t* type, WORD id, WORD language) {
  resource_bytes r;
  HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
  if (found == nullptr) return r;
  HGLOBAL loaded = LoadResource(module, found);
  r.data = static_cast<const uint8_t*>(LockResource(loaded));
  r.size = SizeofResource(module, found);
  return r;
}

constexpr WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// Spelled out in wide form because the RT_ macros change their character type with the UNICODE
// setting.
const wchar_t* const dialog_type = MAKEINTRESOURCEW(5);     // RT_DIALOG
const wchar_t* const manifest_type = MAKEINTRESOURCEW(24);  // RT_MANIFEST

struct control {
  uint32_t help_id;
  uint32_t ex_style;
  uint32_t style;
  int16_t x, y, cx, cy;
  int32_t id;
  std::string window_class;  // "#128" for the button ordinal, "#130" for static
  std::string title;
  // Number of creation data bytes that follow the entry. The test reads none of them, so a value
  // other than 0 would also throw off every later control.
  uint16_t extra;
};

// A field added to the struct must be added here too, or a difference in it goes unnoticed.
bool operator==(const control& a, const control& b) {
  return a.help_id == b.help_id && a.ex_style == b.ex_style && a.style == b.style && a.x == b.x && a.y == b.y &&
         a.cx == b.cx && a.cy == b.cy && a.id == b.id && a.window_class == b.window_class && a.title == b.title &&
         a.extra == b.extra;
}

// Lets a failed comparison print both controls readably. std::hex stays in force on the stream, so
// std::dec is needed before the last two numbers.
std::ostream& operator<<(std::ostream& out, const control& c) {
  return out << "{id " << c.id << ", class " << c.window_class << ", '" << c.title << "', " << c.x << "," << c.y
             << " " << c.cx << "x" << c.cy << ", style 0x" << std::hex << c.style << ", ex 0x" << c.ex_style
             << std::dec << ", help " << c.help_id << ", extra " << c.extra << "}";
}

TEST(DialogResource, Template116IsTheStrengthDialog) {
  REQUIRE_MODULE();
  const resource_bytes res = find_resource(dll.module, dialog_type, 116, english_us);
  ASSERT_NE(res.data, nullptr) << "no dialog 116 in English (United States)";
  template_reader r(res.data, res.size);

  // From here on each read moves the cursor, so the checks must stay in the template's field
  // order; one dropped or swapped shifts everything after it.
  EXPECT_EQ(r.word(), 1) << "dlgVer";
  EXPECT_EQ(r.word(), 0xFFFF) << "signature of an extended template";
  EXPECT_EQ(r.dword(), 0u) << "help id";
  EXPECT_EQ(r.dword(), 0x00010000u) << "WS_EX_CONTROLPARENT";
  EXPECT_EQ(r.dword(), 0x90C800C0u) << "WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT";
  const uint16_t count = r.word();
  EXPECT_EQ(count, 7);
  EXPECT_EQ(r.short_value(), 0);
  EXPECT_EQ(r.short_value(), 0);
  EXPECT_EQ(r.short_value(), 332);
  EXPECT_EQ(r.short_value(), 87);
  EXPECT_EQ(r.text_or_ordinal(), "") << "no menu";
  EXPECT_EQ(r.text_or_ordinal(), "") << "the standard dialog class";
  EXPECT_EQ(r.text(), "Zelkin DSP with presets settings");
  // The font fields, from here to the typeface name, are present only because the style includes
  // DS_SETFONT.
  EXPECT_EQ(r.word(), 8) << "points";
  EXPECT_EQ(r.word(), 0) << "weight";
  EXPECT_EQ(r.word(), 0x0100) << "not italic (low byte), character set 1 (high byte)";
  EXPECT_EQ(r.text(), "Tahoma");

  std::vector<control> controls;
  // Stopping at an overrun keeps a wrong count from adding thousands of zeroed controls.
  for (uint16_t i = 0; i < count && !r.overrun; ++i) {
    // Each entry starts on a 4-byte boundary, while the texts before it may end 2 bytes short of
    // one.
    r.align4();
    control c{};
    c.help_id = r.dword();
    c.ex_style = r.dword();
    c.style = r.dword();
    c.x = r.short_value();
    c.y = r.short_value();
    c.cx = r.short_value();
    c.cy = r.short_value();
    c.id = static_cast<int32_t>(r.dword());
    c.window_class = r.text_or_ordinal();
    c.title = r.text_or_ordinal();
    c.extra = r.word();
    controls.push_back(c);
  }
  // Stops the test here, since fields read past the end are zeros and comparing them would only
  // add noise.
  ASSERT_FALSE(r.overrun) << "the template ends early";
  EXPECT_LE(r.offset(), res.size);

  // Template order is also the order in which Tab moves: the slider, then Cancel, then OK. The two
  // buttons differ in the lowest style bit, BS_DEFPUSHBUTTON, which makes OK the default.
  const std::vector<control> expected = {
      {0, 0, 0x50000007, 5, 4, 321, 54, -1, "#128", "Effect strength", 0},
      {0, 0, 0x50010005, 15, 24, 302, 23, 1000, "msctls_trackbar32", "", 0},
      {0, 0x20, 0x50020201, 155, 17, 21, 8, 1001, "#130", "100%", 0},
      {0, 0, 0x50020000, 15, 17, 21, 8, -1, "#130", "-50%", 0},
      {0, 0, 0x50020002, 296, 17, 21, 8, -1, "#130", "200%", 0},
      {0, 0, 0x50010000, 274, 66, 50, 14, 2, "#128", "Cancel", 0},
      {0, 0, 0x50010001, 219, 66, 50, 14, 1, "#128", "OK", 0},
  };
  ASSERT_EQ(controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(controls[i], expected[i]) << "control " << i + 1;
}

TEST(DialogResource, WindowsBuildsTheDialogFromTheTemplate) {
  REQUIRE_MODULE();
  // Windows' own parser agrees: a modeless copy of the dialog, created hidden and inspected.
  ASSERT_TRUE(dialog_test::init_common_controls());
  struct probe {
    // Returning 0 leaves each message to the standard dialog handling. The module's own dialog
    // procedure does not run, so what is inspected comes from the template alone.
    static INT_PTR CALLBACK proc(HWND, UINT, WPARAM, LPARAM) { return 0; }
  };
  const resource_bytes res = find_resource(dll.module, dialog_type, 116, english_us);
  ASSERT_NE(res.data, nullptr);
  // Created from a copy without WS_VISIBLE, so nothing is shown.
  std::vector<uint8_t> copy(res.data, res.data + res.size);
  uint32_t style;
  // The style follows the version (2 bytes), signature (2), help id (4) and extended style (4),
  // which puts it at offset 12. The edit is made in the copy because resource memory is mapped
  // read-only.
  std::memcpy(&style, copy.data() + 12, 4);
  style &= ~static_cast<uint32_t>(WS_VISIBLE);
  std::memcpy(copy.data() + 12, &style, 4);
  // A modeless dialog is complete when this call returns, so no message loop is needed before
  // inspecting it.
  HWND dialog = CreateDialogIndirectParamW(dll.module, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), nullptr,
                                           probe::proc, 0);
  ASSERT_NE(dialog, nullptr);
  wchar_t text[64] = {};
  GetWindowTextW(dialog, text, 64);
  EXPECT_STREQ(text, L"Zelkin DSP with presets settings");
  wchar_t cls[64] = {};
  GetClassNameW(GetDlgItem(dialog, 1000), cls, 64);
  // Compared without regard to case, as window class names are case-insensitive.
  EXPECT_EQ(_wcsicmp(cls, L"msctls_trackbar32"), 0);
  GetClassNameW(GetDlgItem(dialog, 1001), cls, 64);
  EXPECT_EQ(_wcsicmp(cls, L"Static"), 0);
  // This is the 0x20 extended style that the byte-by-byte test expects on control 1001.
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, 1001), GWL_EXSTYLE) & WS_EX_TRANSPARENT, WS_EX_TRANSPARENT);
  // The reply holds the default button's id in its low word and DC_HASDEFID in its high word.
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID)) << "OK is the default button";
  DestroyWindow(dialog);
}

TEST(DialogResource, TheManifestAsksForNoElevationAndNoUiAccess) {
  REQUIRE_MODULE();
  const resource_bytes res = find_resource(dll.module, manifest_type, 2, english_us);
  ASSERT_NE(res.data, nullptr) << "no manifest under ISOLATIONAWARE_MANIFEST_RESOURCE_ID";
  // A resource has no terminating zero, so the string is built with its explicit size.
  const std::string manifest(reinterpret_cast<const char*>(res.data), res.size);
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\""), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("urn:schemas-microsoft-com:asm.v3"), std::string::npos);
  // Id 1 is where a program keeps its process manifest, while a DLL uses 2. This call names no
  // language, so it is not limited to English as the lookup above is.
  EXPECT_EQ(FindResourceW(dll.module, MAKEINTRESOURCEW(1), manifest_type), nullptr)
      << "a DLL carries no process manifest";
}

}  // namespace
