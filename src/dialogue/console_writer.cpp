// The console writer: records built in a fixed buffer and handed to the
// descriptor with write(2) (no stdio, no heap), so that the break handler can
// finish the output from any point (see the header for the protocol).
#include "dialogue/console_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>

#include "dialogue/break_key_mask.h"
#include "dialogue/render_fixed.h"
#include "common/write_fully.h"

namespace tetrachoric::inline v2 {
namespace {

static_assert(std::atomic<std::int32_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the break-key handler shares these with the normal path");

constexpr char kLineAdvance[2] = {'\r', '\n'};

// Column arithmetic that cannot overflow, whatever the column skips add up to.
std::int32_t advanced(std::int32_t column, std::int32_t columns) noexcept {
  constexpr std::int32_t kLast = std::numeric_limits<std::int32_t>::max();
  return columns > kLast - column ? kLast : column + columns;
}

}  // namespace

void ignore_broken_pipe() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

unit_status console_writer::write(layout items, std::span<const double> values) noexcept {
  if (closed_.load()) return unit_status::ok;
  statement_run_.store(true);
  begin_record();

  std::size_t next_value = 0;
  for (const layout_item& item : items) {
    outcome result = outcome::delivered;
    switch (item.kind) {
      case item_kind::text_item:
        for (const char c : item.text) {
          result = put(c);
          if (result != outcome::delivered) break;
        }
        break;
      case item_kind::column_skip:
        position_ = advanced(position_, std::max<std::int32_t>(item.columns, 0));
        break;
      case item_kind::fixed_field: {
        // Rendered before the pending blanks, so that a value that cannot be
        // shown leaves nothing of its field behind: the record goes out as
        // far as it was built and the statement fails.
        const std::int32_t width = item.width;
        char field[kMaxFixedWidth];
        if (next_value >= values.size() ||
            !render_fixed(values[next_value++], width, item.decimals, field)) {
          return deliver() == outcome::closed ? unit_status::ok : kOutputFault;
        }
        for (std::int32_t i = 0; i < width && result == outcome::delivered; ++i) {
          result = put(field[i]);
        }
        break;
      }
      case item_kind::record_end:
        result = end_record();
        if (result == outcome::delivered) begin_record();
        break;
    }
    if (result == outcome::failed) return kOutputFault;
    if (result == outcome::closed) return unit_status::ok;
  }
  return end_record() == outcome::failed ? kOutputFault : unit_status::ok;
}

unit_status console_writer::close() noexcept { return close(std::string_view{}); }

unit_status console_writer::close(std::string_view mark) noexcept {
  const int saved_errno = errno;  // may run inside a signal handler
  unit_status status = unit_status::ok;
  {
    sigint_held guard;
    if (!closed_.exchange(true)) {
      const bool statement_run = statement_run_.load();
      bool ok = true;
      if (statement_run) {
        // What the interrupted record holds undelivered: nothing between
        // statements.
        const std::int32_t filled = filled_.load(std::memory_order_acquire);
        ok = write_fully(fd_, buffer_, static_cast<std::size_t>(filled));
      }
      ok = ok && write_fully(fd_, mark.data(), mark.size());
      if (statement_run) ok = ok && write_fully(fd_, kLineAdvance, sizeof kLineAdvance);
      if (!ok) status = kOutputFault;
    }
  }
  errno = saved_errno;
  return status;
}

void console_writer::begin_record() noexcept {
  record_number_ = advanced(record_number_, 1);
  position_ = 0;
  highest_column_ = 0;
  record_start_ = true;
}

// Blanks owed to column skips are written only now that a character follows
// them in the record; a skip that ends its record writes nothing.
console_writer::outcome console_writer::put(char c) noexcept {
  if (position_ > highest_column_) {
    std::int32_t blanks = position_ - highest_column_;
    position_ = highest_column_;
    for (; blanks > 0; --blanks) {
      const outcome result = put_character(' ');
      if (result != outcome::delivered) return result;
    }
  }
  return put_character(c);
}

// The record's first character is its carriage control: not written, the
// line advance goes in its place.
console_writer::outcome console_writer::put_character(char c) noexcept {
  if (record_start_) {
    record_start_ = false;
    position_ = 1;
    highest_column_ = 1;
    return append(kLineAdvance, sizeof kLineAdvance);
  }
  position_ = advanced(position_, 1);
  highest_column_ = std::max(highest_column_, position_);
  return append(&c, 1);
}

// Stores the bytes (at most two, so that CR LF is never split) and only then
// publishes them to the break handler through `filled_`.
console_writer::outcome console_writer::append(const char* bytes, std::int32_t count) noexcept {
  if (closed_.load(std::memory_order_relaxed)) return outcome::closed;
  std::int32_t filled = filled_.load(std::memory_order_relaxed);
  if (filled + count > kBufferSize) {  // an overlong record goes in pieces
    const outcome result = deliver();
    if (result != outcome::delivered) return result;
    filled = 0;
  }
  for (std::int32_t i = 0; i < count; ++i) buffer_[filled + i] = bytes[i];
  filled_.store(filled + count, std::memory_order_release);
  return outcome::delivered;
}

// An empty record is its line advance, written at its end.
console_writer::outcome console_writer::end_record() noexcept {
  if (record_start_) {
    const outcome result = append(kLineAdvance, sizeof kLineAdvance);
    if (result != outcome::delivered) return result;
  }
  const outcome result = deliver();
  if (result == outcome::delivered) {
    record_start_ = true;
    position_ = 0;
    highest_column_ = 0;
  }
  return result;
}

// Hands the buffered bytes to the descriptor.  With SIGINT blocked the break
// handler cannot run between the test of `closed_`, the write(2) calls and
// the reset of the buffer, so it never sees a count that is out of date and
// never writes a byte that this call also writes.  After a failure the
// undelivered rest is dropped: the statement fails and the run ends.
console_writer::outcome console_writer::deliver() noexcept {
  sigint_held guard;
  if (closed_.load()) return outcome::closed;
  const std::int32_t filled = filled_.load(std::memory_order_relaxed);
  const bool ok = write_fully(fd_, buffer_, static_cast<std::size_t>(filled));
  filled_.store(0);
  return ok ? outcome::delivered : outcome::failed;
}

}  // namespace tetrachoric
