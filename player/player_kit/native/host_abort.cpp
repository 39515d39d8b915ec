// The abort signal natively, where there is no Win32 event: the flag alone, and no event.
#include "player/player_kit/host_services.h"

host_abort::host_abort() : event_(nullptr) {}

host_abort::~host_abort() = default;

bool host_abort::abort_requested() { return __atomic_load_n(&aborting_, __ATOMIC_SEQ_CST) != 0; }

void host_abort::request_abort() { __atomic_store_n(&aborting_, 1L, __ATOMIC_SEQ_CST); }
