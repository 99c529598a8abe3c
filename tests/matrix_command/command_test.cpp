// tetrachoric-matrix end to end, through the real binary.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/ordinal.hpp>

#include "support/run_command.h"
#include "support/run_program.h"

namespace tetrachoric::inline v2 {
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

matrix_options classic_options() {
  matrix_options o;
  o.algorithm = algorithm::classic;
  return o;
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
      {"third value", {"--binary"}, "x,y\n0,1\n1,0\n2,1\n",
       "<stdin>:4:1: third distinct value \"2\" in column \"x\", which has \"0\" and \"1\"\n", 1},
      {"unterminated quote", {}, "x,y\n0,\"1\n1,0\n", "<stdin>:2:3: unterminated quote\n", 1},
      {"quote inside a field", {}, "x,y\n0,1\"\n", "<stdin>:2:4: quote inside an unquoted field\n", 1},
      {"no pair", {}, "x\n0\n1\n", "<stdin>:1:2: no pair to estimate: 1 item\n", 1},
      {"cannot smooth", {"--smooth"}, "x,y,z\n0,1,1\n1,1,0\n0,1,1\n1,1,1\n",
       "<stdin>: cannot smooth: 2 pairs are without an estimate, the first \"x\" and \"y\" "
       "(bad_table; see --long)\n", 1},
      // A value is quoted in part, its control bytes (a NUL among them) escaped.
      {"long value", {"--binary"}, "x,y\n0,1\n1,0\n" + std::string(100, 'v') + ",1\n",
       "<stdin>:4:1: third distinct value \"" + std::string(40, 'v') +
           "...\" in column \"x\", which has \"0\" and \"1\"\n", 1},
      {"control bytes", {"--binary"}, std::string("x,y\n0,1\n1,0\na\0b\x1b[2J,1\n", 20),
       "<stdin>:4:1: third distinct value \"a\\x00b\\x1B[2J\" in column \"x\", which has \"0\" "
       "and \"1\"\n", 1},
      {"unknown column", {"--columns", "x,z"}, "x,y\n0,1\n",
       "tetrachoric-matrix: --columns: no column named or numbered \"z\"\n", 2},
      // Ordinal columns.
      {"third text value", {}, "x,y\nlow,1\nhigh,0\nmid,1\n",
       "<stdin>:4:1: column \"x\" has 3 distinct values, not all numbers (\"low\", \"high\", "
       "\"mid\"): give their order with --levels\n", 1},
      {"a value outside --levels", {"--levels", "x=low,mid,high"}, "x,y\nlow,1\nhigh,0\nmax,1\n",
       "<stdin>:4:1: value \"max\" in column \"x\" is not one of its --levels (\"low\", \"mid\", "
       "\"high\")\n", 1},
      {"a number outside --levels", {"--levels", "y=1,2"}, "x,y\n0,1\n1,2.0\n0,3\n",
       "<stdin>:4:3: value \"3\" in column \"y\" is not one of its --levels (\"1\", \"2\")\n", 1},
      {"too many categories", {"--max-categories", "3"}, "x,y\n0,1\n1,2\n0,3\n1,4\n",
       "<stdin>:5:3: column \"y\" has more than 3 distinct values (\"1\", \"2\", \"3\", \"4\"): it "
       "looks continuous (--max-categories sets the most, up to 32)\n", 1},
      {"classic with ordinal items", {"--algorithm", "classic"}, "x,y\n0,1\n1,2\n0,3\n1,1\n",
       "tetrachoric-matrix: " + std::string(check_message(classic_options(), {2, 3})) +
           "\nRun tetrachoric-matrix --help for the options.\n", 2},
      {"--levels of no column", {"--levels", "z=a,b"}, "x,y\n0,1\n",
       "tetrachoric-matrix: --levels: no column named \"z\"\n", 2},
      {"--levels without a name", {"--levels", "a,b"}, "x,y\n0,1\n",
       "tetrachoric-matrix: --levels: \"a,b\" is not NAME=V1,V2,...\n"
       "Run tetrachoric-matrix --help for the options.\n", 2},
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

// A FILE after a list option is the input, not one more entry: the list
// is the option's one argument.
TEST(Command, AFileAfterAListOptionIsRead) {
  scratch_dir dir;
  const std::string file = (dir.path / "good.csv").string();
  std::ofstream(file) << "a,b\n9,1\n1,0\n0,0\n1,1\n";
  const std::string other = "a,b\n0,1\n1,0\n1,1\n";  // on standard input, not to be read
  // A comma alone is a list of two empty entries, and takes nothing after it.
  const auto missing = run_command(kProgram, {"-q", "--missing", "9", "--missing", ",", file}, other);
  ASSERT_EQ(missing.exit_status, 0) << missing.err;
  const auto columns = run_command(kProgram, {"-q", "--columns=b,a", file, "--missing", "8,9"}, other);
  ASSERT_EQ(columns.exit_status, 0) << columns.err;
  // The table of a (missing 9) and b: 1 0 1 1, r of (1 0 / 1 1).
  const result e = estimate(table{1, 0, 1, 1});
  EXPECT_EQ(missing.out, ",a,b\na,1," + number(e.r) + "\nb," + number(e.r) + ",1\n");
  EXPECT_EQ(columns.out, ",b,a\nb,1," + number(e.r) + "\na," + number(e.r) + ",1\n");
}

TEST(Command, UsageFaultsNameTheArgumentAtFault) {
  const struct {
    std::vector<std::string> arguments;
    std::string first_line;  // of standard error
  } cases[] = {
      {{"--bootstrap", "100", "data.csv"}, "tetrachoric-matrix: unknown option --bootstrap"},
      {{"--bootstrap=100"}, "tetrachoric-matrix: unknown option --bootstrap"},
      // A comma alone is a list of two empty entries, and swallows nothing.
      {{"--missing", ",", "data.csv", "-o", "out.csv", "--zz"}, "tetrachoric-matrix: unknown option --zz"},
      {{"a.csv", "b.csv"}, "tetrachoric-matrix: unexpected argument \"b.csv\" (one FILE at most)"},
      // The largest double is not printed in its 309 digits.
      {{"--zero-cells", "replace", "--zero-cell-value", "1e400"},
       "tetrachoric-matrix: zero_cell_value must be positive and finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const auto run = run_command(kProgram, c.arguments, kSmall);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.first_line + "\nRun tetrachoric-matrix --help for the options.\n");
  }
}

TEST(Command, HelpAndVersionOntoAFullDeviceFail) {
  for (const char* option : {"--help", "--version"}) {
    testing_support::launch how = testing_support::launch::of(kProgram, {option});
    how.output = testing_support::output_kind::file;
    how.output_path = "/dev/full";
    const auto run = testing_support::run(how, "");
    EXPECT_EQ(run.exit_status, 1) << option;
    EXPECT_EQ(run.err, "tetrachoric-matrix: cannot write standard output: No space left on device\n");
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
                                             {"--algorithm", "classic", "--thresholds", "global"},
                                             // two outputs onto one file
                                             {"--item-thresholds", "-"},
                                             {"-o", "same.csv", "--item-thresholds", "same.csv"}}) {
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
                             "--binary", "--levels", "--max-categories", "--fit", "--interval",
                             "--level", "--item-thresholds",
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

namespace tetrachoric::inline v2 {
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

namespace tetrachoric::inline v2 {
namespace {

TEST(Command, SmallInputsWithTheirExactOutput) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string input, out, err;
  } cases[] = {
      // A name with outer spaces is quoted, so that it reads back whole.
      {"outer spaces", {"-q"}, "\" q1\",q2\n0,0\n1,1\n0,1\n1,0\n0,0\n",
       ",\" q1\",q2\n\" q1\",1," + number(estimate(table{2, 1, 1, 1}).r) + "\nq2," +
           number(estimate(table{2, 1, 1, 1}).r) + ",1\n",
       ""},
      // A pair without an estimate has no method either.
      {"failed pair", {"-q", "--long"}, "q1,q3\n0,1\n1,1\n",
       "item_1,item_2,n,a,b,c,d,r,se,se_at_zero,p_value,threshold_1,threshold_2,method,state\n"
       "q1,q3,2,1,0,1,0,NA,NA,NA,NA,NA,NA,NA,bad_table\n",
       ""},
      // An empty first line decides nothing: the next one's tabs do.
      {"tsv after an empty line", {"-q", "--se"}, "\nx\ty\n0\t1\n1\t0\n1\t1\n0\t0\n",
       "\tx\ty\nx\t0\t" + number(estimate(table{1, 1, 1, 1}).se) + "\ny\t" +
           number(estimate(table{1, 1, 1, 1}).se) + "\t0\n",
       ""},
      // More threads than cores run on the cores, without the parallel
      // library's warning.
      {"threads", {"--threads", "4096"}, "x,y\n0,1\n1,0\n", ",x,y\nx,1,-1\ny,-1,1\n",
       "1 of 1 pairs estimated\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = run_command(kProgram, c.arguments, c.input);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// --smooth writes the smoothed matrix: three groups of 100 respondents,
// each answering two of x, y and z, with r = +-cos(pi / 10) from the tables
// 45 5 5 45 (x, y and x, z) and 5 45 45 5 (y, z).  The matrix
// [[1, r, r], [r, 1, -r], [r, -r, 1]] has the eigenvalue 1 - 2r < 0; the
// documented clipping, with numpy:
//   w, V = numpy.linalg.eigh(R); w[w < 1e-12] = 1e-10; w *= 3 / w.sum()
//   S = V @ diag(w) @ V.T; S /= outer(sqrt(diag(S)), sqrt(diag(S)))
// gives S[0, 1] = S[0, 2] = 0.49999999996155936, S[1, 2] = -0.4999999999615592.
TEST(Command, SmoothWritesTheSmoothedMatrix) {
  std::string data = "x,y,z\n";
  auto group = [&](const char* format, int n00, int n01, int n10, int n11) {
    const int counts[4] = {n00, n01, n10, n11};
    for (int cell = 0; cell < 4; ++cell)
      for (int k = 0; k < counts[cell]; ++k) {
        std::string row = format;
        row[row.find('A')] = cell < 2 ? '0' : '1';
        row[row.find('B')] = cell % 2 == 0 ? '0' : '1';
        data += row + "\n";
      }
  };
  group("A,B,", 45, 5, 5, 45);
  group("A,,B", 45, 5, 5, 45);
  group(",A,B", 5, 45, 45, 5);
  const auto run = run_command(kProgram, {"-q", "--smooth"}, data);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, ",x,y,z");
  double m[3][3];
  for (auto& row : m) {
    std::getline(lines, line);
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, field, ',');
    for (double& x : row) {
      std::getline(fields, field, ',');
      x = std::stod(field);
    }
  }
  EXPECT_NEAR(m[0][1], 0.49999999996155936, 1e-13);
  EXPECT_NEAR(m[0][2], 0.49999999996155936, 1e-13);
  EXPECT_NEAR(m[1][2], -0.4999999999615592, 1e-13);
  EXPECT_EQ(m[1][2], m[2][1]);
}

TEST(Command, TooManyItemsForTheMemoryEndWithAClearMessage) {
  // A million items make 499,999,500,000 pairs, terabytes of counts.
  std::string row;
  for (int k = 0; k < 1000000; ++k) row += k == 0 ? "0" : ",0";
  const auto run = run_command(kProgram, {"-q", "--no-header"}, row + "\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "<stdin>: too many items for the memory: 1,000,000 items make 499,999,500,000 pairs\n");
}

// [1-9][0-9]{0,2}(,[0-9]{3})+: a count of at least four digits, grouped.
bool grouped_by_threes(const std::string& text) {
  const std::size_t first = text.find(',');
  if (first == 0 || first > 3 || first == std::string::npos || text[0] == '0') return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const bool comma_here = k >= first && (k - first) % 4 == 0;
    if (comma_here ? text[k] != ',' : (text[k] < '0' || text[k] > '9')) return false;
  }
  return (text.size() - first) % 4 == 0;
}

// The progress bar's counts, read from the terminal: their digits grouped
// by threes without a leading comma, and no rate at a stage's start (its
// first pairs, done in a moment, would give billions a second).
TEST(Command, AProgressBarShowsGroupedCountsAndSoundRates) {
  std::string rows;
  for (int k = 0; k < 110000; ++k) rows += k % 3 == 0 ? "0,1\n" : (k % 3 == 1 ? "1,1\n" : "0,0\n");
  // The pause comes after 110,000 rows: the bar is drawn at the next 4,096.
  const auto reading = testing_support::run_command_on_terminal(
      kProgram, {}, "x,y\n" + rows, 1300, rows.substr(0, 40000));
  EXPECT_EQ(reading.exit_status, 0);
  std::size_t shown = 0;
  for (std::size_t at = reading.err.find("reading: "); at != std::string::npos;
       at = reading.err.find("reading: ", at + 1), ++shown) {
    const std::size_t begin = at + 9, end = reading.err.find(" rows", begin);
    ASSERT_NE(end, std::string::npos) << reading.err;
    EXPECT_TRUE(grouped_by_threes(reading.err.substr(begin, end - begin)))
        << reading.err.substr(begin, end - begin);
  }
  EXPECT_GT(shown, 0u) << reading.err;
  // The pause comes before the input's end: the first stage's report is the
  // first line due.
  const auto stage = testing_support::run_command_on_terminal(kProgram, {}, "x,y\n" + rows, 1300, "");
  EXPECT_EQ(stage.exit_status, 0);
  EXPECT_NE(stage.err.find("counting: 1 of 1 pairs"), std::string::npos) << stage.err;
  EXPECT_EQ(stage.err.find("pairs/s"), std::string::npos) << stage.err;
}

}  // namespace
}  // namespace tetrachoric

namespace tetrachoric::inline v2 {
namespace {

// --threads 1 holds for the reading too: on 300,000 rows of 40 items, where
// the reading is nearly all the work, the program's CPU time stays near its
// wall time (the parallel reader on every core gives several times it).
TEST(Command, OneThreadReadsOnOneThread) {
  scratch_dir dir;
  const fs::path file = dir.path / "items.csv";
  {
    std::string text;
    for (int k = 0; k < 40; ++k) text += (k == 0 ? "i" : ",i") + std::to_string(k);
    text += "\n";
    std::uint64_t state = 1;
    for (int row = 0; row < 300000; ++row)
      for (int k = 0; k < 40; ++k) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        text += (state >> 63) != 0 ? '1' : '0';
        text += k == 39 ? '\n' : ',';
      }
    std::ofstream(file, std::ios::binary) << text;
  }
  testing_support::launch how = testing_support::launch::of(kProgram, {"-q", "--threads", "1", file.string()});
  how.output = testing_support::output_kind::file;
  how.output_path = "/dev/null";
  struct rusage before {}, after {};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  const auto run = testing_support::run(how, "");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_CHILDREN, &after);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                     seconds(before.ru_stime);
  EXPECT_LT(cpu / wall, 1.3) << cpu << " s of CPU in " << wall << " s";
}

}  // namespace
}  // namespace tetrachoric
