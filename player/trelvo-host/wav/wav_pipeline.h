#pragma once
// WAV file to WAV file through an effect chain with the file work off the chain's thread: one
// thread reads (and converts) the input into a few large slots ahead of the chain, another
// writes the slots out after it. The chain gets its blocks as slices of a slot and works on
// them in place, so a block that comes back in place is written straight from the slot without
// a copy; other blocks (moved or made by an effect) are copied into buffers of a slot's size
// that queue behind. Memory stays at the slots and a few buffers, whatever the file's length.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "player/trelvo-host/chain/effect_chain.h"
#include "player/player_kit/win32/slim_lock.h"
#include "player/trelvo-host/wav/task_thread.h"
#include "player/trelvo-host/wav/wav_reader.h"
#include "player/trelvo-host/wav/wav_writer.h"

// What a pipeline needs besides its files, kept from one file to the next by a batch's worker:
// the buffers (the slots, the copies, the reader's and the writer's conversion buffers), which
// a new pipeline takes and gives back when it goes, so that each file does not fault in fresh
// pages; and the reading and the writing thread, which would cost a start and an end per file.
struct pipeline_resources {
  std::vector<std::vector<float>> slots, copies;
  std::vector<uint8_t> read_bytes, write_bytes;
  task_thread threads[2];  // reading, writing
  // A pipeline that stopped with a thread waiting on a pipe for ever still uses the threads:
  // these resources must then be left alone to the end of the process.
  bool abandoned = false;
};

class wav_pipeline final : public audio_source, public audio_sink {
 public:
  // Slots hold a whole number of blocks of `block_frames` frames. When `abort` rises, the
  // chain's calls stop waiting for the files with host_error "interrupted". `resources`, if
  // given, must outlive the pipeline; without, it starts threads of its own.
  wav_pipeline(wav_reader& reader, wav_writer& writer, uint32_t block_frames, host_abort* abort = nullptr,
               pipeline_resources* resources = nullptr);
  wav_pipeline(const wav_pipeline&) = delete;
  wav_pipeline& operator=(const wav_pipeline&) = delete;
  // Stops both threads (what was not written is dropped).
  ~wav_pipeline() override;

  uint32_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  uint32_t channel_mask() const override { return mask_; }
  uint32_t read(host_chunk& block, uint32_t max_frames) override;
  // For a stream of unknown length, only once the reader has found its end.
  bool finished() const override { return frames_taken_ == total_frames_.load(); }
  void write(const host_chunk& block, uint32_t frames) override;

  // Writes out everything still pending and stops the threads; rethrows a failure of either.
  void finish();
  // After a failure: stops the threads, unless one of them waits in a read or a write of a pipe
  // that nobody feeds or drains, which nothing breaks off under Wine. False then: the owner
  // must leave the pipeline, the reader, the writer and the resources alone to the end of the
  // process (the file system removes the partial output then); the resources say so.
  bool stop_unless_blocked();

 private:
  struct slot {
    std::vector<float> samples;
    uint32_t frames = 0;  // filled by the reader
  };
  struct write_job {
    int slot = 0;
    uint32_t offset = 0;    // frames into the slot
    uint32_t frames = 0;    // frames to write from there
    bool release = false;   // hand the slot back to the reader once written
    std::vector<float> copy;  // when not empty, the frames come from here instead of a slot
  };

  void read_loop();
  void write_loop();
  // Runs a thread's loop and notes its end.
  void run_thread(void (wav_pipeline::*loop)(), int index);
  void start_thread(int index);
  void join_thread(int index);
  void note_file_call(int index, bool inside);
  // Waits on the chain's thread until `ready`, rising with the abort signal.
  void wait_on_chain(slim_lock& lock, const std::function<bool()>& ready);
  void flush_run();
  void flush_copies();
  void queue_job(write_job job);
  void rethrow_failure();
  void stop();

  wav_reader& reader_;
  wav_writer& writer_;
  uint32_t channels_, rate_, mask_;
  std::atomic<uint64_t> total_frames_;  // unknown_length until a stream's end is read
  uint64_t frames_taken_ = 0;
  uint32_t slot_frames_ = 0;
  std::vector<slot> slots_;

  slim_mutex mutex_;
  slim_condition changed_;
  std::deque<int> free_, filled_;  // slot numbers, in order
  std::deque<write_job> jobs_;
  std::vector<std::vector<float>> spare_copies_;  // buffers the writer is done with
  int copies_queued_ = 0;
  bool stopping_ = false;          // both threads leave at once
  bool done_ = false;              // the writer leaves once every job is done
  bool input_ended_ = false;       // the reader has read every frame
  std::string failure_;            // the first failure of a thread
  bool output_closed_ = false;     // it was the reader's closing of the output pipe

  // The chain's thread.
  int current_ = -1;               // the slot the blocks come from
  uint32_t current_offset_ = 0;    // frames of it handed out
  // In-place blocks of the current slot not yet queued: frames [run_start_, run_end_).
  uint32_t run_start_ = 0, run_end_ = 0;
  // Blocks that are not in place, copied until they make a slot's worth.
  std::vector<float> copies_;
  uint32_t copied_frames_ = 0;
  bool format_fixed_ = false;

  host_abort* abort_;
  pipeline_resources* resources_;
  bool thread_ended_[2] = {false, false};
  bool in_file_call_[2] = {false, false};
  const bool can_stall_[2];  // the thread's file is a pipe or a device, whose calls may never return
  bool started_[2] = {false, false};
  std::thread threads_[2];  // without resources
};
