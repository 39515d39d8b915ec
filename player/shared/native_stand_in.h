#pragma once
// The stand-in for shared.dll in the native configuration, where there is no DLL to load
// (player/shared/native/stand_in_shared.cpp): it behaves like the stand-in and counts its calls,
// for the tests, benchmarks and fuzz targets of the portable core.

#include <cstdint>
#include <string>

struct fake_shared_state {
  int format_calls = 0;
  uint32_t last_code = 0;
  const char* system_text = nullptr;  // what uFormatSystemErrorMessage writes; null: it fails
  int set_text_calls = 0;
  uint32_t last_control = 0;
  std::string last_text;
  int modal_switch_calls = 0;
};

extern fake_shared_state fake_shared;
