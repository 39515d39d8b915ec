/*
 * Slot numbers go round between three threads: the reading thread takes one from free_, fills the
 * slot and puts the number in filled_; read() hands the chain slices of it; a job with release set
 * brings it back to free_ through the writing thread. The mutex guards the queues and flags, while
 * the samples belong to whoever holds the slot's number. Waiters share the one condition changed_,
 * so they are woken with notify_all. A thread's failure is kept in failure_ and thrown on the
 * chain's thread by rethrow_failure(). finish() must follow the last write, or the destructor
 * drops what is pending.
 */
#include "player/trelvo-host/wav/wav_pipeline.h"

#include <algorithm>
#include <exception>

#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/trelvo-host/wav/wav_stream.h"

namespace {

constexpr std::size_t slot_count = 6;
// This counts the buffer being written too; flush_copies() waits at this number, which bounds the
// memory when the chain outruns the output.
constexpr int copies_in_flight = 2;
constexpr std::size_t slot_samples = 64 * 1024;  // 256 KiB of floats: large file calls, and a slot still fits in the cache

}  // namespace

wav_pipeline::wav_pipeline(wav_reader& reader, wav_writer& writer, uint32_t block_frames, host_abort* abort,
                           pipeline_resources* resources)
    : reader_(reader), writer_(writer), channels_(reader.format().channels), rate_(reader.format().sample_rate),
      mask_(reader.format().channel_mask), total_frames_(reader.frames_left()), abort_(abort), resources_(resources),
      can_stall_{reader.is_stream(), writer.is_standard_output()} {
  if (block_frames == 0) throw host_error("the block size must be at least 1 frame");
  // A slot takes as many whole blocks as fit in slot_samples, but at least one. With 2 channels
  // and blocks of 480 frames, wanted is 32768, blocks is 68 and a slot holds 32640 frames. Blocks
  // of 100000 frames give slots of one block, 200000 samples, and so only two slots.
  const std::size_t wanted = slot_samples / channels_;
  const std::size_t blocks = wanted > block_frames ? wanted / block_frames : 1;
  const uint64_t frames = static_cast<uint64_t>(blocks) * block_frames;
  if (frames * channels_ > UINT32_MAX) throw host_error("a block of " + std::to_string(block_frames) + " frames is too large");
  slot_frames_ = static_cast<uint32_t>(frames);
  // Blocks larger than a slot get two slots of a block each: reading still overlaps writing.
  const std::size_t count = frames * channels_ <= slot_samples ? slot_count : 2;
  slots_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (resources_ != nullptr && i < resources_->slots.size()) slots_[i].samples = std::move(resources_->slots[i]);
    slots_[i].samples.resize(static_cast<std::size_t>(slot_frames_) * channels_);
    free_.push_back(static_cast<int>(i));
  }
  if (resources_ != nullptr) {
    spare_copies_ = std::move(resources_->copies);
    // The buffers are lent before the threads start, since both loops use the reader and the
    // writer without the mutex.
    reader_.lend_buffer(std::move(resources_->read_bytes));
    writer_.lend_buffer(std::move(resources_->write_bytes));
  }
  start_thread(0);
  try {
    start_thread(1);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the reading thread has to be
    // ended here, before the members it uses go away.
    stop();
    throw;
  }
}

wav_pipeline::~wav_pipeline() {
  // The threads work on the buffers moved out below, so both must be joined first.
  stop();
  if (resources_ == nullptr) return;
  resources_->slots.clear();
  for (slot& s : slots_) resources_->slots.push_back(std::move(s.samples));
  resources_->copies = std::move(spare_copies_);
  if (copies_.capacity() != 0) resources_->copies.push_back(std::move(copies_));
  resources_->read_bytes = reader_.take_buffer();
  resources_->write_bytes = writer_.take_buffer();
}

void wav_pipeline::start_thread(int index) {
  auto loop = index == 0 ? &wav_pipeline::read_loop : &wav_pipeline::write_loop;
  if (resources_ != nullptr)
    resources_->threads[index].start([this, loop, index] { run_thread(loop, index); });
  else
    threads_[index] = std::thread([this, loop, index] { run_thread(loop, index); });
  // Set only once the start has succeeded, so that stop() does not join a thread that never ran.
  started_[index] = true;
}

void wav_pipeline::join_thread(int index) {
  if (!started_[index]) return;
  if (resources_ != nullptr)
    resources_->threads[index].wait();
  else
    threads_[index].join();
  started_[index] = false;
}

void wav_pipeline::run_thread(void (wav_pipeline::*loop)(), int index) {
  {
    const stalls_looked_after by_stop_unless_blocked;
    (this->*loop)();
  }
  {
    std::lock_guard<slim_mutex> lock(mutex_);
    thread_ended_[index] = true;
  }
  changed_.notify_all();
}

void wav_pipeline::note_file_call(int index, bool inside) {
  {
    std::lock_guard<slim_mutex> lock(mutex_);
    in_file_call_[index] = inside;
  }
  // stop_unless_blocked waits for a thread to end or to enter a call that may never return.
  if (inside && can_stall_[index]) changed_.notify_all();
}

