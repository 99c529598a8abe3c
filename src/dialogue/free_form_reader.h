// Free-form numeric input: one real value per request from standard input,
// in the syntax of a list-directed read.
//
// Each request starts on a new line, passes over blanks and empty lines, and
// takes one value; the rest of its last line is discarded.  Forms, each typed
// alone on the line of a request:
//
//   25   25,30   25 30   " 25 "     -> 25.0 (a second value is discarded)
//   ""  then 7 on the next line       -> 7.0 (no new prompt)
//   ,    /    3* followed by a blank  -> null: the target is unchanged
//   2*6  1*6                          -> 6.0
//   0*6                               -> kZeroRepeatCount
//   1.5E2 1.5e2 1.5D2 1.5d2 1.5+2 150 -> 150.0
//   15-1 -> 1.5     .5 -> 0.5     5. -> 5.0     +5 -> 5.0     -0 -> -0.0
//   1 .5 -> 1.0     007 -> 7.0
//   12a  1.2.3  1;2                   -> kValueNotEnded (the number is stored)
//   abc  -  .  -.E1  E5  1E  1E+  1-  5*x  -> kMalformedNumber
//   30 digits, or a sign and 29       -> accepted
//   31 digits, or a sign and 30       -> kMalformedNumber
//   1E309                             -> kValueOverflow (target unchanged)
//   1E40000  40000*1                  -> kIntegerInvalid
//   1E-400  0E999                     -> 0.0 (underflow is no fault)
//   nothing left before a value       -> kEndOfInput
//
// The value is M * 10^(e - f) in x87 extended precision, built from nine
// double powers of ten, and rounded to double when stored; see
// decimal_conversion.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialogue/unit_status.h"

namespace tetrachoric::inline v2 {

// Where the reader's bytes come from: standard input in the program, memory
// in tests and fuzzing.
class byte_source {
 public:
  // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of
  // the data, or -1 when the read fails.  Retries reads interrupted by a
  // signal.
  virtual std::ptrdiff_t read(unsigned char* buffer, std::size_t size) noexcept = 0;
  // True when the bytes come from a terminal.
  virtual bool is_terminal() noexcept = 0;

 protected:
  ~byte_source() = default;
};

class fd_byte_source final : public byte_source {
 public:
  constexpr explicit fd_byte_source(int fd) noexcept : fd_(fd) {}
  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) noexcept override;
  bool is_terminal() noexcept override;

 private:
  int fd_;
};

class free_form_reader {
 public:
  constexpr explicit free_form_reader(byte_source& source) noexcept : source_(&source) {}

  // One request: starts on a new line, finds the next value and stores it in
  // `target`, or leaves `target` unchanged for a null value.  Returns ok or
  // the fault's status.
  unit_status read_number(double& target) noexcept;

  static constexpr const char* unit_name = "STDIN";
  static constexpr const char* unit_designator = "*";
  // Lines begun so far: the RECORD of a report.
  std::int32_t record_number() const noexcept;
  // Column saved at the last fault, 0 after the end of input: the Position.
  std::int32_t fault_position() const noexcept;

 private:
  static constexpr std::size_t kChunkSize = 256;
  static constexpr std::int32_t kNumberSize = 30;

  bool refill() noexcept;
  int take_byte() noexcept;
  bool next_char() noexcept;
  void begin_line() noexcept;
  void skip_blanks() noexcept;
  void fail(unit_status status) noexcept;
  void find_value(double& target) noexcept;
  void scan_number(double& target, bool first_run_done) noexcept;
  std::int32_t digit_run() noexcept;
  void clear_number() noexcept;
  bool number_has_digits() const noexcept;
  long double number_value() const noexcept;
  bool number_to_int16(std::int32_t& result) noexcept;

  byte_source* source_;

  // Bytes of the current chunk not yet taken: buffer_[position_, length_).
  unsigned char buffer_[kChunkSize]{};
  std::int32_t length_ = 0;
  std::int32_t position_ = 0;
  // The data end where the buffer runs out: once (a terminal after a Ctrl-Z,
  // or the end seen while looking for the line feed after a carriage return)
  // or for good (a file or pipe after a Ctrl-Z, or a failed read).
  bool end_pending_ = false;
  bool end_for_good_ = false;

  // The line state of the request.
  int current_char_ = ',';
  bool line_ended_ = false;
  bool data_ended_ = false;
  std::int32_t line_number_ = 0;
  std::int32_t column_ = 0;
  unit_status status_ = unit_status::ok;
  std::int32_t fault_position_ = 0;

  // The number being scanned: an optional sign and up to 30 digits.
  char number_[kNumberSize]{};
  std::int32_t number_count_ = 0;
  int terminator_ = 0;
  bool seen_ = false;
};

}  // namespace tetrachoric
