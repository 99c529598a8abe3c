// Free-form numeric input, after the list-directed read of a Fortran-style
// runtime: values separated by blanks or commas, null values, repeat counts,
// a slash that ends the list.  The scanned digits are turned into a double
// by decimal_conversion.cpp, in x87 extended precision.
//
// Only one value is asked for per request, so a repeat count has no effect
// beyond its checks (a count of 0 is a fault, r* alone is a null value).
#include "dialogue/free_form_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "dialogue/decimal_conversion.h"

namespace tetrachoric::inline v2 {

// ---------------------------------------------------------------- fd source

std::ptrdiff_t fd_byte_source::read(unsigned char* buffer, std::size_t size) noexcept {
  for (;;) {
    const ssize_t count = ::read(fd_, buffer, size);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    // Standard input left non-blocking by whoever started us: wait for data
    // instead of taking "no data yet" for a failure.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait_for{fd_, POLLIN, 0};
      if (::poll(&wait_for, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}

bool fd_byte_source::is_terminal() noexcept { return ::isatty(fd_) == 1; }

// ------------------------------------------------------------------- reader

namespace {

constexpr unsigned char kCtrlZ = 0x1A;

constexpr bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_sign(int c) noexcept { return c == '+' || c == '-'; }
constexpr bool is_blank(int c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }
constexpr bool is_separator(int c) noexcept { return is_blank(c) || c == ',' || c == '/'; }

// A line of two thousand million characters or as many lines must not
// overflow the counters; the report just shows the largest count.
constexpr std::int32_t add_one(std::int32_t count) noexcept {
  return count == INT32_MAX ? count : count + 1;
}

}  // namespace

std::int32_t free_form_reader::record_number() const noexcept { return line_number_; }

std::int32_t free_form_reader::fault_position() const noexcept { return fault_position_; }

// Reads the next chunk into the buffer; false at the end of the data.
bool free_form_reader::refill() noexcept {
  position_ = 0;
  length_ = 0;
  if (end_for_good_) return false;
  if (end_pending_) {
    end_pending_ = false;
    return false;
  }
  std::ptrdiff_t count = source_->read(buffer_, kChunkSize);
  // A failed read (stdin a directory, a terminal hung up) ends the data like
  // an end of file; it would only fail again, so it ends them for good.
  if (count < 0) {
    end_for_good_ = true;
    return false;
  }
  if (count == 0) return false;
  if (count > static_cast<std::ptrdiff_t>(kChunkSize)) count = kChunkSize;
  // Ctrl-Z ends the data: the bytes before it are used, the rest of the chunk
  // is not.  A file or pipe would be read on from the Ctrl-Z itself, so its
  // data have ended for good; a terminal gives the end once and then waits
  // for new lines.  The terminal itself keeps no end-of-data state to clear:
  // in canonical mode it reports Ctrl-D once, as a read of 0 bytes, and a
  // 0x1A byte is no end of data to it at all (typed as Ctrl-Z it suspends
  // the job unless ISIG is off or it is quoted with Ctrl-V).
  if (const void* ctrl_z = std::memchr(buffer_, kCtrlZ, static_cast<std::size_t>(count))) {
    count = static_cast<const unsigned char*>(ctrl_z) - buffer_;
    if (source_->is_terminal()) {
      end_pending_ = count > 0;
    } else {
      end_for_good_ = true;
    }
    if (count == 0) return false;
  }
  length_ = static_cast<std::int32_t>(count);
  return true;
}

// The next byte of the data, or -1 at their end.
int free_form_reader::take_byte() noexcept {
  if (position_ == length_ && (data_ended_ || !refill())) return -1;
  return buffer_[position_++];
}

// Makes the next character current.  False when the data end at the start of
// a line (the status is then -1, unless a fault came first).
bool free_form_reader::next_char() noexcept {
  current_char_ = ' ';
  if (line_ended_) {
    column_ = add_one(column_);
    return true;
  }
  const int byte = take_byte();
  if (byte < 0) {
    if (column_ == 0) {
      fail(kEndOfInput);
      return false;
    }
    // A last line without its line end still counts as a line.
    line_ended_ = true;
    data_ended_ = true;
    column_ = add_one(column_);
    return true;
  }
  if (byte == '\r') {
    // The carriage return is not counted, the line feed after it is.  A
    // carriage return not followed by a line feed ends its line all the same,
    // and the byte after it begins the next one.
    line_ended_ = true;
    const int after = take_byte();
    if (after == '\n') {
      column_ = add_one(column_);
    } else if (after >= 0) {
      --position_;
    } else {
      end_pending_ = true;  // seen while looking ahead: give it at the next take
    }
    return true;
  }
  column_ = add_one(column_);
  if (byte == '\n') {
    line_ended_ = true;  // the host's own line end
  } else {
    current_char_ = byte;
  }
  return true;
}

// Discards the rest of the current line, unless its end has been reached, and
// starts the next.
void free_form_reader::begin_line() noexcept {
  while (!line_ended_ && next_char()) {
  }
  column_ = 0;
  line_ended_ = false;
}

void free_form_reader::skip_blanks() noexcept {
  while (status_ == unit_status::ok && is_blank(current_char_)) {
    if (line_ended_) {
      line_number_ = add_one(line_number_);
      begin_line();
    }
    next_char();
  }
}

// The first fault of a request wins.
void free_form_reader::fail(unit_status status) noexcept {
  if (status_ == unit_status::ok) status_ = status;
}

unit_status free_form_reader::read_number(double& target) noexcept {
  status_ = unit_status::ok;
  data_ended_ = false;
  line_number_ = add_one(line_number_);
  current_char_ = ',';
  find_value(target);
  switch (status_) {
    case kValueNotEnded:
    case kMalformedNumber:
    case kZeroRepeatCount:
    case kValueOverflow:
    case kIntegerInvalid:
      fault_position_ = column_;
      break;
    case kEndOfInput:
      fault_position_ = 0;
      break;
    default:
      break;
  }
  if (status_ != kEndOfInput) begin_line();
  return status_;
}

void free_form_reader::find_value(double& target) noexcept {
  skip_blanks();
  // The comma that starts every request is passed over here; a comma the
  // user typed first is then current and makes the value null.
  if (current_char_ == ',') {
    next_char();
    skip_blanks();
  }
  if (status_ != unit_status::ok) return;
  // A slash ends the list and stays current; every later item is null too.
  if (current_char_ == ',' || current_char_ == '/') return;
  if (!is_digit(current_char_)) {
    scan_number(target, false);
    return;
  }
  // Digits first: a repeat count r* if an asterisk follows them.
  clear_number();
  digit_run();
  if (status_ != unit_status::ok) return;
  if (terminator_ != '*') {
    // Not a count: they are the number's integer part.  Reading them again
    // from the first digit would take the same characters into the same
    // number and stop at the same terminator, so the run is kept as it is.
    scan_number(target, true);
    return;
  }
  next_char();
  std::int32_t repeat = 0;
  if (!number_to_int16(repeat)) return;
  if (repeat == 0) {
    fail(kZeroRepeatCount);
    return;
  }
  if (is_separator(current_char_)) return;  // r* alone: a null value
  scan_number(target, false);
}

void free_form_reader::clear_number() noexcept {
  number_count_ = 0;
  seen_ = false;
}

// Takes an optional sign (only while nothing has been taken into the number)
// and digits, and returns how many characters it took.  The character that
// ends the run stays current and is its terminator.
std::int32_t free_form_reader::digit_run() noexcept {
  std::int32_t taken = 0;
  for (;;) {
    const int c = current_char_;
    if (is_digit(c) || (is_sign(c) && !seen_)) {
      if (number_count_ < kNumberSize) {
        number_[number_count_++] = static_cast<char>(c);
      } else {
        fail(kMalformedNumber);  // the digits go on being taken, unstored
      }
      seen_ = true;
    } else {
      terminator_ = c == ',' ? 0 : c;
      break;
    }
    taken = add_one(taken);
    next_char();
  }
  seen_ = true;
  return taken;
}

bool free_form_reader::number_has_digits() const noexcept {
  return number_count_ > 1 || (number_count_ == 1 && !is_sign(number_[0]));
}

// The number scanned so far as a significand (see decimal_conversion.h).
long double free_form_reader::number_value() const noexcept {
  return decimal_significand(std::string_view(number_, static_cast<std::size_t>(number_count_)));
}

// The number rounded to a 16-bit signed integer; outside -32768 to 32767 it
// is an invalid operation.
bool free_form_reader::number_to_int16(std::int32_t& result) noexcept {
  const long double value = number_value();
  if (value < -32768.0L || value > 32767.0L) {
    fail(kIntegerInvalid);
    return false;
  }
  result = static_cast<std::int32_t>(value);  // an integer already
  return true;
}

void free_form_reader::scan_number(double& target, bool first_run_done) noexcept {
  if (!first_run_done) {
    clear_number();
    digit_run();
  }
  if (status_ != unit_status::ok) return;
  std::int32_t fraction_digits = 0;
  if (terminator_ == '.') {
    next_char();
    fraction_digits = digit_run();
    if (status_ != unit_status::ok) return;
  }
  if (!number_has_digits()) {
    fail(kMalformedNumber);
    return;
  }
  const long double mantissa = number_value();

  // The exponent: after E, e, D or d, or begun by the sign itself (15-1).
  std::int32_t exponent = 0;
  if (terminator_ == 'E' || terminator_ == 'e' || terminator_ == 'D' || terminator_ == 'd' ||
      is_sign(terminator_)) {
    if (!is_sign(terminator_)) next_char();
    clear_number();
    digit_run();
    if (status_ != unit_status::ok) return;
    if (!number_has_digits()) {
      fail(kMalformedNumber);
      return;
    }
    if (!number_to_int16(exponent)) return;
  }

  // The one rounding to double; an overflow leaves the target unchanged.
  if (!decimal_to_double(mantissa, exponent - fraction_digits, target)) {
    fail(kValueOverflow);
    return;
  }

  if (!is_separator(current_char_)) fail(kValueNotEnded);
}

}  // namespace tetrachoric
