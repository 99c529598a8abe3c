#include "dialogue/free_form_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tetrachoric::inline v2 {
namespace {

// The program holds its reader this way: no dynamic initialisation.
constinit fd_byte_source stdin_source{0};
[[maybe_unused]] constinit free_form_reader stdin_reader{stdin_source};

// Serves `chunks` in order, at most `max_read` bytes per read; an empty chunk
// is a read of 0 bytes (Ctrl-D on a terminal).  After the last chunk every
// read returns 0, or -1 when `fail_at_end`.
class memory_source final : public byte_source {
 public:
  memory_source(std::vector<std::string> chunks, std::size_t max_read, bool terminal = false,
                bool fail_at_end = false)
      : chunks_(std::move(chunks)),
        max_read_(max_read),
        terminal_(terminal),
        fail_at_end_(fail_at_end) {}

  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) noexcept override {
    if (next_ == chunks_.size()) return fail_at_end_ ? -1 : 0;
    const std::string& chunk = chunks_[next_];
    std::size_t count = chunk.size() - offset_;
    if (count > size) count = size;
    if (count > max_read_) count = max_read_;
    std::memcpy(buffer, chunk.data() + offset_, count);
    offset_ += count;
    if (offset_ == chunk.size()) {
      ++next_;
      offset_ = 0;
    }
    return static_cast<std::ptrdiff_t>(count);
  }
  bool is_terminal() noexcept override { return terminal_; }

 private:
  std::vector<std::string> chunks_;
  std::size_t max_read_;
  bool terminal_;
  bool fail_at_end_;
  std::size_t next_ = 0;
  std::size_t offset_ = 0;
};

// A value no request produces: the target was left alone.
constexpr double kUntouched = -777.25;

constexpr unit_status kOk = unit_status::ok;

struct outcome {
  unit_status status;
  std::uint64_t bits;  // compared bit for bit, so -0.0 differs from 0.0
  std::int32_t record;
  std::int32_t position;
  bool operator==(const outcome&) const = default;
};

void PrintTo(const outcome& o, std::ostream* os) {
  *os << "status " << std::hex << static_cast<std::int32_t>(o.status) << std::dec << ", value "
      << std::bit_cast<double>(o.bits) << " (" << std::hexfloat << std::bit_cast<double>(o.bits)
      << std::defaultfloat << "), record " << o.record << ", position " << o.position;
}

outcome expect_outcome(unit_status status, double value, std::int32_t record,
                       std::int32_t position) {
  return {status, std::bit_cast<std::uint64_t>(value), record, position};
}

outcome request(free_form_reader& reader) {
  double target = kUntouched;
  const unit_status status = reader.read_number(target);
  return {status, std::bit_cast<std::uint64_t>(target), reader.record_number(),
          reader.fault_position()};
}

std::vector<outcome> requests(memory_source& source, int count) {
  free_form_reader reader(source);
  std::vector<outcome> result;
  for (int i = 0; i < count; ++i) result.push_back(request(reader));
  return result;
}

std::vector<outcome> requests(const std::string& data, std::size_t max_read, int count) {
  memory_source source({data}, max_read);
  return requests(source, count);
}

// ------------------------------------------------------------------ forms

struct form_case {
  std::string line;  // typed alone on the line of the request
  unit_status status;
  double value;  // kUntouched: null, or the fault left the target alone
  std::int32_t position;
};

const std::string k30Digits = "123456789012345678901234567890";

// Each row runs with a CR LF line end, a bare LF and no line end at all (the
// data ending there), read one byte at a time and a whole chunk at a time.
// The position does not depend on the line end: the carriage return is not
// counted, the line feed and the end of the data each count 1.  After every
// row the next request reads the next line.
void check_forms(const std::vector<form_case>& table) {
  for (const form_case& row : table) {
    for (const auto& [line_end, line_end_name] :
         {std::pair{"\r\n", "CR LF"}, std::pair{"\n", "LF"}, std::pair{"", "none"}}) {
      for (std::size_t max_read : {std::size_t{1}, std::size_t{256}}) {
        SCOPED_TRACE("line \"" + row.line + "\", line end " + line_end_name + ", reads of " +
                     std::to_string(max_read));
        const bool last_line = *line_end == '\0';
        const std::string data = row.line + line_end + (last_line ? "" : "8\r\n");
        const std::vector<outcome> got = requests(data, max_read, 2);
        EXPECT_EQ(got[0], expect_outcome(row.status, row.value, 1, row.position));
        // A fresh reader per row: the second request's position is the
        // first's, or 0 after the end of input.
        EXPECT_EQ(got[1], last_line ? expect_outcome(kEndOfInput, kUntouched, 2, 0)
                                    : expect_outcome(kOk, 8.0, 2, row.position));
      }
    }
  }
}

