#include "player/player_kit/win32/window_probe.h"

#include "foundation/platform_types.h"

// Why no window can be made in this process, or "" when one can: a window of the host's own,
// made and destroyed before the component is loaded, so that a host without a display is not
// taken for a component whose dialog does not appear.
std::string why_no_window() {
  const HWND probe = CreateWindowExW(0, L"STATIC", L"trelvo-host probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
  if (probe != nullptr) {
    DestroyWindow(probe);
    return "";
  }
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) return "no window can be made here (no interactive desktop), so no settings dialog can be shown";
  const bool display = GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0;
  // Changing the prefix is the user's to do: the host only names the commands.
  return std::string("no window can be made here: Wine has no display driver (") +
         (display ? "the X display in DISPLAY cannot be opened" : "DISPLAY is not set") +
         "). Wine's null driver shows dialogs without a display: wine reg add 'HKCU\\Software\\Wine\\Drivers' /v "
         "Graphics /d null /f, then wineserver -k to restart the prefix's server";
}
