// trelvo-host info prints the identity that the component reports through its services. (What
// that identity is, the component-version test asserts; here it is the one definition.)
#include <algorithm>
#include <string>

#include "module/component_identity.h"
#include "tests/host_side/host_program.h"
#include "tests/host_side/loaded_module.h"

namespace {

std::wstring beside_this_program(const wchar_t* name) {
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + name;
}

TEST(InfoCommand, PrintsFileNameNameVersionAndAboutText) {
  const program_result result = run_trelvo_host(L"info \"" + beside_this_program(L"dsp_zelkin.dll") + L"\"");
  std::string out = result.out;
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  EXPECT_EQ(result.exit_code, 0u) << out;
  EXPECT_NE(out.find("\nfile name:        dsp_zelkin.dll\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nname:             " ZELKIN_COMPONENT_NAME "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nversion:          " ZELKIN_VERSION_TEXT "\n"), std::string::npos) << out;
  // The about text's three lines, the later ones under the first.
  EXPECT_NE(out.find("\nabout:            " ZELKIN_ABOUT_LINE_1 "\n                  " ZELKIN_ABOUT_LINE_2 "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(ZELKIN_ABOUT_LINE_3), std::string::npos) << out;
}

}  // namespace
