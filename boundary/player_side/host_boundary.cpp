#include "boundary/player_side/host_boundary.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/exception_overflow.h"
#include "foundation/io_exceptions.h"

namespace host_boundary {

thread_flag in_component;

namespace {

void* copy_box(void* box) noexcept {
  try {
    return new std::exception_ptr(*static_cast<std::exception_ptr*>(box));
  } catch (...) {
    return nullptr;  // the copy is empty: the host then gets a foreign_exception
  }
}
void destroy_box(void* box) noexcept { delete static_cast<std::exception_ptr*>(box); }

// One set per image: only boxes of this host come back as its own exceptions.
const zelkin_box_operations box_operations = {&copy_box, &destroy_box};

// Throws this host's own T for what came out, with the component's text where T keeps one.
template <typename T>
[[noreturn]] void throw_own(zelkin_captured& captured, const char* text) {
  if constexpr (std::is_constructible_v<T, const char*>) {
    const T e(text != nullptr ? text : "");
    zelkin_msvc_release(&captured);
    throw e;
  } else {
    zelkin_msvc_release(&captured);
    throw T();
  }
}

// The component's classes that this host declares (boundary/common/crossing_exceptions.inc), a
// class after its base.
struct own_class {
  const char* decorated_name;
  void (*throw_own)(zelkin_captured& captured, const char* text);  // does not return
};
const own_class own_classes[] = {
#define ZELKIN_CROSSING_CLASS(kind, scope, name, base, decorated) {decorated, &throw_own<scope::name>},
#include "boundary/common/crossing_exceptions.inc"
};

// The last class of the table that the captured object is: its own, or its nearest base.
const own_class* own_class_of(const zelkin_captured& captured) {
  const own_class* found = nullptr;
  for (const own_class& c : own_classes) {
    if (zelkin_msvc_is_a(&captured, c.decorated_name) != 0) found = &c;
  }
  return found;
}

}  // namespace

void throw_from_component(zelkin_captured& captured) {
  if (captured.object == nullptr) throw std::bad_alloc();  // no memory was left to copy it
  if (void* box = zelkin_msvc_host_box(&captured, &box_operations)) {
    const std::exception_ptr own = *static_cast<std::exception_ptr*>(box);
    zelkin_msvc_release(&captured);
    if (own) std::rethrow_exception(own);
  }
  const char* text = zelkin_msvc_what(&captured);
  if (const own_class* own = own_class_of(captured)) own->throw_own(captured, text);
  // exception_win32 and the classes the host does not know
  const char* name = zelkin_msvc_class_name(&captured);
  component_exception unknown(name != nullptr ? name : "", text);
  zelkin_msvc_release(&captured);
  throw unknown;
}

void pending_exception::take_current() {
  box = new (std::nothrow) std::exception_ptr(std::current_exception());
  const char* what = "exception of the host";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::strncpy(text, what, sizeof text - 1);
  text[sizeof text - 1] = '\0';
}

void pending_exception::throw_to_component() {
  if (box == nullptr) zelkin_msvc_throw(zelkin_kind_bad_alloc, "std::bad_alloc", 0);
  zelkin_msvc_throw_host_box(box, &box_operations, text);
}

component_exception::component_exception(std::string decorated_class, const char* text)
    : decorated_class_(std::move(decorated_class)), is_std_exception_(text != nullptr) {
  message_ = text != nullptr ? text
                             : "an exception of class " + undecorated_class_name(decorated_class_) + " (" +
                                   decorated_class_ + ")";
}

std::string undecorated_class_name(const std::string& decorated) {
  // ".?AV" (class) or ".?AU" (struct), then the name and its scopes innermost first, each ended
  // by '@', and one more '@' at the end.
  if (decorated.size() < 6 || decorated.compare(0, 3, ".?A") != 0 || (decorated[3] != 'V' && decorated[3] != 'U') ||
      decorated.compare(decorated.size() - 2, 2, "@@") != 0 || decorated.find('?', 3) != std::string::npos)
    return decorated;
  std::string name;
  std::size_t at = 4;
  const std::size_t end = decorated.size() - 1;
  while (at < end) {
    const std::size_t next = decorated.find('@', at);
    if (next == at) return decorated;  // an empty scope: not a plain name
    name = decorated.substr(at, next - at) + (name.empty() ? "" : "::" + name);
    at = next + 1;
  }
  return name;
}

}  // namespace host_boundary
