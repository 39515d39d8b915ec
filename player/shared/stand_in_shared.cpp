// Stand-in for the player's helper library shared.dll: it really does what the host's library
// does for a component, and keeps counts that tests can read.

#include <atomic>
#include <cstdint>
#include <string>

#include "boundary/player_side/host_boundary.h"
#include "foundation/platform_types.h"
#include "foundation/string_base.h"

namespace dialog_helper {
struct modal_record;
}

namespace {

std::atomic<int32_t> modal_switch_calls{0};
std::atomic<int32_t> modal_open{0};
std::atomic<int32_t> format_calls{0};

std::wstring widen(const char* utf8) {
  if (utf8 == nullptr) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

std::string narrow(const wchar_t* wide, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

// The registered dialog records, as the host's library keeps them: a record is open between
// its first and its second switch.
struct open_record {
  const dialog_helper::modal_record* record;
};
constexpr int max_open = 64;
open_record open_records[max_open];

}  // namespace

extern "C" {

// Only the component calls these: whatever goes wrong in them reaches it as an MSVC exception.

__declspec(dllexport) int uSetDlgItemText(HWND dialog, uint32_t control_id, const char* text) {
  return host_boundary::export_guard(
      [&] { return SetDlgItemTextW(dialog, static_cast<int>(control_id), widen(text).c_str()); });
}

__declspec(dllexport) int uFormatSystemErrorMessage(corvil::string_base& out, uint32_t code) {
  ++format_calls;
  zelkin_captured refusal;  // what the component's string threw, handed back to it unchanged
  const int found = host_boundary::export_guard([&] {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) return 0;
    DWORD end = length;
    while (end > 0 && (message[end - 1] == L'\r' || message[end - 1] == L'\n' || message[end - 1] == L' ')) --end;
    const std::string text = narrow(message, static_cast<int>(end));
    LocalFree(message);
    auto replace = [&] { out.replace_text(text.c_str(), static_cast<uint32_t>(text.size())); };
    return host_boundary::call_capturing<decltype(replace), void>(replace, nullptr, refusal) ? -1 : 1;
  });
  if (found < 0) {
    if (refusal.object == nullptr) zelkin_msvc_throw(zelkin_kind_bad_alloc, "std::bad_alloc", 0);
    zelkin_msvc_rethrow(&refusal);  // the text above is gone: nothing is left to clean up
  }
  return found;
}

__declspec(dllexport) void ModalDialog_Switch(dialog_helper::modal_record* record) {
  ++modal_switch_calls;
  for (auto& slot : open_records) {
    if (slot.record == record) {  // second switch: the dialog has closed
      slot.record = nullptr;
      --modal_open;
      return;
    }
  }
  for (auto& slot : open_records) {
    if (slot.record == nullptr) {
      slot.record = record;
      ++modal_open;
      return;
    }
  }
}

// Calls of ModalDialog_Switch since load.
__declspec(dllexport) int32_t stand_in_modal_switch_calls() { return modal_switch_calls; }
// Dialogs registered and not yet unregistered.
__declspec(dllexport) int32_t stand_in_modal_open_count() { return modal_open; }
// Calls of uFormatSystemErrorMessage since load.
__declspec(dllexport) int32_t stand_in_format_calls() { return format_calls; }

}  // extern "C"
