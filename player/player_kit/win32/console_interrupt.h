#pragma once
// Ctrl+C and Ctrl+Break for the whole of trelvo-host. The handler goes in first thing, so that
// from then on an interrupt never ends the process by the console's default (under Wine: exit
// status 0, without a word) and a run that was stopped never reports success.
//
// An interrupt raises every abort signal that follows it; the runs stop at their next block and
// clean up. A thread inside a call on a pipe, a terminal or a device may never come back (a pipe
// nobody feeds or drains), and nothing breaks such a call off under Wine: an interrupt that finds
// one open ends the process at once with "interrupted" and exit status 1. The file system removes
// unfinished outputs then (wav_writer), and no component code runs again.

#include "foundation/platform_types.h"

class host_abort;

// Installs the handler; once, before anything else. When the environment names a file in
// TRELVO_HOST_READY_MARK, creates it (empty) once the handler is in place: tests signal only then.
void install_console_interrupt();
// Whether an interrupt came since the handler went in.
bool console_interrupted();
// Set by the first interrupt; manual reset. For waits that must end on Ctrl+C.
HANDLE console_interrupt_event();

// Raises `abort` on an interrupt while it lives; at once if one came already.
class interrupt_follower {
 public:
  explicit interrupt_follower(host_abort& abort);
  interrupt_follower(const interrupt_follower&) = delete;
  interrupt_follower& operator=(const interrupt_follower&) = delete;
  ~interrupt_follower();

  // The handler's: raises the signal of every follower alive.
  static void raise_all();

 private:
  host_abort& abort_;
  interrupt_follower* next_ = nullptr;  // in the list of followers
};

// A step that the end of the process must not cut in two, so end_process waits for it:
// - an output file's temporary file made and marked to go with its handle, or kept and given its
//   name (ended between the two, the process would leave the temporary file behind);
// - a child process started and put in its job (under Wine, a child whose parent ends while it
//   starts it is left suspended for ever, outside every job).
class uninterrupted_step {
 public:
  uninterrupted_step();
  uninterrupted_step(const uninterrupted_step&) = delete;
  uninterrupted_step& operator=(const uninterrupted_step&) = delete;
  ~uninterrupted_step();
};

// Writes `line` (with its line end; none if empty) to standard error and ends the process with `code`, once no
// uninterrupted_step is open, without running any code of the component's again.
[[noreturn]] void end_process(const char* line, unsigned code);

// The scope of one call that may block for ever: a read or a write of a pipe, a terminal or a
// device. An interrupt inside it ends the process, unless the thread's stalls are looked after
// (below); entering it after an interrupt throws host_error "interrupted" instead.
class blocking_call {
 public:
  blocking_call();
  blocking_call(const blocking_call&) = delete;
  blocking_call& operator=(const blocking_call&) = delete;
  ~blocking_call();

 private:
  bool counted_;
};

// While it lives, the blocking calls of the thread that made it are its owner's to look after:
// a pipeline, whose own stop leaves a thread that stalls on a pipe alone and says so
// (note_abandoned_thread), so that a batch still reports every file before the process ends.
class stalls_looked_after {
 public:
  stalls_looked_after();
  stalls_looked_after(const stalls_looked_after&) = delete;
  stalls_looked_after& operator=(const stalls_looked_after&) = delete;
  ~stalls_looked_after();
};

// A thread was left inside a call that may never return. The process must then end through
// end_process, not by returning from main: the normal end would run the component's DllMain
// while that thread's pipeline is half stopped.
void note_abandoned_thread();
bool threads_abandoned();
