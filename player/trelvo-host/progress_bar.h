#pragma once
// A one-line progress bar on standard error, drawn only when that is a terminal and only once
// a run has lasted long enough to be worth watching.

#include <cstdint>

class progress_bar {
 public:
  progress_bar(uint64_t total_frames, uint32_t sample_rate);
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;
  ~progress_bar() { finish(); }

  void update(uint64_t frames_done);
  // Clears the line if one was drawn.
  void finish();

 private:
  bool enabled_;
  bool drawn_ = false;
  uint64_t total_;
  uint32_t rate_;
  uint64_t started_ms_;
  uint64_t last_draw_ms_ = 0;
};

// Milliseconds of a steady clock.
uint64_t steady_milliseconds();
// Seconds of a high-resolution steady clock.
double steady_seconds();
