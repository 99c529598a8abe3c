// tetrachoric-matrix on ordinal items, through the real binary.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tetrachoric/ordinal.hpp>
#include <tetrachoric/polychoric.hpp>
#include <unistd.h>
#include <vector>

#include "support/run_command.h"

namespace tetrachoric::inline v2 {
namespace {

namespace fs = std::filesystem;
using testing_support::run_command;

const std::string kProgram = TETRACHORIC_MATRIX_BINARY;

// a: three numbers; b: three texts, declared low < mid < high; c, d binary.
const std::string kOrdinal =
    "a,b,c,d\n"
    "1,low,0,x\n"
    "2,mid,1,y\n"
    "3,high,1,x\n"
    "2,low,0,y\n"
    "1,mid,0,x\n"
    "3,high,1,y\n"
    "2,mid,0,x\n"
    "1,low,1,x\n"
    "3,mid,1,y\n";

// to_chars without a format gives the shortest text that reads back as the same double, so
// comparing text is comparing values to the last bit. That takes at most 24 characters, which 32
// hold. No terminating zero is written, so the returned pointer marks the end.
std::string number(double x) {
  if (std::isnan(x)) return "NA";
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

// Puts a space between the numbers and none at the ends, as in the thresholds_1 and thresholds_2
// columns. The caller passes the number of categories less one.
std::string joined(const double* x, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += (k == 0 ? "" : " ") + number(x[k]);
  return text;
}

// A final line feed adds no empty line, so the size is the number of lines written and can be
// asserted exactly.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at each comma and knows no quotes, so it suits only data whose names and labels hold no
// comma. An empty first field is kept, as in the header of the matrix, but an empty last one is
// not returned.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

// One directory per process and test, removed at the end. It takes its name from the running test,
// so it can only be made inside one.
struct scratch_dir {
  fs::path path;
  scratch_dir() {
    path = fs::temp_directory_path() /
           ("tetrachoric-matrix-ordinal-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~scratch_dir() { fs::remove_all(path); }
};

// The tables of kOrdinal counted by hand, in pair order, row by row.
struct pair_table {
  // The counts are row by row: the cell (r, c) is counts[r * cols + c]. Each table adds up to the
  // nine rows of kOrdinal.
  int rows, cols;
  std::vector<double> counts;
};
// The order must be that of the loops over i < j in the tests, which walk it with one running
// index. The first row of a, b comes from the three lines where a is 1: low, mid and low, so 2, 1,
// 0.
const pair_table kTables[] = {
    {3, 3, {2, 1, 0, 1, 2, 0, 0, 1, 2}},  // a, b
    {3, 2, {2, 1, 2, 1, 0, 3}},           // a, c
    {3, 2, {3, 0, 1, 2, 1, 2}},           // a, d
    {3, 2, {2, 1, 2, 2, 0, 2}},           // b, c
    {3, 2, {2, 1, 2, 2, 1, 1}},           // b, d
    {2, 2, {3, 1, 2, 3}},                 // c, d
};

TEST(OrdinalCommand, LongGivesEachPairsTableThresholdsAndEstimate) {
  const auto run = run_command(kProgram, {"--long", "--fit", "--levels", "b=low,mid,high"}, kOrdinal);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // a and b have three values each and count as ordinal. c and d have two and stay binary, also
  // where they are paired with an ordinal item.
  EXPECT_EQ(run.err, "6 of 6 pairs estimated; 2 ordinal items: \"a\", \"b\"\n");
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0],
            "item_1,item_2,n,a,b,c,d,r,se,se_at_zero,p_value,threshold_1,threshold_2,method,state,"
            "table,thresholds_1,thresholds_2,se_known_thresholds,g2,fit_df,fit_p_value");
  const char* const names[] = {"a", "b", "c", "d"};
  // Advances with the inner loop and is not reset for a new i, so it goes through the pairs in the
  // order of kTables and of the output lines.
  std::size_t p = 0;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j, ++p) {
      const pair_table& t = kTables[p];
      // The table only points at the counts, which belong to kTables and so outlive the call.
      const polychoric_result e = polychoric({t.counts.data(), t.rows, t.cols});
      ASSERT_EQ(e.state, status::ok);
      // True for c, d alone. That pair fills the columns a to d and the two single thresholds; a
      // larger table has NA there and gives its counts and thresholds in the later columns.
      const bool binary = t.rows == 2 && t.cols == 2;
      std::string table;
      // Cells are parted by a space and rows by a slash, with nothing before the first cell: the
      // table of a, b becomes "2 1 0/1 2 0/0 1 2".
      for (int r = 0; r < t.rows; ++r)
        for (int c = 0; c < t.cols; ++c)
          table += (r + c == 0 ? "" : c == 0 ? "/" : " ") + number(t.counts[static_cast<std::size_t>(r * t.cols + c)]);
      std::ostringstream row;
      row << names[i] << ',' << names[j] << ",9,"
          << (binary ? "3,1,2,3" : "NA,NA,NA,NA") << ',' << number(e.r) << ',' << number(e.se)
          << ',' << number(e.se_at_zero) << ',' << number(e.p_value) << ','
          << (binary ? number(e.row_thresholds[0]) + "," + number(e.col_thresholds[0]) : "NA,NA")
          << ',' << to_string(e.how) << ",ok," << table << ','
          << joined(e.row_thresholds, t.rows - 1) << ',' << joined(e.col_thresholds, t.cols - 1)
          << ',' << number(e.se_known_thresholds) << ',' << number(e.g2) << ',' << e.fit_df << ','
          << number(e.fit_p_value);
      // The line is compared whole, as text, so each estimate must agree to its last digit and
      // each column must be in its place.
      EXPECT_EQ(lines[p + 1], row.str()) << names[i] << ", " << names[j];
    }
}

// Without --long the pairs are estimated as they are counted and no table
// is kept: the matrix holds each pair's estimate of its table all the same.
TEST(OrdinalCommand, TheMatrixHoldsEachPairsEstimate) {
  const auto run = run_command(kProgram, {"-q", "--levels", "b=low,mid,high"}, kOrdinal);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 5u);
  std::size_t p = 0;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j, ++p) {
      const pair_table& t = kTables[p];
      const std::string r = number(polychoric({t.counts.data(), t.rows, t.cols}).r);
      // The + 1 steps over the header line and over the item name that starts each row. The check
      // below reads the mirrored cell, so both triangles are covered.
      EXPECT_EQ(fields_of(lines[i + 1])[j + 1], r) << i << ", " << j;
      EXPECT_EQ(fields_of(lines[j + 1])[i + 1], r) << j << ", " << i;
    }
}

