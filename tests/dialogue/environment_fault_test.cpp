// The program in a hostile environment, as whole processes: standard
// streams closed, full or of the wrong kind, a terminal that hangs up, the
// break key at every prompt and during the computation, and a message
// catalogue that is missing, unreadable, empty or without the text needed.
// Every run must end in one of its own endings, with the console output
// completed by the closing CR LF and nothing written twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/dialogue_bytes.h"
#include "support/run_program.h"

namespace tetrachoric::inline v2 {
namespace {

using namespace std::chrono_literals;
using namespace dialogue_bytes;
using testing_support::input_kind;
using testing_support::launch;
using testing_support::output_kind;
using testing_support::process;
namespace fs = std::filesystem;

std::string program() { return testing_support::program_path(); }

launch with_input(input_kind input, std::string path = {}) {
  launch how = launch::of(program());
  how.input = input;
  how.input_path = std::move(path);
  return how;
}

// Whether `text` is `pattern`, in which # stands for a number (a backslash
// before it for the character itself) and a line end of the 80-column rule
// may come before a number.
bool matches(const std::string& text, const std::string& pattern) {
  std::size_t t = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] == '#') {
      if (text.compare(t, 2, "\r\n") == 0) t += 2;
      const std::size_t start = t;
      while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
      if (t == start) return false;
      continue;
    }
    if (pattern[p] == '\\') ++p;
    if (t >= text.size() || text[t] != pattern[p]) return false;
    ++t;
  }
  return t == text.size();
}

// --- Standard output ---

TEST(StandardOutput, ClosedMakesTheFirstWriteFailWithError125) {
  launch how = launch::of(program());
  how.output = output_kind::closed;
  process run(how);
  run.type(kTableInput);
  EXPECT_EQ(run.finish(), 4);
  EXPECT_EQ(run.err,
            "\r\nOutput could not be written, FILE=STDOUT, UNIT=*, RECORD=1, Position=0 in "
            "\r\nrun_dialogue at line 22\r\n");
}

// The reader goes away in the middle of the dialogue: the next prompt's
// write fails, and the report names that statement.
TEST(StandardOutput, PipeClosedDuringTheDialogueEndsAtTheNextWrite) {
  process run(launch::of(program()));
  ASSERT_TRUE(run.read_until(kPrompts[0]));
  EXPECT_EQ(run.out, kHeading + kPrompts[0]);
  run.close_output_reader();
  run.type(kTableInput);
  EXPECT_EQ(run.finish(), 4);
  EXPECT_TRUE(matches(run.err,
                      "\r\nOutput could not be written, FILE=STDOUT, UNIT=*, RECORD=#, "
                      "Position=# in \r\nrun_dialogue at line 29\r\n"))
      << run.err;
}

// --- Standard error ---

