// The whole program under valgrind's memcheck: no invalid access, no use of
// uninitialised memory and no leak on its main endings, the results, a
// table TETRA refuses, no convergence and an input fault.  Valgrind exits
// with the program's own status when it finds nothing, so each run's status
// must still be the ending's.
//
// No arithmetic fault here: valgrind runs x87 arithmetic with a 53-bit
// significand, so the faults that the program detects in the 64-bit
// extended format take other paths under it (an overflow in TETRA then
// reaches the writer as an infinity).  The sanitizer build covers them.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "dialogue/run_program.h"

#if defined(__SANITIZE_ADDRESS__)
#define TETRACHORIC_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TETRACHORIC_TEST_UNDER_ASAN 1
#endif
#endif

namespace tetrachoric {
namespace {

namespace fs = std::filesystem;

std::string find_valgrind() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const fs::path candidate = fs::path(directory) / "valgrind";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string read_all(int fd) {
  std::string bytes;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

struct valgrind_run {
  testing_support::program_run program;
  std::string log;  // valgrind's own messages, kept apart from the program's
};

// Standard input from a memory file holding `input`; both outputs and the
// valgrind log to memory files as well.  Memory still reachable at the end
// is no error: the C++ run-time's emergency exception pool, allocated before
// main, stays until the process ends.
valgrind_run run_under_valgrind(const std::string& valgrind, const std::string& input) {
  const int in = ::memfd_create("stdin", 0);
  const int out = ::memfd_create("stdout", 0);
  const int err = ::memfd_create("stderr", 0);
  const int log = ::memfd_create("valgrind", 0);
  EXPECT_TRUE(in >= 0 && out >= 0 && err >= 0 && log >= 0);
  EXPECT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::lseek(in, 0, SEEK_SET);
  const std::string program = testing_support::program_path();
  const std::string log_fd = "--log-fd=" + std::to_string(log);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execl(valgrind.c_str(), valgrind.c_str(), "--error-exitcode=1", "--leak-check=full",
            "--show-leak-kinds=all", "--errors-for-leak-kinds=definite,indirect,possible",
            "--track-origins=yes", log_fd.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  valgrind_run result;
  result.program.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.program.out = read_all(out);
  result.program.err = read_all(err);
  result.log = read_all(log);
  return result;
}

TEST(Memory, ValgrindFindsNothingOnTheMainEndings) {
#ifdef TETRACHORIC_TEST_UNDER_ASAN
  GTEST_SKIP() << "the program is built with AddressSanitizer, which valgrind cannot run";
#endif
  const std::string valgrind = find_valgrind();
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  const struct {
    const char* name;
    const char* input;
    int exit_status;
    const char* last_output;  // the end of standard output
  } cases[] = {
      {"results", "30\n20\n10\n40\n", 0, "threshold for item 2 =   -0.25335\r\n"},
      {"bad table", "0\n0\n3\n4\n", 0, "Program terminated.\r\n"},
      {"no convergence", "0\n2000\n2000\n5000\n", 0, "Program terminated.\r\n"},
      {"input fault", "12a\n", 4, "Cell a:  \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const valgrind_run run = run_under_valgrind(valgrind, c.input);
    // Valgrind 3.19 gives up on the DWARF 5 debug information clang 14
    // writes; that says nothing about the program.
    if (run.log.find("I can't recover.  Giving up.") != std::string::npos) {
      GTEST_SKIP() << "valgrind cannot read the program's debug information";
    }
    EXPECT_EQ(run.program.exit_status, c.exit_status) << run.log;
    EXPECT_NE(run.log.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos)
        << run.log;
    const std::string& out = run.program.out;
    const std::string last = c.last_output;
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
    EXPECT_EQ(run.program.err.empty(), c.exit_status == 0);
  }
}

}  // namespace
}  // namespace tetrachoric
