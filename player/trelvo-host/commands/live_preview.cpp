/*
 * Plays the audio on a thread of its own while the dialog's thread hands over presets. play()
 * drives the effect chain, which calls between_blocks() to hold the pace and then swap in the
 * preset offered last. The two threads meet in the fields under mutex_, and changed_ wakes the
 * player when one of them is set. The expected order is start(), any number of offer() calls,
 * dialog_closed(), then finish(), which hands on the totals or the failure.
 */
#include "player/trelvo-host/commands/live_preview.h"

#include <chrono>
#include <cmath>

#include "boundary/player_side/host_boundary.h"
#include "player/trelvo-host/chain/preset_text.h"
#include "player/trelvo-host/wav/wav_format.h"

namespace {

class steady_pace final : public live_preview::pace_clock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void wait_until(slim_lock& lock, slim_condition& changed, double due, const std::function<bool()>& stop) override {
    // The remaining time is worked out anew after each wake-up, as a wait can end early. Rounding
    // up matters: 0.4 ms becomes 1 ms, where rounding down would give 0 and spin.
    for (double left = due - now(); left > 0.0 && !stop(); left = due - now())
      changed.wait_for(lock, static_cast<unsigned long>(std::ceil(left * 1000.0)), stop);
  }
};

live_preview::pace_clock& machine_clock() {
  static steady_pace clock;
  return clock;
}

}  // namespace

live_preview::live_preview(const effect_entry& effect, const host_preset& start, audio_source& source,
                           audio_sink& sink, const chain_options& options,
                           std::function<void(const std::string&)> print, dialog_watch dialog, pace_clock* clock)
    : effect_(effect),
      source_(source),
      sink_(sink),
      options_(options),
      print_(std::move(print)),
      dialog_(std::move(dialog)),
      start_text_(preset_argument(start, effect.guid)),
      clock_(clock != nullptr ? *clock : machine_clock()) {
  // The chain's single effect, at index 0, which is the place take_offer() replaces.
  chain_.add(effect.name, instance_of(effect, start));
}

live_preview::~live_preview() {
  {
    const std::lock_guard<slim_mutex> lock(mutex_);
    // closed_ ends the waits on changed_; stopping_ also makes play() return without a sound if
    // the dialog has not appeared yet.
    closed_ = true;
    stopping_ = true;
  }
  changed_.notify_all();
  if (!player_.joinable()) return;
  abort_.request_abort();
  player_.join();
}

void live_preview::start() {
  player_ = std::thread([this] { play(); });
}

void live_preview::offer(const dsp_preset& preset) {
  {
    const std::lock_guard<slim_mutex> lock(mutex_);
    pending_.assign_from(preset);
    has_pending_ = true;
  }
  changed_.notify_all();
}

void live_preview::dialog_closed() {
  {
    const std::lock_guard<slim_mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

chain_totals live_preview::finish() {
  // After the join, failure_ and totals_ can be read without the lock, as the thread that writes
  // them has ended.
  if (player_.joinable()) player_.join();
  if (failure_) std::rethrow_exception(failure_);
  return totals_;
}

std::string live_preview::at_frame(uint64_t frame) const {
  return "frame " + std::to_string(frame) + " (" +
         seconds_text(static_cast<double>(frame) / source_.sample_rate()) + ")";
}

void live_preview::play() {
  try {
    {
      // Neither watch sends the dialog a message, so both can run under the lock.
      slim_lock lock(mutex_);
      // Nothing signals changed_ when the dialog appears, so its state is polled every 5 ms;
      // closing it does wake the wait.
      while (!closed_ && !dialog_.shown())
        changed_.wait_for(lock, 5, [this] { return closed_; });
      if (stopping_) return;
    }
    // Taken once the dialog is up, so the time it needed to open does not count against the pace.
    started_ = clock_.now();
    // A preset offered before the first block replaces the starting one unheard. If there is none,
    // or it is refused, the starting preset plays.
    if (!take_offer(0)) print_("heard: " + start_text_ + " from " + at_frame(0));
    totals_ = chain_.run(source_, sink_, options_, abort_, [this](uint64_t frames) { between_blocks(frames); });
    slim_lock lock(mutex_);
    if (!closed_) {
      lock.unlock();
      print_("ended: " + at_frame(totals_.frames_in) + ", with the dialog open; later presets are not heard");
    }
  } catch (...) {
    failure_ = std::current_exception();
    // Nothing the dialog sends can be heard any more: close it, so that the failure is told at once.
    slim_lock lock(mutex_);
    while (!closed_) {
      dialog_.close();
      changed_.wait_for(lock, 50, [this] { return closed_; });
    }
  }
}

// Runs between two blocks, `frames_done` frames into the input.
void live_preview::between_blocks(uint64_t frames_done) {
  if (!source_.finished()) {
    // The next block is due once the ones before it have played.
    const double due = started_ + static_cast<double>(frames_done) / source_.sample_rate();
    slim_lock lock(mutex_);
    clock_.wait_until(lock, changed_, due, [this] { return closed_; });
  }
  take_offer(frames_done);
}

bool live_preview::take_offer(uint64_t frame) {
  host_preset preset;
  {
    const std::lock_guard<slim_mutex> lock(mutex_);
    if (!has_pending_) return false;
    // Copied out so that the instance is created without the lock, and offer() does not hold up
    // the dialog meanwhile.
    preset.assign_from(pending_);
    // Cleared before the effect is asked, so a refused preset is not tried again at every block.
    has_pending_ = false;
  }
  service_ref<dsp> instance;
  if (!host_boundary::call_module([&] { return effect_.entry->create_effect(instance, preset); }) || !instance) {
    print_("refused: " + preset_argument(preset, effect_.guid) + " at " + at_frame(frame) +
           "; the instance before plays on");
    return false;
  }
  chain_.replace(0, std::move(instance));
  print_("heard: " + preset_argument(preset, effect_.guid) + " from " + at_frame(frame));
  return true;
}
