// Writing the matrix and the long table.  The rows are formatted in
// parallel, a batch at a time, each into its own text, and the texts
// written in order: the shortest round-trip form of a double costs about
// 50 ns, as long as estimating a pair takes a core for a matrix of 100
// items.
#include "matrix_command/matrix_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace tetrachoric::inline v2 {

// NaN is tested first because to_chars would write it as "nan", which is not the table's NA. The
// text is appended, so a caller builds a whole row in one string.
void put_number(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NA";
    return;
  }
  // The longest shortest-form double has 24 characters, such as -2.2250738585072014e-308, so 32
  // bytes hold any value and result.ec needs no look. to_chars writes no final NUL; the length
  // comes from result.ptr.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  out.append(text, result.ptr);
}

void put_count(std::string& out, std::uint64_t x) {
  // A 64-bit count has at most 20 digits, so the conversion cannot run out of room.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, x);
  out.append(text, result.ptr);
}

void put_name(std::string& out, char delimiter, const std::string& name) {
  // The empty test must come before front() and back(), which are undefined on an empty string. An
  // empty name is written as an empty, unquoted field.
  const bool quote = name.find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string::npos ||
                     (!name.empty() && (name.front() == ' ' || name.back() == ' '));
  if (!quote) {
    out += name;
    return;
  }
  out += '"';
  for (const char c : name) {
    // A quote inside the field is doubled, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

// A batch holds about this many values: a few MB of text, and enough rows
// to keep every thread busy.
constexpr std::size_t kBatchValues = std::size_t{1} << 20;

// Rows [0, rows), row r holding about values(r) values, appended to their
// texts by format(r, text) on any thread and written in order.
void write_rows(output_file& out, std::size_t rows, unsigned threads, const write_poll& poll,
                const std::function<std::size_t(std::size_t)>& values,
                const std::function<void(std::size_t, std::string&)>& format) {
  tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : static_cast<int>(threads));
  std::vector<std::string> texts;
  // Each round formats one batch, waits for it and writes it, so at most one batch of text is held
  // at a time.
  for (std::size_t first = 0; first < rows;) {
    // Called on the caller's thread, outside the parallel loop: an exception from it leaves
    // between batches, with the earlier ones already passed to out.
    if (poll) poll();
    std::size_t last = first, batch_values = 0;
    // The first row is taken whatever its size; without that, a row above the limit would leave
    // last at first and the loop would never end. With 2000 values a row, a batch takes 524 rows:
    // 1,048,000 values fit in 1,048,576, and 525 rows do not.
    while (last < rows && (last == first || batch_values + values(last) <= kBatchValues))
      batch_values += values(last++);
    // Sized before the threads start, since a resize during the loop would invalidate their
    // references. The strings left from the batch before are reused, hence the clear() in each
    // row.
    texts.resize(last - first);
    arena.execute([&] {
      tbb::parallel_for(first, last, [&](std::size_t r) {
        // Each row has a string of its own, so the threads need no lock as long as format only
        // reads shared data.
        std::string& text = texts[r - first];
        text.clear();
        format(r, text);
      });
    });
    // execute() returns once the whole batch is formatted, so no thread still touches the texts,
    // and out is used by the calling thread alone.
    for (const std::string& text : texts) out.write(text);
    first = last;
  }
}

}  // namespace

void write_square(output_file& out, char delimiter, const std::vector<std::string>& names,
                  const std::vector<double>& per_pair, const char* diagonal, unsigned threads,
                  const write_poll& poll) {
  const std::size_t m = names.size();
  std::string header;
  for (std::size_t j = 0; j < m; ++j) {
    header += delimiter;
    put_name(header, delimiter, names[j]);
  }
  header += '\n';
  out.write(header);
  write_rows(
      out, m, threads, poll, [m](std::size_t) { return m; },
      [&](std::size_t i, std::string& text) {
        put_name(text, delimiter, names[i]);
        for (std::size_t j = 0; j < m; ++j) {
          text += delimiter;
          // per_pair holds each pair once, under its smaller index first, so a cell below the
          // diagonal swaps its indices: row 2, column 0 reads pair (0, 2). The diagonal has no
          // entry there and takes the caller's text.
          if (i == j)
            text += diagonal;
          else
            put_number(text, per_pair[i < j ? pair_index(m, i, j) : pair_index(m, j, i)]);
        }
        text += '\n';
      });
}

