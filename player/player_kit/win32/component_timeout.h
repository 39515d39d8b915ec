#pragma once
// A time box for the component's load and calls. A call made inside a component_call scope that
// has not returned after the time set ends the process with one line naming it and exit
// status 1: a component that hangs in its DllMain or in a call cannot be interrupted any other
// way, and an unfinished output file goes with the process (wav_writer).
//
// One watching thread serves every thread of the host (the chain's thread of a run, each worker
// of a batch): the open calls of all of them are in one list, and the first that runs out ends
// the process, naming its call. A scope costs a slim lock and no system call.

#include <string>

inline constexpr double default_component_timeout_seconds = 30.0;

// Seconds a call may take; 0: no limit. Before the first call.
void set_component_timeout(double seconds);
double component_timeout();

// Called on the calling thread as each call's scope closes, with the call's name; none unless set
// (the validator's fp-state test sets one, to look at the host's state after every call).
using component_call_observer = void (*)(const std::string& what);
void set_component_call_observer(component_call_observer observer);
// Called on the calling thread as each call's scope opens (`open` true) and closes, with the
// call's name; none unless set (validate --trace writes every call a test makes).
using component_call_tracer = void (*)(const std::string& what, bool open);
void set_component_call_tracer(component_call_tracer tracer);

// Each thread's innermost open call is known to the crash report and to the end of a thread
// (component_faults.h) whatever the time box, --timeout 0 included.
class component_call {
 public:
  // `what` names the call for the message: "process_abortable of effect 1 \"...\"".
  explicit component_call(std::string what) : owned_(std::move(what)), what_(&owned_) { open(); }
  // The same with a name that outlives the scope, for calls made block after block.
  explicit component_call(const std::string* what) : what_(what) { open(); }
  component_call(const component_call&) = delete;
  component_call& operator=(const component_call&) = delete;
  ~component_call();

  const std::string& what() const { return *what_; }
  unsigned long long deadline_ms() const { return deadline_ms_; }

 private:
  void open();

  std::string owned_;
  const std::string* what_;
  const component_call* outer_ = nullptr;  // the call this one was made inside, on this thread
  unsigned long long deadline_ms_ = 0;
};

// The name of the innermost call into the component open on the calling thread; null outside.
const std::string* current_component_call();
