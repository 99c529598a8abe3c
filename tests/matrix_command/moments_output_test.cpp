// tetrachoric-matrix --moments DIR, through the real binary: the files'
// bytes and labels, what a fault or a signal leaves (nothing), the options
// it refuses, and the warning for many dropped rows.  The numbers are
// those of moments(), whose Gamma is checked against lavaan's and against
// simulation elsewhere; here they must come back from the files bit for
// bit.
#include <gtest/gtest.h>

#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tetrachoric/moments.hpp>
#include <tetrachoric/ordinal.hpp>
#include <unistd.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace tetrachoric::inline v2 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::launch;
using testing_support::process;
using testing_support::run_command;

const std::string kProgram = TETRACHORIC_MATRIX_BINARY;

// Each test makes its own directory, named by process id and test name, so tests run in parallel
// do not share one. The constructor asks for the current test, so an object may only be made while
// a test is running. Two objects alive at once in one test would have the same path, and the
// second would empty the first.
struct scratch_dir {
  fs::path path;
  scratch_dir() {
    path = fs::temp_directory_path() /
           ("tetrachoric-matrix-moments-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process that died before its destructor ran can leave a directory behind, and process ids
    // come round again. Clearing it first keeps old entries out of the checks that the directory
    // is empty.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~scratch_dir() { fs::remove_all(path); }
  // Lists one level only, by file name. Names that begin with a dot are included, so a temporary
  // directory left beside the output would show up here.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.insert(e.path().filename().string());
    return names;
  }
};

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
// string and no error of its own; the comparison in the caller is what then fails.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Three items (the second's name needs quotes) over 60 rows, the fifth
// with a missing response; a pattern that leaves every table's cells
// filled.
struct fixture {
  // The text for the command and the data for the library are filled by the same loop, so
  // moments() of data is the reference for a run on csv. The header quotes the second name because
  // it holds a comma.
  std::string csv = "a,\"b,c\",d\n";
  // 59 rows, not 60: the row with the missing response goes into csv only, as moments use the
  // complete rows.
  binary_data data{59, 3};
  fixture() {
    // The next free row of data. It falls one behind row after the incomplete one: row 5 of the
    // text is stored as row 4 of data.
    std::size_t kept = 0;
    for (int row = 0; row < 60; ++row) {
      // Row 3 gives 21 % 5 = 1, 9 % 3 = 0 and 33 % 7 = 5, hence 1,1,0. The row / 4 term is needed:
      // row * 3 is always a multiple of 3, so without it the second item would be 1 in every row
      // and have no threshold to estimate.
      const int y[3] = {(row * 7) % 5 < 2, (row * 3 + row / 4) % 3 == 0, (row * 11) % 7 < 4};
      if (row == 4) {
        csv += "1,,0\n";
        continue;
      }
      csv += std::to_string(y[0]) + "," + std::to_string(y[1]) + "," + std::to_string(y[2]) + "\n";
      for (std::size_t i = 0; i < 3; ++i) data.set(kept, i, y[i]);
      ++kept;
    }
  }
};

// from_chars reads the nearest double whatever the locale, so a value printed with enough digits
// returns with the same bits. The whole field must be consumed: trailing characters fail the test
// here, though the value read so far is still returned.
double parsed(const std::string& field) {
  double x = 0;
  const auto end = std::from_chars(field.data(), field.data() + field.size(), x);
  EXPECT_TRUE(end.ec == std::errc() && end.ptr == field.data() + field.size()) << field;
  return x;
}

// The doubles of a little-endian file, decoded byte by byte.
std::vector<double> doubles_of(const std::string& bytes) {
  // A missing or empty file gives no values at all, which is why callers assert the size before
  // they index.
  std::vector<double> values(bytes.size() / 8);
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::uint64_t bits = 0;
    // Starts at byte 7, the most significant, and shifts down to byte 0, so the result does not
    // depend on the byte order of the machine. The bytes 00 00 00 00 00 00 F0 3F become
    // 0x3FF0000000000000, which is 1.0. Without the cast to unsigned char, a byte from 0x80 up
    // could be sign-extended and overwrite the bits already gathered.
    for (int b = 7; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(bytes[k * 8 + static_cast<std::size_t>(b)]);
    std::memcpy(&values[k], &bits, sizeof bits);
  }
  return values;
}

// The fields of a CSV line, unquoted.
std::vector<std::string> fields_of(const std::string& line) {
  // Begins with one empty field, so a line with n unquoted commas gives n + 1 fields and an empty
  // line gives one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    // The doubled quote has to be tested before the single one, which would otherwise close the
    // field. The ++k in the branch skips the second quote of the pair, so it is taken once as
    // text.
    if (c == '"' && quoted && k + 1 < line.size() && line[k + 1] == '"')
      fields.back() += line[++k];
    else if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// Stricter than ==: 0.0 and -0.0 differ, while a NaN equals another with the same bits.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(MomentsCommand, TheFilesHoldTheStatisticsBitForBitWithLavaansLabels) {
  scratch_dir dir;
  const fixture f;
  const moments_result m = moments(f.data);
  const fs::path out = dir.path / "m";
  const auto run = run_command(kProgram, {"--moments", out.string()}, f.csv);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "3 of 3 pairs estimated; n 59\n");
  // Only the finished directory is there: a temporary one left beside it would be a second entry.
  EXPECT_EQ(dir.entries(), std::set<std::string>{"m"});
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(out)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"correlations.csv", "thresholds.csv", "n.csv", "gamma.bin",
                                          "statistics.csv", "statistics.bin"}));

  EXPECT_EQ(contents(out / "n.csv"), "n,dropped\n59,1\n");
  // statistics.csv: Gamma's labels in order with values and states;
  // statistics.bin: the values.
  std::istringstream statistics(contents(out / "statistics.csv"));
  std::string line;
  std::getline(statistics, line);
  EXPECT_EQ(line, "label,value,state");
  // The order shared by statistics.csv, statistics.bin and both sides of Gamma: the thresholds
  // first, then the pairs (0,1), (0,2), (1,2).
  const char* const labels[] = {"a|t1", "b,c|t1", "d|t1", "a~~b,c", "a~~d", "b,c~~d"};
  const std::vector<double> values = doubles_of(contents(out / "statistics.bin"));
  ASSERT_EQ(values.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    // The library keeps thresholds and correlations apart, so the index is shifted after the three
    // thresholds: k = 4 is correlations[1], the pair a~~d.
    const double expected = k < 3 ? m.thresholds[k] : m.correlations[k - 3];
    ASSERT_TRUE(std::getline(statistics, line));
    const std::vector<std::string> fields = fields_of(line);
    ASSERT_EQ(fields.size(), 3u) << line;
    EXPECT_EQ(fields[0], labels[k]);
    EXPECT_TRUE(same_bits(parsed(fields[1]), expected)) << line;
    EXPECT_EQ(fields[2], "ok");
    EXPECT_TRUE(same_bits(values[k], expected)) << k;
  }
  EXPECT_FALSE(std::getline(statistics, line));
  // The quoting itself, as bytes.
  EXPECT_NE(contents(out / "statistics.csv").find("\n\"b,c~~d\","), std::string::npos);

  // thresholds.csv: item,label,threshold; the names quoted as in the header.
  std::istringstream thresholds(contents(out / "thresholds.csv"));
  std::getline(thresholds, line);
  EXPECT_EQ(line, "item,label,threshold");
  // Compared as raw text and not through fields_of, so that the quotes themselves are checked. The
  // label of the second item holds its comma too and is quoted as well.
  const char* const prefixes[] = {"a,a|t1,", "\"b,c\",\"b,c|t1\",", "d,d|t1,"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(std::getline(thresholds, line));
    ASSERT_EQ(line.rfind(prefixes[i], 0), 0u) << line;
    // What follows the prefix must be the number alone, since parsed() rejects anything after it.
    EXPECT_TRUE(same_bits(parsed(line.substr(std::strlen(prefixes[i]))), m.thresholds[i])) << line;
  }
  EXPECT_FALSE(std::getline(thresholds, line));

  // correlations.csv: the square matrix, 1 on the diagonal.
  std::istringstream square(contents(out / "correlations.csv"));
  std::getline(square, line);
  EXPECT_EQ(line, ",a,\"b,c\",d");
  // Maps a cell of the square to its place among the three correlations, the same for (i, j) and
  // (j, i): row 2, column 1 is 2, the pair b,c~~d. The zeros on the diagonal are placeholders and
  // are not read.
  const std::size_t pair[3][3] = {{0, 0, 1}, {0, 0, 2}, {1, 2, 0}};
  const char* const names[] = {"a", "b,c", "d"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(std::getline(square, line));
    const std::vector<std::string> fields = fields_of(line);
    ASSERT_EQ(fields.size(), 4u) << line;
    EXPECT_EQ(fields[0], names[i]);
    for (std::size_t j = 0; j < 3; ++j) {
      // The diagonal is compared as text, so "1.0" would fail. The + 1 steps over the item name at
      // the start of the row.
      if (i == j)
        EXPECT_EQ(fields[j + 1], "1");
      else
        EXPECT_TRUE(same_bits(parsed(fields[j + 1]), m.correlations[pair[i][j]])) << line;
    }
  }

  const std::vector<double> gamma = doubles_of(contents(out / "gamma.bin"));
  // Six statistics, so 6 x 6 values.
  ASSERT_EQ(gamma.size(), 36u);
  for (std::size_t k = 0; k < 36; ++k) EXPECT_TRUE(same_bits(gamma[k], m.gamma[k])) << k;

  // Gamma's diagonal alone: the full one's diagonal, bit for bit.
  const fs::path diagonal = dir.path / "d";
  const auto alone = run_command(kProgram, {"-q", "--moments", diagonal.string(), "--gamma-diagonal"}, f.csv);
  ASSERT_EQ(alone.exit_status, 0) << alone.err;
  EXPECT_FALSE(fs::exists(diagonal / "gamma.bin"));
  const std::vector<double> d = doubles_of(contents(diagonal / "gamma_diagonal.bin"));
  ASSERT_EQ(d.size(), 6u);
  // The diagonal element k of a 6 x 6 matrix stored in one run is at k * 6 + k: the third, k = 2,
  // is at 14.
  for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(same_bits(d[k], gamma[k * 6 + k])) << k;
  EXPECT_EQ(contents(diagonal / "statistics.csv"), contents(out / "statistics.csv"));
}

