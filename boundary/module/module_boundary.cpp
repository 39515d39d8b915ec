#include "boundary/module/module_boundary.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/crossing.h"
#include "foundation/exception_overflow.h"
#include "foundation/exceptions.h"

namespace module_boundary {

thread_flag in_module;

namespace {

void keep_text(pending_exception& p, const char* text) {
  std::strncpy(p.text, text != nullptr ? text : "", sizeof p.text - 1);
  p.text[sizeof p.text - 1] = '\0';
}

// The class of the table (boundary/common/crossing_exceptions.inc) that `e` is, with its code
// for a class that has one. The table lists a class after its base: the last match is the
// object's own class, or the nearest base the host knows.
void classify(pending_exception& p, const std::exception& e) {
#define ZELKIN_CROSSING_CLASS(k, scope, name, base, decorated) \
  if (dynamic_cast<const scope::name*>(&e) != nullptr) p.kind = zelkin_kind_##k;
#define ZELKIN_CROSSING_CODED(k, name, base, decorated)    \
  if (const auto* coded = dynamic_cast<const name*>(&e)) { \
    p.kind = zelkin_kind_##k;                              \
    p.code = coded->code;                                  \
  }
#include "boundary/common/crossing_exceptions.inc"
}

// The ground floor's string slots and its call into shared.dll (foundation/crossing.h) cross as
// every other slot and host call of the module does, from the moment the DLL is loaded.
void run_slot(crossing::body fn, void* context) {
  slot([&](caller) { fn(context); });
}
void call_out(crossing::body fn, void* context) {
  call_host([&] { fn(context); });
}
struct install_crossing {
  install_crossing() { crossing::current = {&run_slot, &call_out}; }
} installed_at_load;

}  // namespace

void pending_exception::take_current() {
  try {
    throw;
  } catch (const foreign_exception& e) {
    foreign = e.take();
  } catch (const std::exception& e) {
    classify(*this, e);
    keep_text(*this, e.what());
  } catch (...) {
    keep_text(*this, "Unknown exception");
  }
}

void pending_exception::throw_to_host() {
  if (foreign.object != nullptr) zelkin_msvc_rethrow(&foreign);
  zelkin_msvc_throw(kind, text, code);
}

void throw_foreign(zelkin_captured& captured) {
  if (captured.object == nullptr) throw std::bad_alloc();
  foreign_exception e(captured);
  throw e;
}

}  // namespace module_boundary
