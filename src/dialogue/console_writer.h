// Fixed-layout console output.
//
// Output is built in records.  The first character of every record is a
// carriage control character, never shown: a blank, replaced by the line
// advance CR LF written before the record's text.  Each record is delivered
// to the file descriptor when it ends, so a prompt is on the screen before
// the program reads.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tetrachoric {

enum class item_kind : std::uint8_t { text_item, column_skip, record_end, fixed_field };

struct layout_item {
  item_kind kind;
  std::string_view text{};  // text_item: 0 to 255 characters
  std::int32_t count = 0;   // column_skip: columns; fixed_field: width
  std::int32_t decimals = 0;  // fixed_field: decimals
};

constexpr layout_item text(std::string_view characters) {
  return {item_kind::text_item, characters, 0, 0};
}
constexpr layout_item column_skip(std::int32_t columns = 1) {
  return {item_kind::column_skip, {}, columns, 0};
}
constexpr layout_item record_end() { return {item_kind::record_end, {}, 0, 0}; }
constexpr layout_item fixed_field(std::int32_t width, std::int32_t decimals) {
  return {item_kind::fixed_field, {}, width, decimals};
}

using layout = std::span<const layout_item>;

// Status of a statement whose output could not be delivered.
inline constexpr std::int32_t kOutputFault = 0x482D;

class console_writer {
 public:
  constexpr explicit console_writer(int fd) noexcept : fd_(fd) {}

  // One output statement: the layout with one value per fixed_field.
  // Returns 0, or kOutputFault when the bytes cannot be delivered or a value
  // is not finite.
  std::int32_t write(layout items, std::span<const double> values) noexcept;

  // Ends the run's output: delivers what is pending and, if any statement
  // has run, the closing CR LF.  Async-signal-safe; may interrupt `write`.
  // Only the first call writes anything.
  std::int32_t close() noexcept;

  // For the report of an output fault: records begun so far, and the column
  // reached in the current record.
  std::int32_t record_number() const noexcept;
  std::int32_t position() const noexcept;

 private:
  int fd_;
  // The rest of the state is the implementer's.
};

}  // namespace tetrachoric
