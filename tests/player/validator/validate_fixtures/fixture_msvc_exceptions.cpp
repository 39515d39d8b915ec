// Built beside fixture_component.cpp for the faults that throw an exception as Microsoft's
// compiler throws one: through msvcrt.dll's _CxxThrowException, with the throw information of x86
// (absolute pointers).
//   FAULT_FOREIGN_EXCEPTION  fixture_error, a class of the component's own (no std::exception)
//   FAULT_ABORT_WRONG_CLASS, FAULT_PROCESS_THROWS  std::runtime_error (at the abort signal; at an
//                            instance's 101st block), which a host takes as a
//                            std::exception and reads through what()

#include <windows.h>

namespace {

struct msvc_type_descriptor {
  const void* table;
  void* spare;
  char name[24];
};
struct msvc_catchable_type {
  unsigned properties;  // 1: copied byte for byte
  const msvc_type_descriptor* type;
  int member, vbase_table, vbase;
  int size;
  const void* copy;
};
struct msvc_catchable_types {
  int count;
  const msvc_catchable_type* types[2];
};
struct msvc_throw_info {
  unsigned attributes;
  const void* destructor;
  const void* forward_compat;
  const msvc_catchable_types* types;
};

[[noreturn]] void throw_msvc(void* object, const msvc_throw_info& info) {
  using throw_function = void(__stdcall*)(void*, const void*);
  const auto raise = reinterpret_cast<throw_function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_CxxThrowException")));
  raise(object, &info);
  for (;;) Sleep(INFINITE);
}

struct fixture_error {
  int code;
};
const msvc_type_descriptor error_type = {nullptr, nullptr, ".?AUfixture_error@@"};
const msvc_catchable_type error_catchable = {1, &error_type, 0, -1, 0, sizeof(fixture_error), nullptr};
const msvc_catchable_types error_types = {1, {&error_catchable, nullptr}};
const msvc_throw_info error_throw = {0, nullptr, nullptr, &error_types};

// std::runtime_error in Microsoft's layout: the table (the scalar deleting destructor, then
// what), the text, whether the text is owned (here never: it is a literal).
struct standard_error {
  const void* const* table;
  const char* text;
  bool owned;
};
__attribute__((thiscall)) void* destroy_standard_error(standard_error* self, unsigned) { return self; }
__attribute__((thiscall)) const char* standard_error_what(const standard_error* self) { return self->text; }
const void* const standard_error_table[] = {reinterpret_cast<const void*>(&destroy_standard_error),
                                            reinterpret_cast<const void*>(&standard_error_what)};
const msvc_type_descriptor runtime_error_type = {nullptr, nullptr, ".?AVruntime_error@std@@"};
const msvc_type_descriptor exception_type = {nullptr, nullptr, ".?AVexception@std@@"};
const msvc_catchable_type runtime_error_catchable = {1, &runtime_error_type, 0, -1, 0, sizeof(standard_error), nullptr};
const msvc_catchable_type exception_catchable = {1, &exception_type, 0, -1, 0, sizeof(standard_error), nullptr};
const msvc_catchable_types standard_types = {2, {&runtime_error_catchable, &exception_catchable}};
const msvc_throw_info standard_throw = {0, nullptr, nullptr, &standard_types};

}  // namespace

[[noreturn]] void throw_fixture_error() {
  static fixture_error error{42};
  throw_msvc(&error, error_throw);
}

[[noreturn]] void throw_runtime_error(const char* text) {
  static standard_error error;
  error = standard_error{standard_error_table, text, false};
  throw_msvc(&error, standard_throw);
}
