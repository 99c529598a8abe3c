#include "dialogue/console_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dialogue/dialogue_layouts.h"
#include "dialogue/render_fixed.h"
#include "support/dialogue_bytes.h"

namespace tetrachoric::inline v2 {
namespace {

// The program holds its writer for standard output like this: no dynamic
// initialisation, usable from the break handler from the first instruction.
// A constructor that stopped being constant would fail to compile here.
[[maybe_unused]] constinit console_writer standard_output_writer{1};

const std::string kCrLf = "\r\n";

// write(2) as a slow device may do it: one byte per call to the descriptor
// named here (this binary is linked with --wrap=write), so that every record
// goes out in short writes that the writer must continue.
std::atomic<int> one_byte_per_write{-1};

}  // namespace
}  // namespace tetrachoric

extern "C" ssize_t __real_write(int fd, const void* bytes, size_t count);
extern "C" ssize_t __wrap_write(int fd, const void* bytes, size_t count) {
  const bool short_write = fd == tetrachoric::one_byte_per_write.load() && count > 1;
  return __real_write(fd, bytes, short_write ? 1 : count);
}

namespace tetrachoric::inline v2 {
namespace {

// Everything the read end of a pipe holds now, without waiting.
std::string available(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return bytes;
    }
  }
}

std::array<int, 2> open_pipe() {
  std::array<int, 2> fds{-1, -1};
  EXPECT_EQ(::pipe(fds.data()), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  return fds;
}

// A writer on a pipe; every test reads back exactly what was delivered.
class ConsoleWriter : public ::testing::Test {
 protected:
  ~ConsoleWriter() override {
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::string take() { return available(fds_[0]); }

  std::array<int, 2> fds_ = open_pipe();
  console_writer writer_{fds_[1]};
};

struct statement_case {
  const char* name;
  layout items;
  std::vector<double> values;
  std::string expected;
};

void expect_statements(console_writer& writer, int read_fd,
                       const std::vector<statement_case>& cases) {
  for (const statement_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writer.write(c.items, c.values), unit_status::ok);
    // Delivered when the statement returns: nothing is held back.
    EXPECT_EQ(available(read_fd), c.expected);
  }
}

TEST_F(ConsoleWriter, DialogueLayouts) {
  expect_statements(
      writer_, fds_[0],
      {
          {"heading", heading_layout, {}, dialogue_bytes::kHeading},
          {"prompt a", prompt_a_layout, {}, dialogue_bytes::kPrompts[0]},
          {"prompt b", prompt_b_layout, {}, dialogue_bytes::kPrompts[1]},
          {"prompt c", prompt_c_layout, {}, dialogue_bytes::kPrompts[2]},
          {"prompt d", prompt_d_layout, {}, dialogue_bytes::kPrompts[3]},
          {"r", r_layout, {0.6070780}, "\r\ntetrachoric r =    0.60708"},
          {"sd_r", sd_r_layout, {0.1152311}, "\r\nstd error     =    0.11523"},
          {"threshold 1",
           threshold_1_layout,
           {-0.2533471031357997},
           "\r\nthreshold for item 1 =   -0.25335"},
          {"threshold 2",
           threshold_2_layout,
           {-0.5244005127080407},
           "\r\nthreshold for item 2 =   -0.52440"},
          {"no convergence", no_convergence_layout, {}, dialogue_bytes::kNoConvergence},
          {"bad table", bad_table_layout, {}, dialogue_bytes::kBadTable},
          {"terminated", terminated_layout, {}, dialogue_bytes::kTerminated},
      });
  EXPECT_EQ(writer_.record_number(), 5 + 4 + 4 + 2 + 2 + 2);
  EXPECT_EQ(writer_.position(), 0);
}

TEST_F(ConsoleWriter, RecordModel) {
  const layout_item two_record_ends[] = {record_end(), record_end(), column_skip(), text("x")};
  const layout_item trailing_skip[] = {column_skip(), text("x"), column_skip(3)};
  const layout_item inner_skip[] = {column_skip(), text("a"), column_skip(2), text("b")};
  const layout_item wide_first_skip[] = {column_skip(3), text("x")};
  const layout_item own_control[] = {text("+y")};  // its first character is the control
  const layout_item skip_alone[] = {column_skip()};
  const layout_item empty_text[] = {column_skip(), text("")};
  const layout_item ends_with_record_end[] = {column_skip(), text("x"), record_end()};
  const layout_item field_after_skip[] = {column_skip(), fixed_field(10, 5), column_skip(),
                                          fixed_field(3, 0)};
  const std::string a(255, 'a'), b(255, 'b'), c(255, 'c');
  const layout_item long_record[] = {column_skip(), text(a), text(b), text(c)};
  expect_statements(writer_, fds_[0],
                    {
                        {"two record ends first", two_record_ends, {}, "\r\n\r\n\r\nx"},
                        {"skip at the record's end", trailing_skip, {}, "\r\nx"},
                        {"skip between texts", inner_skip, {}, "\r\na  b"},
                        {"skip of three at the start", wide_first_skip, {}, "\r\n  x"},
                        {"text's first character as control", own_control, {}, "\r\ny"},
                        {"nothing but a skip", skip_alone, {}, "\r\n"},
                        {"empty text", empty_text, {}, "\r\n"},
                        {"no items", {}, {}, "\r\n"},
                        {"record end last", ends_with_record_end, {}, "\r\nx\r\n"},
                        {"fields", field_after_skip, {-1.5, 7.0}, "\r\n  -1.50000  7."},
                        {"record longer than the buffer", long_record, {}, "\r\n" + a + b + c},
                    });
}

TEST_F(ConsoleWriter, CloseWritesOneLineAdvanceOnce) {
  EXPECT_EQ(writer_.close(), unit_status::ok);  // before any statement: nothing
  EXPECT_EQ(take(), "");

  console_writer after_result{fds_[1]};
  ASSERT_EQ(after_result.write(r_layout, std::vector<double>{0.5}), unit_status::ok);
  EXPECT_EQ(after_result.close(), unit_status::ok);
  EXPECT_EQ(take(), "\r\ntetrachoric r =    0.50000\r\n");
  EXPECT_EQ(after_result.close(), unit_status::ok);  // only the first close writes
  EXPECT_EQ(after_result.write(prompt_a_layout, {}), unit_status::ok);  // and nothing follows it
  EXPECT_EQ(take(), "");

  console_writer after_prompt{fds_[1]};
  ASSERT_EQ(after_prompt.write(prompt_a_layout, {}), unit_status::ok);
  EXPECT_EQ(after_prompt.close(), unit_status::ok);
  EXPECT_EQ(take(), "\r\nCell a:  \r\n");

  console_writer after_empty_record{fds_[1]};
  ASSERT_EQ(after_empty_record.write(heading_layout, {}), unit_status::ok);
  take();
  EXPECT_EQ(after_empty_record.close(), unit_status::ok);
  EXPECT_EQ(take(), "\r\n");  // even with the cursor at the start of a line

  console_writer marked_before_any_statement{fds_[1]};
  EXPECT_EQ(marked_before_any_statement.close("^C"), unit_status::ok);
  EXPECT_EQ(take(), "^C");  // the mark alone
}

// A whole run to a regular file: the bytes are the same as to the pipe.
TEST(ConsoleWriterRuns, WholeRunsToAFile) {
  const std::string start = dialogue_bytes::kHeading + dialogue_bytes::kAllPrompts;
  struct run {
    const char* name;
    std::vector<std::pair<layout, std::vector<double>>> statements;
    std::string expected;
    bool one_byte_per_write = false;
  };
  const run runs[] = {
      {"results",
       {{r_layout, {0.6070780}},
        {sd_r_layout, {0.1152311}},
        {threshold_1_layout, {-0.2533471031357997}},
        {threshold_2_layout, {-0.5244005127080407}}},
       dialogue_bytes::result_lines("   0.60708", "   0.11523", "  -0.25335", "  -0.52440") +
           dialogue_bytes::kClosing},
      {"no convergence",
       {{no_convergence_layout, {}}, {terminated_layout, {}}},
       dialogue_bytes::kNoConvergence + dialogue_bytes::kTerminated + dialogue_bytes::kClosing},
      {"bad table",
       {{bad_table_layout, {}}, {terminated_layout, {}}},
       dialogue_bytes::kBadTable + dialogue_bytes::kTerminated + dialogue_bytes::kClosing},
      {"results, one byte per write(2)",
       {{r_layout, {0.6070780}}, {sd_r_layout, {0.1152311}}},
       dialogue_bytes::kResultLabels[0] + "   0.60708" + dialogue_bytes::kResultLabels[1] +
           "   0.11523" + dialogue_bytes::kClosing,
       true},
  };
  for (const run& r : runs) {
    SCOPED_TRACE(r.name);
    char path[] = "/tmp/console_writer_testXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    one_byte_per_write.store(r.one_byte_per_write ? fd : -1);
    console_writer writer{fd};
    for (const layout items :
         {layout(heading_layout), layout(prompt_a_layout), layout(prompt_b_layout),
          layout(prompt_c_layout), layout(prompt_d_layout)}) {
      EXPECT_EQ(writer.write(items, {}), unit_status::ok);
    }
    for (const auto& [items, values] : r.statements)
      EXPECT_EQ(writer.write(items, values), unit_status::ok);
    EXPECT_EQ(writer.close(), unit_status::ok);
    std::string bytes(8192, '\0');
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
    ASSERT_GE(n, 0);
    bytes.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(bytes, start + r.expected);
    one_byte_per_write.store(-1);
    ::close(fd);
  }
}

TEST(ConsoleWriterFaults, ReaderGoneAndDeviceFull) {
  ignore_broken_pipe();
  std::array<int, 2> fds = open_pipe();
  ::close(fds[0]);
  console_writer broken_pipe{fds[1]};
  EXPECT_EQ(broken_pipe.write(heading_layout, {}), kOutputFault);  // EPIPE, not SIGPIPE
  EXPECT_EQ(broken_pipe.record_number(), 1);                       // its first, empty record
  EXPECT_EQ(broken_pipe.position(), 0);
  EXPECT_EQ(broken_pipe.close(), kOutputFault);
  ::close(fds[1]);

  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  console_writer device_full{full};
  EXPECT_EQ(device_full.write(prompt_a_layout, {}), kOutputFault);  // ENOSPC
  EXPECT_EQ(device_full.record_number(), 1);
  EXPECT_EQ(device_full.position(), 10);  // the control column and "Cell a:  "
  EXPECT_EQ(device_full.close(), kOutputFault);
  ::close(full);
}

std::size_t fill_pipe(int write_fd) {
  const int flags = ::fcntl(write_fd, F_GETFL);
  ::fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t filled = 0;
  const std::string filler(4096, 'f');
  for (const std::size_t chunk : {filler.size(), std::size_t{1}}) {
    for (ssize_t n; (n = ::write(write_fd, filler.data(), chunk)) > 0;) {
      filled += static_cast<std::size_t>(n);
    }
  }
  ::fcntl(write_fd, F_SETFL, flags);
  return filled;
}

// Standard output inherited in non-blocking mode: a full pipe is waited
// for, not reported as a failure.
TEST_F(ConsoleWriter, WaitsForAFullNonBlockingPipe) {
  const std::size_t prefilled = fill_pipe(fds_[1]);
  ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::fcntl(fds_[0], F_SETFL, 0);
    std::string drained(prefilled, '\0');
    for (std::size_t got = 0; got < prefilled;) {
      const ssize_t n = ::read(fds_[0], drained.data() + got, prefilled - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  });
  EXPECT_EQ(writer_.write(heading_layout, {}), unit_status::ok);
  reader.join();
  EXPECT_EQ(take(), dialogue_bytes::kHeading);
}

TEST_F(ConsoleWriter, ValueThatCannotBeShownFailsTheStatement) {
  const layout_item two_records[] = {column_skip(), text("r = "),  fixed_field(10, 5),
                                     record_end(),  column_skip(), text("never")};
  const double not_finite[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
  for (const double value : not_finite) {
    const double values[] = {value};
    EXPECT_EQ(writer_.write(two_records, values), kOutputFault);
    EXPECT_EQ(take(), "\r\nr = ");  // the record as it stood, nothing of the field
    EXPECT_EQ(writer_.position(), 5);
  }
  EXPECT_EQ(writer_.write(two_records, {}), kOutputFault);  // no value for the field
  EXPECT_EQ(take(), "\r\nr = ");
  const layout_item too_many_decimals[] = {column_skip(), fixed_field(20, kMaxFixedDecimals + 1)};
  EXPECT_EQ(writer_.write(too_many_decimals, std::vector<double>{1.0}), kOutputFault);
  const layout_item too_wide[] = {column_skip(), fixed_field(kMaxFixedWidth + 1, 0)};
  EXPECT_EQ(writer_.write(too_wide, std::vector<double>{1.0}), kOutputFault);
  EXPECT_EQ(writer_.close(), unit_status::ok);
  EXPECT_EQ(take(), "\r\n");
}

// The break key: a SIGINT handler that closes the writer, as the program's
// does before it ends the process.
std::atomic<console_writer*> break_target{nullptr};
std::atomic<int> breaks{0};

extern "C" void on_break(int) {
  if (console_writer* writer = break_target.load()) writer->close();
  breaks.fetch_add(1);
}

class BreakKey : public ConsoleWriter {
 protected:
  BreakKey() {
    struct sigaction action {};
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
    breaks.store(0);
  }
  ~BreakKey() override {
    sigaction(SIGINT, &previous_, nullptr);
    break_target.store(nullptr);
  }
  struct sigaction previous_ {};
};

TEST_F(BreakKey, BetweenStatements) {
  break_target.store(&writer_);
  ASSERT_EQ(writer_.write(prompt_a_layout, {}), unit_status::ok);
  ::raise(SIGINT);
  ASSERT_EQ(breaks.load(), 1);
  EXPECT_EQ(take(), "\r\nCell a:  \r\n");
  EXPECT_EQ(writer_.write(r_layout, std::vector<double>{0.5}), unit_status::ok);
  EXPECT_EQ(writer_.close(), unit_status::ok);
  EXPECT_EQ(take(), "");

  console_writer unused{fds_[1]};
  break_target.store(&unused);
  ::raise(SIGINT);  // before any statement: nothing at all
  EXPECT_EQ(unused.write(prompt_a_layout, {}), unit_status::ok);
  EXPECT_EQ(take(), "");
}

bool sigint_blocked_in(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1) != 0;
    }
  }
  return false;
}

