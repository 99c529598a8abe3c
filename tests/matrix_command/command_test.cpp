// tetrachoric-matrix end to end, through the real binary.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <csignal>
#include <tetrachoric/matrix.hpp>

#include "support/run_command.h"

namespace tetrachoric {
namespace {

namespace fs = std::filesystem;
using testing_support::command_output;
using testing_support::run_command;

const std::string kProgram = TETRACHORIC_MATRIX_BINARY;

// Names with a comma and quotes; text, numeric and logical categories;
// missing as NA, "." and empty; a quoted value; CR LF line ends.
const std::string kSmall =
    "\"item, one\",q2,\"say \"\"hi\"\"\",flag\r\n"
    "yes,1,0,TRUE\r\n"
    "no,2,NA,FALSE\r\n"
    "yes,2,1,\r\n"
    "no,1,.,TRUE\r\n"
    "yes,2,1,TRUE\r\n"
    "no,1,0,FALSE\r\n"
    "yes,1,1,FALSE\r\n"
    "\"no\",2,0,TRUE\r\n";
const char* const kNames[] = {"\"item, one\"", "q2", "\"say \"\"hi\"\"\"", "flag"};
// The tables counted by hand from kSmall, in pair order (a b c d).
const table kTables[] = {{2, 2, 2, 2}, {2, 0, 1, 3}, {2, 2, 1, 2},
                         {2, 1, 1, 2}, {2, 2, 1, 2}, {1, 2, 1, 1}};

std::string number(double x) {
  if (std::isnan(x)) return "NA";
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

struct scratch_dir {
  fs::path path;
  scratch_dir() {
    path = fs::temp_directory_path() /
           ("tetrachoric-matrix-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~scratch_dir() { fs::remove_all(path); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
  }
};

TEST(Command, SmallCsvGivesTheMatrixWithNamesOnBothMargins) {
  const auto run = run_command(kProgram, {"--algorithm", "classic", "-q"}, kSmall);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  options o;
  o.algorithm = algorithm::classic;
  std::string expected;
  for (const char* name : kNames) expected += std::string(",") + name;
  expected += "\n";
  for (std::size_t i = 0; i < 4; ++i) {
    expected += kNames[i];
    for (std::size_t j = 0; j < 4; ++j) {
      if (i == j) {
        expected += ",1";
        continue;
      }
      const std::size_t p = i < j ? pair_index(4, i, j) : pair_index(4, j, i);
      const result e = estimate(kTables[p], o);
      expected += "," + (e.state == status::ok ? number(e.r) : std::string("NA"));
    }
    expected += "\n";
  }
  EXPECT_EQ(run.out, expected);
}

TEST(Command, LongGivesEachPairsCountsAndEstimatesWithTheChosenOptions) {
  struct option_case {
    std::vector<std::string> arguments;
    options o;
  };
  std::vector<option_case> cases(3);
  cases[0].arguments = {"--algorithm", "classic"};
  cases[0].o.algorithm = algorithm::classic;
  cases[2].arguments = {"--zero-cells", "replace", "--zero-cell-value", "0.25"};
  cases[2].o.zero_cells = zero_cells::replace;
  cases[2].o.zero_cell_value = 0.25;
  for (option_case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "exact" : c.arguments[1]);
    c.arguments.push_back("--long");
    const auto run = run_command(kProgram, c.arguments, kSmall);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "6 of 6 pairs estimated\n");
    std::string expected =
        "item_1,item_2,n,a,b,c,d,r,se,se_at_zero,p_value,threshold_1,threshold_2,method,state\n";
    std::size_t p = 0;
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = i + 1; j < 4; ++j, ++p) {
        const table& t = kTables[p];
        const result e = estimate(t, c.o);
        ASSERT_EQ(e.state, status::ok);
        std::ostringstream row;
        row << kNames[i] << ',' << kNames[j] << ',' << t.a + t.b + t.c + t.d << ',' << t.a << ','
            << t.b << ',' << t.c << ',' << t.d << ',' << number(e.r) << ',' << number(e.se) << ','
            << number(e.se_at_zero) << ',' << number(e.p_value) << ',' << number(e.threshold_row)
            << ',' << number(e.threshold_col) << ',' << to_string(e.how) << ",ok\n";
        expected += row.str();
      }
    EXPECT_EQ(run.out, expected);
  }
}

TEST(Command, TsvColumnsSeAndAConstantColumn) {
  // q3 has one value only: a warning, and its pairs have no estimate.
  const std::string tsv = "q1\tq2\tq3\n0\t1\t1\n1\t1\t1\n1\t0\t1\n0\t0\t1\n1\t1\t1\n";
  const auto run = run_command(kProgram, {"--input-format", "tsv", "--columns", "3,q1", "--se"}, tsv);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "\tq3\tq1\nq3\t0\tNA\nq1\tNA\t0\n");
  EXPECT_EQ(run.err,
            "<stdin>: warning: column \"q3\" has one value only (\"1\"): its pairs have no estimate\n"
            "0 of 1 pairs estimated; 1 without an estimate: 1 bad_table\n");
}

TEST(Command, WritesTheOutputFileWholeAndOnlyAtTheEnd) {
  scratch_dir dir;
  const std::string out = (dir.path / "r.csv").string();
  const auto run = run_command(kProgram, {"-q", "-o", out, "-"}, kSmall);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.entries(), 1u);
  std::ifstream in(out);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, ",\"item, one\",q2,\"say \"\"hi\"\"\",flag");
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

struct bad_case {
  const char* what;
  std::vector<std::string> arguments;
  std::string input;
  std::string message;  // standard error, whole
  int exit_status;
};

