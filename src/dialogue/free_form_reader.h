// Free-form numeric input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tetrachoric {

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
  // After a Ctrl-Z on a terminal: make later reads wait for new lines.
  virtual void reset_end_of_data() noexcept = 0;

 protected:
  ~byte_source() = default;
};

class fd_byte_source final : public byte_source {
 public:
  constexpr explicit fd_byte_source(int fd) noexcept : fd_(fd) {}
  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) noexcept override;
  bool is_terminal() noexcept override;
  void reset_end_of_data() noexcept override;

 private:
  int fd_;
};

// Statuses of a request besides 0.
inline constexpr std::int32_t kValueNotEnded = 0x5820;    // 12a
inline constexpr std::int32_t kMalformedNumber = 0x5821;  // abc
inline constexpr std::int32_t kZeroRepeatCount = 0x582E;  // 0*6
inline constexpr std::int32_t kEndOfInput = -1;
inline constexpr std::int32_t kValueOverflow = 0x1004;    // 1E309
inline constexpr std::int32_t kIntegerInvalid = 0x1006;   // 1E40000

class free_form_reader {
 public:
  constexpr explicit free_form_reader(byte_source& source) noexcept : source_(&source) {}

  // One request: starts on a new line, finds the next value and stores it in
  // `target`, or leaves `target` unchanged for a null value.  Returns 0 or a
  // fault status.
  std::int32_t read_number(double& target) noexcept;

  static constexpr const char* unit_name = "STDIN";
  static constexpr const char* unit_designator = "*";
  // Lines begun so far: the RECORD of a report.
  std::int32_t record_number() const noexcept;
  // Column saved at the last fault, 0 after the end of input: the Position.
  std::int32_t fault_position() const noexcept;

 private:
  byte_source* source_;
  // The rest of the state is the implementer's.
};

}  // namespace tetrachoric
