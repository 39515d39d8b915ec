#include "player/trelvo-host/progress_bar.h"

#include <io.h>

#include <cstdio>

#include "foundation/platform_types.h"

uint64_t steady_milliseconds() { return GetTickCount64(); }

double steady_seconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

progress_bar::progress_bar(uint64_t total_frames, uint32_t sample_rate)
    : enabled_(_isatty(_fileno(stderr)) != 0 && total_frames > 0),
      total_(total_frames),
      rate_(sample_rate == 0 ? 1 : sample_rate),
      started_ms_(steady_milliseconds()) {}

void progress_bar::update(uint64_t frames_done) {
  if (!enabled_) return;
  const uint64_t now = steady_milliseconds();
  // Short runs stay silent; long ones redraw a few times a second.
  if (now - started_ms_ < 500 || now - last_draw_ms_ < 200) return;
  last_draw_ms_ = now;
  constexpr int width = 40;
  const double fraction = frames_done >= total_ ? 1.0 : static_cast<double>(frames_done) / static_cast<double>(total_);
  const int filled = static_cast<int>(fraction * width);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%  %.1f of %.1f s", bar, static_cast<int>(fraction * 100.0),
               static_cast<double>(frames_done) / rate_, static_cast<double>(total_) / rate_);
  std::fflush(stderr);
  drawn_ = true;
}

void progress_bar::finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%70s\r", "");
  std::fflush(stderr);
  drawn_ = false;
}
