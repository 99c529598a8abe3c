// Fixed-layout console output.
//
// Output is built in records.  The first character of every record is a
// carriage control character, never shown: a blank, replaced by the line
// advance CR LF written before the record's text.  Each record is delivered
// to the file descriptor when it ends, so a prompt is on the screen before
// the program reads.  The bytes are the same on a terminal, a file or a
// pipe: CR LF everywhere, no translation.
//
//   column_skip, text("Cell a:  ")             -> "\r\nCell a:  "
//   record_end, column_skip, text("Done.")     -> "\r\n\r\nDone."
//   column_skip, text("x"), column_skip        -> "\r\nx"  (no trailing blank)
//   close() after any statement                -> "\r\n"
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "dialogue/unit_status.h"

namespace tetrachoric::inline v2 {

enum class item_kind : std::uint8_t { text_item, column_skip, record_end, fixed_field };

struct layout_item {
  item_kind kind;
  std::string_view text{};    // text_item: 0 to 255 characters
  std::int32_t columns = 0;   // column_skip: the columns skipped
  std::int32_t width = 0;     // fixed_field: the field's width
  std::int32_t decimals = 0;  // fixed_field: its decimals
};

constexpr layout_item text(std::string_view characters) {
  return {item_kind::text_item, characters, 0, 0, 0};
}
constexpr layout_item column_skip(std::int32_t columns = 1) {
  return {item_kind::column_skip, {}, columns, 0, 0};
}
constexpr layout_item record_end() { return {item_kind::record_end, {}, 0, 0, 0}; }
constexpr layout_item fixed_field(std::int32_t width, std::int32_t decimals) {
  return {item_kind::fixed_field, {}, 0, width, decimals};
}

using layout = std::span<const layout_item>;

// Sets SIGPIPE to be ignored, so that a pipe whose reader has gone makes a
// write fail with EPIPE (and the statement with kOutputFault) instead of
// killing the process.  Called once at startup.
void ignore_broken_pipe() noexcept;

// The break key.  `close` may be called from a SIGINT handler at any moment,
// a `write` under way included.  The writer blocks SIGINT only around its
// write(2) calls (with the bookkeeping that goes with them), so the handler
// never runs inside one; everything else it shares with the handler is
// lock-free atomic:
//   - the record buffer holds the undelivered bytes [0, filled); the normal
//     path stores a byte (or the CR LF pair, never split) before it
//     publishes the new `filled`, and only the normal path changes the
//     buffer; a delivery empties it whole, with SIGINT blocked;
//   - `closed` changes only with SIGINT blocked (in the normal path) or
//     inside the handler, and the normal path tests it with SIGINT blocked
//     immediately before each write(2).
// So the handler's close writes the unfinished record exactly as far as it
// was built and not yet delivered, then the closing CR LF; no byte is
// written twice, and afterwards every write and close of the interrupted or
// any later statement writes nothing (`write` returns ok).  A break during a
// blocked write(2) takes effect as soon as that call returns.  No other
// signal's handler may call close: the writer holds back SIGINT only.
class console_writer {
 public:
  constexpr explicit console_writer(int fd) noexcept : fd_(fd) {}
  console_writer(const console_writer&) = delete;
  console_writer& operator=(const console_writer&) = delete;

  // One output statement: the layout with one value per fixed_field, in
  // order (a column_skip of fewer than 1 column moves nothing).  Returns ok, or
  // kOutputFault when the bytes cannot be delivered (the system refuses a
  // write(2); a short write is continued, and so is one interrupted by
  // another signal), when a value is not finite (the record is delivered as
  // far as it was built, nothing of that field), when the values run out, or
  // when a field's width or decimals are outside what render_fixed accepts.
  // A failed statement stops at once: the rest of it is not written, the
  // undelivered rest of a refused record is dropped, and record_number and
  // position stay as it left them.
  unit_status write(layout items, std::span<const double> values) noexcept;

  // Ends the run's output: delivers what is pending and, if any statement
  // has run, the closing CR LF.  Async-signal-safe; may interrupt `write`.
  // Only the first call writes anything.  Returns ok or kOutputFault.
  unit_status close() noexcept;
  // The same with `mark` written after the pending bytes and before the
  // CR LF (the mark even when no statement has run, the CR LF only when one
  // has): the "^C" of a break that arrives while the program computes, in
  // its right place even when the break cuts a record short.
  unit_status close(std::string_view mark) noexcept;

  // For the report of an output fault:
  // record_number: the records begun so far in the run (each statement
  //   begins one, each record_end another; close begins none), so after a
  //   failed statement it numbers the record that could not be delivered,
  //   counting from 1.
  // position: the column reached in that current record; column 0 is the
  //   carriage control character, so it is the number of characters of the
  //   record written so far including it (pending column skips counted),
  //   and 0 after a statement that succeeded.
  std::int32_t record_number() const noexcept { return record_number_; }
  std::int32_t position() const noexcept { return position_; }

 private:
  // A record of this program is under a hundred characters; a longer one
  // is delivered in pieces of this size.
  static constexpr std::int32_t kBufferSize = 512;

  enum class outcome : std::uint8_t { delivered, failed, closed };

  void begin_record() noexcept;
  outcome put(char c) noexcept;            // pending blanks, then c
  outcome put_character(char c) noexcept;  // the character step
  outcome append(const char* bytes, std::int32_t count) noexcept;
  outcome end_record() noexcept;
  outcome deliver() noexcept;

  int fd_;
  std::int32_t record_number_ = 0;
  std::int32_t position_ = 0;
  std::int32_t highest_column_ = 0;
  bool record_start_ = true;

  std::atomic<bool> statement_run_{false};
  std::atomic<bool> closed_{false};
  std::atomic<std::int32_t> filled_{0};
  char buffer_[kBufferSize]{};
};

}  // namespace tetrachoric
