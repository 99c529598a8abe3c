// The coding of the command's values: the library's rule, seen through the
// item reader and through the real binary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "matrix_command/csv_reader.h"
#include "matrix_command/item_reader.h"
#include "support/run_command.h"

namespace tetrachoric::inline v2 {
namespace {

using testing_support::run_command;

const std::string kProgram = TETRACHORIC_MATRIX_BINARY;

items_read read_text(const std::string& text, const item_read_options& o = {}) {
  csv_reader reader(
      [text, at = std::size_t{0}](char* buffer, std::size_t size) mutable {
        const std::size_t n = std::min(size, text.size() - at);
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
      },
      ',', 64);
  return read_items(reader, o);
}

// Column x's responses, as 0, 1 and - for missing.
std::string responses(const items_read& r, std::size_t item) {
  std::string out;
  for (std::size_t k = 0; k < r.rows; ++k) out += "-01"[r.data.get(k, item) + 1];
  return out;
}

TEST(ItemCoding, NanIsMissingInAnyRowOrder) {
  // As numpy's savetxt writes missing values.
  const items_read r = read_text("x,y\n1,0\nnan,1\n0,1\n1,1\nnan,0\n");
  EXPECT_EQ(responses(r, 0), "1-01-");
  const items_read s = read_text("x,y\nnan,0\n1,1\n0,1\nnan,1\n1,0\n");
  EXPECT_EQ(responses(s, 0), "-10-1");
  // Through the command: the same r whatever the order, by hand a = 0,
  // b = 1, c = 1, d = 1 for (x, y).
  const std::string head = "x,y\n", rows[] = {"1,0\n", "nan,1\n", "0,1\n", "1,1\n", "0,0\n"};
  const auto forward = run_command(kProgram, {"-q", "--long"},
                                   head + rows[0] + rows[1] + rows[2] + rows[3] + rows[4]);
  const auto backward = run_command(kProgram, {"-q", "--long"},
                                    head + rows[4] + rows[3] + rows[2] + rows[1] + rows[0]);
  ASSERT_EQ(forward.exit_status, 0) << forward.err;
  EXPECT_EQ(forward.out.substr(forward.out.find('\n') + 1, 14), "x,y,4,1,1,1,1,");
  EXPECT_EQ(forward.out, backward.out);
}

TEST(ItemCoding, WhichTextIsANumber) {
  // "+1" is the number 1, "1e999" the infinite number above "1e99".
  const items_read r = read_text("a,b,c\n+1,1e999,5\n1,1e99,x\n0,1e999,x\n1.0,1e99,5\n");
  EXPECT_EQ(r.values[0].categories[0], "0");
  EXPECT_EQ(responses(r, 0), "1101");
  EXPECT_EQ(r.values[1].categories, (std::vector<std::string>{"1e99", "1e999"}));
  EXPECT_EQ(r.values[2].categories[0], "5");  // a number and a text: as texts, "5" < "x"
}

// A number against a text by its shortest spelling: "+1" and "1.0" are
// "1", after "-" whichever spelling comes first, read at once or in
// pieces that each saw some spellings only.
TEST(ItemCoding, ANumbersSpellingsDoNotOrderItByTheirPlace) {
  for (const char* first : {"+1", "1", "1.0"}) {
    std::string text = std::string("a,b\n") + first + ",1\n";
    for (int r = 0; r < 400; ++r) text += r == 350 ? "+1,0\n" : r % 3 == 0 ? "-,1\n" : "1,0\n";
    item_read_options pieces;
    pieces.serial_bytes = 0;
    pieces.block_bytes = 256;
    pieces.piece_bytes = 64;
    pieces.threads = 2;
    for (const item_read_options& o : {item_read_options{}, pieces}) {
      const items_read r = read_text(text, o);
      EXPECT_EQ(r.values[0].categories[0], "-") << first;
      EXPECT_EQ(r.data.get(0, 0), 1) << first;
      EXPECT_EQ(r.data.get(1, 0), 0) << first;
    }
  }
}

TEST(ItemCoding, ATextAndANumberAreOrderedAsTexts) {
  const auto run = run_command(kProgram, {"-q", "--long"}, "a,b\nx,0\n5,1\n5,1\nx,0\nx,1\n");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string row = run.out.substr(run.out.find('\n') + 1);
  EXPECT_EQ(row.substr(0, 14), "a,b,5,0,2,2,1,");
}

TEST(ItemCoding, ADuplicateColumnNameIsAFaultNamingBothColumns) {
  const auto run = run_command(kProgram, {"-q"}, "x,y,x\n0,1,1\n1,0,1\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "<stdin>:1:5: column name \"x\" of column 3 is also that of column 1\n");
}

}  // namespace
}  // namespace tetrachoric
