#pragma once
// The effect interfaces the host calls, and the flags word of the processing calls.

#include <cstdint>

#include "host/host_objects.h"
#include "services/interface_guids.h"
#include "services/service_base.h"

namespace trelvo_io {
class abort_callback;
}

class dsp : public service_base {
 public:
  static constexpr GUID interface_guid = interface_guids::dsp;
  using parent_interface = service_base;

  static constexpr uint32_t flag_end_of_track = 1;     // this list ends a track
  static constexpr uint32_t flag_end_of_playback = 2;  // this list ends playback

  // Processes the host's list in place: blocks may be changed, removed or inserted.
  virtual void process(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags) = 0;
  // Drops the effect's internal state.
  virtual void drop_state() = 0;
  // The delay the effect adds, in seconds.
  virtual double latency_seconds() = 0;
  // Whether the effect wants on_track_end calls.
  virtual bool wants_track_end_notice() = 0;

 protected:
  ~dsp() = default;
};

class dsp_v2 : public dsp {
 public:
  static constexpr GUID interface_guid = interface_guids::dsp_v2;
  using parent_interface = dsp;

  // As process, with the host's abort signal.
  virtual void process_abortable(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags,
                                 trelvo_io::abort_callback& abort) = 0;

 protected:
  ~dsp_v2() = default;
};
