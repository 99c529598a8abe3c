// The program as a person at a console sees it: run on a pseudo-terminal
// with the terminal's usual settings (echo on, Enter sending a carriage
// return), the screen rebuilt from what the terminal receives.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dialogue/run_program.h"

namespace tetrachoric {
namespace {

using namespace std::chrono_literals;

class console_session {
 public:
  console_session() {
    struct termios settings {};
    cfmakeraw(&settings);
    // A cooked line-editing terminal, as a shell leaves it.
    settings.c_iflag = ICRNL;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL;
    settings.c_cflag |= CS8 | CREAD;
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VERASE] = 127;
    settings.c_cc[VMIN] = 1;
    const std::string path = testing_support::program_path();
    pid_ = ::forkpty(&master_, nullptr, &settings, nullptr);
    if (pid_ == 0) {
      ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~console_session() {
    if (master_ >= 0) ::close(master_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Reads what the terminal shows until `text` has arrived (true) or the
  // time is up (false).
  bool read_until(const std::string& text, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (received_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= 0ms || !read_some(left)) return false;
    }
    return true;
  }
  // Reads whatever arrives within `quiet`: true when something did.
  bool read_some(std::chrono::milliseconds quiet) {
    struct pollfd fd = {master_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int exit_status() {
    while (read_some(200ms)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& received() const { return received_; }

  // The screen, from a terminal that starts at the beginning of an empty
  // line: CR returns to column 0, LF goes down a line.
  std::vector<std::string> screen() const {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : received_) {
      if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
        lines.emplace_back();
      } else {
        std::string& line = lines.back();
        if (line.size() <= column) line.resize(column + 1, ' ');
        line[column++] = c;
      }
    }
    return lines;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string received_;
};

TEST(ConsoleSession, ThePersonAtTheConsoleSeesTheDialogue) {
  console_session console;
  ASSERT_TRUE(console.read_until("Cell a:  "));
  // The cursor stays right behind the prompt: nothing follows it.
  EXPECT_FALSE(console.read_some(300ms));
  EXPECT_EQ(console.received().substr(console.received().size() - 9), "Cell a:  ");
  const struct {
    const char* keys;
    const char* next_prompt;
  } answers[] = {{"30\r", "Cell b:  "}, {"20\r", "Cell c:  "}, {"10\r", "Cell d:  "}};
  for (const auto& [keys, next_prompt] : answers) {
    console.type(keys);
    ASSERT_TRUE(console.read_until(next_prompt));
  }
  console.type("40\r");
  ASSERT_TRUE(console.read_until("threshold for item 2"));
  EXPECT_EQ(console.exit_status(), 0);

  const std::vector<std::string> expected = {
      "",
      "",
      "",
      "Enter observed frequencies (not proportions) for 2 x 2 table",
      "<ctrl-break> to stop",
      "",
      "Cell a:  30",
      "",
      "Cell b:  20",
      "",
      "Cell c:  10",
      "",
      "Cell d:  40",
      "",
      "tetrachoric r =    0.60708",
      "std error     =    0.11523",
      "threshold for item 1 =    0.00000",
      "threshold for item 2 =   -0.25335",
      "",  // the cursor at the start of the next line
  };
  EXPECT_EQ(console.screen(), expected);
}

TEST(ConsoleSession, CtrlCAtAPromptEndsTheRunWithStatusOne) {
  console_session console;
  ASSERT_TRUE(console.read_until("Cell a:  "));
  console.type("30\r");
  ASSERT_TRUE(console.read_until("Cell b:  "));
  console.type("\x03");
  EXPECT_EQ(console.exit_status(), 1);
  // The terminal echoes ^C; the program completes the line and writes no
  // more.
  const std::vector<std::string> screen = console.screen();
  ASSERT_GE(screen.size(), 2u);
  EXPECT_EQ(screen[screen.size() - 2], "Cell b:  ^C");
  EXPECT_EQ(screen.back(), "");
}

}  // namespace
}  // namespace tetrachoric