TEST(FreeFormReader, AcceptedAndRefusedForms) {
  check_forms({
      {"25", kOk, 25.0, 0},
      {"  25\t ", kOk, 25.0, 0},
      {"\t25", kOk, 25.0, 0},
      {"25,30", kOk, 25.0, 0},  // the 30 is discarded with the rest of the line
      {"25 30", kOk, 25.0, 0},
      {",", kOk, kUntouched, 0},
      {" ,5", kOk, kUntouched, 0},
      {"/", kOk, kUntouched, 0},
      {"3* ", kOk, kUntouched, 0},
      {"3*", kOk, kUntouched, 0},  // the line end is a blank too
      {"3*,9", kOk, kUntouched, 0},
      {"2*6", kOk, 6.0, 0},
      {"1*6", kOk, 6.0, 0},
      {"0*6", kZeroRepeatCount, kUntouched, 3},
      {"40000*1", kIntegerInvalid, kUntouched, 7},  // counted up to the 1 after the asterisk
      {"1.5E2", kOk, 150.0, 0},
      {"1.5e2", kOk, 150.0, 0},
      {"1.5D2", kOk, 150.0, 0},
      {"1.5d2", kOk, 150.0, 0},
      {"1.5+2", kOk, 150.0, 0},
      {"150", kOk, 150.0, 0},
      {"15-1", kOk, 1.5, 0},
      {"2+3", kOk, 2000.0, 0},
      {"1.5E-1", kOk, 0.15, 0},
      {".5", kOk, 0.5, 0},
      {"5.", kOk, 5.0, 0},
      {"+5", kOk, 5.0, 0},
      {"-.5", kOk, -0.5, 0},
      {"-0", kOk, -0.0, 0},
      {"1 .5", kOk, 1.0, 0},
      {"007", kOk, 7.0, 0},
      {"12a", kValueNotEnded, 12.0, 3},  // stored before the a is examined
      {"1.2.3", kValueNotEnded, 1.2, 4},
      {"1;2", kValueNotEnded, 1.0, 2},
      {"5\xE9", kValueNotEnded, 5.0, 2},  // a byte of 128 or more is no separator
      {"2*3*", kValueNotEnded, 3.0, 4},
      {"abc", kMalformedNumber, kUntouched, 1},
      {"-", kMalformedNumber, kUntouched, 2},  // the line end is counted
      {"+", kMalformedNumber, kUntouched, 2},
      {".", kMalformedNumber, kUntouched, 2},
      {"-.E1", kMalformedNumber, kUntouched, 3},
      {"E5", kMalformedNumber, kUntouched, 1},
      {"1E", kMalformedNumber, kUntouched, 3},
      {"1E+", kMalformedNumber, kUntouched, 4},
      {"1-", kMalformedNumber, kUntouched, 3},
      {"5*x", kMalformedNumber, kUntouched, 3},
      {"+-1", kMalformedNumber, kUntouched, 2},  // a second sign ends the run
      {k30Digits, kOk, 123456789012345678901234567890.0, 0},
      {"-" + k30Digits.substr(1), kOk, -23456789012345678901234567890.0, 0},
      {"0." + k30Digits.substr(2), kOk, 0.3456789012345678901234567890, 0},
      {k30Digits + "1", kMalformedNumber, kUntouched, 32},  // all 31 digits are taken
      {"+" + k30Digits, kMalformedNumber, kUntouched, 32},
      {"1E" + std::string(30, '0') + "5", kMalformedNumber, kUntouched, 34},
      {"1E" + std::string(29, '0') + "5", kOk, 1e5, 0},
  });
}

// e is a 16-bit integer; |e - f| beyond 511 is taken as 511, where every
// nonzero mantissa overflows or underflows anyway.
TEST(FreeFormReader, ExponentLimits) {
  check_forms({
      {"1E308", kOk, 0x1.1ccf385ebc89fp+1023, 0},  // derived in ConvertsToTheExactDouble
      {"1E309", kValueOverflow, kUntouched, 6},    // the target keeps its value
      {"-1E309", kValueOverflow, kUntouched, 7},
      {"1E32767", kValueOverflow, kUntouched, 8},
      {"0E32767", kOk, 0.0, 0},
      {"1E32768", kIntegerInvalid, kUntouched, 8},
      {"1E40000", kIntegerInvalid, kUntouched, 8},
      {"1E-32768", kOk, 0.0, 0},
      {"1.5E-32768", kOk, 0.0, 0},  // k = -32769 computed without overflow
      {"-1.5E-32768", kOk, -0.0, 0},
      {"1E-32769", kIntegerInvalid, kUntouched, 9},
      {"1E-400", kOk, 0.0, 0},  // underflow is no fault
      {"0E999", kOk, 0.0, 0},
      {"1E-320", kOk, 1e-320, 0},  // subnormal, as the double nearest
  });
}

