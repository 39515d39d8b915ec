#pragma once
// Host objects of the tests' own: an abort signal, byte streams and a string.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "audio/abort_callback.h"
#include "boundary/player_side/host_boundary.h"
#include "host/host_objects.h"
#include "player/player_kit/memory_streams.h"
#include "player/player_kit/host_string.h"

class host_abort final : public trelvo_io::abort_callback {
 public:
  host_abort() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~host_abort() { CloseHandle(event_); }
  bool abort_requested() override { return aborting; }
  HANDLE abort_event() override { return event_; }
  bool aborting = false;

 private:
  HANDLE event_;
};

// What the host's streams throw at the end of their data.
class host_stream_end : public std::runtime_error {
 public:
  host_stream_end() : std::runtime_error("host stream ended") {}
};

// The player kit's streams, ending with host_stream_end.
using host_reader = player_kit::memory_reader<host_stream_end>;
using host_writer = player_kit::memory_writer;

