// The samples of the README and of the man page are the program's real
// output.  A sample is the code block after a marker, "<!-- checked: NAME -->"
// in README.md or ".\" checked: NAME" in man/tetrachoric.1; its lines that
// begin with "$" are the shell's (the command typed, the next prompt), and
// leading empty lines are left out on both sides (the man page says so).
// Each NAME is produced here:
//   session  the screen of a run on a terminal with 30, 20, 10, 40 typed
//   pipe     standard output of that table through a pipe, without CRs
//   report   standard error of a run given "abc", CR LF as line ends
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/dialogue_bytes.h"
#include "support/run_program.h"

#ifndef TETRACHORIC_SOURCE_DIR
#error "TETRACHORIC_SOURCE_DIR names the source tree (set by the test's registration)"
#endif

namespace tetrachoric {
namespace {

using lines = std::vector<std::string>;
using testing_support::launch;
using testing_support::process;

std::string read_file(const std::string& relative) {
  std::ifstream in(std::string(TETRACHORIC_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

lines split(const std::string& text) {
  lines result;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

lines without_leading_empty_lines(lines l) {
  std::size_t first = 0;
  while (first < l.size() && l[first].empty()) ++first;
  return lines(l.begin() + static_cast<std::ptrdiff_t>(first), l.end());
}

// The man page's escapes in its examples, as the reader sees them.
std::string unescape_roff(std::string line) {
  const std::pair<std::string, std::string> escapes[] = {
      {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\fI", ""}, {"\\fP", ""}};
  for (const auto& [from, to] : escapes) {
    for (std::size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += to.size()) {
      line.replace(at, from.size(), to);
    }
  }
  return line;
}

// NAME -> the sample's lines, without the shell's and the leading empty ones.
std::map<std::string, lines> samples(const std::string& text, const std::string& marker,
                                     const std::string& open, const std::string& close, bool roff) {
  std::map<std::string, lines> found;
  const lines all = split(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(marker, 0) != 0) continue;
    std::string name = all[i].substr(marker.size());
    if (const std::size_t end = name.find(' '); end != std::string::npos) name.resize(end);
    std::size_t at = i + 1;
    while (at < all.size() && all[at].rfind(open, 0) != 0) ++at;
    lines sample;
    for (++at; at < all.size() && all[at].rfind(close, 0) != 0; ++at) {
      const std::string line = roff ? unescape_roff(all[at]) : all[at];
      if (line.rfind("$", 0) != 0) sample.push_back(line);
    }
    found[name] = without_leading_empty_lines(sample);
  }
  return found;
}

lines output_lines(std::string bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c != '\r') text += c;
  }
  return without_leading_empty_lines(split(text));
}

lines produced(const std::string& name) {
  const std::string program = testing_support::program_path();
  if (name == "session") {
    process console(launch::on_terminal(program));
    const char* const answers[] = {"30\r", "20\r", "10\r", "40\r"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(console.read_until(dialogue_bytes::kPrompts[i].substr(2)));
      EXPECT_TRUE(console.type(answers[i]));
    }
    EXPECT_TRUE(console.read_until("threshold for item 2"));
    EXPECT_EQ(console.finish(), 0);
    lines screen = testing_support::screen_of(console.out);
    while (!screen.empty() && screen.back().empty()) screen.pop_back();  // the cursor's line
    return without_leading_empty_lines(screen);
  }
  if (name == "pipe") {
    return output_lines(testing_support::run_program(dialogue_bytes::kTableInput).out);
  }
  if (name == "report") return output_lines(testing_support::run_program("abc\n").err);
  ADD_FAILURE() << "no way to produce the sample " << name;
  return {};
}

TEST(Documentation, EverySampleIsTheProgramsOutput) {
  const auto readme = samples(read_file("README.md"), "<!-- checked: ", "```", "```", false);
  const auto man = samples(read_file("man/tetrachoric.1"), ".\\\" checked: ", ".EX", ".EE", true);
  EXPECT_EQ(readme.size(), 2u);
  EXPECT_EQ(man.size(), 3u);
  for (const auto* document : {&readme, &man}) {
    for (const auto& [name, sample] : *document) {
      SCOPED_TRACE((document == &readme ? "README.md: " : "tetrachoric.1: ") + name);
      EXPECT_EQ(sample, produced(name));
    }
  }
}

}  // namespace
}  // namespace tetrachoric
