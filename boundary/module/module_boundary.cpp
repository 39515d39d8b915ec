#include "boundary/module/module_boundary.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/exception_overflow.h"
#include "foundation/exceptions.h"

namespace module_boundary {

thread_flag in_module;

namespace {

void keep_text(pending_exception& p, const char* text) {
  std::strncpy(p.text, text != nullptr ? text : "", sizeof p.text - 1);
  p.text[sizeof p.text - 1] = '\0';
}

}  // namespace

void pending_exception::take_current() {
  // Most derived classes first: the host catches by the class and its bases.
  try {
    throw;
  } catch (const foreign_exception& e) {
    foreign = e.take();
  } catch (const trelvo_io::exception_io_data_truncation& e) {
    kind = zelkin_kind_io_data_truncation;
    keep_text(*this, e.what());
  } catch (const trelvo_io::exception_io_data& e) {
    kind = zelkin_kind_io_data;
    keep_text(*this, e.what());
  } catch (const trelvo_io::exception_io& e) {
    kind = zelkin_kind_io;
    keep_text(*this, e.what());
  } catch (const trelvo_io::exception_aborted& e) {
    kind = zelkin_kind_aborted;
    keep_text(*this, e.what());
  } catch (const corvil::exception_overflow& e) {
    kind = zelkin_kind_overflow;
    keep_text(*this, e.what());
  } catch (const exception_win32& e) {
    kind = zelkin_kind_win32;
    code = e.code;
    keep_text(*this, e.what());
  } catch (const std::bad_alloc& e) {
    kind = zelkin_kind_bad_alloc;
    keep_text(*this, e.what());
  } catch (const std::invalid_argument& e) {
    kind = zelkin_kind_invalid_argument;
    keep_text(*this, e.what());
  } catch (const std::logic_error& e) {
    kind = zelkin_kind_logic_error;
    keep_text(*this, e.what());
  } catch (const std::exception& e) {
    kind = zelkin_kind_exception;
    keep_text(*this, e.what());
  } catch (...) {
    kind = zelkin_kind_exception;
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