void wav_pipeline::stop() {
  {
    std::lock_guard<slim_mutex> lock(mutex_);
    // Changed under the mutex, so that a thread that has just tested its condition cannot miss the
    // wake-up before it sleeps.
    stopping_ = true;
  }
  changed_.notify_all();
  // join_thread() passes over a thread already joined, so stop() can run again, as it does in the
  // destructor after finish().
  join_thread(0);
  join_thread(1);
}

bool wav_pipeline::stop_unless_blocked() {
  slim_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  for (int i = 0; i < 2; ++i) {
    if (!started_[i]) continue;
    // A thread outside its file call sees stopping_ at once, and one inside a call on a disk
    // file comes back from it; one inside a call on a pipe may never come back.
    const auto stalls = [&] { return in_file_call_[i] && can_stall_[i]; };
    changed_.wait(lock, [&] { return thread_ended_[i] || stalls(); });
    if (!thread_ended_[i]) {
      if (resources_ != nullptr) resources_->abandoned = true;
      note_abandoned_thread();
      return false;
    }
  }
  // Each started thread has noted its end by now, so the joins do not wait on a file. stop() takes
  // mutex_ itself and has to be called without it.
  lock.unlock();
  stop();
  return true;
}

// The abort is looked at only after a wait that ended with `ready` still false, so a slot or a
// failure that is already there goes ahead of it.
void wav_pipeline::wait_on_chain(slim_lock& lock, const std::function<bool()>& ready) {
  if (abort_ == nullptr) {
    changed_.wait(lock, ready);
    return;
  }
  // The abort signal has no way into this condition: look at it now and then.
  while (!changed_.wait_for(lock, 50, ready))
    if (abort_->abort_requested()) throw host_error("interrupted");
}

void wav_pipeline::read_loop() {
  uint64_t read = 0;
  for (;;) {
    // An input of 0 frames leaves here at once, without taking a slot.
    if (total_frames_.load() != unknown_length && read == total_frames_.load()) break;
    int s;
    {
      slim_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
      if (stopping_) return;
      s = free_.front();
      free_.pop_front();
    }
    // The slot's number is in no queue now, so the slot is filled without the mutex while the
    // chain and the writer go on.
    uint32_t n = 0;
    std::string failure;
    note_file_call(0, true);
    try {
      n = reader_.read(slots_[s].samples.data(), slot_frames_);
      if (n == 0 && total_frames_.load() != unknown_length) failure = reader_.name() + ": the file ended early";
    } catch (const std::exception& e) {
      failure = e.what();
    }
    note_file_call(0, false);
    {
      std::lock_guard<slim_mutex> lock(mutex_);
      if (!failure.empty()) {
        if (failure_.empty()) failure_ = failure;
      } else if (n != 0) {
        slots_[s].frames = n;
        filled_.push_back(s);
      } else {
        free_.push_back(s);
      }
    }
    changed_.notify_all();
    if (!failure.empty()) return;
    read += n;
    if (n == 0) break;  // the end of a stream of unknown length
  }
  {
    std::lock_guard<slim_mutex> lock(mutex_);
    // For a stream this replaces unknown_length, which lets finished() become true.
    total_frames_ = read;
    input_ended_ = true;
  }
  changed_.notify_all();
}

void wav_pipeline::write_loop() {
  for (;;) {
    write_job job;
    {
      slim_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || done_ || !jobs_.empty(); });
      // done_ alone does not end the loop while jobs are left, whereas stopping_ drops them.
      if (stopping_ || jobs_.empty()) return;
      job = std::move(jobs_.front());  // a copy would copy a slot's worth of samples
      jobs_.pop_front();
    }
    std::string failure;
    bool closed = false;
    // A job of 0 frames only hands its slot back.
    if (job.frames != 0) {
      note_file_call(1, true);
      try {
        if (!job.copy.empty())
          writer_.write(job.copy.data(), job.frames);
        else
          writer_.write(slots_[job.slot].samples.data() + static_cast<std::size_t>(job.offset) * channels_, job.frames);
      } catch (const output_closed& e) {
        failure = e.what();
        closed = true;
      } catch (const std::exception& e) {
        failure = e.what();
      }
      note_file_call(1, false);
    }
    {
      std::lock_guard<slim_mutex> lock(mutex_);
      if (!failure.empty()) {
        if (failure_.empty()) failure_ = failure, output_closed_ = closed;
        stopping_ = true;  // nothing after a failed write may reach the file
      }
      if (job.release) free_.push_back(job.slot);
      if (!job.copy.empty()) {
        --copies_queued_;
        spare_copies_.push_back(std::move(job.copy));
      }
    }
    changed_.notify_all();
    if (!failure.empty()) return;
  }
}

void wav_pipeline::rethrow_failure() {
  // Callers hold mutex_, except finish(), which has joined both threads by then. A closed output
  // keeps its own exception type, so that it can be told from other failures.
  if (output_closed_) throw output_closed(failure_);
  if (!failure_.empty()) throw host_error(failure_);
}

