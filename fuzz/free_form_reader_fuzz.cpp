// libFuzzer target for the free-form reader: four requests from memory.
//
// The first byte chooses how the data arrive: bit 0 a terminal (each read a
// "line", Ctrl-Z ending the data once), bit 1 a read error after the data,
// bits 2 to 7 the seed of the read sizes.  The rest is the data.
//
// Checked after every request: the status is one the reader can give, a
// stored value is finite, faults that leave the target alone do, the record
// count grows and the position is 0 after the end of input.  Unless a
// terminal's Ctrl-Z makes the read boundaries matter, the same data read 256
// bytes at a time must give the same outcomes, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogue/free_form_reader.h"
#include "fuzz_check.h"

namespace {

using tetrachoric::byte_source;
using tetrachoric::free_form_reader;

class chunked_source final : public byte_source {
 public:
  chunked_source(const std::uint8_t* data, std::size_t size, bool terminal, bool fail_at_end,
                 unsigned seed)
      : data_(data), size_(size), terminal_(terminal), fail_at_end_(fail_at_end), state_(seed) {}

  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) noexcept override {
    if (offset_ == size_) return fail_at_end_ ? -1 : 0;
    std::size_t count = 256;
    if (state_ != 0) {
      state_ = state_ * 1103515245u + 12345u;
      count = 1 + (state_ >> 16) % 300;  // 256 from 256 up
    }
    if (count > size) count = size;
    if (count > size_ - offset_) count = size_ - offset_;
    std::memcpy(buffer, data_ + offset_, count);
    offset_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  bool is_terminal() noexcept override { return terminal_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
  bool terminal_;
  bool fail_at_end_;
  unsigned state_;
};

struct outcome {
  tetrachoric::unit_status status;
  std::uint64_t bits;
  std::int32_t record;
  std::int32_t position;
  bool operator==(const outcome&) const = default;
};

constexpr int kRequests = 4;
constexpr double kUntouched = -777.25;

void run(chunked_source& source, outcome (&result)[kRequests]) {
  free_form_reader reader(source);
  std::int32_t record = 0;
  for (outcome& o : result) {
    double target = kUntouched;
    o.status = reader.read_number(target);
    std::memcpy(&o.bits, &target, sizeof target);
    o.record = reader.record_number();
    o.position = reader.fault_position();

    switch (o.status) {
      case tetrachoric::unit_status::ok:
      case tetrachoric::kValueNotEnded:
        break;
      case tetrachoric::kMalformedNumber:
      case tetrachoric::kZeroRepeatCount:
      case tetrachoric::kEndOfInput:
      case tetrachoric::kValueOverflow:
      case tetrachoric::kIntegerInvalid:
        FUZZ_CHECK(target == kUntouched);
        break;
      default:
        FUZZ_CHECK(false && "unknown status");
    }
    FUZZ_CHECK(std::isfinite(target));
    FUZZ_CHECK(o.record > record);
    record = o.record;
    if (o.status == tetrachoric::kEndOfInput) {
      FUZZ_CHECK(o.position == 0);
    } else if (o.status != tetrachoric::unit_status::ok) {
      FUZZ_CHECK(o.position >= 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool terminal = (data[0] & 1) != 0;
  const bool fail_at_end = (data[0] & 2) != 0;
  const unsigned seed = data[0] >> 2;
  ++data;
  --size;

  chunked_source varied(data, size, terminal, fail_at_end, seed);
  outcome got[kRequests];
  run(varied, got);

  if (!terminal || std::memchr(data, 0x1A, size) == nullptr) {
    chunked_source whole(data, size, terminal, fail_at_end, 0);
    outcome expected[kRequests];
    run(whole, expected);
    for (int i = 0; i < kRequests; ++i) FUZZ_CHECK(got[i] == expected[i]);
  }
  return 0;
}