// ------------------------------------------------------------ conversion

// Expected doubles from an exact model of the conversion (rational
// arithmetic, each extended operation rounded to 64 bits, nearest-even, then
// to double with subnormals): M, then P = product of the nine double powers
// for the bits of |k|, lowest first, then M * P or M * (1/P), then the store.
// Where the result is not the correctly rounded double, the comment says
// which rounding moves it.
struct conversion_case {
  const char* text;
  double expected;
};

TEST(FreeFormReader, ConvertsToTheExactDouble) {
  const conversion_case table[] = {
      // P is the 10^32 constant itself, 1 unit below 1e32's double.
      {"1E32", 0x1.3b8b5b5056e16p+106},
      // 1/P lies 1.3e-16 above 1e-32 and rounds up: 1 unit above the nearest.
      {"1E-32", 0x1.9f623d5a8a734p-107},
      {"1E64", 0x1.84f03e93ff9f3p+212},   // the constant, 2 units low
      {"1E128", 0x1.27748f9301d2ep+425},  // the constant, 4 units low
      // 10^4 * 10^8 * 10^32 * 10^256: 9.6e-17 low; 1/P is 0.43 units above
      // a double and rounds to the correctly rounded one.
      {"1E-300", 0x1.56e1fc2f8f359p-997},
      // k = 292: M * 10^4 * 10^32 * 10^256 is 9.6e-17 low, 1 unit below the
      // largest double that the decimal names.
      {"1.7976931348623157E308", 0x1.ffffffffffffep+1023},
      // k = -324 (10^4, 10^64, 10^256): 2.4e-16 high, 1 unit above the
      // smallest normal double.
      {"2.2250738585072014E-308", 0x1.0000000000001p-1022},
      // k = 308: 10^4 * 10^16 * 10^32 * 10^256, 9.6e-17 low: 1 unit below.
      {"1E308", 0x1.1ccf385ebc89fp+1023},
      // 10^32 * 10^64 * 10^128: the three short constants add up to 1.1e-15,
      // 5 units below the nearest double.
      {"1E224", 0x1.14a52dffc6794p+744},
      // The exact value lies 8e-18 below 2^-1075, half the smallest
      // subnormal, and would round to 0; the 10^64 constant puts the
      // extended result 2.3e-16 above it, which rounds up.
      {"2.4703282292062327E-324", 0x0.0000000000001p-1022},
      // Nearest constants would give ...411: the 10^32 constant decides.
      {"0.79542917E48", 0x1.16a88e1f12410p+159},
      // Products and reciprocal in double instead of extended: ...ebe.
      {"621E150", 0x1.7b6c500acbebfp+507},
      // M / P instead of M * (1/P) gives ...d50: the reciprocal decides.
      {"8219594134.164E-311", 0x1.c2efe7e486d4fp-1001},
      // M * (1/P) rounded once, straight to double, gives ...a45: the
      // extended rounding before the store decides.
      {"98.19E-124", 0x1.9f6b0bba00a44p-406},
      // 30 digits: after the first 18 (exact), M = M * 10 rounded, then + d
      // rounded, per digit.  Rounding M * 10 + d once per digit would give
      // ...b1d; the two roundings give the correctly rounded ...b1c.
      {"617534572715478515858535421788", 0x1.f2d7281289b1cp+98},
      {"-12345678901234567890123456789", -0x1.3f20d99235f65p+93},
      {"12345678901234567890", 0x1.56a95319d63e1p+63},
  };
  for (const conversion_case& row : table) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(requests(std::string(row.text) + "\n", 256, 1)[0],
              expect_outcome(kOk, row.expected, 1, 0));
  }
}

// Up to 18 digits are converted exactly, so a count without fraction or
// exponent gets the correctly rounded double (strtod's, here).
TEST(FreeFormReader, CountsOfUpTo18DigitsAreCorrectlyRounded) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 4000; ++i) {
    const int length = static_cast<int>(random() % 18) + 1;
    std::string text = (random() % 3 == 0) ? "-" : "";
    for (int d = 0; d < length; ++d) text += static_cast<char>('0' + random() % 10);
    SCOPED_TRACE(text);
    const double expected = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(requests(text + "\n", 256, 1)[0], expect_outcome(kOk, expected, 1, 0));
  }
}

