// The delimited-text reader and the item reader, from memory.
#include "matrix_command/csv_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "matrix_command/item_reader.h"

namespace tetrachoric::inline v2 {
namespace {

using records = std::vector<std::vector<std::string>>;

// A source that hands out `step` bytes per read.
csv_reader::source from(const std::string& text, std::size_t step) {
  return [text, step, at = std::size_t{0}](char* buffer, std::size_t size) mutable {
    const std::size_t n = std::min({size, step, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
}

records read_all(const std::string& text, char delimiter, std::size_t step,
                 std::size_t buffer_size) {
  csv_reader reader(from(text, step), delimiter, buffer_size);
  records out;
  std::vector<csv_field> fields;
  while (reader.next(fields)) {
    out.emplace_back();
    for (const csv_field& f : fields) out.back().emplace_back(f.text);
  }
  return out;
}

struct record_case {
  std::string input;
  records expected;
};

// One row per form of the reader's header, and the line ends.
TEST(CsvReader, ReadsTheFormsOfRfc4180) {
  const record_case cases[] = {
      {"a,b,c", {{"a", "b", "c"}}},
      {"\"a,1\",\"say \"\"x\"\"\"\n", {{"a,1", "say \"x\""}}},
      {"\"two\nlines\",x\n", {{"two\nlines", "x"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\"\"\n", {{""}}},
      {"a\r\nb\r\n\r\n\nc", {{"a"}, {"b"}, {"c"}}},
      {"\xEF\xBB\xBFx,y\n", {{"x", "y"}}},
      {"\"\"\"\"\n", {{"\""}}},
      {"", {}},
  };
  for (const record_case& c : cases)
    // Whole, and one byte per read through the smallest buffer, so that
    // every record crosses refills.
    for (const auto& [step, buffer] : {std::pair<std::size_t, std::size_t>{1 << 20, 1 << 20}, {1, 16}})
      EXPECT_EQ(read_all(c.input, ',', step, buffer), c.expected) << c.input << " by " << step;
}

TEST(CsvReader, TabSeparatedTextUsesTheSameRules) {
  EXPECT_EQ(read_all("a\tb,c\t\"d\te\"\n", '\t', 3, 16), (records{{"a", "b,c", "d\te"}}));
}

struct error_case {
  std::string input;
  std::size_t line, column;
  std::string message;
};

TEST(CsvReader, FaultsNameTheirLineAndColumn) {
  const error_case cases[] = {
      {"x\n\"open", 2, 1, "unterminated quote"},
      {"x,\"a\nb", 1, 3, "unterminated quote"},
      {"a\"b\n", 1, 2, "quote inside an unquoted field"},
      {"\"a\"b\n", 1, 4, "character after a closing quote"},
      {"a\rb\n", 1, 2, "carriage return not followed by a line feed"},
      {"x\n\"a\nb\"c", 3, 3, "character after a closing quote"},
  };
  for (const error_case& c : cases)
    for (const std::size_t step : {std::size_t{1}, std::size_t{1} << 20}) {
      try {
        read_all(c.input, ',', step, 16);
        ADD_FAILURE() << "no fault: " << c.input;
      } catch (const input_error& e) {
        EXPECT_EQ(e.what(), c.message) << c.input;
        EXPECT_EQ(e.position.line, c.line) << c.input;
        EXPECT_EQ(e.position.column, c.column) << c.input;
      }
    }
}

items_read items_of(const std::string& text, item_read_options o = {}) {
  csv_reader reader(from(text, 7), ',', 16);
  return read_items(reader, o);
}

TEST(ItemReader, OrdersNumbersNumericallyAndTextBytewise) {
  const items_read r = items_of(
      "n,t,b,f\n"
      "10,yes,TRUE, 1\n"
      "9,no,FALSE,1.0\n"
      "10,NA,,0\n"
      "9.0,.,NaN,\"0\"\n");
  ASSERT_EQ(r.names, (std::vector<std::string>{"n", "t", "b", "f"}));
  EXPECT_EQ(r.rows, 4u);
  // 9 < 10 as numbers, though "10" < "9" as text; 9.0 is the value 9.
  EXPECT_EQ(r.values[0].categories, (std::vector<std::string>{"9", "10"}));
  EXPECT_EQ((std::vector<int>{r.data.get(0, 0), r.data.get(1, 0), r.data.get(2, 0), r.data.get(3, 0)}),
            (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(r.values[1].categories[0], "no");
  EXPECT_EQ((std::vector<int>{r.data.get(0, 1), r.data.get(1, 1), r.data.get(2, 1), r.data.get(3, 1)}),
            (std::vector<int>{1, 0, -1, -1}));
  EXPECT_EQ(r.values[2].categories[0], "FALSE");
  EXPECT_EQ(r.data.get(3, 2), -1);
  // " 1" is 1 (outer spaces are not part of an unquoted field), 1.0 too.
  EXPECT_EQ((std::vector<int>{r.data.get(0, 3), r.data.get(1, 3), r.data.get(2, 3), r.data.get(3, 3)}),
            (std::vector<int>{1, 1, 0, 0}));
}

TEST(ItemReader, ColumnsMissingValuesAndNoHeader) {
  item_read_options o;
  o.header = false;
  o.columns = {"3", "V1"};
  o.missing = {"-9"};
  const items_read r = items_of("0,x,1\n1,y,-9\n", o);
  EXPECT_EQ(r.names, (std::vector<std::string>{"V3", "V1"}));
  EXPECT_EQ(r.rows, 2u);
  EXPECT_EQ(r.data.get(1, 0), -1);
  EXPECT_EQ(r.values[0].categories.size(), 1u);
  EXPECT_EQ(r.data.get(1, 1), 1);

  o.columns = {"1", "V1"};
  EXPECT_THROW(items_of("0,1\n", o), column_choice_error);
  o.columns = {"4"};
  EXPECT_THROW(items_of("0,1\n", o), column_choice_error);
}

// The outcome of reading as text: the items and their responses, or the
// fault with its position.
std::string outcome(const std::string& text, const item_read_options& o) {
  try {
    const items_read r = items_of(text, o);
    std::string out = std::to_string(r.rows) + (r.ordinal ? " ordinal rows:" : " rows:");
    for (std::size_t i = 0; i < r.names.size(); ++i) {
      out += " " + r.names[i] + "(";
      for (const std::string& category : r.values[i].categories) out += category + "<";
      out += ")";
      for (std::size_t k = 0; k < r.rows; ++k)
        out += "-0123456789abcdefghijklmnopqrstuv"[(r.ordinal ? r.ordinal_items.get(k, i)
                                                              : r.data.get(k, i)) + 1];
    }
    return out;
  } catch (const input_error& e) {
    return std::to_string(e.position.line) + ":" + std::to_string(e.position.column) + ": " + e.what();
  }
}

// Cut into blocks and pieces read in parallel, any text reads as it does
// one record at a time: the same items, or the same first fault at
// the same place, wherever the cuts fall.
TEST(ItemReader, PiecesReadInParallelAgreeWithOneRecordAtATime) {
  std::string many = "a,b\n";
  for (int k = 0; k < 300; ++k) many += std::to_string(k % 3 == 0) + "," + (k % 5 == 0 ? "" : "yes") + "\n";
  many += "0,no\n";  // b's second value comes last, and is the lower one
  // Ordinal columns whose values first come in another order in each
  // piece, a declared text column, and one of many numbers.
  std::string ordinal = "o,t,n\n";
  for (int k = 0; k < 200; ++k)
    ordinal += std::to_string((k * 7) % 5 - (k > 100 ? 2 : 0)) + "," +
               (k % 4 == 0 ? "high" : k % 3 == 0 ? "mid" : "low") + "," + std::to_string(k % 12) + ".5\n";
  const std::string texts[] = {
      many,
      many + "1,maybe\n0,no\n",                       // a third value in the last piece
      many + "1\n",                                    // a row too short
      many + "1,\"yes\n",                              // an unterminated quote
      "x,y\n\"1\",\"a\nb\"\r\n0,\"a\nb\"\n\n1,c\n1.0,c\n0,\"a\nb\"\n",  // quoted line feeds, CR LF, 1 = 1.0
      "x,y\n0,\"" + std::string(200, 'q') + "\"\n1,r\n",  // a record longer than a block
      "x,y\n0,a\"b\n1,c\n",                            // a quote inside a field
      "x,y\n",                                         // no data rows
      "a,b,c\n1,,0\n,1,\n 1 ,0,\"1\"\n,,\n",              // empty fields and outer spaces
      "a,b\n0,1,2\n",                                  // a row too long
      "a,b\n0,x\n1,y\n1,z,9\n",                          // too long, with a third value in it
      "a,b\n0,1\n\n\n1,0",                               // empty lines, no final line feed
      ordinal,
      ordinal + "1,max,0.5\n",  // a value outside the declared levels, last
      ordinal + "1,low,12.5\n",  // a 13th category, last
      // Doubled quotes in a piece read again for its fault: the same bytes.
      "x,y\n\"a\"\"b\",1\n\"c\",0\n\"a\"\"b\",1\n\"d\"\"\",0\n",
  };
  for (const std::string& text : texts) {
    // Every record one at a time.
    item_read_options general;
    general.serial_bytes = static_cast<std::size_t>(-1);
    if (text.rfind("o,t,n\n", 0) == 0) general.levels = {{"t", {"low", "mid", "high"}}};
    general.max_categories = 12;
    const std::string expected = outcome(text, general);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{40}})
      for (const std::size_t block : {std::size_t{16}, std::size_t{100}}) {
        item_read_options o = general;
        o.serial_bytes = block == 16 ? 0 : 50;
        o.block_bytes = block;
        o.piece_bytes = piece;
        o.threads = 4;
        EXPECT_EQ(outcome(text, o), expected) << text << " in pieces of " << piece << ", blocks of " << block;
      }
  }
  EXPECT_EQ(outcome(texts[10], {}), "4:5: row has 3 fields, the header 2");
  EXPECT_EQ(outcome(texts[1], {}),
            "303:3: column \"b\" has 3 distinct values, not all numbers (\"yes\", \"no\", "
            "\"maybe\"): give their order with --levels");
  // By hand: o is (7k mod 5), less 2 after row 101: its codes from -2.
  item_read_options declared;
  declared.levels = {{"t", {"low", "mid", "high"}}};
  declared.max_categories = 12;
  EXPECT_EQ(outcome(texts[12], declared).substr(0, 42), "200 ordinal rows: o(-2<-1<0<1<2<3<4<)24635");
  EXPECT_EQ(outcome(texts[13], declared),
            "202:3: value \"max\" in column \"t\" is not one of its --levels (\"low\", \"mid\", \"high\")");
  EXPECT_EQ(outcome(texts[14], declared).substr(0, 46), "202:7: column \"n\" has more than 12 distinct va");
}

}  // namespace
}  // namespace tetrachoric
