// Runs the program on every stored input and checks how each run ended.
//
//   check_endings PROGRAM FILE_OR_DIRECTORY...
//
// Each file becomes the program's standard input, as afl-fuzz gives it.  A
// run must end in one of the program's own endings, with nothing written
// twice and the console output completed:
//   status 0: standard error empty, standard output the heading, the four
//     prompts and either the four result lines or one of the two fault
//     messages with "Program terminated.", then the closing CR LF;
//   status 4: standard output the heading, the prompts up to the failed
//     read (or all four and some result lines), then the closing CR LF;
//     standard error one well-formed fatal error report whose text is the
//     catalogue's and whose unit details are those of its error number.
// Any other status, a signal (sanitizer aborts among them) or a run longer
// than the time limit is a failure.  The texts come from the catalogue
// beside PROGRAM.  Prints one line per failure and a summary; exits 1 when
// any run failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/dialogue_bytes.h"
#include "support/run_program.h"

namespace {

using namespace std::chrono_literals;
using namespace tetrachoric::dialogue_bytes;
using tetrachoric::testing_support::program_run;

constexpr auto kTimeLimit = 10s;

const std::string kNoConvergenceEnding = kNoConvergence + kTerminated;
const std::string kBadTableEnding = kBadTable + kTerminated;

// Standard input is the file itself, as afl-fuzz gives it.
program_run run(const std::string& program, const std::filesystem::path& input) {
  auto how = tetrachoric::testing_support::launch::of(program);
  how.input = tetrachoric::testing_support::input_kind::file;
  how.input_path = input.string();
  return tetrachoric::testing_support::run(how, {}, kTimeLimit);
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A fixed field of width 10 with 5 decimals, or its asterisks.
bool is_field(const std::string& f) {
  if (f.size() != 10) return false;
  if (f == std::string(10, '*')) return true;
  std::size_t at = f.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  if (f[at] == '-') ++at;
  while (at < f.size() && f[at] >= '0' && f[at] <= '9') ++at;
  if (at + 6 != f.size() || f[at] != '.') return false;
  return f.find_first_not_of("0123456789", at + 1) == std::string::npos;
}

// A cursor over a report's text, taking its pieces in order.
struct scanner {
  const std::string& s;
  std::size_t at = 0;
  bool literal(const std::string& text) {
    if (s.compare(at, text.size(), text) != 0) return false;
    at += text.size();
    return true;
  }
  bool number(bool nonzero = false) {
    const std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    return at > start && !(nonzero && s[start] == '0');
  }
  bool routine(std::string* name = nullptr) {
    for (const char* candidate : {"run_dialogue", "TETRA", "PPND", "ALNORM"}) {
      if (literal(candidate)) {
        if (name != nullptr) *name = candidate;
        return true;
      }
    }
    return false;
  }
  bool done() const { return at == s.size(); }
};

// Standard output of a run: the heading, then `prompts` prompts, then
// `results` result lines, then what is left.  Returns false when the bytes
// do not follow that order.
bool split_output(const std::string& out, int& prompts, int& results, std::string& rest) {
  if (!starts_with(out, kHeading)) return false;
  std::size_t at = kHeading.size();
  prompts = 0;
  while (prompts < 4 && out.compare(at, kPrompts[prompts].size(), kPrompts[prompts]) == 0) {
    at += kPrompts[prompts].size();
    ++prompts;
  }
  results = 0;
  while (prompts == 4 && results < 4) {
    const std::string& label = kResultLabels[results];
    if (out.compare(at, label.size(), label) != 0 || out.size() < at + label.size() + 10) break;
    if (!is_field(out.substr(at + label.size(), 10))) return false;
    at += label.size() + 10;
    ++results;
  }
  rest = out.substr(at);
  return true;
}

std::map<std::string, int> read_catalogue(const std::filesystem::path& path) {
  std::map<std::string, int> texts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    texts[line.substr(blank + 1)] = std::atoi(line.substr(0, blank).c_str());
  }
  return texts;
}

// The fatal error report: a line end, the catalogue text, the unit details
// for the console faults, the traceback, a line end; no line over 80
// columns.  Breaks made by the 80-column rule are taken out before the
// content is matched.
std::string check_report(const std::string& err, const std::map<std::string, int>& catalogue,
                         int& error_number) {
  error_number = 0;
  if (!starts_with(err, "\r\n") || !ends_with(err, "\r\n") || err.size() < 4) {
    return "report does not begin and end with CR LF";
  }
  std::string joined;
  std::size_t at = 2;
  int lines = 0;
  while (at < err.size()) {
    const std::size_t end = err.find("\r\n", at);
    const std::string line = err.substr(at, end - at);
    if (line.size() > 80) return "report line longer than 80 columns";
    if (line.find_first_of("\r\n") != std::string::npos) return "stray CR or LF in report";
    joined += line;
    at = end + 2;
    ++lines;
  }
  for (const auto& [text, number] : catalogue) {
    scanner scan{joined};
    if (!scan.literal(text)) continue;
    const bool input_fault = number == 94 || number == 112 || number == 113 || number == 126;
    if (input_fault && !(scan.literal(", FILE=STDIN, UNIT=*, RECORD=") && scan.number(true) &&
                         scan.literal(", Position=") && scan.number())) {
      continue;
    }
    std::string routine;
    if (!(scan.literal(" in ") && scan.routine(&routine) && scan.literal(" at line "))) continue;
    const std::size_t line_at = scan.at;
    if (!scan.number()) continue;
    const std::string line = joined.substr(line_at, scan.at - line_at);
    bool callers_ok = true;
    int callers = 0;
    while (!scan.done() && callers_ok) {
      callers_ok = scan.literal("Called by ") && scan.routine() && scan.literal(" at line ") &&
                   scan.number();
      ++callers;
    }
    if (!callers_ok) continue;
    if (number == 125) return "write fault reported for a run into a memory file";
    if (input_fault && (routine != "run_dialogue" || callers != 0 ||
                        (line != "28" && line != "31" && line != "34" && line != "37"))) {
      return "input fault reported away from a read statement";
    }
    error_number = number;
    return "";
  }
  return "report text is not the catalogue's text with its details and traceback";
}

std::string check(const program_run& r, const std::map<std::string, int>& catalogue,
                  int& error_number) {
  error_number = 0;
  int prompts = 0, results = 0;
  std::string rest;
  if (r.exit_status == -1) return "still running after the time limit";
  if (r.exit_status != 0 && r.exit_status != 4) {
    return "exit status " + std::to_string(r.exit_status);
  }
  if (!split_output(r.out, prompts, results, rest)) return "standard output out of order";
  if (r.exit_status == 0) {
    if (!r.err.empty()) return "standard error written on status 0";
    if (prompts != 4) return "status 0 before all four reads";
    if (results == 4 && rest == kClosing) return "";
    if (results == 0 &&
        (rest == kNoConvergenceEnding + kClosing || rest == kBadTableEnding + kClosing)) {
      return "";
    }
    return "status 0 without the results or a fault message and the closing CR LF";
  }
  if (rest != kClosing) return "standard output does not end with exactly one closing CR LF";
  if (prompts == 0) return "status 4 before the first prompt";
  return check_report(r.err, catalogue, error_number);
}

void collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& files) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.' &&
          entry.path().filename() != "README.txt") {
        files.push_back(entry.path());
      }
    }
  } else if (std::filesystem::is_regular_file(path, ec)) {
    files.push_back(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PROGRAM FILE_OR_DIRECTORY...\n", argv[0]);
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const auto catalogue =
      read_catalogue(std::filesystem::path(program).parent_path() / "messages.txt");
  if (catalogue.empty()) {
    std::fprintf(stderr, "no message catalogue beside %s\n", program.c_str());
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 2; i < argc; ++i) collect(argv[i], files);
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 2;
  }
  int failed = 0;
  std::map<std::string, int> endings;
  for (const auto& file : files) {
    const program_run result = run(program, file);
    int error_number = 0;
    const std::string fault = check(result, catalogue, error_number);
    if (!fault.empty()) {
      ++failed;
      std::printf("FAIL %s: %s\n", file.c_str(), fault.c_str());
      continue;
    }
    ++endings[result.exit_status == 0 ? "status 0"
                                      : "status 4, error " + std::to_string(error_number)];
  }
  std::printf("%zu inputs, %d failed;", files.size(), failed);
  for (const auto& [ending, count] : endings) std::printf(" %s: %d;", ending.c_str(), count);
  std::printf("\n");
  return failed == 0 ? 0 : 1;
}
