#pragma once
// The base of every effect: turns the host's list-level call into one process_block per
// non-empty block, removes empty and rejected blocks, lets the effect insert blocks in front of
// the current one and forwards the end notices.

#include <cstdint>
#include <new>
#include <stdexcept>

#include "audio/abort_callback.h"
#include "audio/abort_callback_impl.h"
#include "audio/audio_chunk.h"
#include "audio/dsp.h"
#include "boundary/module/host_object.h"
#include "boundary/module/module_boundary.h"
#include "host/host_objects.h"
#include "services/service_impl.h"

template <typename I>
class dsp_impl_base_t : public I {
 public:
  dsp_impl_base_t(const dsp_impl_base_t&) = delete;
  dsp_impl_base_t& operator=(const dsp_impl_base_t&) = delete;

  // Answers I and its ancestors (dsp_v2, then dsp) with this object.
  bool query(service_ref<service_base>& out, const GUID& guid) override {
    return query_interface_chain<I>(this, out, guid);
  }

  // Gives the run an abort signal of its own, whose event is created and closed with this call.
  // Throws exception_win32 before touching the list if the event cannot be created.
  void process(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags) override {
    module_boundary::slot([&](module_boundary::caller from) {
      const module_boundary::host_object<chunk_list> blocks(list, from);
      trelvo_io::abort_callback_impl abort;
      this->process_abortable(blocks.get(), track, flags, abort);
    });
  }

  // Walks the list, then sends at most one end notice. The list and track pointers are put back
  // on every exit; an exception leaves the blocks processed so far as they are.
  void process_abortable(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags,
                         trelvo_io::abort_callback& abort) override {
    module_boundary::slot([&](module_boundary::caller from) {
      const module_boundary::host_object<chunk_list> blocks(list, from);
      const module_boundary::host_object<trelvo_io::abort_callback> signal(abort, from);
      run(blocks.get(), track, flags, signal.get());
    });
  }

  // Called after the last block of a track, if wants_track_end_notice answers true.
  virtual void on_track_end(trelvo_io::abort_callback& abort) = 0;
  // Called after the last block of playback.
  virtual void on_playback_end(trelvo_io::abort_callback& abort) = 0;
  // Processes one non-empty block in place; false removes it from the list.
  virtual bool process_block(audio_chunk& chunk, trelvo_io::abort_callback& abort) = 0;

 private:
  void run(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags, trelvo_io::abort_callback& abort) {
    const run_scope scope(*this, list, track.get());
    current_index = 0;
    while (current_index < list.block_count()) {
      audio_chunk* chunk = list.block_at(current_index);
      if (chunk == nullptr) throw std::invalid_argument("the host's chunk list has no block at a listed index");
      if (chunk->has_no_audio() || !process_block(*chunk, abort)) {
        const uint32_t i = current_index;
        current_index = i - 1;  // unsigned: 0 steps to the largest value, and the += 1 brings it back
        list.remove_at(i);
      }
      current_index += 1;
    }
    if ((flags & dsp::flag_end_of_playback) != 0) {
      on_playback_end(abort);
    } else if ((flags & dsp::flag_end_of_track) != 0 && this->wants_track_end_notice()) {
      on_track_end(abort);
    }
  }

 protected:
  dsp_impl_base_t() = default;
  ~dsp_impl_base_t() = default;

  // A new host block in front of the current one, which moves on with current_index. Only while
  // process_block or an end notice runs; in an end notice it appends to the list. `hint` goes to
  // the host unchanged. std::bad_alloc if the host hands back no block.
  audio_chunk& insert_block(uint32_t hint) {
    const uint32_t i = current_index;
    current_index = i + 1;
    audio_chunk* block = current_list->insert_at(i, hint);
    if (block == nullptr) {
      current_index = i;
      throw std::bad_alloc();
    }
    return *block;
  }

 private:
  // Sets the run's list and track and puts the previous values back when it goes out of scope.
  class run_scope {
   public:
    run_scope(dsp_impl_base_t& owner, chunk_list& list, track_handle* track)
        : owner_(owner), saved_list_(owner.current_list), saved_track_(owner.current_track) {
      owner.current_list = &list;
      owner.current_track = track;
    }
    run_scope(const run_scope&) = delete;
    run_scope& operator=(const run_scope&) = delete;
    ~run_scope() {
      owner_.current_track = saved_track_;
      owner_.current_list = saved_list_;
    }

   private:
    dsp_impl_base_t& owner_;
    chunk_list* saved_list_;
    track_handle* saved_track_;
  };

 protected:
  chunk_list* current_list = nullptr;  // the list of the run in progress; null outside a run
  uint32_t current_index = 0;          // index of the block being processed
  track_handle* current_track = nullptr;  // the run's track, no reference held; not read here
};
