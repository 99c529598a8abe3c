#include "dialogue/fatal_error_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "dialogue/break_key_mask.h"
#include "dialogue/console_writer.h"
#include "common/decimal_digits.h"
#include "dialogue/free_form_reader.h"
#include "common/write_fully.h"

#ifndef TETRACHORIC_CATALOGUE_INSTALLED
#define TETRACHORIC_CATALOGUE_INSTALLED "../share/tetrachoric/messages.txt"
#endif

namespace tetrachoric::inline v2 {
namespace {

constexpr std::int32_t kLineWidth = 80;
constexpr std::int32_t kNumberRoom = 6;

console_writer* output_unit = nullptr;
free_form_reader* input_unit = nullptr;

// Set by the first report; a fault met while it is written ends the run
// without a second one.
std::atomic<bool> report_started{false};

// The catalogue is a text file of lines "N text"; '#' lines are comments.
// It is scanned as it is read, so that its size does not matter.
enum class lookup { found, no_text, cannot_open };

constexpr std::size_t kTextCapacity = 512;

lookup look_up(const char* path, std::int32_t error_number, char* text,
               std::size_t& text_size) noexcept {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lookup::cannot_open;
  enum class state { line_start, number, capture, skip } at = state::line_start;
  std::int64_t number = 0;
  text_size = 0;
  char buffer[1024];
  bool done = false;
  bool found = false;
  while (!done) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && !found) {
      // Opened but not readable (a directory, an I/O error): as unusable as
      // a catalogue that cannot be opened, and not a catalogue without the
      // text, whose report would lose the error number.
      ::close(fd);
      return lookup::cannot_open;
    }
    if (got <= 0) break;  // end of the file, or it cannot be read further
    for (ssize_t i = 0; i < got && !done; ++i) {
      const char c = buffer[i];
      switch (at) {
        case state::line_start:
          number = 0;
          at = (c >= '0' && c <= '9') ? state::number : state::skip;
          if (at == state::number) number = c - '0';
          if (c == '\n') at = state::line_start;
          break;
        case state::number:
          if (c >= '0' && c <= '9') {
            if (number < 1'000'000'000) number = number * 10 + (c - '0');
          } else if (c == ' ' && number == error_number) {
            at = state::capture;
            found = true;
          } else {
            at = c == '\n' ? state::line_start : state::skip;
          }
          break;
        case state::capture:
          if (c == '\n') {
            done = true;
          } else if (c != '\r' && text_size < kTextCapacity) {
            text[text_size++] = c;
          }
          break;
        case state::skip:
          if (c == '\n') at = state::line_start;
          break;
      }
    }
  }
  ::close(fd);
  return found ? lookup::found : lookup::no_text;
}

// The two places of the catalogue, from the program's own path: beside the
// executable (the build tree) and in the installed share directory.  Never
// the working directory or the environment, which a user could point at a
// catalogue of their own.
std::int32_t catalogue_paths_of_executable(const char** paths) noexcept {
  static char beside[4096 + 32];
  static char installed[4096 + sizeof TETRACHORIC_CATALOGUE_INSTALLED + 2];
  char executable[4096];
  const ssize_t size = ::readlink("/proc/self/exe", executable, sizeof executable);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof executable) return 0;
  std::size_t dir = static_cast<std::size_t>(size);
  while (dir > 0 && executable[dir - 1] != '/') --dir;
  std::memcpy(beside, executable, dir);
  std::memcpy(beside + dir, "messages.txt", sizeof "messages.txt");
  std::memcpy(installed, executable, dir);
  std::memcpy(installed + dir, TETRACHORIC_CATALOGUE_INSTALLED,
              sizeof TETRACHORIC_CATALOGUE_INSTALLED);
  paths[0] = beside;
  paths[1] = installed;
  return 2;
}

[[noreturn]] void end_run() noexcept { ::_exit(4); }

}  // namespace

void report_stream::put(char character) noexcept {
  if (column_ >= kLineWidth) line_end();
  write_fully(fd_, &character, 1);  // standard error gone: nothing else to do
  ++column_;
}

void report_stream::line_end() noexcept {
  write_fully(fd_, "\r\n", 2);
  column_ = 0;
}

void report_stream::text(std::string_view characters) noexcept {
  const std::size_t size = characters.size();
  for (std::size_t i = 0; i < size; ++i) {
    if (i == 0 || characters[i] == ' ') {
      // The run from here up to and including the next blank, or the end.
      const std::size_t next_blank = characters.find(' ', i + 1);
      const std::size_t run = next_blank == std::string_view::npos ? size - i : next_blank - i + 1;
      if (column_ > 0 && static_cast<std::size_t>(column_) + run >= kLineWidth) line_end();
    }
    put(characters[i]);
  }
}

