/*
 * Draws a one-line progress display on standard error and supplies the clocks for it and for
 * timing a run. progress_line is a pure function that builds the text from the frame counts and
 * the width, while progress_bar decides whether and when to draw it. The width is read once at
 * construction, so a later resize has no effect. finish wipes the line and is to be called before
 * other text goes to the terminal.
 */
#include "player/trelvo-host/progress_bar.h"

#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/platform_types.h"
#include "player/trelvo-host/wav_format.h"

uint64_t steady_milliseconds() { return GetTickCount64(); }

double steady_seconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Ticks divided by ticks per second. The starting point is arbitrary, so only the difference of
  // two readings means something.
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Asks about standard error because the bar is drawn there. This fails when that handle is no
  // console, and COLUMNS is tried next.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // Both edges are inclusive, hence the + 1: columns 0 to 119 make 120.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return width;
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    // atoi gives 0 for text that is not a number, which falls through to the default of 80.
    const int width = std::atoi(columns);
    if (width > 0) return width;
  }
  return 80;
}

std::string progress_line(uint64_t frames_done, uint64_t total_frames, uint32_t sample_rate, int columns) {
  // One column stays free so that a full line does not wrap, which would stop "\r" from returning
  // to its start.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  const double rate = sample_rate == 0 ? 1.0 : sample_rate;
  char text[96];
  if (total_frames == unknown_length || total_frames == 0) {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames_done) / rate);
    return std::string(text).substr(0, room);
  }
  // Held at 1.0 when more frames arrive than announced; otherwise filled could exceed width and
  // the unsigned subtraction below would wrap.
  const double fraction =
      frames_done >= total_frames ? 1.0 : static_cast<double>(frames_done) / static_cast<double>(total_frames);
  std::snprintf(text, sizeof text, "%3d%%  %.1f of %.1f s", static_cast<int>(fraction * 100.0),
                static_cast<double>(frames_done) / rate, static_cast<double>(total_frames) / rate);
  std::string line = text;
  if (line.size() >= room) {  // no room for a bar; the percentage first
    line = line.substr(0, room);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  // "[" bar "] " before the text, the bar at most 40 wide and at least 5.
  const std::size_t free = room - line.size();
  if (free < 3 + 5) return line;
  // With 80 columns and a text of 19 characters, 60 are free, so the bar takes its full 40; at 50%
  // that is 20 '#' and 20 '.'.
  const std::size_t width = free - 3 < 40 ? free - 3 : 40;
  const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(width));
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + line;
}

progress_bar::progress_bar(uint64_t total_frames, uint32_t sample_rate)
    : enabled_(_isatty(_fileno(stderr)) != 0 && total_frames > 0),
      total_(total_frames),
      rate_(sample_rate == 0 ? 1 : sample_rate),
      started_ms_(steady_milliseconds()) {
  if (enabled_) columns_ = terminal_columns();
}

void progress_bar::update(uint64_t frames_done) {
  if (!enabled_) return;
  const uint64_t now = steady_milliseconds();
  // Short runs stay silent; long ones redraw a few times a second.
  if (now - started_ms_ < 500 || now - last_draw_ms_ < 200) return;
  // Set only when a line is really drawn, so skipped calls do not put off the next one.
  last_draw_ms_ = now;
  // Back to the start of the line, and spaces over what an older, longer text left.
  const std::string line = progress_line(frames_done, total_, rate_, columns_);
  const int room = columns_ > 1 ? columns_ - 1 : 0;
  std::fprintf(stderr, "\r%-*s", room, line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void progress_bar::finish() {
  if (!drawn_) return;
  // Overwrites the same width that update pads to, then leaves the cursor at the start of the
  // line. Clearing drawn_ makes a second call do nothing.
  std::fprintf(stderr, "\r%*s\r", columns_ > 1 ? columns_ - 1 : 0, "");
  std::fflush(stderr);
  drawn_ = false;
}
