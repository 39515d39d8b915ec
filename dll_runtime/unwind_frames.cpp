// The DLL carries its own copy of GCC's unwinder. At load, the runtime's start-up code hands
// the DLL's unwind tables to libgcc_s_dw2-1.dll instead when some other program or component
// has loaded that DLL into the process, and the DLL's own unwinder then finds no frame of the
// DLL: the first exception thrown inside it would end the process. Registering the tables with
// the DLL's own unwinder as well keeps its exceptions working in any process.

#include <windows.h>

#include <cstring>

extern "C" {
void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);
extern IMAGE_DOS_HEADER __ImageBase;
}

namespace {

// Room for the unwinder's registration record (six pointers in GCC 12), with a margin.
struct registration_record {
  void* words[16];
};

const void* unwind_tables_of_this_image() {
  const auto* base = reinterpret_cast<const unsigned char*>(&__ImageBase);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    // Section names are cut to eight characters in this image (see the DLL's link options).
    if (std::memcmp(section->Name, ".eh_fram", 8) == 0) return base + section->VirtualAddress;
  }
  return nullptr;
}

class own_unwinder_registration {
 public:
  own_unwinder_registration() {
    if (GetModuleHandleA("libgcc_s_dw2-1.dll") == nullptr) return;  // the start-up code used ours
    tables_ = unwind_tables_of_this_image();
    if (tables_ != nullptr) __register_frame_info(tables_, &record_);
  }
  ~own_unwinder_registration() {
    if (tables_ != nullptr) __deregister_frame_info(tables_);
  }
  own_unwinder_registration(const own_unwinder_registration&) = delete;
  own_unwinder_registration& operator=(const own_unwinder_registration&) = delete;

 private:
  const void* tables_ = nullptr;
  registration_record record_{};
};

// Constructed before the other statics of the DLL run any code that could throw.
own_unwinder_registration registration __attribute__((init_priority(101)));

}  // namespace
