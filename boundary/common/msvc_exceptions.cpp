// Compiled for clang's MSVC target: the half of the boundary that speaks MSVC's C++ exceptions.
// It throws the exception classes a host catches by class, catches whatever the other side
// throws (keeping a copy of the object made by the object's own copy constructor), and throws
// such a copy again. Freestanding: the few C runtime functions it needs are msvcrt.dll's.

#include <stddef.h>
#include <stdint.h>

#include "boundary/common/msvc_abi.h"

extern "C" {
void* malloc(size_t size) noexcept;
void free(void* block) noexcept;
size_t strlen(const char* text) noexcept;
void* memcpy(void* to, const void* from, size_t size) noexcept;
int strcmp(const char* a, const char* b) noexcept;
[[noreturn]] void __stdcall _CxxThrowException(void* object, const void* throw_info);
}

// Catch clauses and the throw information refer to type_info's table; msvcrt.dll does not
// export it, and nothing calls through it: the runtime matches types by decorated name.
asm(".data\n.globl \"??_7type_info@@6B@\"\n\"??_7type_info@@6B@\":\n.long 0\n.text\n");

void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }

namespace {

char* copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

}  // namespace

// The classes as a host built with Microsoft's compiler declares them. std::exception has MSVC's
// layout: table pointer, text pointer, whether the text is owned.
namespace std {

class exception {
 public:
  exception() noexcept : text_(nullptr), owned_(false) {}
  explicit exception(const char* text) noexcept : text_(copy_text(text)), owned_(text_ != nullptr) {}
  exception(const exception& other) noexcept
      : text_(other.owned_ ? copy_text(other.text_) : other.text_), owned_(other.owned_ && text_ != nullptr) {}
  exception& operator=(const exception&) = delete;
  virtual ~exception() noexcept {
    if (owned_) free(const_cast<char*>(text_));
  }
  virtual const char* what() const noexcept { return text_ != nullptr ? text_ : "Unknown exception"; }

 private:
  const char* text_;
  bool owned_;
};

}  // namespace std

// The others of the table, as a host declares them.
#define ZELKIN_CROSSING_CLASS(kind, scope, name, base, decorated) \
  namespace scope {                                               \
  class name : public base {                                      \
   public:                                                        \
    explicit name(const char* text) noexcept : base(text) {}      \
  };                                                              \
  }
#define ZELKIN_CROSSING_CODED(kind, name, base, decorated)                                 \
  struct name : public base {                                                              \
    name(const char* text, uint32_t error_code) noexcept : base(text), code(error_code) {} \
    uint32_t code;                                                                         \
  };
#include "boundary/common/crossing_exceptions.inc"

// An exception of a host built with another compiler, travelling through the module: the host's
// own object stays behind its box, which only the host's operations copy and destroy.
class zelkin_foreign_host_exception : public std::exception {
 public:
  zelkin_foreign_host_exception(void* box, const zelkin_box_operations* operations, const char* text) noexcept
      : std::exception(text), box_(box), operations_(operations) {}
  zelkin_foreign_host_exception(const zelkin_foreign_host_exception& other) noexcept
      : std::exception(other), box_(other.operations_->copy(other.box_)), operations_(other.operations_) {}
  ~zelkin_foreign_host_exception() noexcept override { operations_->destroy(box_); }

  void* box() const noexcept { return box_; }
  const zelkin_box_operations* operations() const noexcept { return operations_; }

 private:
  void* box_;
  const zelkin_box_operations* operations_;
};

extern "C" const char* zelkin_msvc_decorated_name(zelkin_exception_kind kind) {
  static const char* const names[] = {
#define ZELKIN_CROSSING_ROW(kind, decorated) decorated,
#include "boundary/common/crossing_exceptions.inc"
  };
  return names[kind];
}

extern "C" void zelkin_msvc_throw(zelkin_exception_kind kind, const char* text, uint32_t code) {
  switch (kind) {
#define ZELKIN_CROSSING_ROOT(kind, scope, name, decorated) \
  case zelkin_kind_##kind:                                 \
    throw scope::name(text);
#define ZELKIN_CROSSING_CLASS(kind, scope, name, base, decorated) \
  case zelkin_kind_##kind:                                        \
    throw scope::name(text);
#define ZELKIN_CROSSING_CODED(kind, name, base, decorated) \
  case zelkin_kind_##kind:                                 \
    throw name(text, code);
#include "boundary/common/crossing_exceptions.inc"
  }
  throw std::exception(text);
}

extern "C" void zelkin_msvc_throw_host_box(void* box, const zelkin_box_operations* operations, const char* text) {
  throw zelkin_foreign_host_exception(box, operations, text);
}

// ------------------------------------------------------------------ catching and rethrowing