TEST(Command, BadInputGetsItsMessageItsStatusAndNoOutputFile) {
  const bad_case cases[] = {
      {"missing file", {"no-such.csv"}, "", "no-such.csv: cannot open: No such file or directory\n", 1},
      {"empty input", {}, "", "<stdin>:1:1: empty input\n", 1},
      {"header alone", {}, "x,y\r\n", "<stdin>:1:4: empty input: no data rows\n", 1},
      {"short row", {}, "x,y\n0,1\n1\n", "<stdin>:3:2: row has 1 field, the header 2\n", 1},
      {"long row", {}, "x,y\n0,1,1\n", "<stdin>:2:5: row has 3 fields, the header 2\n", 1},
      {"third value", {}, "x,y\n0,1\n1,0\n2,1\n",
       "<stdin>:4:1: third distinct value \"2\" in column \"x\", which has \"0\" and \"1\"\n", 1},
      {"unterminated quote", {}, "x,y\n0,\"1\n1,0\n", "<stdin>:2:3: unterminated quote\n", 1},
      {"quote inside a field", {}, "x,y\n0,1\"\n", "<stdin>:2:4: quote inside an unquoted field\n", 1},
      {"no pair", {}, "x\n0\n1\n", "<stdin>: no pair to estimate: 1 item\n", 1},
      {"unknown column", {"--columns", "x,z"}, "x,y\n0,1\n",
       "tetrachoric-matrix: --columns: no column named or numbered \"z\"\n", 2},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), {"-q", "-o", (dir.path / "out.csv").string()});
    const auto run = run_command(kProgram, arguments, c.input);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.entries(), 0u);
  }
}

TEST(Command, UsageFaultsExitWithStatus2) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--threads", "0"},
                                             {"--thresholds", "local"},
                                             {"--no-such-option"},
                                             {"--se", "--long"},
                                             // the library's verdict on the options
                                             {"--zero-cell-value", "3"},
                                             {"--zero-cells", "replace", "--zero-cell-value", "0"},
                                             {"--zero-cells", "replace", "--zero-cell-value", "nan"},
                                             {"--zero-cells", "replace", "--zero-cell-value", "inf"},
                                             {"--algorithm", "classic", "--thresholds", "global"}}) {
    const auto run = run_command(kProgram, arguments, kSmall);
    EXPECT_EQ(run.exit_status, 2) << arguments[0];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
}

TEST(Command, RefusedOptionsAreNamedInTheLibrarysWords) {
  const auto run = run_command(kProgram, {"--zero-cell-value", "0.25"}, kSmall);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err,
            "tetrachoric-matrix: zero_cell_value applies only with zero_cells replace\n"
            "Run tetrachoric-matrix --help for the options.\n");
  const auto classic = run_command(kProgram, {"--algorithm", "classic", "--thresholds", "global"}, kSmall);
  EXPECT_EQ(classic.exit_status, 2);
  EXPECT_NE(classic.err.find("algorithm classic cannot hold thresholds fixed"), std::string::npos)
      << classic.err;
}

TEST(Command, HelpNamesEveryOption) {
  const auto run = run_command(kProgram, {"--help"}, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out.rfind("Tetrachoric correlation matrix", 0), 0u) << run.out;
  for (const char* option : {"Usage: tetrachoric-matrix [OPTIONS] [FILE]", "--output", "--se",
                             "--long", "--columns", "--missing", "--no-header", "--algorithm",
                             "--thresholds", "--smooth", "--threads", "--quiet", "--version",
                             // the choices, the default first
                             "exact|classic", "keep_margins|replace", "pairwise|global"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST(Command, AnInterruptLeavesNoFileAndExits130) {
  scratch_dir dir;
  // Standard input stays open: the program is still reading at the signal.
  const auto run = run_command(kProgram, {"-o", (dir.path / "out.csv").string()},
                               "x,y\n0,1\n1,0\n", command_output::pipe, 300);
  EXPECT_EQ(run.exit_status, 130);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.entries(), 0u);
}

TEST(Command, AReaderThatGoesAwayEndsTheProgramQuietly) {
  std::string big = "x,y,z\n";
  for (int k = 0; k < 2000; ++k) big += k % 3 == 0 ? "0,1,1\n" : (k % 3 == 1 ? "1,1,0\n" : "0,0,1\n");
  const auto run = run_command(kProgram, {"--long", "-q"}, big, command_output::closed_pipe);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 128 + SIGPIPE);
}

}  // namespace
}  // namespace tetrachoric

namespace tetrachoric {
namespace {

TEST(Command, AProgressBarOnATerminalOnlyOnceTheWorkTakesASecond) {
  std::string rows;
  for (int k = 0; k < 5000; ++k) rows += k % 3 == 0 ? "0,1\n" : (k % 3 == 1 ? "1,1\n" : "0,0\n");
  // Quick work: no bar, only the summary.
  const auto quick = testing_support::run_command_on_terminal(kProgram, {}, "x,y\n" + rows, 0, "");
  EXPECT_EQ(quick.exit_status, 0);
  EXPECT_EQ(quick.err, "1 of 1 pairs estimated\r\n");
  // The rows come after a pause of more than a second: the bar shows the
  // rows read, and is erased before the summary.
  const auto slow = testing_support::run_command_on_terminal(kProgram, {}, "x,y\n", 1300, rows);
  EXPECT_EQ(slow.exit_status, 0);
  EXPECT_NE(slow.err.find("\rreading: 4,096 rows, 0 MB"), std::string::npos) << slow.err;
  EXPECT_NE(slow.err.find("\r\x1b[K1 of 1 pairs estimated\r\n"), std::string::npos) << slow.err;
  // --quiet: nothing at all.
  const auto quiet = testing_support::run_command_on_terminal(kProgram, {"-q"}, "x,y\n", 1300, rows);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace tetrachoric