// The break arrives while write(2) is stuck on a full pipe, in the middle of
// a record longer than the buffer.  The handler runs once that write(2) has
// returned: the bytes it delivered are not written again, the rest of the
// record and of the statement never appear, the closing CR LF does.
TEST_F(BreakKey, DuringADeliveryBlockedOnAFullPipe) {
  ASSERT_FALSE(sigint_blocked_in(::gettid()));
  const std::size_t prefilled = fill_pipe(fds_[1]);

  const std::string a(255, 'a'), b(255, 'b'), c(255, 'c');
  const layout_item statement[] = {column_skip(), text(a),       text(b),      text(c),
                                   record_end(),  column_skip(), text("never")};
  break_target.store(&writer_);
  const pid_t writing_thread = ::gettid();
  const pthread_t writing_handle = ::pthread_self();
  std::string received;
  std::atomic<bool> writing{false};
  std::thread console([&] {
    // Wait until the writer is inside its delivery (SIGINT blocked; the
    // flag excludes pthread_create, which blocks all signals for a while),
    // then press the break key and let the pipe drain.
    for (int i = 0; i < 10000 && !(writing.load() && sigint_blocked_in(writing_thread)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::pthread_kill(writing_handle, SIGINT);
    ::fcntl(fds_[0], F_SETFL, 0);
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds_[0], chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  writing.store(true);
  const unit_status status = writer_.write(statement, {});
  const unit_status close_status = writer_.close();
  ::close(fds_[1]);
  fds_[1] = -1;
  console.join();

  EXPECT_EQ(status, unit_status::ok);
  EXPECT_EQ(close_status, unit_status::ok);
  EXPECT_EQ(breaks.load(), 1);
  ASSERT_GE(received.size(), prefilled);
  EXPECT_EQ(received.substr(prefilled), kCrLf + a + b + kCrLf);
}

// A break in the middle of a record, made deterministic: with the inexact
// exception trapping, render_fixed's scaling of 0.6 raises SIGFPE after the
// record's first bytes are built and before its field is.  That handler
// does what the break handler does: close, then leave the statement for good
// (the program's handler ends the process; this one jumps back to the test).
sigjmp_buf abandon_statement;

extern "C" void on_trap(int) {
  if (console_writer* writer = break_target.load()) writer->close("^C");
  siglongjmp(abandon_statement, 1);
}

TEST_F(BreakKey, InsideARecord) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = on_trap;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, &previous);
  break_target.store(&writer_);
  const layout_item statement[] = {column_skip(), text("r = "),  fixed_field(10, 5),
                                   record_end(),  column_skip(), text("never")};
  const double values[] = {0.6};                            // 0.6 * 10^5 is inexact in 64 bits
  volatile unit_status status = unit_status::end_of_input;  // neither ok nor a fault of writing
  if (sigsetjmp(abandon_statement, 1) == 0) {
    ::feenableexcept(FE_INEXACT);
    status = writer_.write(statement, values);
  }
  ::fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
  sigaction(SIGFPE, &previous, nullptr);

  EXPECT_EQ(unit_status{status}, unit_status::end_of_input);  // the statement never returned
  EXPECT_EQ(take(), "\r\nr = ^C\r\n");  // the record as far as built, mark, CR LF
  EXPECT_EQ(writer_.write(statement, values), unit_status::ok);
  EXPECT_EQ(writer_.close(), unit_status::ok);
  EXPECT_EQ(take(), "");
}

// Breaks at pseudo-random moments of a stream of statements, to a file.
// Whatever the moment, the file holds an uninterrupted stream cut somewhere
// (a record's bytes up to where they were built), then one CR LF: no byte
// twice, nothing after the break.  (Where system calls are slow, as in a
// virtual machine, the signal mostly lands as a delivery ends; the test
// above places one inside a record.)
TEST_F(BreakKey, AtAnyMomentOfAStatement) {
  const layout_item statement[] = {column_skip(),
                                   text("tetrachoric r = "),
                                   fixed_field(10, 5),
                                   fixed_field(10, 5),
                                   fixed_field(10, 5),
                                   fixed_field(10, 5),
                                   record_end(),
                                   column_skip(),
                                   text(std::string_view("std error     = ")),
                                   fixed_field(10, 5),
                                   column_skip(3),
                                   fixed_field(10, 5),
                                   record_end(),
                                   record_end()};
  const double values[] = {0.6070780, -0.25335, 1234.5, -0.000005, 0.1152311, 9999.99999};
  ASSERT_EQ(writer_.write(statement, values), unit_status::ok);
  const std::string one_statement = take();
  ASSERT_FALSE(one_statement.empty());

  char path[] = "/tmp/console_writer_breakXXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  std::mt19937_64 delays(7);
  const pthread_t writing_handle = ::pthread_self();
  for (int trial = 0; trial < 200; ++trial) {
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ::lseek(fd, 0, SEEK_SET);
    console_writer writer{fd};
    break_target.store(&writer);
    breaks.store(0);
    const auto delay = std::chrono::microseconds(delays() % 400);
    // One statement first: a break that comes during pthread_create (which
    // holds all signals back) then still finds a statement that has run.
    ASSERT_EQ(writer.write(statement, values), unit_status::ok);
    std::thread key([&] {
      std::this_thread::sleep_for(delay);
      ::pthread_kill(writing_handle, SIGINT);
    });
    for (int i = 0; i < 1000000 && breaks.load() == 0; ++i) writer.write(statement, values);
    key.join();
    writer.write(statement, values);
    writer.close();

    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_GE(bytes.size(), 2u);
    ASSERT_EQ(bytes.substr(bytes.size() - 2), kCrLf) << "trial " << trial;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
      ASSERT_EQ(bytes[i], one_statement[i % one_statement.size()])
          << "trial " << trial << ", byte " << i;
    }
  }
  ::close(fd);
}

}  // namespace
}  // namespace tetrachoric