// ------------------------------------------------------------------ lines

TEST(FreeFormReader, EmptyAndBlankLinesAreCountedInTheRecord) {
  const std::string data = "\r\n   \r\n\t\n7\r\n\n12a\n";
  for (std::size_t max_read : {std::size_t{1}, std::size_t{256}}) {
    SCOPED_TRACE(max_read);
    const std::vector<outcome> got = requests(data, max_read, 3);
    EXPECT_EQ(got[0], expect_outcome(kOk, 7.0, 4, 0));
    EXPECT_EQ(got[1], expect_outcome(kValueNotEnded, 12.0, 6, 3));
    EXPECT_EQ(got[2], expect_outcome(kEndOfInput, kUntouched, 7, 0));
  }
}

// The record names the line that was to be read, the position is 0.
TEST(FreeFormReader, EndOfDataBeforeAValue) {
  EXPECT_EQ(requests("", 256, 1)[0], expect_outcome(kEndOfInput, kUntouched, 1, 0));
  EXPECT_EQ(requests("  \n\n", 256, 1)[0], expect_outcome(kEndOfInput, kUntouched, 3, 0));
  // The blanks of an unended last line count as a line.
  EXPECT_EQ(requests("5\n  ", 256, 2)[1], expect_outcome(kEndOfInput, kUntouched, 3, 0));
}

// Lines longer than a chunk go on after the refill, and the line feed after
// a carriage return that ends a chunk is found in the next one.
TEST(FreeFormReader, LinesLongerThanAChunk) {
  const std::string cr_at_255 = "5" + std::string(254, ' ') + "\r\n12a\n";
  ASSERT_EQ(cr_at_255[255], '\r');
  const std::string digits_across = std::string(254, ' ') + "12345 6\n";
  const std::string fault_far_out = std::string(300, ' ') + "4x\n";
  for (std::size_t max_read : {std::size_t{1}, std::size_t{256}}) {
    SCOPED_TRACE(max_read);
    const std::vector<outcome> got = requests(cr_at_255, max_read, 2);
    EXPECT_EQ(got[0], expect_outcome(kOk, 5.0, 1, 0));
    EXPECT_EQ(got[1], expect_outcome(kValueNotEnded, 12.0, 2, 3));
    EXPECT_EQ(requests(digits_across, max_read, 1)[0], expect_outcome(kOk, 12345.0, 1, 0));
    EXPECT_EQ(requests(fault_far_out, max_read, 1)[0], expect_outcome(kValueNotEnded, 4.0, 1, 302));
  }
}

// A carriage return not followed by a line feed still ends its line, and the
// byte after it is the first of the next line, not dropped.
TEST(FreeFormReader, CarriageReturnAloneEndsTheLine) {
  const std::vector<outcome> got = requests("5\r7\r\r\n9", 1, 3);
  EXPECT_EQ(got[0], expect_outcome(kOk, 5.0, 1, 0));
  EXPECT_EQ(got[1], expect_outcome(kOk, 7.0, 2, 0));
  EXPECT_EQ(got[2], expect_outcome(kOk, 9.0, 4, 0));
}

// ------------------------------------------------------------ end of data

// In a file or pipe the data end at the first Ctrl-Z for good, whatever
// follows it and however the bytes arrive.
TEST(FreeFormReader, CtrlZEndsTheDataOfAFile) {
  for (std::size_t max_read : {std::size_t{1}, std::size_t{3}, std::size_t{256}}) {
    SCOPED_TRACE(max_read);
    std::vector<outcome> got = requests(
        "5\x1A"
        "7\n8\n",
        max_read, 3);
    EXPECT_EQ(got[0], expect_outcome(kOk, 5.0, 1, 0));  // the line counts as complete
    EXPECT_EQ(got[1], expect_outcome(kEndOfInput, kUntouched, 2, 0));
    EXPECT_EQ(got[2], expect_outcome(kEndOfInput, kUntouched, 3, 0));
    got = requests(
        "5\n\x1A"
        "7\n",
        max_read, 2);
    EXPECT_EQ(got[0], expect_outcome(kOk, 5.0, 1, 0));
    EXPECT_EQ(got[1], expect_outcome(kEndOfInput, kUntouched, 2, 0));
    EXPECT_EQ(requests("\x1A"
                       "5\n",
                       max_read, 1)[0],
              expect_outcome(kEndOfInput, kUntouched, 1, 0));
    EXPECT_EQ(requests("5 6\x1A", max_read, 1)[0], expect_outcome(kOk, 5.0, 1, 0));
  }
}