// A text column with its levels declared reads as the numbers of their
// places; declared in the other order, its correlations change sign.
TEST(OrdinalCommand, DeclaredLevelsOrderATextColumn) {
  std::string numbered = kOrdinal;
  // Replaces each word until none is left. This ends because no code contains a level's name. The
  // codes 10, 20, 30 rise in the declared order, so they are sorted as low, mid, high are.
  for (const auto& [text, code] : {std::pair<std::string, std::string>{"low", "10"}, {"mid", "20"}, {"high", "30"}})
    for (std::size_t at; (at = numbered.find(text)) != std::string::npos;) numbered.replace(at, text.size(), code);
  const auto declared = run_command(kProgram, {"-q", "--levels", "b=low,mid,high"}, kOrdinal);
  const auto numbers = run_command(kProgram, {"-q"}, numbered);
  ASSERT_EQ(declared.exit_status, 0) << declared.err;
  // The output names items and not categories, so the two runs must agree in each byte.
  EXPECT_EQ(declared.out, numbers.out);

  const auto reversed = run_command(kProgram, {"-q", "--levels", "b=high,mid,low"}, kOrdinal);
  ASSERT_EQ(reversed.exit_status, 0) << reversed.err;
  const std::vector<std::string> forward = lines_of(declared.out), backward = lines_of(reversed.out);
  ASSERT_EQ(forward.size(), 5u);
  ASSERT_EQ(backward.size(), 5u);
  // Starts at 1 to pass the header, and the inner loop does so to pass the item name. Item b is
  // therefore 2 in both directions, and its diagonal cell keeps its sign.
  for (std::size_t i = 1; i < 5; ++i) {
    const std::vector<std::string> f = fields_of(forward[i]), b = fields_of(backward[i]);
    for (std::size_t j = 1; j < 5; ++j) {
      // b's row or column, not both: negated (within rounding: the
      // estimate of a mirrored table is not computed in mirrored order).
      const bool flips = (i == 2) != (j == 2);
      EXPECT_NEAR(std::stod(b[j]), flips ? -std::stod(f[j]) : std::stod(f[j]), 1e-13) << i << ", " << j;
    }
  }
}