void wav_pipeline::queue_job(write_job job) {
  {
    std::lock_guard<slim_mutex> lock(mutex_);
    rethrow_failure();
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

// Queues the pending run but keeps the slot, as the chain may still take blocks from it. run_end_
// stays where it is, so frames already queued are not taken in place again.
void wav_pipeline::flush_run() {
  if (run_end_ == run_start_) return;
  queue_job({current_, run_start_, run_end_ - run_start_, false, {}});
  run_start_ = run_end_;
}

void wav_pipeline::flush_copies() {
  if (copied_frames_ == 0) return;
  // The buffer may be longer from an earlier use. The channel count is the output's, which the
  // effects may have made different from the input's.
  copies_.resize(static_cast<std::size_t>(copied_frames_) * writer_.format().channels);
  write_job job{0, 0, copied_frames_, false, std::move(copies_)};
  copied_frames_ = 0;
  slim_lock lock(mutex_);
  wait_on_chain(lock, [&] { return copies_queued_ < copies_in_flight || !failure_.empty(); });
  rethrow_failure();
  ++copies_queued_;
  jobs_.push_back(std::move(job));
  copies_.clear();
  if (!spare_copies_.empty()) {
    copies_ = std::move(spare_copies_.back());
    spare_copies_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

uint32_t wav_pipeline::read(host_chunk& block, uint32_t max_frames) {
  if (finished() || max_frames == 0) return 0;
  if (current_ < 0 || current_offset_ == slots_[current_].frames) {
    if (current_ >= 0) {
      flush_run();
      queue_job({current_, 0, 0, true, {}});  // back to the reader once its blocks are written
    }
    slim_lock lock(mutex_);
    wait_on_chain(lock, [&] { return !filled_.empty() || !failure_.empty() || input_ended_; });
    // A failure goes ahead of slots already filled: the chain stops at its next change of slot.
    rethrow_failure();
    if (filled_.empty()) {  // a stream ended just after the last slot
      current_ = -1;
      return 0;
    }
    current_ = filled_.front();
    filled_.pop_front();
    current_offset_ = run_start_ = run_end_ = 0;
  }
  slot& s = slots_[current_];
  const uint32_t left = s.frames - current_offset_;
  // A block ends with its slot at the latest: with max_frames 480, a last slot of 1000 frames
  // gives 480, 480 and 40.
  const uint32_t n = left < max_frames ? left : max_frames;
  block.borrow(s.samples.data() + static_cast<std::size_t>(current_offset_) * channels_, n, channels_, rate_, mask_);
  current_offset_ += n;
  frames_taken_ += n;
  return n;
}

void wav_pipeline::write(const host_chunk& block, uint32_t frames) {
  // The first call writes the file's header on this thread. No job with samples exists yet, so the
  // writing thread is not using the writer.
  fix_or_check_format(writer_, block);
  // A block still in its place in the current slot, after what is already due, is written from there.
  if (current_ >= 0 && block.is_borrowed() && block.channel_count() == channels_) {
    const float* base = slots_[current_].samples.data();
    const float* data = block.sample_data();
    // The block must start at or after run_end_ and within the frames handed out. With 2 channels,
    // a run of [0, 480) and data 1920 floats past base, offset is 960: the old run is queued, a
    // new one starts at 960, and frames 480 to 959 are left out of the output.
    if (data >= base + static_cast<std::size_t>(run_end_) * channels_ &&
        data < base + static_cast<std::size_t>(current_offset_) * channels_) {
      const auto at = static_cast<std::size_t>(data - base);
      const auto offset = static_cast<uint32_t>(at / channels_);
      if (at % channels_ == 0 && frames <= current_offset_ - offset) {
        // Each way of writing flushes the other's pending frames first, so at most one of the run
        // and the copies is waiting and the output keeps the order of the calls.
        flush_copies();
        if (offset != run_end_) {
          flush_run();
          run_start_ = offset;
        }
        run_end_ = offset + frames;
        return;
      }
    }
  }
  // Anything else is copied, to be written after what is queued.
  flush_run();
  const std::size_t count = static_cast<std::size_t>(frames) * block.channel_count();
  const std::size_t held = static_cast<std::size_t>(copied_frames_) * block.channel_count();
  // The buffer only grows here and may be longer than its content; copied_frames_ tells how much
  // of it counts.
  if (copies_.size() < held + count) copies_.resize(held + count);
  std::copy(block.sample_data(), block.sample_data() + count, copies_.begin() + static_cast<std::ptrdiff_t>(held));
  copied_frames_ += frames;
  if (held + count >= slot_samples) flush_copies();
}

// done_ lets the writer empty the queue before it is joined; calling stop() first would drop those
// jobs. stop() then ends a reader that still waits for a free slot because the chain took less
// than the whole input.
void wav_pipeline::finish() {
  flush_run();
  flush_copies();
  {
    std::lock_guard<slim_mutex> lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  join_thread(1);
  stop();
  rethrow_failure();
}
