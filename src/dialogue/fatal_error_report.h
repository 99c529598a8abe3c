// The fatal error report: the ending of every fault the dialogue does not
// report in its own words.
#pragma once

#include <cstdint>

namespace tetrachoric {

class console_writer;
class free_form_reader;

// The console units the report closes and describes.  Set once by the
// program before its first statement.
void attach_report_units(console_writer& output, free_form_reader& input) noexcept;

// Returns at once for status 0; otherwise writes the report for the
// status's error number, with `routine` and `line` in its traceback, and
// ends the process with exit status 4.
void check_status(std::int32_t status, const char* routine, std::int32_t line) noexcept;

// A frame of the traceback beyond the faulting routine.
struct caller_frame {
  const char* routine;
  std::int32_t line;
};

// The report for error number `error_number` raised in `routine` at `line`,
// called from `callers` (innermost first).  Ends the process with status 4.
[[noreturn]] void fatal_error_report(std::int32_t error_number, const char* routine,
                                     std::int32_t line, const caller_frame* callers,
                                     std::int32_t caller_count) noexcept;

}  // namespace tetrachoric