// Each item's thresholds: the normal quantiles of its cumulative
// proportions (mpmath, 30 digits: sqrt(2) erfinv(2p - 1)).
TEST(OrdinalCommand, ItemThresholdsGoToTheirOwnFile) {
  scratch_dir dir;
  const fs::path thresholds = dir.path / "thresholds.csv";
  const auto run = run_command(
      kProgram, {"-q", "--levels", "b=low,mid,high", "--item-thresholds", thresholds.string()}, kOrdinal);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::ifstream in(thresholds);
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> lines = lines_of(text.str());
  // A header, then two thresholds each for a and b and one each for c and d.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "item,k,threshold,label");
  struct expected_row {
    const char* item;
    int k;
    double threshold;
  };
  // The proportions accumulate over the ordered categories: b has 3, 4 and 2 of 9, so its
  // thresholds are the quantiles of 3/9 and 7/9. For c and d the lower value is held by 4 and by 5
  // of the 9 rows, which gives the same number with opposite signs.
  const expected_row rows[] = {
      {"a", 1, -0.43072729929545749021}, {"a", 2, 0.43072729929545749021},   // 3, 3, 3 of 9
      {"b", 1, -0.43072729929545749021}, {"b", 2, 0.76470967378638704732},   // 3, 4, 2
      {"c", 1, -0.13971029888186204545}, {"d", 1, 0.13971029888186204545}};  // 4 of 9, 5 of 9
  for (std::size_t r = 0; r < 6; ++r) {
    const std::vector<std::string> f = fields_of(lines[r + 1]);
    ASSERT_EQ(f.size(), 4u) << lines[r + 1];
    EXPECT_EQ(f[0], rows[r].item);
    EXPECT_EQ(f[1], std::to_string(rows[r].k));
    EXPECT_NEAR(std::stod(f[2]), rows[r].threshold, 1e-15) << lines[r + 1];
    EXPECT_EQ(f[3], std::string(rows[r].item) + "|t" + std::to_string(rows[r].k));
  }

  // A fault of the data leaves no file, as for -o.
  const auto bad = run_command(kProgram, {"-q", "--item-thresholds", thresholds.string()}, kOrdinal);
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_TRUE(fs::exists(thresholds));  // the one written above, untouched
  // Now the file is gone and the same fault must not create one. The count of entries at the end
  // also excludes a temporary file under another name.
  fs::remove(thresholds);
  const auto bad_again = run_command(kProgram, {"-q", "--item-thresholds", thresholds.string()}, kOrdinal);
  EXPECT_EQ(bad_again.exit_status, 1);
  EXPECT_FALSE(fs::exists(thresholds));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 0);
}

// The optional columns come after state, each only when asked, in one
// order, r_smoothed last; without them a binary data set's columns are
// those it always had.
TEST(OrdinalCommand, OptionalColumnsComeAfterStateOnlyWhenAsked) {
  const std::string binary = "x,y,z\n0,1,1\n1,1,0\n0,0,1\n1,1,1\n0,0,0\n1,0,1\n";
  const std::string base =
      "item_1,item_2,n,a,b,c,d,r,se,se_at_zero,p_value,threshold_1,threshold_2,method,state";
  struct header_case {
    std::vector<std::string> arguments;
    // A reference, so the strings must outlive the cases: one is a local declared before them and
    // the other a constant of the file.
    const std::string& input;
    std::string after_state;
  };
  // The fifth case gives --interval before --fit, while the header has the fit columns first: the
  // order of the columns does not follow that of the options. The table and threshold columns need
  // no option, only an ordinal item.
  const header_case cases[] = {
      {{}, binary, ""},
      {{"--smooth"}, binary, ",r_smoothed"},
      {{"--fit"}, binary, ",se_known_thresholds,g2,fit_df,fit_p_value"},
      {{"--interval"}, binary, ",lower,upper,interval_method"},
      {{"--interval", "--level", "0.9", "--fit", "--smooth"}, binary,
       ",se_known_thresholds,g2,fit_df,fit_p_value,lower,upper,interval_method,r_smoothed"},
      {{"--levels", "b=low,mid,high"}, kOrdinal, ",table,thresholds_1,thresholds_2"},
      {{"--levels", "b=low,mid,high", "--interval", "--fit"}, kOrdinal,
       ",table,thresholds_1,thresholds_2,se_known_thresholds,g2,fit_df,fit_p_value,lower,upper,"
       "interval_method"},
  };
  for (const header_case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Put in front, so that the options of the case keep their own order.
    arguments.insert(arguments.begin(), {"-q", "--long"});
    const auto run = run_command(kProgram, arguments, c.input);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), base + c.after_state);
  }
}