// On a terminal each read is a typed line: a Ctrl-Z ends the data once, the
// rest of its line is dropped, and later reads wait for new lines.
TEST(FreeFormReader, CtrlZOnATerminalEndsTheDataOnce) {
  memory_source typed({"5\x1A"
                       "9\n",
                       "7\n"},
                      256, true);
  std::vector<outcome> got = requests(typed, 2);
  EXPECT_EQ(got[0], expect_outcome(kOk, 5.0, 1, 0));
  EXPECT_EQ(got[1], expect_outcome(kOk, 7.0, 2, 0));

  memory_source at_start({"\x1A\r\n", "7\n"}, 256, true);
  got = requests(at_start, 2);
  EXPECT_EQ(got[0], expect_outcome(kEndOfInput, kUntouched, 1, 0));
  EXPECT_EQ(got[1], expect_outcome(kOk, 7.0, 2, 0));

  // Ctrl-D: a read of 0 bytes.
  memory_source ctrl_d({"", "7\n"}, 256, true);
  got = requests(ctrl_d, 2);
  EXPECT_EQ(got[0], expect_outcome(kEndOfInput, kUntouched, 1, 0));
  EXPECT_EQ(got[1], expect_outcome(kOk, 7.0, 2, 0));
}

// A failed read ends the data like an end of file.
TEST(FreeFormReader, ReadErrorEndsTheData) {
  memory_source broken({"5"}, 256, false, true);
  std::vector<outcome> got = requests(broken, 2);
  EXPECT_EQ(got[0], expect_outcome(kOk, 5.0, 1, 0));
  EXPECT_EQ(got[1], expect_outcome(kEndOfInput, kUntouched, 2, 0));

  memory_source broken_at_once({}, 256, false, true);
  EXPECT_EQ(requests(broken_at_once, 1)[0], expect_outcome(kEndOfInput, kUntouched, 1, 0));
}

// How the bytes are cut into reads changes nothing (but on a terminal, whose
// Ctrl-Z drops the rest of its read).
TEST(FreeFormReader, ReadSizesDoNotMatter) {
  const char* inputs[] = {
      "\n 25, 30\n,\n3*\n2*6 7\n15-1\n", "1.5d2\r\n\r\n-0\r\n.5/\r\n12a\r\n",
      " 007 \t\n1E308\n1e-400\n0*6\n",
      "\t\t\n   \n1.2.3\n5.\n+5\n\x1A\x38\n",  // \x38 is 8
  };
  for (const char* data : inputs) {
    SCOPED_TRACE(data);
    const std::vector<outcome> whole = requests(data, 256, 6);
    for (std::size_t max_read : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      EXPECT_EQ(requests(data, max_read, 6), whole) << "reads of " << max_read;
    }
  }
}

// ---------------------------------------------------------- the fd source

class FdSource : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close_write_end() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(FdSource, ReadsAPipe) {
  ASSERT_EQ(::write(fds_[1], "5\n 6", 4), 4);
  close_write_end();
  fd_byte_source source(fds_[0]);
  EXPECT_FALSE(source.is_terminal());
  free_form_reader reader(source);
  EXPECT_EQ(request(reader), expect_outcome(kOk, 5.0, 1, 0));
  EXPECT_EQ(request(reader), expect_outcome(kOk, 6.0, 2, 0));
  EXPECT_EQ(request(reader), expect_outcome(kEndOfInput, kUntouched, 3, 0));
}

// Standard input left non-blocking: the reader waits for the data.
TEST_F(FdSource, WaitsOnANonBlockingPipe) {
  ASSERT_EQ(::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK), 0);
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(fds_[1], "42\n", 3), 3);
  });
  fd_byte_source source(fds_[0]);
  free_form_reader reader(source);
  EXPECT_EQ(request(reader), expect_outcome(kOk, 42.0, 1, 0));
  writer.join();
}

// A read that fails (here EISDIR: standard input a directory) ends the data.
TEST(FdSourceErrors, UnreadableInputIsTheEndOfTheData) {
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  fd_byte_source source(fd);
  unsigned char byte = 0;
  EXPECT_EQ(source.read(&byte, 1), -1);
  free_form_reader reader(source);
  EXPECT_EQ(request(reader), expect_outcome(kEndOfInput, kUntouched, 1, 0));
  ::close(fd);
}

}  // namespace
}  // namespace tetrachoric
