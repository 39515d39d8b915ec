#pragma once
// The effect interfaces the host calls, and the flags word of the processing calls.
//
// An effect instance is driven by one thread at a time (any thread, usually the host's audio
// thread); the host keeps calls to one instance apart. Every object handed to a call is the
// host's and valid only for that call: the effect keeps none of them. Failures are exceptions
// (std::bad_alloc, exception_win32, std::invalid_argument for a list that hands out no block);
// a failed call leaves the blocks processed so far as they are.

#include <cstdint>

#include "host/host_objects.h"
#include "services/interface_guids.h"
#include "services/service_base.h"

namespace trelvo_io {
class abort_callback;
}

// An effect instance, made by its descriptor's create_effect; implemented by the module, driven
// by the host.
class dsp : public service_base {
 public:
  static constexpr GUID interface_guid = interface_guids::dsp;
  using parent_interface = service_base;

  static constexpr uint32_t flag_end_of_track = 1;     // this list ends a track
  static constexpr uint32_t flag_end_of_playback = 2;  // this list ends playback

  // Processes the host's list in place: blocks may be changed, removed (empty ones always) or
  // inserted through list.insert_at. `track` is passed through; `flags` are the flag_ bits.
  // Makes an abort signal of its own for the call (a Win32 event; exception_win32 if none).
  // [audio-thread] [borrows list, track] throws: std::bad_alloc, exception_win32, std::invalid_argument, pass-through
  virtual void process(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags) = 0;
  // Forgets what the effect holds from earlier blocks (history, a held block), as after a seek;
  // the next block is processed as a fresh instance would.
  // [audio-thread] nothrow
  virtual void drop_state() = 0;
  // The delay the effect adds right now, in seconds of its output (0 when it holds nothing).
  // [audio-thread] nothrow
  virtual double latency_seconds() = 0;
  // Whether the effect wants to hear of the end of each track (not only of playback). Constant
  // for an instance.
  // [audio-thread] nothrow
  virtual bool wants_track_end_notice() = 0;

 protected:
  ~dsp() = default;
};

// An effect instance that takes the host's abort signal.
class dsp_v2 : public dsp {
 public:
  static constexpr GUID interface_guid = interface_guids::dsp_v2;
  using parent_interface = dsp;

  // As process, with the host's abort signal, which the effect may consult between blocks.
  // [audio-thread] [borrows list, track, abort] throws: std::bad_alloc, std::invalid_argument, pass-through
  virtual void process_abortable(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags,
                                 trelvo_io::abort_callback& abort) = 0;

 protected:
  ~dsp_v2() = default;
};
