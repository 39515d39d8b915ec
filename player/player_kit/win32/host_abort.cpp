#include "player/player_kit/host_services.h"

#include <string>

#include "player/player_kit/host_error.h"

host_abort::host_abort() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (event_ == nullptr) throw host_error("cannot create an event (error " + std::to_string(GetLastError()) + ")");
}

host_abort::~host_abort() { CloseHandle(event_); }

bool host_abort::abort_requested() { return InterlockedCompareExchange(&aborting_, 0, 0) != 0; }

void host_abort::request_abort() {
  InterlockedExchange(&aborting_, 1);
  SetEvent(event_);
}
