// The program in a hostile environment, as whole processes: standard
// streams closed, full or of the wrong kind, a terminal that hangs up, the
// break key at every prompt and during the computation, and a message
// catalogue that is missing, unreadable, empty or without the text needed.
// Every run must end in one of its own endings, with the console output
// completed by the closing CR LF and nothing written twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dialogue/run_program.h"

namespace tetrachoric {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kHeading =
    "\r\n\r\n\r\nEnter observed frequencies (not proportions) for 2 x 2 table\r\n"
    "<ctrl-break> to stop\r\n";
const std::string kPrompts[] = {"\r\nCell a:  ", "\r\nCell b:  ", "\r\nCell c:  ", "\r\nCell d:  "};
const std::string kAllPrompts = kPrompts[0] + kPrompts[1] + kPrompts[2] + kPrompts[3];
const std::string kResults =
    "\r\ntetrachoric r =    0.60708\r\nstd error     =    0.11523"
    "\r\nthreshold for item 1 =    0.00000\r\nthreshold for item 2 =   -0.25335\r\n";
const std::string kTable = "30\n20\n10\n40\n";

// How the child's standard input and output are set up.
enum class input_kind { pipe, closed, null_device, directory };
enum class output_kind { pipe, closed };

// One run of a program whose standard input and output the test arranges,
// with both outputs collected through pipes and a time limit.
class child {
 public:
  child(const std::string& program, input_kind input, output_kind output,
        bool ignore_hang_up = false) {
    int in[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) {
      throw std::runtime_error("pipe");
    }
    ::signal(SIGPIPE, SIG_IGN);  // a write to a program that has ended fails instead
    pid_ = ::fork();
    if (pid_ == 0) {
      switch (input) {
        case input_kind::pipe:
          ::dup2(in[0], 0);
          break;
        case input_kind::closed:
          ::close(0);
          break;
        case input_kind::null_device:
          ::dup2(::open("/dev/null", O_RDONLY), 0);
          break;
        case input_kind::directory:
          ::dup2(::open("/", O_RDONLY | O_DIRECTORY), 0);
          break;
      }
      if (output == output_kind::pipe) {
        ::dup2(out_pipe[1], 1);
      } else {
        ::close(1);
      }
      ::dup2(err_pipe[1], 2);
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGINT, SIG_DFL);
      if (ignore_hang_up) ::signal(SIGHUP, SIG_IGN);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    input_ = in[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    if (input != input_kind::pipe) close_input();
  }
  ~child() {
    close_input();
    for (int fd : {out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void close_output_reader() {
    ::close(out_);
    out_ = -1;
  }
  // Collects standard output until it ends with `text` (true) or the time
  // is up (false).
  bool read_until(const std::string& text, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out.size() < text.size() || out.compare(out.size() - text.size(), text.size(), text)) {
      if (std::chrono::steady_clock::now() > end) return false;
      drain(50ms);
    }
    return true;
  }
  void interrupt() { ::kill(pid_, SIGINT); }
  // Drains both outputs to their end and returns the exit status (128 +
  // the signal when a signal ended the process), or -1 after the limit.
  int finish(std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < end) drain(100ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

  std::string out;
  std::string err;

 private:
  // Reads what is available on either output within `wait`: false when
  // nothing came.
  bool drain(std::chrono::milliseconds wait) {
    struct pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return false;
    bool got_any = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      int& fd = i == 0 ? out_ : err_;
      if (got > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(got));
        got_any = true;
      } else {
        ::close(fd);
        fd = -1;
      }
    }
    return got_any;
  }

  pid_t pid_ = -1;
  int input_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
};

std::string program() { return testing_support::program_path(); }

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
  child run(program(), input_kind::pipe, output_kind::closed);
  run.type(kTable);
  run.close_input();
  EXPECT_EQ(run.finish(), 4);
  EXPECT_EQ(run.err,
            "\r\nConsole output could not be written, FILE=STDOUT, UNIT=*, RECORD=1, Position="
            "\r\n0 in run_dialogue at line 22\r\n");
}

// The reader goes away in the middle of the dialogue: the next prompt's
// write fails, and the report names that statement.
TEST(StandardOutput, PipeClosedDuringTheDialogueEndsAtTheNextWrite) {
  child run(program(), input_kind::pipe, output_kind::pipe);
  ASSERT_TRUE(run.read_until(kPrompts[0]));
  EXPECT_EQ(run.out, kHeading + kPrompts[0]);
  run.close_output_reader();
  run.type(kTable);
  run.close_input();
  EXPECT_EQ(run.finish(), 4);
  EXPECT_TRUE(matches(run.err,
                      "\r\nConsole output could not be written, FILE=STDOUT, UNIT=*, RECORD=#, "
                      "Position=# in run_dialogue at line 29\r\n"))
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
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::write(in[1], "abc\n", 4), 4);
  ::close(in[1]);
  const std::string path = program();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(::open("/dev/null", O_WRONLY), 1);
    ::dup2(err[1], 2);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(err[1]);
  std::this_thread::sleep_for(200ms);  // the report meets a full pipe
  std::string received;
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(err[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
  ASSERT_GE(received.size(), filler);
  EXPECT_EQ(received.substr(filler),
            "\r\nMalformed number in numeric input, FILE=STDIN, UNIT=*, RECORD=1, Position="
            "\r\n1 in run_dialogue at line 28\r\n");
}

// --- Standard input: a read that fails is the end of the input ---

TEST(StandardInput, ClosedEmptyOrADirectoryIsTheEndOfInput) {
  const std::string report =
      "\r\nEnd of input before a value was read, FILE=STDIN, UNIT=*, RECORD=1, Position="
      "\r\n0 in run_dialogue at line 28\r\n";
  const struct {
    const char* name;
    input_kind input;
  } cases[] = {{"closed", input_kind::closed},
               {"empty", input_kind::null_device},
               {"directory", input_kind::directory}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    child run(program(), c.input, output_kind::pipe);
    EXPECT_EQ(run.finish(), 4);
    EXPECT_EQ(run.out, kHeading + kPrompts[0] + "\r\n");
    EXPECT_EQ(run.err, report);
  }
}

// --- A terminal that hangs up while the program waits at a prompt ---

// Runs the program on a pseudo-terminal, waits for the first prompt and
// closes the terminal's master side.  Returns the exit status.
int hang_up_at_first_prompt(bool ignore_hang_up) {
  struct termios settings {};
  cfmakeraw(&settings);
  settings.c_iflag = ICRNL;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_lflag = ISIG | ICANON | ECHO;
  settings.c_cflag |= CS8 | CREAD;
  settings.c_cc[VMIN] = 1;
  const std::string path = program();
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &settings, nullptr);
  if (pid == 0) {
    if (ignore_hang_up) ::signal(SIGHUP, SIG_IGN);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string received;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (received.find("Cell a:  ") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    struct pollfd fd = {master, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buffer[1024];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(master);
  int status = 0;
  for (int i = 0; i < 2000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(5ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;  // still running after 10 s: it hangs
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
    child run(program(), input_kind::pipe, output_kind::pipe);
    std::string expected = kHeading;
    for (int i = 0; i <= prompt; ++i) {
      expected += kPrompts[i];
      ASSERT_TRUE(run.read_until(expected));
      if (i < prompt) run.type(answers[i]);
    }
    run.interrupt();
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.out, expected + "\r\n");
    EXPECT_EQ(run.err, "");
  }
}

// SIGINT at an arbitrary moment after the last value was typed: while
// reading, computing or writing the results.  TETRA takes microseconds,
// so the moments are spread over the whole remaining run.  Whatever it
// hits, the run ends either normally (the signal came too late) or with
// status 1, and the output is a prefix of the normal one, at most one ^C,
// and the closing CR LF, nothing twice; a break that comes once the stop
// has begun leaves the normal ending, status 0.
TEST(BreakKey, AfterTheLastValueNeverMixesTwoEndings) {
  const std::string full = kHeading + kAllPrompts + kResults;
  std::mt19937 random(20261222);
  for (int attempt = 0; attempt < 200; ++attempt) {
    SCOPED_TRACE(attempt);
    child run(program(), input_kind::pipe, output_kind::pipe);
    run.type("30\n20\n10\n");
    ASSERT_TRUE(run.read_until(kHeading + kAllPrompts));
    run.type("40\n");
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
    run.interrupt();
    const int status = run.finish();
    EXPECT_EQ(run.err, "");
    if (status == 0) {
      EXPECT_EQ(run.out, full);
      continue;
    }
    ASSERT_EQ(status, 1);
    std::string shown = run.out;
    ASSERT_GE(shown.size(), 2u);
    ASSERT_EQ(shown.substr(shown.size() - 2), "\r\n") << testing::PrintToString(run.out);
    shown.erase(shown.size() - 2);
    if (const std::size_t mark = shown.find("^C"); mark != std::string::npos) {
      shown.erase(mark, 2);
      EXPECT_EQ(shown.find("^C"), std::string::npos) << "^C written twice";
    } else {
      // Without ^C only a break during the read (the console's echo shows
      // it); once the stop has begun, a break no longer changes the ending.
      EXPECT_EQ(shown, kHeading + kAllPrompts) << "status 1 without ^C after the read";
    }
    EXPECT_EQ(full.compare(0, shown.size(), shown), 0) << "not a prefix: " << run.out;
  }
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
    child process(program_.string(), input_kind::pipe, output_kind::pipe);
    process.type(input);
    process.close_input();
    const int status = process.finish();
    return {process.out, process.err, status};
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
  EXPECT_EQ(run.out, kHeading + kPrompts[0] + "\r\n");
  EXPECT_EQ(run.err, kCannotOpen);
}

// The 80-column rule applies to the fallback line as to any report: the
// traceback of a fault inside TETRA is long enough to be broken.
TEST(Catalogue, MissingWithAnArithmeticFaultKeepsTheFullTraceback) {
  const catalogue_copy copy;
  const auto run = copy.run("1E308\n1E308\n1\n1\n");
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.out, kHeading + kAllPrompts + "\r\n");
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
  EXPECT_EQ(run.out, kHeading + kPrompts[0] + "\r\n");
  EXPECT_EQ(run.err, kCannotOpen);
}

TEST(Catalogue, WithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a file's permissions do not stop reading";
  const catalogue_copy copy;
  copy.write_catalogue("113 Malformed number in numeric input\n");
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
    EXPECT_EQ(run.out, kHeading + kPrompts[0] + "\r\n");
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