// Each pair's interval is the library's for its table, at the level given.
TEST(OrdinalCommand, IntervalsAreThoseOfEachPairsTable) {
  const std::string data = "x,y,z\n0,1,1\n1,1,0\n0,0,1\n1,1,1\n0,0,0\n1,0,1\n1,1,1\n";
  // The cells are the counts of (0,0), (0,1), (1,0) and (1,1). For x, y the seven rows give 2, 1,
  // 1 and 3.
  const table tables[] = {{2, 1, 1, 3}, {1, 2, 1, 3}, {1, 2, 1, 3}};  // by hand: x y, x z, y z
  for (const char* level : {"0.95", "0.8"}) {
    const auto run = run_command(kProgram, {"-q", "--long", "--interval", "--level", level}, data);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t p = 0; p < 3; ++p) {
      const interval_estimate b = confidence_interval(tables[p], options{}, std::stod(level));
      ASSERT_EQ(b.state, status::ok);
      const std::vector<std::string> f = fields_of(lines[p + 1]);
      // Fifteen columns up to state and three for the interval, so lower, upper and
      // interval_method are 15, 16 and 17.
      ASSERT_EQ(f.size(), 18u);
      // The four counts are compared as one string, "2113" for x, y. This is unambiguous because
      // each has a single digit.
      EXPECT_EQ(f[3] + f[4] + f[5] + f[6], number(tables[p].a) + number(tables[p].b) +
                                               number(tables[p].c) + number(tables[p].d));
      EXPECT_EQ(f[15], number(b.lower)) << p;
      EXPECT_EQ(f[16], number(b.upper)) << p;
      EXPECT_EQ(f[17], "profile") << p;
    }
  }
}

TEST(OrdinalCommand, OrdinalPairsIntervalsAreThoseOfTheirTables) {
  const auto run = run_command(
      kProgram, {"-q", "--long", "--interval", "--level", "0.9", "--levels", "b=low,mid,high"}, kOrdinal);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 7u);
  for (std::size_t p = 0; p < 6; ++p) {
    const pair_table& t = kTables[p];
    const interval_estimate b =
        confidence_interval(ordinal_table{t.counts.data(), t.rows, t.cols}, options{}, 0.9);
    const std::vector<std::string> f = fields_of(lines[p + 1]);
    // With an ordinal item in the data, the table and its two threshold columns come before the
    // interval, which therefore starts at 18 and not at 15.
    ASSERT_EQ(f.size(), 21u);
    // Where the library gives no bound but a NaN, number() turns it into NA, which is what the
    // command must print. So pairs without an interval are checked by the same lines.
    EXPECT_EQ(f[18], number(b.lower)) << p;
    EXPECT_EQ(f[19], number(b.upper)) << p;
    EXPECT_EQ(f[20], b.state == status::ok ? "profile" : "NA") << p;
  }
}

TEST(OrdinalCommand, IntervalOptionsNeedTheLongTable) {
  // The cases are --interval without --long, --fit without --long, --level without --interval, and
  // a level of 1, which is outside the open range from 0 to 1. The first element names its type so
  // that the type of the list can be deduced from it.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--interval"}, {"--fit"}, {"--long", "--level", "0.9"},
        {"--long", "--interval", "--level", "1"}}) {
    const auto run = run_command(kProgram, arguments, "x,y\n0,1\n1,0\n");
    // The input is valid, so status 2 comes from the options, and nothing may have reached
    // standard output by then.
    EXPECT_EQ(run.exit_status, 2) << arguments[0];
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace tetrachoric
