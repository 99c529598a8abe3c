// --moments DIR: the statistics of a WLSMV fit, written as a directory of
// files for lavaan or any other fitting program:
//
//   correlations.csv   the correlation matrix, item names on both margins
//   thresholds.csv     item,label,threshold: one row per threshold (K - 1
//                      for an item of K categories)
//   n.csv              n,dropped: the complete rows and those left out
//   gamma.bin          Gamma, statistics x statistics, row-major, as
//                      little-endian IEEE 754 doubles (gamma_diagonal.bin:
//                      its diagonal alone)
//   statistics.csv     label,value,state: Gamma's rows and columns in
//                      order (a threshold's state is ok, a correlation's
//                      that of its estimate)
//   statistics.bin     their values, as little-endian doubles
//
// The directory is made under a temporary name beside DIR and renamed to
// DIR once every file is complete; a fault or a signal before then leaves
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/moments.hpp>
#include <tetrachoric/ordinal.hpp>
#include <vector>

#include "matrix_command/progress_display.h"

namespace tetrachoric::inline v2 {

class moments_directory {
 public:
  // Makes the temporary directory.  Throws output_error when it cannot be
  // made, or when `path` exists as anything but an empty directory (which
  // the rename replaces).
  explicit moments_directory(std::string path);
  ~moments_directory();  // removes the temporary directory unless committed
  moments_directory(const moments_directory&) = delete;
  moments_directory& operator=(const moments_directory&) = delete;

  // Called before each write: it may throw to stop the writing.
  void set_poll(std::function<void()> poll) { poll_ = std::move(poll); }
  // The files, for items `names`.
  void write(const std::vector<std::string>& names, const moments_result& m, unsigned threads);
  // Gives the directory its name; throws output_error on failure, leaving
  // nothing.
  void commit();

 private:
  void abandon() noexcept;
  std::string path_, temporary_;
  std::function<void()> poll_;
};

// What the command computes and reports for --moments.
struct moments_request {
  std::string shown_name;  // of the input, for messages
  std::vector<std::string> names;
  bool quiet = false, timings = false;
  double read_seconds = 0;
  moments_options options;
};

// The moments of `data`, written to `out` and committed; warnings and the
// summary on standard error as the matrix's.  Returns the exit status (0,
// or 1 for a fault of the data or the memory); output_error, cancelled and
// what the poll throws pass through.
int write_moments(moments_directory& out, const moments_request& request, binary_data&& data,
                  progress_display& display);
int write_moments(moments_directory& out, const moments_request& request, ordinal_data&& data,
                  progress_display& display);

}  // namespace tetrachoric