namespace {

// What RaiseException records for a C++ exception of MSVC's runtime.
constexpr unsigned long cxx_exception_code = 0xE06D7363;
constexpr unsigned long cxx_magic = 0x19930520;

struct exception_record {
  unsigned long code;
  unsigned long flags;
  exception_record* nested;
  void* address;
  unsigned long parameter_count;
  uintptr_t parameters[15];
};
struct exception_pointers {
  exception_record* record;
  void* context;
};

// The throw information of MSVC's x86 runtime (absolute pointers on x86).
struct type_descriptor {
  const void* table;
  void* spare;
  char name[1];
};
struct member_displacement {
  int member;
  int vbase_table;
  int vbase;
};
struct catchable_type {
  unsigned properties;  // bit 0: simple type (copied byte for byte)
  const type_descriptor* type;
  member_displacement this_displacement;
  int size;
  const void* copy_function;
};
struct catchable_type_array {
  int count;
  const catchable_type* types[1];
};
struct throw_info {
  unsigned attributes;
  const void* destructor;
  const void* forward_compat;
  const catchable_type_array* types;
};

using copy_function = void(__thiscall*)(void* to, const void* from);
using destructor_function = void(__thiscall*)(void* object);

// The most derived class comes first in the array: its size and copy constructor copy the whole object.
void copy_object(const throw_info* info, void* to, const void* from) {
  const catchable_type* type = info->types->types[0];
  if ((type->properties & 1) != 0 || type->copy_function == nullptr) {
    memcpy(to, from, static_cast<size_t>(type->size));
  } else {
    reinterpret_cast<copy_function>(const_cast<void*>(type->copy_function))(to, from);
  }
}

void destroy_object(const throw_info* info, void* object) {
  if (info->destructor != nullptr) reinterpret_cast<destructor_function>(const_cast<void*>(info->destructor))(object);
}

// Runs while the exception is still in flight: copies it before the handler below unwinds.
int capture_filter(exception_pointers* pointers, zelkin_captured* out) {
  const exception_record* record = pointers->record;
  if (record->code != cxx_exception_code || record->parameter_count < 3 || record->parameters[0] != cxx_magic ||
      record->parameters[2] == 0) {
    return 0;  // not a C++ exception: let it go on
  }
  const auto* info = reinterpret_cast<const throw_info*>(record->parameters[2]);
  const auto* object = reinterpret_cast<const void*>(record->parameters[1]);
  void* copy = malloc(static_cast<size_t>(info->types->types[0]->size));
  if (copy != nullptr) copy_object(info, copy, object);
  out->object = copy;
  out->throw_info = info;
  return 0;  // the C++ handler of zelkin_msvc_call catches it, and destroys the original
}

void call_with_filter(zelkin_callback function, void* context, zelkin_captured* out) {
  __try {
    function(context);
  } __except (capture_filter(static_cast<exception_pointers*>(_exception_info()), out)) {
  }
}

const catchable_type* catchable_named(const zelkin_captured* captured, const char* decorated_name) {
  const auto* info = static_cast<const throw_info*>(captured->throw_info);
  for (int i = 0; i < info->types->count; ++i) {
    const catchable_type* type = info->types->types[i];
    if (strcmp(type->type->name, decorated_name) == 0) return type;
  }
  return nullptr;
}

template <typename T>
const T* as(const zelkin_captured* captured, const char* decorated_name) {
  if (captured->object == nullptr) return nullptr;
  const catchable_type* type = catchable_named(captured, decorated_name);
  if (type == nullptr || type->this_displacement.vbase_table >= 0) return nullptr;
  return reinterpret_cast<const T*>(static_cast<const char*>(captured->object) + type->this_displacement.member);
}

}  // namespace

// Nothing is written to `out` unless something is thrown: the filter fills it in before this
// handler catches.
extern "C" int zelkin_msvc_call(zelkin_callback function, void* context, zelkin_captured* out) {
  try {
    call_with_filter(function, context, out);
  } catch (...) {
    return 1;
  }
  return 0;
}

extern "C" void zelkin_msvc_rethrow(zelkin_captured* captured) {
  const auto* info = static_cast<const throw_info*>(captured->throw_info);
  const size_t size = static_cast<size_t>(info->types->types[0]->size);
  // The object a handler catches lives in this frame, which stays until that handler has run.
  alignas(16) char local[1024];
  void* object = captured->object;
  if (size <= sizeof local) {
    copy_object(info, local, captured->object);
    destroy_object(info, captured->object);
    free(captured->object);
    object = local;
  }  // else the heap copy is thrown and is not freed: no exception class of a real host is that large
  captured->object = nullptr;
  _CxxThrowException(object, info);
}

extern "C" void zelkin_msvc_release(zelkin_captured* captured) {
  if (captured->object == nullptr) return;
  destroy_object(static_cast<const throw_info*>(captured->throw_info), captured->object);
  free(captured->object);
  captured->object = nullptr;
}

extern "C" int zelkin_msvc_is_a(const zelkin_captured* captured, const char* decorated_name) {
  return captured->object != nullptr && catchable_named(captured, decorated_name) != nullptr;
}

extern "C" const char* zelkin_msvc_what(const zelkin_captured* captured) {
  const std::exception* e = as<std::exception>(captured, zelkin_msvc_decorated_name(zelkin_kind_exception));
  return e != nullptr ? e->what() : nullptr;
}

extern "C" const char* zelkin_msvc_class_name(const zelkin_captured* captured) {
  if (captured->object == nullptr || captured->throw_info == nullptr) return nullptr;
  return static_cast<const throw_info*>(captured->throw_info)->types->types[0]->type->name;
}

extern "C" void* zelkin_msvc_host_box(const zelkin_captured* captured, const zelkin_box_operations* operations) {
  const auto* e = as<zelkin_foreign_host_exception>(captured, ".?AVzelkin_foreign_host_exception@@");
  return e != nullptr && e->operations() == operations ? e->box() : nullptr;
}
