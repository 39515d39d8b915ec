#pragma once
// Plays audio through one effect while its settings dialog is open, as the player does during
// an edit: each preset the dialog hands over becomes a new instance of the effect, which takes
// the playing one's place at the next block. An instance keeps its settings for life and a new
// one starts with none of the old one's state, so the block after a switch sounds as if the
// stream began there (the strength effect's first frame is x × (1 + s)).
//
// The audio starts when the dialog appears. While it is open the audio goes at the pace of
// playback, so that each change lands where it was made; once it has closed the rest goes as
// fast as it can, with the last preset offered. Presets offered between two block boundaries
// replace each other: only the last one is heard.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "player/trelvo-host/chain/effect_catalog.h"
#include "player/trelvo-host/chain/effect_chain.h"
#include "player/player_kit/host_services.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/slim_lock.h"

class live_preview {
 public:
  // The dialog as the playing thread sees it from outside: whether it is on the screen yet, and
  // a request to close it as Cancel would. Neither may wait for the dialog's thread.
  struct dialog_watch {
    std::function<bool()> shown;
    std::function<void()> close;
  };

  // When each block is due while the dialog is open. The machine's steady clock unless the
  // caller gives one of its own, which must outlive the preview (tests keep the time by hand).
  class pace_clock {
   public:
    virtual ~pace_clock() = default;
    // The time in seconds, from any origin; it never goes back.
    virtual double now() = 0;
    // Waits on `changed`, whose mutex `lock` holds, until now() >= `due` or `stop()` holds.
    virtual void wait_until(slim_lock& lock, slim_condition& changed, double due,
                            const std::function<bool()>& stop) = 0;
  };

  // `print` takes whole lines, from the playing thread, and must be safe to call alongside the
  // dialog's own printing. The audio starts once the dialog is shown (or has closed already).
  // When the audio fails or is interrupted (Ctrl+C, while the preview lives) the playing thread
  // closes the dialog, asking again until dialog_closed().
  live_preview(const effect_entry& effect, const host_preset& start, audio_source& source, audio_sink& sink,
               const chain_options& options, std::function<void(const std::string&)> print, dialog_watch dialog,
               pace_clock* clock = nullptr);
  live_preview(const live_preview&) = delete;
  live_preview& operator=(const live_preview&) = delete;
  // Stops the audio at its next block if it still runs, and waits for it.
  ~live_preview();

  // Starts the playing thread, with the starting preset.
  void start();
  // From the dialog's thread: the setting to play from the next block on.
  void offer(const dsp_preset& preset);
  // The dialog has closed: no more pace, the rest with the last preset offered.
  void dialog_closed();
  // Waits for the end of the audio; rethrows what stopped it.
  chain_totals finish();

 private:
  void play();
  void between_blocks(uint64_t frames_done);
  // Puts the preset offered last into force, if there is one; whether a new instance plays.
  bool take_offer(uint64_t frame);
  std::string at_frame(uint64_t frame) const;

  const effect_entry& effect_;
  audio_source& source_;
  audio_sink& sink_;
  const chain_options options_;
  const std::function<void(const std::string&)> print_;
  const dialog_watch dialog_;
  const std::string start_text_;
  effect_chain chain_;
  host_abort abort_;
  const interrupt_follower following_{abort_};  // Ctrl+C stops the audio
  chain_totals totals_;
  std::exception_ptr failure_;
  pace_clock& clock_;
  double started_ = 0.0;

  slim_mutex mutex_;  // guards what follows
  slim_condition changed_;
  host_preset pending_;
  bool has_pending_ = false;
  bool closed_ = false;
  bool stopping_ = false;  // the preview ends before the audio has

  std::thread player_;
};
