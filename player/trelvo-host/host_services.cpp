/*
 * Holds the host's side of two objects: a preset, which is an owner GUID with its own copy of the
 * bytes, and an abort signal. The signal keeps a flag for polling and an event for waiting, and
 * request_abort() sets both. Console interrupts reach it through the global console_signal, which
 * refers to one host_abort at a time.
 */
#include "player/trelvo-host/host_services.h"

#include "boundary/host_boundary.h"

#include <cstring>
#include <string>

#include "player/trelvo-host/host_error.h"

host_preset::host_preset() : owner_{} {}

host_preset::host_preset(const GUID& owner, std::vector<uint8_t> bytes) : owner_(owner), bytes_(std::move(bytes)) {}

void host_preset::assign_bytes(const void* bytes, uint32_t size) {
  host_boundary::guard([&] {
    const auto* first = static_cast<const uint8_t*>(bytes);
    // An empty preset never touches the pointer, which may then be null.
    if (size == 0) {
      bytes_.clear();
      return;
    }
    bytes_.assign(first, first + size);
  });
}

void host_preset::assign_from(const dsp_preset& other) {
  owner_ = other.owner_guid();
  const uint8_t* first = other.byte_data();
  if (first == nullptr) {
    bytes_.clear();
    return;
  }
  bytes_.assign(first, first + other.byte_count());
}

void host_preset::read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) {
  host_boundary::guard([&] {
    bytes_.resize(size);
    if (size != 0) reader.read_exact(bytes_.data(), size, abort);
  });
}

namespace {

host_abort* volatile console_signal = nullptr;

BOOL WINAPI on_console_interrupt(DWORD type) {
  host_abort* signal = console_signal;
  if ((type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) && signal != nullptr) {
    signal->request_abort();
    return TRUE;  // the run stops at its next block and cleans up
  }
  return FALSE;
}

}  // namespace

// A manual-reset event, initially unset: once raised it stays raised for every waiter.
host_abort::host_abort() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (event_ == nullptr) throw host_error("cannot create an event (error " + std::to_string(GetLastError()) + ")");
}

host_abort::~host_abort() {
  if (following_console_) {
    SetConsoleCtrlHandler(on_console_interrupt, FALSE);
    console_signal = nullptr;
  }
  CloseHandle(event_);
}

// Exchanging 0 for 0 changes nothing and serves as an atomic read.
bool host_abort::abort_requested() { return InterlockedCompareExchange(&aborting_, 0, 0) != 0; }

void host_abort::request_abort() {
  InterlockedExchange(&aborting_, 1);
  SetEvent(event_);
}

void host_abort::follow_console_interrupt() {
  if (following_console_) return;
  // Set before the handler is registered, so that the first interrupt already finds its target.
  console_signal = this;
  following_console_ = SetConsoleCtrlHandler(on_console_interrupt, TRUE) != 0;
  if (!following_console_) console_signal = nullptr;
}
