// The samples of the README and of the man pages are the programs' real
// output.  A sample is the code block after a marker, "<!-- checked: NAME -->"
// in README.md or ".\" checked: NAME" in a man page; its lines that begin
// with "$" are the shell's (the command typed, the next prompt), and
// leading empty lines are left out on both sides (the man page says so).
// Each NAME is produced here:
//   session   the screen of a run on a terminal with 30, 20, 10, 40 typed
//   make-run  the same after `make run`: its line on standard error first
//   pipe      standard output of that table through a pipe, without CRs
//   report    standard error of a run given "abc", CR LF as line ends
//   library-example  the output of the README's C++ example, which the
//             build compiles from the block after "<!-- compiled:
//             library-example -->"
//   shell     commands run one by one with /bin/sh in a scratch folder, the
//             built programs first on PATH, each followed by its standard
//             output and error; `$ cat FILE` with the lines after it
//             writes FILE first, so that a sample shows its own input
// (The README's Python samples are run by python/tests/test_readme.py.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/dialogue_bytes.h"
#include "support/run_program.h"

#ifndef TETRACHORIC_SOURCE_DIR
#error "TETRACHORIC_SOURCE_DIR names the source tree (set by the test's registration)"
#endif

namespace tetrachoric::inline v2 {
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

struct sample {
  std::string name;
  lines text;  // the block's lines, the shell's included
};

// The samples of a document: markers, then a block between a line that
// begins with one of `opens` and one that begins with one of `closes`.
std::vector<sample> samples(const std::string& text, const std::string& marker,
                            const std::vector<std::string>& opens,
                            const std::vector<std::string>& closes, bool roff) {
  const auto begins_with_one_of = [](const std::string& line, const std::vector<std::string>& of) {
    for (const std::string& o : of) {
      if (line.rfind(o, 0) == 0) return true;
    }
    return false;
  };
  std::vector<sample> found;
  const lines all = split(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(marker, 0) != 0) continue;
    std::string name = all[i].substr(marker.size());
    if (const std::size_t end = name.find(' '); end != std::string::npos) name.resize(end);
    std::size_t at = i + 1;
    while (at < all.size() && !begins_with_one_of(all[at], opens)) ++at;
    lines block;
    for (++at; at < all.size() && !begins_with_one_of(all[at], closes); ++at) {
      block.push_back(roff ? unescape_roff(all[at]) : all[at]);
    }
    found.push_back({name, block});
  }
  return found;
}

lines without_shell_lines(const lines& block) {
  lines result;
  for (const std::string& line : block) {
    if (line.rfind("$", 0) != 0) result.push_back(line);
  }
  return without_leading_empty_lines(result);
}

lines output_lines(std::string bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c != '\r') text += c;
  }
  return without_leading_empty_lines(split(text));
}

// The screen of a run on a terminal, its leading empty lines kept.
lines session_screen() {
  process console(launch::on_terminal(testing_support::program_path()));
  const char* const answers[] = {"30\r", "20\r", "10\r", "40\r"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(console.read_until(dialogue_bytes::kPrompts[i].substr(2)));
    EXPECT_TRUE(console.type(answers[i]));
  }
  EXPECT_TRUE(console.read_until("threshold for item 2"));
  EXPECT_EQ(console.finish(), 0);
  lines screen = testing_support::screen_of(console.out);
  while (!screen.empty() && screen.back().empty()) screen.pop_back();  // the cursor's line
  return screen;
}

// `make run`'s line before it builds; the Makefile must still print it.
constexpr const char* kMakeRunLine = "building the console program ...";

lines produced(const std::string& name) {
  if (name == "session") return without_leading_empty_lines(session_screen());
  if (name == "make-run") {
    EXPECT_NE(read_file("Makefile").find(std::string("@echo \"") + kMakeRunLine + "\" >&2"),
              std::string::npos)
        << "the Makefile's run target no longer prints its line";
    lines screen = session_screen();
    screen.insert(screen.begin(), kMakeRunLine);
    return screen;
  }
  if (name == "pipe") {
    return output_lines(testing_support::run_program(dialogue_bytes::kTableInput).out);
  }
  if (name == "report") return output_lines(testing_support::run_program("abc\n").err);
  if (name == "library-example") {
    const testing_support::program_run run =
        testing_support::run(launch::of(TETRACHORIC_LIBRARY_EXAMPLE), "");
    EXPECT_EQ(run.exit_status, 0);
    return output_lines(run.out);
  }
  ADD_FAILURE() << "no way to produce the sample " << name;
  return {};
}

