#include "player/player_kit/win32/component_timeout.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "foundation/platform_types.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/slim_lock.h"
#include "player/player_kit/exit_status.h"

namespace {

struct watch {
  slim_mutex mutex;
  std::vector<component_call*> open;  // the calls in progress, on any thread
  bool started = false;
  unsigned long long timeout_ms = static_cast<unsigned long long>(default_component_timeout_seconds * 1000);
};

std::atomic<component_call_observer> observer{nullptr};
std::atomic<component_call_tracer> tracer{nullptr};

watch& the_watch() {
  static watch w;
  return w;
}

std::string seconds_text(unsigned long long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(ms) / 1000.0);
  return text;
}

// The thread looks at the open calls at least once a timeout: a call that opens while it sleeps
// has its deadline a whole timeout after it opened, later than the thread wakes, so that opening
// a call never has to wake the thread (under Wine, setting an event is a server round trip, and
// a call opens for every block on every thread that runs effects).
DWORD WINAPI watch_calls(void* ready) {
  watch& w = the_watch();
  SetEvent(static_cast<HANDLE>(ready));
  for (;;) {
    unsigned long long wait;
    {
      std::lock_guard<slim_mutex> lock(w.mutex);
      wait = w.timeout_ms;
      const unsigned long long now = GetTickCount64();
      for (const component_call* call : w.open) {
        if (now >= call->deadline_ms()) {
          // The call still runs on its thread, perhaps holding the loader lock: end the process
          // without running anything of the component's again.
          const std::string line = "trelvo-host: the component did not answer within " + seconds_text(w.timeout_ms) +
                                   " s: " + call->what() + " (see --timeout)\n";
          end_process(line.c_str(), exit_status::failed);
        }
        wait = std::min(wait, call->deadline_ms() - now);
      }
    }
    Sleep(static_cast<DWORD>(std::min<unsigned long long>(wait, 0x7FFFFFFF)));
  }
}

// Starts the watching thread and waits until it runs: a thread that starts later would wait
// for the loader lock that a hanging DllMain holds.
void start_watching(watch& w) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = ready != nullptr ? CreateThread(nullptr, 0, watch_calls, ready, 0, nullptr) : nullptr;
  if (thread == nullptr) throw host_error("cannot start the thread that times the component's calls");
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  CloseHandle(thread);  // it runs until the process ends
  w.started = true;
}

}  // namespace

void set_component_timeout(double seconds) {
  watch& w = the_watch();
  std::lock_guard<slim_mutex> lock(w.mutex);
  w.timeout_ms = static_cast<unsigned long long>(seconds * 1000.0 + 0.5);
}

namespace {

// The innermost open call of each thread, in a Win32 thread-local slot: readable to the last
// moment of a thread's life (its detach notification) and from a crash handler. Taken while the
// program starts, on one thread, so that reading it never runs a guarded initialisation, which
// takes locks, on a thread that ends under the loader lock.
const DWORD call_slot = TlsAlloc();

}  // namespace

const std::string* current_component_call() {
  const auto* call = static_cast<const component_call*>(TlsGetValue(call_slot));
  return call != nullptr ? &call->what() : nullptr;
}

double component_timeout() {
  watch& w = the_watch();
  std::lock_guard<slim_mutex> lock(w.mutex);
  return static_cast<double>(w.timeout_ms) / 1000.0;
}

void set_component_call_observer(component_call_observer o) { observer = o; }
void set_component_call_tracer(component_call_tracer t) { tracer = t; }

void component_call::open() {
  {
    watch& w = the_watch();
    std::lock_guard<slim_mutex> lock(w.mutex);
    if (w.timeout_ms != 0) {
      if (!w.started) start_watching(w);
      deadline_ms_ = GetTickCount64() + w.timeout_ms;
      w.open.push_back(this);
    }
  }
  outer_ = static_cast<const component_call*>(TlsGetValue(call_slot));
  TlsSetValue(call_slot, this);
  if (const component_call_tracer t = tracer.load(std::memory_order_relaxed)) t(*what_, true);
}

component_call::~component_call() {
  TlsSetValue(call_slot, const_cast<component_call*>(outer_));
  if (const component_call_tracer t = tracer.load(std::memory_order_relaxed)) t(*what_, false);
  if (const component_call_observer o = observer.load(std::memory_order_relaxed)) o(*what_);
  if (deadline_ms_ == 0) return;
  watch& w = the_watch();
  std::lock_guard<slim_mutex> lock(w.mutex);
  w.open.erase(std::find(w.open.begin(), w.open.end(), this));
}
