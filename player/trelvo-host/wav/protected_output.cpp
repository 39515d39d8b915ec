#include "player/trelvo-host/wav/protected_output.h"

#include <vector>

#include "foundation/platform_types.h"
#include "player/player_kit/host_error.h"

namespace {

bool forced = false;  // set once, while the command line is read

// Takes the right to run the file out of every entry that grants access. Wine describes a file
// of any mode by a list that grants running it with reading, and gives the file that list's
// mode: carried as it is, the list would make a replaced file executable.
void no_execute(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || list == nullptr) return;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) allowed->Mask &= ~static_cast<DWORD>(FILE_EXECUTE);
  }
}

// The target's owner, group and access list onto `temporary`; as much of it as this user may
// set (the owner only an administrator may give away).
void carry_security(const std::wstring& target, const std::wstring& temporary) {
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  GetFileSecurityW(target.c_str(), parts, nullptr, 0, &needed);
  if (needed == 0) return;
  std::vector<unsigned char> descriptor(needed);
  if (!GetFileSecurityW(target.c_str(), parts, descriptor.data(), needed, &needed)) return;
  no_execute(descriptor.data());
  if (!SetFileSecurityW(temporary.c_str(), parts, descriptor.data()))
    SetFileSecurityW(temporary.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
}

}  // namespace

void replace_protected_outputs() { forced = true; }

void check_replaceable(const std::wstring& target, const std::string& name) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (forced || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    throw host_error(name + " is read-only: not replaced (--force replaces it)");
}

bool replace_output(const std::wstring& temporary, const std::wstring& target, const std::string& name,
                    unsigned long flags) {
  check_replaceable(target, name);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    carry_security(target, temporary);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
      SetFileAttributesW(temporary.c_str(), GetFileAttributesW(temporary.c_str()) | FILE_ATTRIBUTE_READONLY);
  }
  return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | flags) != 0;
}
