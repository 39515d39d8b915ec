#pragma once
// Module-wide values written by the host's calls to the export and the client object.
// Plain variables: the host keeps writes and reads apart.

#include "foundation/growable_array.h"
#include "foundation/platform_types.h"

class host_api;

// A byte string that, once written, holds its text followed by one zero byte.
using module_text = corvil::growable_array_t<char, corvil::alloc_standard>;

extern host_api* host_api_pointer;
extern HINSTANCE module_instance;  // holds the dialog resources
extern module_text library_path;
extern module_text library_file_name;
extern bool services_ready;
extern bool services_ever_ready;

// The stored file name, or an empty text before the first set_module_location. Valid until
// the next set_module_location or unload.
const char* get_library_file_name();