// Ordinal items: K - 1 thresholds each, labelled as lavaan labels them,
// and the values of moments() of the same data bit for bit.
TEST(MomentsCommand, OrdinalItemsHaveTheirThresholdsAndTheLibrarysValues) {
  scratch_dir dir;
  std::string csv = "p,q,r\n";
  // The numbers of categories of p, q and r; they fix how many thresholds each item has, 2, 3 and
  // 1.
  ordinal_data data(80, {3, 4, 2});
  for (std::size_t row = 0; row < 80; ++row) {
    // Row 7 gives 49 % 3 = 1, (7 + 1) % 4 = 0 and 77 % 7 = 0 < 3, hence 1,0,1.
    const int y[3] = {static_cast<int>((row * 7) % 3), static_cast<int>((row + row / 5) % 4),
                      static_cast<int>((row * 11) % 7 < 3)};
    // The codes are written as numbers from 0, and the command orders numbers by value, so its
    // categories get the same codes as those set in data.
    csv += std::to_string(y[0]) + "," + std::to_string(y[1]) + "," + std::to_string(y[2]) + "\n";
    for (std::size_t i = 0; i < 3; ++i) data.set(row, i, y[i]);
  }
  const moments_result m = moments(data);
  const fs::path out = dir.path / "m";
  const auto run = run_command(kProgram, {"-q", "--moments", out.string()}, csv);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(contents(out / "n.csv"), "n,dropped\n80,0\n");
  std::istringstream thresholds(contents(out / "thresholds.csv"));
  std::string line;
  std::getline(thresholds, line);
  std::vector<std::string> labels;
  while (std::getline(thresholds, line)) labels.push_back(fields_of(line)[0] + " " + fields_of(line)[1]);
  EXPECT_EQ(labels, (std::vector<std::string>{"p p|t1", "p p|t2", "q q|t1", "q q|t2", "q q|t3", "r r|t1"}));
  const std::vector<double> values = doubles_of(contents(out / "statistics.bin"));
  // 2 + 3 + 1 thresholds and then 3 correlations, so the correlations start at 6.
  ASSERT_EQ(values.size(), 9u);
  for (std::size_t k = 0; k < 9; ++k)
    EXPECT_TRUE(same_bits(values[k], k < 6 ? m.thresholds[k] : m.correlations[k - 6])) << k;
  const std::vector<double> gamma = doubles_of(contents(out / "gamma.bin"));
  ASSERT_EQ(gamma.size(), 81u);
  for (std::size_t k = 0; k < 81; ++k) EXPECT_TRUE(same_bits(gamma[k], m.gamma[k])) << k;
}

