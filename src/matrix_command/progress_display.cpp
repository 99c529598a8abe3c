// Progress lines: "\r", the text, and an erase to the end of the line
// (ECMA-48 EL), redrawn at most ten times a second.
#include "matrix_command/progress_display.h"

#include <cstdio>
#include <unistd.h>

#include "matrix_command/message_text.h"

namespace tetrachoric::inline v2 {
namespace {

std::string seconds(double s) {
  const long whole = static_cast<long>(s + 0.5);
  if (whole < 60) return std::to_string(whole) + " s";
  return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

}  // namespace

progress_display::progress_display(bool wanted)
    : enabled_(wanted && isatty(STDERR_FILENO) == 1), start_(clock::now()), last_(start_) {}

bool progress_display::due() {
  if (!enabled_) return false;
  const auto now = clock::now();
  if (now - start_ < std::chrono::seconds(1)) return false;
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return false;
  last_ = now;
  return true;
}

void progress_display::draw(const std::string& line) {
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void progress_display::reading(std::size_t rows, std::size_t bytes, std::size_t total_bytes) {
  if (!due()) return;
  const double elapsed = std::chrono::duration<double>(clock::now() - start_).count();
  const double rate = elapsed > 0 ? bytes / elapsed : 0;
  std::string line = "reading: " + grouped(rows) + " rows, " + grouped(bytes >> 20) + " MB";
  if (rate > 0) line += ", " + grouped(static_cast<std::size_t>(rate) >> 20) + " MB/s";
  if (total_bytes > 0 && rate > 0 && bytes <= total_bytes)
    line += ", " + seconds((total_bytes - bytes) / rate) + " left";
  draw(line);
}

void progress_display::working(const progress& p) {
  if (!in_stage_ || p.stage != stage_) {
    in_stage_ = true;
    stage_ = p.stage;
    stage_start_ = clock::now();
  }
  if (!due()) return;
  const double elapsed = std::chrono::duration<double>(clock::now() - stage_start_).count();
  std::string line = std::string(to_string(p.stage)) + ": ";
  if (p.stage == stage::smoothing) {
    line += "eigenvalues of the matrix";
  } else {
    line += grouped(p.done) + " of " + grouped(p.total) + " pairs";
    // A rate only once the stage has run a second: its first pairs, done
    // in a moment, would show billions a second.
    if (elapsed >= 1 && p.done > 0) {
      const double rate = p.done / elapsed;
      line += ", " + grouped(static_cast<std::size_t>(rate)) + " pairs/s, " +
              seconds((p.total - p.done) / rate) + " left";
    }
  }
  draw(line);
}

void progress_display::clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\x1b[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace tetrachoric