void report_stream::number(std::int32_t value) noexcept {
  if (column_ > 0 && column_ + kNumberRoom >= kLineWidth) line_end();
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  char digits[kMaxDecimalDigits];
  const int count = decimal_digits(magnitude, digits);
  if (value < 0) put('-');
  for (int i = 0; i < count; ++i) put(digits[i]);
}

bool write_report(report_stream& out, const report_contents& contents,
                  const char* const* catalogue_paths, std::int32_t path_count) noexcept {
  char text[kTextCapacity];
  std::size_t text_size = 0;
  lookup result = lookup::cannot_open;
  for (std::int32_t i = 0; i < path_count && result == lookup::cannot_open; ++i) {
    result = look_up(catalogue_paths[i], contents.error_number, text, text_size);
  }
  switch (result) {
    case lookup::no_text:
      out.text(" Missing Error Text");
      return false;
    case lookup::cannot_open:
      out.text("Cannot open the message catalogue, error # ");
      out.number(contents.error_number);
      break;
    case lookup::found:
      out.line_end();
      out.text(std::string_view(text, text_size));
      if (const unit_details* unit = contents.unit) {
        out.text(",");
        out.text(" FILE=");
        out.text(unit->name);
        out.text(", UNIT=");
        out.text(unit->designator);
        out.text(", RECORD=");
        out.number(unit->record);
        out.text(", Position=");
        out.number(unit->position);
      }
      break;
  }
  out.text(" in ");
  out.text(contents.routine);
  out.text(" at line ");
  out.number(contents.line);
  for (std::int32_t i = 0; i < contents.caller_count; ++i) {
    out.line_end();
    out.text("Called by ");
    out.text(contents.callers[i].routine);
    out.text(" at line ");
    out.number(contents.callers[i].line);
  }
  out.line_end();
  return true;
}

status_error error_of_status(unit_status status) noexcept {
  using unit = status_error::unit;
  switch (status) {
    case kValueNotEnded:
      return {112, unit::input};
    case kMalformedNumber:
      return {113, unit::input};
    case kZeroRepeatCount:
      return {126, unit::input};
    case kEndOfInput:
      return {94, unit::input};
    case kValueOverflow:
      return {84, unit::none};
    case kIntegerInvalid:
      return {86, unit::none};
    case kOutputFault:
      return {125, unit::output};
    default:  // not a status the program makes: its word is the number
      return {static_cast<std::int32_t>(status), unit::none};
  }
}

void attach_report_units(console_writer& output, free_form_reader& input) noexcept {
  output_unit = &output;
  input_unit = &input;
}

namespace {

[[noreturn]] void report(std::int32_t error_number, const unit_details* unit, const char* routine,
                         std::int32_t line, const caller_frame* callers,
                         std::int32_t caller_count) noexcept {
  // The break key must not cut the report short or end the run with
  // another status; a second fault ends it without a second report.
  hold_sigint_until_exit();
  if (report_started.exchange(true)) end_run();

  if (output_unit != nullptr) output_unit->close();  // its status cannot matter now

  const char* paths[2];
  const std::int32_t path_count = catalogue_paths_of_executable(paths);
  report_stream out(2);
  write_report(out, {error_number, unit, routine, line, callers, caller_count}, paths, path_count);
  end_run();
}

}  // namespace

void fatal_error_report(std::int32_t error_number, const char* routine, std::int32_t line,
                        const caller_frame* callers, std::int32_t caller_count) noexcept {
  report(error_number, nullptr, routine, line, callers, caller_count);
}

void check_status(unit_status status, const char* routine, std::int32_t line) noexcept {
  if (status == unit_status::ok) return;
  const status_error error = error_of_status(status);
  unit_details unit{};
  const unit_details* details = nullptr;
  if (error.details == status_error::unit::input && input_unit != nullptr) {
    unit = {free_form_reader::unit_name, free_form_reader::unit_designator,
            input_unit->record_number(), input_unit->fault_position()};
    details = &unit;
  } else if (error.details == status_error::unit::output && output_unit != nullptr) {
    // The output unit is named by the record that could not be delivered
    // and the column it had reached.
    unit = {"STDOUT", "*", output_unit->record_number(), output_unit->position()};
    details = &unit;
  }
  report(error.error_number, details, routine, line, nullptr, 0);
}

}  // namespace tetrachoric