TEST(MomentsCommand, AnEmptyDirectoryIsReplacedAndAFullOneKept) {
  scratch_dir dir;
  const fixture f;
  const fs::path empty = dir.path / "empty", full = dir.path / "full", file = dir.path / "file";
  fs::create_directory(empty);
  fs::create_directory(full);
  std::ofstream(full / "mine.txt") << "mine\n";
  std::ofstream(file) << "file\n";
  // The trailing slash checks that DIR may be spelled this way, although the directory is to be
  // replaced by name.
  EXPECT_EQ(run_command(kProgram, {"-q", "--moments", empty.string() + "/"}, f.csv).exit_status, 0);
  EXPECT_TRUE(fs::exists(empty / "gamma.bin"));

  const std::pair<fs::path, const char*> refused[] = {{full, "Directory not empty"},
                                                      {file, "File exists"}};
  for (const auto& [path, why] : refused) {
    // Refused before the input is read: an input that never ends.
    process child(launch::of(kProgram, {"--moments", path.string()}));
    EXPECT_EQ(child.finish(5s), 1);
    EXPECT_EQ(child.err, "tetrachoric-matrix: cannot write " + path.string() + ": " + why + "\n");
  }
  EXPECT_EQ(contents(full / "mine.txt"), "mine\n");
  EXPECT_EQ(contents(file), "file\n");
  // Neither the run that replaced a directory nor the two refused ones left a temporary entry
  // behind.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"empty", "full", "file"}));
}