// t.ordinal decides which counts are read; when it is null, t.binary is dereferenced and must be
// set. The header and the rows test the same flags in the same order, which keeps the columns
// aligned: a new optional column has to be added in both places.
void write_long(output_file& out, char delimiter, const long_table& t, unsigned threads,
                const write_poll& poll) {
  const matrix_result& m = t.result;
  const bool ordinal = t.ordinal != nullptr;
  const bool fit = !m.g2.empty(), interval = !m.lower.empty(), smoothed = !m.r_smoothed.empty();
  std::string header =
      "item_1,item_2,n,a,b,c,d,r,se,se_at_zero,p_value,threshold_1,threshold_2,method,state";
  if (ordinal) header += ",table,thresholds_1,thresholds_2";
  if (fit) header += ",se_known_thresholds,g2,fit_df,fit_p_value";
  if (interval) header += ",lower,upper,interval_method";
  if (smoothed) header += ",r_smoothed";
  // This works on the finished header because no column name contains a comma.
  std::replace(header.begin(), header.end(), ',', delimiter);
  header += '\n';
  out.write(header);
  // Row i of the output's batches: the pairs of item i with the later items.
  const std::size_t items = t.names.size();
  // Only the batch size depends on this estimate, not the output; the optional fit, interval and
  // smoothed columns are left out of it. Of 4 items, rows 0 to 3 hold 3, 2, 1 and 0 pairs, so the
  // last item's text is empty.
  const std::size_t values_per_pair = 15 + (ordinal ? 12 : 0);
  write_rows(
      out, items, threads, poll, [&](std::size_t i) { return (items - 1 - i) * values_per_pair; },
      [&](std::size_t i, std::string& text) {
        for (std::size_t j = i + 1; j < items; ++j) {
          // The same p indexes every per-pair vector of the result, and the cells of binary data.
          const std::size_t p = pair_index(items, i, j);
          put_name(text, delimiter, t.names[i]);
          text += delimiter;
          put_name(text, delimiter, t.names[j]);
          int rows = 2, cols = 2;
          const std::uint64_t* cells = nullptr;
          if (ordinal) {
            rows = t.ordinal->categories[i];
            cols = t.ordinal->categories[j];
            cells = t.ordinal->table(i, j);
          }
          if (!ordinal) {
            const cell_counts& c = t.binary->cells[p];
            for (const std::uint64_t x : {c.n(), c.a, c.b, c.c, c.d}) {
              text += delimiter;
              put_count(text, x);
            }
          } else {
            text += delimiter;
            put_count(text, m.n[p]);
            // Only in a 2 x 2 table are the first four counts a, b, c and d; in a larger one they
            // would be other cells, so NA is written for each.
            for (int k = 0; k < 4; ++k) {
              text += delimiter;
              if (rows == 2 && cols == 2)
                put_count(text, cells[k]);
              else
                text += "NA";
            }
          }
          for (const double x : {m.r[p], m.se[p], m.se_at_zero[p], m.p_value[p], m.threshold_1[p],
                                 m.threshold_2[p]}) {
            text += delimiter;
            put_number(text, x);
          }
          // The method is shown only for an ok pair, while the state is always written and tells
          // why the method is NA.
          const bool ok = m.state[p] == status::ok;
          text += delimiter;
          text += ok ? to_string(m.how[p]) : "NA";
          text += delimiter;
          text += to_string(m.state[p]);
          if (ordinal) {
            text += delimiter;
            for (int r = 0; r < rows; ++r)
              for (int c = 0; c < cols; ++c) {
                // No separator goes before the first count, a slash goes before each later row and
                // a space elsewhere: a 2 x 3 table of 1 to 6 gives "1 2 3/4 5 6".
                if (r + c > 0) text += c == 0 ? '/' : ' ';
                put_count(text, cells[r * cols + c]);
              }
            // The pair's thresholds lie end to end, rows - 1 of item i and then cols - 1 of item
            // j. The pointer runs on through both fields, so the order {rows, cols} must stay:
            // with 3 and 2 categories the fields take 2 values and 1.
            const double* thresholds = m.pair_thresholds.data() + m.pair_threshold_offsets[p];
            for (const int k : {rows, cols}) {
              text += delimiter;
              for (int x = 0; x < k - 1; ++x) {
                if (x > 0) text += ' ';
                put_number(text, *thresholds++);
              }
            }
          }
          if (fit) {
            for (const double x : {m.se_known_thresholds[p], m.g2[p]}) {
              text += delimiter;
              put_number(text, x);
            }
            text += delimiter;
            // put_count has no NA of its own, as put_number has for NaN, so the pair's state
            // decides.
            if (ok)
              put_count(text, static_cast<std::uint64_t>(m.fit_df[p]));
            else
              text += "NA";
            text += delimiter;
            put_number(text, m.fit_p_value[p]);
          }
          if (interval) {
            for (const double x : {m.lower[p], m.upper[p]}) {
              text += delimiter;
              put_number(text, x);
            }
            text += delimiter;
            // The interval has a state of its own, tested here instead of the pair's.
            text += m.interval_state[p] == status::ok ? to_string(t.interval) : "NA";
          }
          if (smoothed) {
            text += delimiter;
            put_number(text, m.r_smoothed[p]);
          }
          text += '\n';
        }
      });
}

void write_item_thresholds(output_file& out, char delimiter, const std::vector<std::string>& names,
                           const matrix_result& m) {
  std::string text = "item,k,threshold,label";
  std::replace(text.begin(), text.end(), ',', delimiter);
  text += '\n';
  // threshold_offsets needs one entry more than there are names. Offsets 0, 2, 3 give item 0 the
  // thresholds at 0 and 1, numbered 1 and 2, and item 1 the one at 2, numbered 1 again.
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t k = m.threshold_offsets[i]; k < m.threshold_offsets[i + 1]; ++k) {
      const std::size_t number = k - m.threshold_offsets[i] + 1;
      put_name(text, delimiter, names[i]);
      text += delimiter;
      put_count(text, number);
      text += delimiter;
      put_number(text, m.item_thresholds[k]);
      text += delimiter;
      // Quoting is decided on the joined label, so it can differ from the name's: with '|' as the
      // delimiter the label is quoted even where the name is not.
      put_name(text, delimiter, names[i] + "|t" + std::to_string(number));
      text += '\n';
      // Flushing at about 1 MiB bounds the memory for many items. The write after the loop sends
      // the rest, which is at least the header when there are no thresholds.
      if (text.size() > (std::size_t{1} << 20)) {
        out.write(text);
        text.clear();
      }
    }
  out.write(text);
}

}  // namespace tetrachoric
