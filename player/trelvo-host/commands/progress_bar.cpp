#include "player/trelvo-host/commands/progress_bar.h"

#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/platform_types.h"
#include "player/trelvo-host/wav/wav_format.h"

uint64_t steady_milliseconds() { return GetTickCount64(); }

double steady_seconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return width;
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    const int width = std::atoi(columns);
    if (width > 0) return width;
  }
  return 80;
}

namespace {

// A part of the line, after the separator that joins it to the one before.
struct line_part {
  const char* separator;
  std::string text;
};

// The parts in their order, each whole or not at all, as far as they fit in `room`: a line cut
// short loses its last parts, never a piece of a word or a unit.
std::string whole_parts(const std::vector<line_part>& parts, std::size_t room) {
  std::string line;
  for (const line_part& p : parts) {
    const std::string longer = line + (line.empty() ? "" : p.separator) + p.text;
    if (longer.size() > room) break;
    line = longer;
  }
  return line;
}

// The parts after a bar filled to `fraction`, in at most columns − 1 characters: the bar goes
// first when there is no room for both, then the last parts.
std::string bar_line(double fraction, const std::vector<line_part>& parts, int columns) {
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  std::string line = whole_parts(parts, room);
  if (line.size() >= room || line.size() < whole_parts(parts, SIZE_MAX).size()) return line;  // no room for a bar
  // "[" bar "] " before the text, the bar at most 40 wide and at least 5.
  const std::size_t free = room - line.size();
  if (free < 3 + 5) return line;
  const std::size_t width = free - 3 < 40 ? free - 3 : 40;
  const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(width));
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + line;
}

double fraction_of(uint64_t done, uint64_t total) {
  return done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
}

std::string percent_text(double fraction) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(fraction * 100.0));
  return text;
}

// "1.2 GB", "340.5 MB", "12.0 kB": in the unit that suits `unit_of`, written if `with_unit`.
std::string bytes_text(uint64_t bytes, uint64_t unit_of, bool with_unit) {
  const char* unit = unit_of >= 1000000000 ? "GB" : unit_of >= 1000000 ? "MB" : "kB";
  const double scale = unit_of >= 1000000000 ? 1e9 : unit_of >= 1000000 ? 1e6 : 1e3;
  char text[32];
  std::snprintf(text, sizeof text, with_unit ? "%.1f %s" : "%.1f", static_cast<double>(bytes) / scale, unit);
  return text;
}

}  // namespace

std::string progress_line(uint64_t frames_done, uint64_t total_frames, uint32_t sample_rate, int columns) {
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  const double rate = sample_rate == 0 ? 1.0 : sample_rate;
  char text[96];
  if (total_frames == unknown_length || total_frames == 0) {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames_done) / rate);
    return whole_parts({{"", text}}, room);
  }
  const double fraction = fraction_of(frames_done, total_frames);
  std::snprintf(text, sizeof text, "%.1f of %.1f s", static_cast<double>(frames_done) / rate,
                static_cast<double>(total_frames) / rate);
  return bar_line(fraction, {{"", percent_text(fraction)}, {"  ", text}}, columns);
}

std::string files_progress_line(uint64_t files_done, uint64_t total_files, uint64_t bytes_done, uint64_t total_bytes,
                                int columns) {
  const double fraction = total_bytes != 0 ? fraction_of(bytes_done, total_bytes) : fraction_of(files_done, total_files);
  char text[128];
  std::snprintf(text, sizeof text, "%llu of %llu file%s", static_cast<unsigned long long>(files_done),
                static_cast<unsigned long long>(total_files), total_files == 1 ? "" : "s");
  std::vector<line_part> parts = {{"", percent_text(fraction)}, {"  ", text}};
  if (total_bytes != 0)
    parts.push_back({", ", bytes_text(bytes_done, total_bytes, false) + " of " + bytes_text(total_bytes, total_bytes, true)});
  return bar_line(fraction, parts, columns);
}

progress_bar::progress_bar(uint64_t total_frames, uint32_t sample_rate)
    : enabled_(_isatty(_fileno(stderr)) != 0 && total_frames > 0),
      total_(total_frames),
      rate_(sample_rate == 0 ? 1 : sample_rate),
      started_ms_(steady_milliseconds()) {
  if (enabled_) columns_ = terminal_columns();
}

progress_bar::progress_bar(files total_files, uint64_t total_bytes) : progress_bar(total_files.count, 1) {
  total_bytes_ = total_bytes;
}

void progress_bar::update(uint64_t frames_done) {
  draw_if_due([&] { return progress_line(frames_done, total_, rate_, columns_); });
}

void progress_bar::update_files(uint64_t files_done, uint64_t bytes_done) {
  draw_if_due([&] { return files_progress_line(files_done, total_, bytes_done, total_bytes_, columns_); });
}

template <class Line>
void progress_bar::draw_if_due(Line make_line) {
  if (!enabled_) return;
  const uint64_t now = steady_milliseconds();
  // Short runs stay silent; long ones redraw a few times a second.
  if (now - started_ms_ < 500 || now - last_draw_ms_ < 200) return;
  last_draw_ms_ = now;
  // Back to the start of the line, and spaces over what an older, longer text left.
  const std::string line = make_line();
  const int room = columns_ > 1 ? columns_ - 1 : 0;
  std::fprintf(stderr, "\r%-*s", room, line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void progress_bar::finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", columns_ > 1 ? columns_ - 1 : 0, "");
  std::fflush(stderr);
  drawn_ = false;
}
