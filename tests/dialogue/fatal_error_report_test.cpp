/*
 * Checks how a fatal error becomes text on a file descriptor and an exit status, from the lowest
 * layer up. First a report_stream alone is checked for its line breaking and its numbers, then
 * write_report for what it prints with and without a usable catalogue, then the table from console
 * status to error number, and last check_status in a child process. The fixtures hand the code
 * under test the write end of a pipe. A test must finish all its output before it collects the
 * bytes, since collecting closes that end.
 */
#include "dialogue/fatal_error_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dialogue/console_writer.h"
#include "dialogue/free_form_reader.h"

namespace tetrachoric::inline v2 {
namespace {

// Collects what a report_stream writes, through a pipe.
class captured_stream : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  // Runs even when SetUp failed, so an end still at -1 is skipped; the same mark keeps the write
  // end from being closed twice after bytes().
  void TearDown() override {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  // Closes the write end first: while it stays open, the read loop would never see the end of the
  // data and would block. Call it once, after the last write to fd().
  std::string bytes() {
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
      result.append(buffer, static_cast<std::size_t>(got));
    return result;
  }

 private:
  int fds_[2] = {-1, -1};
};

using ReportStream = captured_stream;

TEST_F(ReportStream, BreaksLinesBeforeColumn80) {
  // Words and numbers have different limits. After 74 characters, abcde ends at column 79 and
  // stays, but 12345 would end at the same column and moves; after 73 it ends at 78 and stays.
  const std::string x74(74, 'x'), x75(75, 'x'), x78(78, 'x'), x80(80, 'x');
  const struct {
    const char* why;
    std::string filler;  // written first, as one text without blanks
    std::string text;    // then this text; empty: the number 12345 instead
    std::string expected;
  } cases[] = {
      {"a word ending at column 79 fits", x74, "abcde", x74 + "abcde"},
      {"a word that would end exactly at column 80 moves", x75, "abcde", x75 + "\r\nabcde"},
      {"a blank at column 79 starts the new line", x78, " ab", x78 + "\r\n ab"},
      {"only the run up to the next blank counts", x74, " ab cdefgh", x74 + " ab\r\n cdefgh"},
      {"a number that would end within six columns of 80 moves", x74, "", x74 + "\r\n12345"},
      {"a number with room", std::string(73, 'x'), "", std::string(73, 'x') + "12345"},
      {"a full line ends before anything more", x80, ",", x80 + "\r\n,"},
      {"a word longer than a line is cut at column 80", "", std::string(100, 'y'),
       std::string(80, 'y') + "\r\n" + std::string(20, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A new pipe and stream for each row, so that the column starts at 0 and no earlier output is
    // left to read.
    report_stream out(fds[1]);
    out.text(c.filler);
    if (c.text.empty()) {
      out.number(12345);
    } else {
      out.text(c.text);
    }
    ::close(fds[1]);
    std::string got(512, '\0');
    // One read is enough: everything is already in the pipe, and the longest expected text is 102
    // bytes (80 + 2 + 20).
    got.resize(static_cast<std::size_t>(::read(fds[0], got.data(), got.size())));
    ::close(fds[0]);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(ReportStream, NumbersInDecimalWithoutLeadingZeros) {
  report_stream out(fd());
  out.number(0);
  out.text(" ");
  out.number(41);
  out.text(" ");
  out.number(-1);
  out.line_end();
  EXPECT_EQ(out.column(), 0);
  EXPECT_EQ(bytes(), "0 41 -1\r\n");
}

// A catalogue written to a temporary file for the report to read, named
// after the test: CTest runs the tests of this file at once.
class Report : public captured_stream {
 protected:
  std::string catalogue(const std::string& contents) {
    path_ = testing::TempDir() + "report_test_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the report opens it.
    std::ofstream(path_, std::ios::binary) << contents;
    return path_;
  }
  void TearDown() override {
    if (!path_.empty()) std::remove(path_.c_str());
    // This override replaces the base one, so the pipe is closed only through this call.
    captured_stream::TearDown();
  }

 private:
  std::string path_;
};

TEST_F(Report, TextUnitDetailsAndTraceback) {
  const std::string path = catalogue("# comment\n112 Value not ended\r\n113 Malformed number\n");
  // The first path does not exist, so the text must come from the second.
  const char* paths[] = {"/nonexistent/messages.txt", path.c_str()};
  const unit_details unit{"STDIN", "*", 1, 1};
  report_stream out(fd());
  EXPECT_TRUE(write_report(out, {113, &unit, "run_dialogue", 28, nullptr, 0}, paths, 2));
  // With "at" the line reaches column 77; " line" would end at 82, so it moves together with its
  // blank.
  EXPECT_EQ(bytes(),
            "\r\nMalformed number, FILE=STDIN, UNIT=*, RECORD=1, Position=1 in run_dialogue at"
            "\r\n line 28\r\n");
}

TEST_F(Report, ArithmeticFaultWithItsCaller) {
  const std::string path = catalogue("3 Floating-point division by zero\n");
  const char* paths[] = {path.c_str()};
  const caller_frame caller{"run_dialogue", 41};
  report_stream out(fd());
  EXPECT_TRUE(write_report(out, {3, nullptr, "TETRA", 120, &caller, 1}, paths, 1));
  EXPECT_EQ(bytes(),
            "\r\nFloating-point division by zero in TETRA at line 120\r\n"
            "Called by run_dialogue at line 41\r\n");
}

TEST_F(Report, CatalogueWithoutTheTextEndsAtOnce) {
  // 1130 begins with the wanted 113, so a comparison of leading digits alone would wrongly find a
  // text.
  const std::string path = catalogue("112 Value not ended\n1130 Not this one\n");
  const char* paths[] = {path.c_str()};
  report_stream out(fd());
  EXPECT_FALSE(write_report(out, {113, nullptr, "run_dialogue", 28, nullptr, 0}, paths, 1));
  EXPECT_EQ(bytes(), " Missing Error Text");
}

TEST_F(Report, CatalogueThatCannotBeOpened) {
  const char* paths[] = {"/nonexistent/messages.txt"};
  report_stream out(fd());
  // The result is true although no catalogue opened: the fallback line still carries the number
  // and traceback, unlike the false of a catalogue without the text.
  EXPECT_TRUE(write_report(out, {94, nullptr, "run_dialogue", 37, nullptr, 0}, paths, 1));
  EXPECT_EQ(bytes(),
            "Cannot open the message catalogue, error # 94 in run_dialogue at line 37\r\n");
}

TEST(ErrorOfStatus, EveryConsoleStatusHasItsNumber) {
  using unit = status_error::unit;
  const struct {
    unit_status status;
    std::int32_t error_number;
    unit details;
  } cases[] = {
      {kValueNotEnded, 112, unit::input},   {kMalformedNumber, 113, unit::input},
      {kZeroRepeatCount, 126, unit::input}, {kEndOfInput, 94, unit::input},
      {kValueOverflow, 84, unit::none},     {kIntegerInvalid, 86, unit::none},
      {kOutputFault, 125, unit::output},
  };
  for (const auto& c : cases) {
    const status_error error = error_of_status(c.status);
    EXPECT_EQ(error.error_number, c.error_number) << static_cast<std::int32_t>(c.status);
    EXPECT_EQ(error.details, c.details) << static_cast<std::int32_t>(c.status);
  }
}

// Status ok returns and writes nothing; any other status reports and ends
// the process with status 4.  No catalogue lies beside the test, so the
// report is the fallback line with the error number.
TEST(CheckStatusDeathTest, ZeroReturnsAndAnyOtherStatusEndsTheRun) {
  // The exit code 7 can only come from the statement after check_status, which proves that it
  // returned; the pattern requires an empty standard error.
  EXPECT_EXIT(
      {
        check_status(unit_status::ok, "run_dialogue", 22);
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "^$");
  EXPECT_EXIT(check_status(kMalformedNumber, "run_dialogue", 28), testing::ExitedWithCode(4),
              "^Cannot open the message catalogue, error # 113 in run_dialogue at line 28\r\n$");
}

}  // namespace
}  // namespace tetrachoric