// A fault of the data, of a file's close or a signal: the exit status and
// message, and nothing left in the directory where DIR was to be.
TEST(MomentsCommand, AFaultOrASignalLeavesNothing) {
  const fixture f;
  struct fault {
    const char* what;
    std::string input;
    bool failing_close;
    int status;
    // Only the start of the message is compared for each case. The text that a case leaves open,
    // such as the column or the file, follows it.
    std::string message_start;
  };
  const fault faults[] = {
      {"an unterminated quote", f.csv + "1,\"0,1\n", false, 1, "<stdin>:62:"},
      {"no complete row", "x,y\n0,\n,1\n", false, 1,
       "<stdin>: no row answered every item (moments use the complete rows only)\n"},
      {"a close that fails", f.csv, true, 1, "tetrachoric-matrix: cannot write "},
  };
  for (const fault& c : faults) {
    SCOPED_TRACE(c.what);
    // Made afresh for each case. The path is the same each time, so the object of one case must be
    // gone before the next is made, as the loop's scope ensures.
    scratch_dir dir;
    const fs::path out = dir.path / "m";
    launch how = launch::of(c.failing_close ? TETRACHORIC_MATRIX_FAILING_CLOSE_BINARY : kProgram,
                            {"-q", "--moments", out.string()});
    // The prefix ends in "m." and so matches the temporary directory beside the output, where the
    // files are written, and not DIR itself.
    if (c.failing_close)
      how.environment = {{"TETRACHORIC_FAILING_CLOSE", (dir.path / "m.").string()}};
    const auto run = testing_support::run(how, c.input);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.err.rfind(c.message_start, 0), 0u) << run.err;
    if (c.failing_close) {  // the file named as inside DIR
      // The close fails on a path in the temporary directory, but the user is told the final name.
      // It is the first of the files to be closed that is reported.
      EXPECT_EQ(run.err, "tetrachoric-matrix: cannot write " + (out / "correlations.csv").string() +
                             ": Input/output error\n");
    }
    EXPECT_TRUE(dir.entries().empty());
  }
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(number));
    scratch_dir dir;
    process child(launch::of(kProgram, {"--moments", (dir.path / "m").string()}));
    // Standard input stays open: the program is reading, its temporary
    // directory made.
    child.type("x,y\n0,1\n");
    // The signal must come after the temporary directory exists, or the test would not show that
    // it is cleaned up. The deadline ends the wait if the program never makes one, and the
    // assertion after the loop then fails.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (dir.entries().empty() && std::chrono::steady_clock::now() < limit) child.read_some(5ms);
    ASSERT_EQ(dir.entries().size(), 1u);
    child.signal(number);
    // The shell's convention for a death by signal: 130 for SIGINT, which is 2, and 143 for
    // SIGTERM, which is 15.
    EXPECT_EQ(child.finish(), 128 + number);
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(MomentsCommand, OptionsThatDoNotApplyAreUsageFaults) {
  scratch_dir dir;
  const std::string out = (dir.path / "m").string();
  // The extra arguments, then the message without the program name before it and the help line
  // after it, which are the same for all cases.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--algorithm", "classic"}, "moments use the exact algorithm: algorithm classic does not apply"},
      {{"--zero-cells", "replace"},
       "moments keep the margins of a table with an empty cell: zero_cells replace does not apply"},
      {{"--smooth"}, "moments are of the correlations as estimated: smooth does not apply"},
      {{"--long"}, "--long excludes --moments"},
      {{"--se"}, "--se excludes --moments"},
      {{"-o", out + ".csv"}, "--output excludes --moments"},
      {{"--output-format", "tsv"}, "--output-format excludes --moments"},
  };
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> arguments{"--moments", out};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto run = run_command(kProgram, arguments, "x,y\n0,1\n1,0\n");
    // Status 2 is for usage and 1 for faults of data or output. The input is a valid one, so the
    // options alone account for the status.
    EXPECT_EQ(run.exit_status, 2) << message;
    EXPECT_EQ(run.err, "tetrachoric-matrix: " + message +
                           "\nRun tetrachoric-matrix --help for the options.\n");
  }
  const auto alone = run_command(kProgram, {"--gamma-diagonal"}, "x,y\n0,1\n1,0\n");
  EXPECT_EQ(alone.exit_status, 2);
  EXPECT_EQ(alone.err.rfind("tetrachoric-matrix: --gamma-diagonal requires --moments\n", 0), 0u);
  EXPECT_TRUE(dir.entries().empty());
}

