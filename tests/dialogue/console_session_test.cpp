// The program as a person at a console sees it: run on a pseudo-terminal
// with the terminal's usual settings (echo on, Enter sending a carriage
// return), the screen rebuilt from what the terminal receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace tetrachoric::inline v2 {
namespace {

using namespace std::chrono_literals;
using testing_support::launch;
using testing_support::process;
using testing_support::screen_of;

TEST(ConsoleSession, ThePersonAtTheConsoleSeesTheDialogue) {
  process console(launch::on_terminal(testing_support::program_path()));
  ASSERT_TRUE(console.read_until("Cell a:  "));
  // The cursor stays right behind the prompt: nothing follows it.
  EXPECT_FALSE(console.read_some(300ms));
  EXPECT_EQ(console.out.substr(console.out.size() - 9), "Cell a:  ");
  const struct {
    const char* keys;
    const char* next_prompt;
  } answers[] = {{"30\r", "Cell b:  "}, {"20\r", "Cell c:  "}, {"10\r", "Cell d:  "}};
  for (const auto& [keys, next_prompt] : answers) {
    ASSERT_TRUE(console.type(keys));
    ASSERT_TRUE(console.read_until(next_prompt));
  }
  console.type("40\r");
  ASSERT_TRUE(console.read_until("threshold for item 2"));
  EXPECT_EQ(console.finish(), 0);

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
  EXPECT_EQ(screen_of(console.out), expected);
}

TEST(ConsoleSession, CtrlCAtAPromptEndsTheRunWithStatusOne) {
  process console(launch::on_terminal(testing_support::program_path()));
  ASSERT_TRUE(console.read_until("Cell a:  "));
  console.type("30\r");
  ASSERT_TRUE(console.read_until("Cell b:  "));
  console.type("\x03");
  EXPECT_EQ(console.finish(), 1);
  // The terminal echoes ^C; the program completes the line and writes no
  // more.
  const std::vector<std::string> screen = screen_of(console.out);
  ASSERT_GE(screen.size(), 2u);
  EXPECT_EQ(screen[screen.size() - 2], "Cell b:  ^C");
  EXPECT_EQ(screen.back(), "");
}

}  // namespace
}  // namespace tetrachoric
