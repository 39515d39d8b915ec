#pragma once
// A one-line progress bar on standard error, drawn only when that is a terminal and only once
// a run has lasted long enough to be worth watching. It fits the terminal's width, so that a
// narrow terminal wraps nothing.

#include <cstdint>
#include <string>

class progress_bar {
 public:
  // `total_frames` may be unknown_length (a stream): then only the time done is shown.
  progress_bar(uint64_t total_frames, uint32_t sample_rate);
  // For a batch of files: counts files and input bytes (`total_bytes` 0 when not known).
  struct files {
    uint64_t count;
  };
  progress_bar(files total_files, uint64_t total_bytes);
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;
  ~progress_bar() { finish(); }

  void update(uint64_t frames_done);
  // A batch's progress (the constructor for files).
  void update_files(uint64_t files_done, uint64_t bytes_done);
  // Clears the line if one was drawn.
  void finish();

 private:
  // Draws `line` (made for the terminal's width) if the run has lasted and the last is old.
  template <class Line>
  void draw_if_due(Line line);

  bool enabled_;
  bool drawn_ = false;
  int columns_ = 80;
  uint64_t total_;
  uint32_t rate_;
  uint64_t total_bytes_ = 0;  // a batch's
  uint64_t started_ms_;
  uint64_t last_draw_ms_ = 0;
};

// The progress line for `columns` columns: at most columns − 1 characters, so that the cursor
// stays on the line. "[####....]  42%  12.3 of 30.0 s", narrowed down to what fits.
std::string progress_line(uint64_t frames_done, uint64_t total_frames, uint32_t sample_rate, int columns);
// A batch's line: "[####....]  42%  12 of 200 files, 1.2 of 2.1 GB", the bar following the
// bytes (the files when the bytes are not known), narrowed down to what fits.
std::string files_progress_line(uint64_t files_done, uint64_t total_files, uint64_t bytes_done, uint64_t total_bytes,
                                int columns);
// The columns of the terminal standard error is drawn on: the console's width, else $COLUMNS,
// else 80.
int terminal_columns();

// Milliseconds of a steady clock.
uint64_t steady_milliseconds();
// Seconds of a high-resolution steady clock.
double steady_seconds();