// Standard error a non-blocking pipe that is full when the report begins
// (a slow reader sharing it): the report waits for room instead of losing
// characters.
TEST(StandardError, FullNonBlockingPipeGetsTheWholeReport) {
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t filler = 0;
  const std::string block(4096, 'x');
  for (ssize_t put = 0; (put = ::write(err[1], block.data(), block.size())) > 0;) {
    filler += static_cast<std::size_t>(put);
  }
  launch how = launch::of(program());
  how.output = output_kind::file;
  how.output_path = "/dev/null";
  how.error = output_kind::descriptor;
  how.error_fd = err[1];
  process run(how);
  ::close(err[1]);
  run.type("abc\n");
  run.close_input();
  std::this_thread::sleep_for(200ms);  // the report meets a full pipe
  std::string received;
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(err[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(err[0]);
  EXPECT_EQ(run.finish(), 4);
  ASSERT_GE(received.size(), filler);
  EXPECT_EQ(received.substr(filler),
            "\r\nNot a number in the input, FILE=STDIN, UNIT=*, RECORD=1, Position=1 in "
            "\r\nrun_dialogue at line 28\r\n");
}

// --- Standard input: a read that fails is the end of the input ---

TEST(StandardInput, ClosedEmptyOrADirectoryIsTheEndOfInput) {
  const std::string report =
      "\r\nInput ended before a value, FILE=STDIN, UNIT=*, RECORD=1, Position=0 in "
      "\r\nrun_dialogue at line 28\r\n";
  const struct {
    const char* name;
    input_kind input;
    const char* path;
  } cases[] = {{"closed", input_kind::closed, ""},
               {"empty", input_kind::file, "/dev/null"},
               {"directory", input_kind::file, "/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    process run(with_input(c.input, c.path));
    EXPECT_EQ(run.finish(), 4);
    EXPECT_EQ(run.out, ended_after_prompts(1));
    EXPECT_EQ(run.err, report);
  }
}

// --- A terminal that hangs up while the program waits at a prompt ---

// Runs the program on a pseudo-terminal, waits for the first prompt and
// hangs the terminal up.  Returns the exit status (-1: still running after
// 10 s, it hangs).
int hang_up_at_first_prompt(bool ignore_hang_up) {
  launch how = launch::on_terminal(program());
  how.ignore_hang_up = ignore_hang_up;
  process run(how);
  run.read_until("Cell a:  ");
  run.close_input();
  return run.finish(10s);
}

// Started with the hang-up signal ignored (nohup), the program sees the
// end of its input and ends with the fatal error report's status, without
// spinning on the dead terminal.
TEST(Terminal, HangUpWithTheSignalIgnoredIsTheEndOfInput) {
  EXPECT_EQ(hang_up_at_first_prompt(true), 4);
}

// The program itself ignores the hang-up signal, so that a terminal that
// hangs up during a prompt ends the run as the end of input does.
TEST(Terminal, HangUpDuringAPromptIsTheEndOfInput) { EXPECT_EQ(hang_up_at_first_prompt(false), 4); }

// --- The break key ---

// SIGINT after each prompt has arrived: status 1, standard output all that
// was written so far and the closing CR LF; the terminal's own echo would
// show ^C, so the program writes none while it waits for input.
TEST(BreakKey, AtEachPromptEndsWithStatusOneAndTheClosingLineAdvance) {
  const char* const answers[] = {"30\n", "20\n", "10\n"};
  for (int prompt = 0; prompt < 4; ++prompt) {
    SCOPED_TRACE(kPrompts[prompt].substr(2));
    process run(launch::of(program()));
    std::string expected = kHeading;
    for (int i = 0; i <= prompt; ++i) {
      expected += kPrompts[i];
      ASSERT_TRUE(run.read_until(expected));
      if (i < prompt) run.type(answers[i]);
    }
    run.interrupt();
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.out, expected + kClosing);
    EXPECT_EQ(run.err, "");
  }
}

// SIGINT at moments spread over the rest of the run once the last value is
// typed.  The program runs slowed by slow_estimator (LD_PRELOAD: a 20 ms
// linger after each read of data and in each exp), so that the moments fall
// in three wide windows and each ending is met: during the read (status 1,
// no ^C: the console's echo shows it), while computing (status 1, ^C after
// the prompts) and once the stop has begun (the normal ending, status 0).
// Whatever a break hits, the output is a prefix of the normal one, at most
// one ^C, and the closing CR LF, nothing twice.
TEST(BreakKey, AfterTheLastValueReachesEachEndingAndNeverMixesTwo) {
  if (::access(TETRACHORIC_SLOW_ESTIMATOR, R_OK) != 0) {
    GTEST_SKIP() << "the slowing library " TETRACHORIC_SLOW_ESTIMATOR " is not built";
  }
  launch how = launch::of(program());
  // The sanitizers' run-time wants to be first among the libraries; the
  // shim only wraps two functions, so its place does not matter.
  const char* asan = std::getenv("ASAN_OPTIONS");
  how.environment = {
      {"LD_PRELOAD", TETRACHORIC_SLOW_ESTIMATOR},
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  const std::string full = kTableRun;
  int during_read = 0, while_computing = 0, normal = 0;
  // Every 3 ms over the first 90, then, until a break has come after the
  // stop, at ever longer delays: how long the computation lingers depends
  // on how many exp calls it makes and on the machine's load.
  auto next_delay = [&](int delay_ms) {
    if (delay_ms < 90) return delay_ms + 3;
    return normal > 0 || delay_ms > 5000 ? -1 : delay_ms * 3 / 2;
  };
  for (int delay_ms = 0; delay_ms >= 0; delay_ms = next_delay(delay_ms)) {
    SCOPED_TRACE(delay_ms);
    process run(how);
    run.type("30\n20\n10\n");
    ASSERT_TRUE(run.read_until(kHeading + kAllPrompts));
    run.type("40\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    run.interrupt();
    const int status = run.finish();
    EXPECT_EQ(run.err, "");
    if (status == 0) {
      EXPECT_EQ(run.out, full);
      ++normal;
      continue;
    }
    ASSERT_EQ(status, 1);
    std::string shown = run.out;
    ASSERT_GE(shown.size(), 2u);
    ASSERT_EQ(shown.substr(shown.size() - 2), kClosing) << testing::PrintToString(run.out);
    shown.erase(shown.size() - 2);
    if (const std::size_t mark = shown.find("^C"); mark != std::string::npos) {
      shown.erase(mark, 2);
      EXPECT_EQ(shown.find("^C"), std::string::npos) << "^C written twice";
      ++while_computing;
    } else {
      // Without ^C only a break during the read; once the stop has begun, a
      // break no longer changes the ending.
      EXPECT_EQ(shown, kHeading + kAllPrompts) << "status 1 without ^C after the read";
      ++during_read;
    }
    EXPECT_EQ(full.compare(0, shown.size(), shown), 0) << "not a prefix: " << run.out;
  }
  EXPECT_GT(during_read, 0) << "no break landed during the read";
  EXPECT_GT(while_computing, 0) << "no break landed during the computation";
  EXPECT_GT(normal, 0) << "no break came after the stop had begun";
}

// --- The message catalogue ---

// A copy of the program in a directory of its own, beside a catalogue the
// test writes: the program looks for its catalogue only beside its own
// executable and in ../share/tetrachoric, both inside this directory.
class catalogue_copy {
 public:
  catalogue_copy() {
    char pattern[] = "/tmp/tetrachoric-catalogue-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    program_ = root_ / "bin" / "tetrachoric";
    fs::copy_file(program(), program_);
  }
  ~catalogue_copy() {
    std::error_code ignored;
    fs::permissions(catalogue(), fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  fs::path catalogue() const { return root_ / "bin" / "messages.txt"; }
  void write_catalogue(const std::string& contents) const {
    std::ofstream(catalogue(), std::ios::binary) << contents;
  }
  testing_support::program_run run(const std::string& input) const {
    return testing_support::run(launch::of(program_.string()), input);
  }

 private:
  fs::path root_;
  fs::path program_;
};

const std::string kCannotOpen =
    "Cannot open the message catalogue, error # 113 in run_dialogue at line 28\r\n";

TEST(Catalogue, MissingGivesTheErrorNumberAndTraceback) {
  const catalogue_copy copy;
  const auto run = copy.run("abc\n");
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.out, ended_after_prompts(1));
  EXPECT_EQ(run.err, kCannotOpen);
}

// The 80-column rule applies to the fallback line as to any report: the
// traceback of a fault inside TETRA is long enough to be broken.
TEST(Catalogue, MissingWithAnArithmeticFaultKeepsTheFullTraceback) {
  const catalogue_copy copy;
  const auto run = copy.run("1E308\n1E308\n1\n1\n");
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.out, ended_after_prompts(4));
  EXPECT_TRUE(matches(run.err,
                      "Cannot open the message catalogue, error \\# 4 in TETRA at line #\r\n"
                      "Called by run_dialogue at line 41\r\n"))
      << run.err;
}

// A catalogue that opens but cannot be read (a directory: reading it fails
// even for root, unlike a file without read permission) is a catalogue the
// program cannot use, as one it cannot open.
TEST(Catalogue, UnreadableIsAsOneThatCannotBeOpened) {
  const catalogue_copy copy;
  fs::create_directory(copy.catalogue());
  const auto run = copy.run("abc\n");
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.out, ended_after_prompts(1));
  EXPECT_EQ(run.err, kCannotOpen);
}

TEST(Catalogue, WithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a file's permissions do not stop reading";
  const catalogue_copy copy;
  copy.write_catalogue("113 Not a number in the input\n");
  fs::permissions(copy.catalogue(), fs::perms::none);
  const auto run = copy.run("abc\n");
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.err, kCannotOpen);
}

// Empty, or holding texts for other numbers only: exactly " Missing Error
// Text", no line end and no traceback, status 4; standard output is still
// completed.
TEST(Catalogue, EmptyOrWithoutTheTextGivesMissingErrorText) {
  const struct {
    const char* name;
    const char* contents;
  } cases[] = {{"empty", ""},
               {"comments only", "# no texts\n\n"},
               {"other numbers", "112 Value not ended\n1130 Not this one\n13 Nor this\n"},
               {"number without its blank", "113\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const catalogue_copy copy;
    copy.write_catalogue(c.contents);
    const auto run = copy.run("abc\n");
    EXPECT_EQ(run.exit_status, 4);
    EXPECT_EQ(run.out, ended_after_prompts(1));
    EXPECT_EQ(run.err, " Missing Error Text");
  }
}

// A catalogue of the program's own format is used as written.
TEST(Catalogue, ACraftedTextIsUsed) {
  const catalogue_copy copy;
  copy.write_catalogue("# crafted\r\n113 Not a number\r\n");
  const auto run = copy.run("abc\n");
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.err,
            "\r\nNot a number, FILE=STDIN, UNIT=*, RECORD=1, Position=1 in run_dialogue at line "
            "\r\n28\r\n");
}

}  // namespace
}  // namespace tetrachoric