// A scratch folder for the shell samples, removed at the end.
class scratch_folder {
 public:
  scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "documentation-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell sample's commands; compares each one's output with the lines
// shown after it.
void check_shell_sample(const lines& block) {
  const std::string program = testing_support::program_path();
#ifdef TETRACHORIC_MATRIX_BINARY
  const std::string matrix = TETRACHORIC_MATRIX_BINARY;
#else
  GTEST_SKIP() << "skipped: the shell samples need tetrachoric-matrix, not built here";
  const std::string matrix;
#endif
  const std::string path = std::filesystem::path(program).parent_path().string() + ":" +
                           std::filesystem::path(matrix).parent_path().string() + ":" +
                           (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  scratch_folder folder;
  for (std::size_t i = 0; i < block.size();) {
    ASSERT_EQ(block[i].rfind("$ ", 0), 0u) << "a shell sample begins with a command: " << block[i];
    const std::string command = block[i].substr(2);
    lines shown;
    for (++i; i < block.size() && block[i].rfind("$", 0) != 0; ++i) shown.push_back(block[i]);
    if (command.rfind("cat ", 0) == 0 && command.find_first_of(" |;<>", 4) == std::string::npos) {
      std::ofstream file(folder.path() / command.substr(4));
      for (const std::string& line : shown) file << line << '\n';
      continue;
    }
    SCOPED_TRACE(command);
    launch how = launch::of("/bin/sh", {"-c", "cd " + quoted(folder.path().string()) + " && { " +
                                                  command + "; } 2>&1"});
    how.environment = {{"PATH", path}};
    const testing_support::program_run run = testing_support::run(how, "");
    EXPECT_EQ(split(run.out), shown);
  }
}

void check_document(const std::vector<sample>& found, const std::string& document) {
  for (const sample& s : found) {
    SCOPED_TRACE(document + ": " + s.name);
    if (s.name == "shell") {
      check_shell_sample(s.text);
    } else {
      EXPECT_EQ(without_shell_lines(s.text), produced(s.name));
    }
  }
}

// The lines that open a block showing a shell command ("$ ...") without a
// marker on the line before (empty lines and roff requests between).
lines unchecked_shell_blocks(const std::string& text, const std::string& marker,
                             const std::vector<std::string>& opens) {
  lines found;
  const lines all = split(text);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    bool opens_block = false;
    for (const std::string& o : opens) opens_block = opens_block || all[i].rfind(o, 0) == 0;
    if (!opens_block || all[i + 1].rfind("$ ", 0) != 0) continue;
    std::size_t before = i;
    while (before > 0 && (all[before - 1].empty() ||
                          (all[before - 1][0] == '.' && all[before - 1].rfind(marker, 0) != 0))) {
      --before;
    }
    if (before == 0 || all[before - 1].rfind(marker, 0) != 0) found.push_back(all[i + 1]);
  }
  return found;
}

TEST(Documentation, EveryShellSampleIsChecked) {
  EXPECT_EQ(unchecked_shell_blocks(read_file("README.md"), "<!-- checked: ", {"```"}), lines{});
  EXPECT_EQ(unchecked_shell_blocks(read_file("man/tetrachoric.1"), ".\\\" checked: ", {".EX"}),
            lines{});
  EXPECT_EQ(unchecked_shell_blocks(read_file("man/tetrachoric-matrix.1"), ".\\\" checked: ",
                                   {".EX", ".nf"}),
            lines{});
}

TEST(Documentation, EverySampleIsTheProgramsOutput) {
  const auto readme = samples(read_file("README.md"), "<!-- checked: ", {"```"}, {"```"}, false);
  const auto man = samples(read_file("man/tetrachoric.1"), ".\\\" checked: ", {".EX"}, {".EE"}, true);
  const auto matrix_man = samples(read_file("man/tetrachoric-matrix.1"), ".\\\" checked: ",
                                  {".EX", ".nf"}, {".EE", ".fi"}, true);
  EXPECT_EQ(readme.size(), 4u);
  EXPECT_EQ(man.size(), 3u);
  EXPECT_EQ(matrix_man.size(), 1u);
  check_document(readme, "README.md");
  check_document(man, "tetrachoric.1");
  check_document(matrix_man, "tetrachoric-matrix.1");
}

}  // namespace
}  // namespace tetrachoric
