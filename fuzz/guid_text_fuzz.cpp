// GUID text ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, braces optional) against a model of the
// form: accepted exactly when the model accepts, then written back as the same text in capitals;
// refused, the GUID is left as it was. Any 16 bytes written as text read back as themselves.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/allocation_watch.h"
#include "fuzz/fuzz_support.h"
#include "player/player_kit/guid_text.h"

namespace {

// The 36 characters between the braces, when `text` is a GUID's text form.
bool model(const std::string& text, std::string& core) {
  core = text.size() == 38 && text.front() == '{' && text.back() == '}' ? text.substr(1, 36) : text;
  if (core.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? core[i] != '-' : !std::isxdigit(static_cast<unsigned char>(core[i]))) return false;
  }
  return true;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  GUID g;
  std::memset(&g, 0xA5, sizeof g);
  const GUID before = g;
  bool accepted;
  {
    const allocation_watch watch;
    accepted = guid_from_text(text, g);
    FUZZ_CHECK(watch.largest() <= size + 1, "a request of %zu bytes for %zu bytes of text", watch.largest(), size);
  }
  std::string core;
  FUZZ_CHECK(accepted == model(text, core), "'%s' %s", text.c_str(), accepted ? "accepted" : "refused");
  if (accepted) {
    FUZZ_CHECK(guid_to_text(g) == "{" + upper(core) + "}", "'%s' is written back as %s", text.c_str(),
               guid_to_text(g).c_str());
  } else {
    FUZZ_CHECK(g == before, "'%s' was refused but changed the GUID", text.c_str());
  }

  // Any 16 bytes, written and read back.
  GUID any{};
  if (size != 0) std::memcpy(&any, data, size < sizeof any ? size : sizeof any);
  GUID back;
  const std::string written = guid_to_text(any);
  FUZZ_CHECK(written.size() == 38 && guid_from_text(written, back) && back == any, "%s does not read back",
             written.c_str());
  return 0;
}