// The warning when more than a tenth of the rows were dropped: 2 of 10
// warn, 1 of 10 does not, -q silences it.
TEST(MomentsCommand, ManyDroppedRowsWarn) {
  scratch_dir dir;
  // A header and eight complete rows. Each case adds two more, so that all have ten and only the
  // number of incomplete ones differs.
  const std::string rows = "x,y\n0,1\n1,0\n1,1\n0,0\n1,1\n0,1\n1,0\n0,0\n";
  struct row_case {
    std::string input;
    bool quiet;
    std::string warning;
  };
  // One dropped row of ten is exactly a tenth, not more, so the second case stays silent. The
  // third repeats the input of the first with -q.
  const row_case cases[] = {
      {rows + "1,\n,0\n", false,
       "<stdin>: warning: 2 of 10 rows dropped for a missing response (moments use the complete "
       "rows only)\n"},
      {rows + "1,\n0,1\n", false, ""},
      {rows + "1,\n,0\n", true, ""},
  };
  int k = 0;
  for (const row_case& c : cases) {
    const fs::path out = dir.path / std::to_string(k++);
    std::vector<std::string> arguments{"--moments", out.string()};
    if (c.quiet) arguments.push_back("-q");
    const auto run = run_command(kProgram, arguments, c.input);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::size_t summary = run.err.find("1 of 1 pairs estimated");
    // Without -q the summary line follows the warning and is cut off before comparing. With -q the
    // whole of standard error is compared, so a summary would fail as well.
    EXPECT_EQ(run.err.substr(0, c.quiet ? std::string::npos : summary), c.warning);
  }
}

}  // namespace
}  // namespace tetrachoric
