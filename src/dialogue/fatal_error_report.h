// The fatal error report: the ending of every fault the dialogue does not
// report in its own words.
//
// The report closes the console output, then writes on standard error a line
// end, the catalogue's text for the error number, the unit details of a
// console fault, and the traceback, and ends the process with exit status 4:
//
//   <CR LF>
//   Not a number in the input, FILE=STDIN, UNIT=*, RECORD=1, Position=1 in
//   run_dialogue at line 28<CR LF>
//
// Lines are broken so that none exceeds 80 columns (see report_stream).
#pragma once

#include <cstdint>
#include <string_view>

#include "dialogue/unit_status.h"

namespace tetrachoric::inline v2 {

class console_writer;
class free_form_reader;

// The console units the report closes and describes.  Set once by the
// program before its first statement.
void attach_report_units(console_writer& output, free_form_reader& input) noexcept;

// Returns at once for status 0; otherwise writes the report for the
// status's error number, with `routine` and `line` in its traceback, and
// ends the process with exit status 4.
void check_status(unit_status status, const char* routine, std::int32_t line) noexcept;

// A frame of the traceback beyond the faulting routine.
struct caller_frame {
  const char* routine;
  std::int32_t line;
};

// The report for error number `error_number` raised in `routine` at `line`,
// called from `callers` (innermost first).  Ends the process with status 4.
// Async-signal-safe; only the first report of a run is written.
[[noreturn]] void fatal_error_report(std::int32_t error_number, const char* routine,
                                     std::int32_t line, const caller_frame* callers,
                                     std::int32_t caller_count) noexcept;

// --- The pieces of the report, exposed for testing. ---

// Characters to a file descriptor under the report's 80-column rule.  Line
// ends are CR LF.  A line end is written before a character when 80 are on
// the line already; before a text, and before each blank inside it, when
// the characters up to and including the next blank would reach column 80;
// before a number when six more columns would reach 80.  A break is never
// made on an empty line, so a word longer than a line is cut at column 80.
class report_stream {
 public:
  explicit report_stream(int fd) noexcept : fd_(fd) {}
  void text(std::string_view characters) noexcept;
  void number(std::int32_t value) noexcept;
  void line_end() noexcept;
  std::int32_t column() const noexcept { return column_; }

 private:
  void put(char character) noexcept;
  int fd_;
  std::int32_t column_ = 0;
};

// The unit of a failed console statement, as the report names it.
struct unit_details {
  const char* name;        // "STDIN" or "STDOUT"
  const char* designator;  // "*"
  std::int32_t record;
  std::int32_t position;
};

struct report_contents {
  std::int32_t error_number;
  const unit_details* unit;  // nullptr for faults without unit details
  const char* routine;
  std::int32_t line;
  const caller_frame* callers;
  std::int32_t caller_count;
};

// Writes the report's text (everything after closing the console and before
// the exit), looking for the catalogue at the given paths in turn.  Returns
// false when the catalogue has no text for the error number: the report
// then ends after " Missing Error Text", without a traceback.
bool write_report(report_stream& out, const report_contents& contents,
                  const char* const* catalogue_paths, std::int32_t path_count) noexcept;

// The error number of a console statement's status, and whether its report
// names the unit.
struct status_error {
  std::int32_t error_number;
  enum class unit { none, input, output } details;
};
status_error error_of_status(unit_status status) noexcept;

}  // namespace tetrachoric
