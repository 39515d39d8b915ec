#pragma once
// The host's objects a test hands a component beside the player kit's: memory streams, a counted
// sentinel service that shows whether a reference was touched, the track handle and an abort
// signal that never fires.

#include <cstdint>

#include "audio/abort_callback.h"
#include "foundation/guid.h"
#include "foundation/platform_types.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/host_services.h"
#include "player/player_kit/memory_streams.h"
#include "services/service_base.h"

namespace validate {

// The player kit's streams: a reader that ends with a one-line reason, a writer with a limit.
struct stream_cut : host_error {
  stream_cut() : host_error("the configuration stream ends inside a record") {}
};
using memory_reader = player_kit::memory_reader<stream_cut>;
using memory_writer = player_kit::memory_writer;

// A counted service of the host's, put in a reference before the component is asked to fill it:
// a call that must leave the reference alone leaves it holding this, with no call made on it.
class sentinel_service final : public service_base {
 public:
  int32_t release() override { return ++calls, --count; }
  int32_t add_ref() override { return ++calls, ++count; }
  bool query(service_ref<service_base>&, const GUID&) override { return ++calls, false; }
  int32_t count = 1;
  int calls = 0;
};

// The host's track handle: passed along, never counted.
using validate_track = host_track;

// A flag that stays down and a manual-reset event, made once.
class quiet_abort final : public trelvo_io::abort_callback {
 public:
  quiet_abort() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  quiet_abort(const quiet_abort&) = delete;
  quiet_abort& operator=(const quiet_abort&) = delete;
  ~quiet_abort() { CloseHandle(event_); }
  bool abort_requested() override { return false; }
  HANDLE abort_event() override { return event_; }

 private:
  HANDLE event_;
};

// A signal that is raised once it has been asked `quiet_answers` times, its event set then.
class raised_abort final : public trelvo_io::abort_callback {
 public:
  explicit raised_abort(int quiet_answers)
      : left_(quiet_answers), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  raised_abort(const raised_abort&) = delete;
  raised_abort& operator=(const raised_abort&) = delete;
  ~raised_abort() { CloseHandle(event_); }
  bool abort_requested() override {
    if (left_ > 0) {
      --left_;
      return false;
    }
    SetEvent(event_);
    return true;
  }
  HANDLE abort_event() override { return event_; }

 private:
  int left_;
  HANDLE event_;
};

}  // namespace validate
