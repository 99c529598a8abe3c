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
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/dialogue_bytes.h"
#include "support/run_program.h"

#if defined(__SANITIZE_ADDRESS__)
#define TETRACHORIC_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TETRACHORIC_TEST_UNDER_ASAN 1
#endif
#endif

namespace tetrachoric::inline v2 {
namespace {

using namespace std::chrono_literals;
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

struct valgrind_run {
  testing_support::program_run program;
  std::string log;  // valgrind's own messages, kept apart from the program's
};

// The program under valgrind with `input` on standard input; valgrind's log
// goes to a file of its own.  Memory still reachable at the end is no
// error: the C++ run-time's emergency exception pool, allocated before
// main, stays until the process ends.
valgrind_run run_under_valgrind(const std::string& valgrind, const std::string& input) {
  char directory[] = "/tmp/tetrachoric-memory-XXXXXX";
  EXPECT_NE(::mkdtemp(directory), nullptr);
  const fs::path log = fs::path(directory) / "valgrind.log";
  const testing_support::launch how = testing_support::launch::of(
      valgrind, {"--error-exitcode=1", "--leak-check=full", "--show-leak-kinds=all",
                 "--errors-for-leak-kinds=definite,indirect,possible", "--track-origins=yes",
                 "--log-file=" + log.string(), testing_support::program_path()});
  valgrind_run result;
  result.program = testing_support::run(how, input, 120s);
  std::ifstream in(log);
  result.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::error_code ignored;
  fs::remove_all(directory, ignored);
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
    std::string out;
  } cases[] = {
      {"results", dialogue_bytes::kTableInput.c_str(), 0, dialogue_bytes::kTableRun},
      {"bad table", "0\n0\n3\n4\n", 0, dialogue_bytes::kBadTableRun},
      {"no convergence", "0\n2000\n2000\n5000\n", 0, dialogue_bytes::kNoConvergenceRun},
      {"input fault", "12a\n", 4, dialogue_bytes::ended_after_prompts(1)},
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
    EXPECT_EQ(run.program.out, c.out);
    EXPECT_EQ(run.program.err.empty(), c.exit_status == 0);
  }
}

}  // namespace
}  // namespace tetrachoric
