// The progress bar on standard error: shown only on a terminal, and only
// once the work has taken more than a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <tetrachoric/matrix.hpp>

namespace tetrachoric::inline v2 {

class progress_display {
 public:
  // Enabled when `wanted` and standard error is a terminal.
  explicit progress_display(bool wanted);
  // Rows and bytes read so far; `total_bytes` is 0 when unknown (a pipe).
  void reading(std::size_t rows, std::size_t bytes, std::size_t total_bytes);
  void working(const progress& p);
  // Clears the bar, if one was drawn.
  void clear();

 private:
  using clock = std::chrono::steady_clock;
  bool due();
  void draw(const std::string& line);
  bool enabled_;
  bool drawn_ = false;
  clock::time_point start_, stage_start_, last_;
  stage stage_ = stage::counting;
  bool in_stage_ = false;
};

}  // namespace tetrachoric
