// The values of categories: which text is missing, which is a number, how
// distinct values are ordered, and how two shards' categories are united.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <tetrachoric/coding.hpp>

namespace tetrachoric::inline v2 {
namespace {

// Unlike std::isdigit, this depends on no locale and accepts negative chars.
bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The quotes tell a text value from a number in an error message.
std::string shown(const level& v) {
  return v.numeric ? v.text : "\"" + v.text + "\"";
}

// Stops after `most` values without a mark that more follow.
std::string listed(const std::vector<level>& values, std::size_t most) {
  std::string text;
  for (std::size_t k = 0; k < values.size() && k < most; ++k)
    text += (k == 0 ? "" : ", ") + shown(values[k]);
  return text;
}

// The shortest text that reads back as the double.
std::string shortest(double value) {
  // 32 chars suffice: the longest such text, like -2.2250738585072014e-308, takes 24.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string count_word(std::size_t n) {
  static const char* const words[] = {"no", "one", "two", "three", "four", "five"};
  return n < 6 ? words[n] : std::to_string(n);
}

}  // namespace

// The match is exact, so "na" or " NA" counts as a value.
bool is_missing_text(std::string_view t) noexcept {
  return t.empty() || t == "NA" || t == "NaN" || t == "nan" || t == ".";
}

// `value` is written only when the result is true; on false the caller's number stays as it was.
bool text_number(std::string_view t, double& value) noexcept {
  // The grammar first: from_chars would also take "inf", "nan" and the
  // like, and refuses a leading "+".
  std::size_t p = 0;
  const bool negative = p < t.size() && t[p] == '-';
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
  const std::size_t start = p;
  // These place the leading nonzero digit, for use when the number is out of range: "0.05" gives
  // int_digits 0 and fraction_zeros 1, "0120" gives int_digits 3. `digits` counts zeros too.
  std::size_t int_digits = 0, fraction_zeros = 0, digits = 0;
  bool leading = true;  // only zeros so far
  for (; p < t.size() && digit(t[p]); ++p, ++digits)
    if (!(leading && t[p] == '0')) leading = false, ++int_digits;
  if (p < t.size() && t[p] == '.') {
    for (++p; p < t.size() && digit(t[p]); ++p, ++digits) {
      if (leading && int_digits == 0 && t[p] == '0') ++fraction_zeros;
      else leading = false;
    }
  }
  // Accepts "5." and ".5", but not "", "-", "." or "e5".
  if (digits == 0) return false;
  long exponent = 0;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    ++p;
    bool minus = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) minus = t[p++] == '-';
    // An exponent needs a digit: "1e" and "1e+" are refused as a whole, not read as 1.
    if (p == t.size() || !digit(t[p])) return false;
    // The cap keeps a long run of exponent digits from overflowing the long, while still lying far
    // outside a double's range.
    for (; p < t.size() && digit(t[p]); ++p)
      exponent = std::min(exponent * 10 + (t[p] - '0'), 100000L);
    if (minus) exponent = -exponent;
  }
  if (p != t.size()) return false;
  const std::string_view body = t.substr(start);
  double x = 0;
  const auto [stop, error] = std::from_chars(body.data(), body.data() + body.size(), x);
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of double: the decimal exponent of the leading
    // digit tells overflow (infinity) from underflow (zero).
    const long order = int_digits > 0 ? exponent + static_cast<long>(int_digits) - 1
                                      : exponent - static_cast<long>(fraction_zeros) - 1;
    // "12e400" has order 400 + 2 - 1 = 401, so infinity; "0.001e-400" has -400 - 2 - 1 = -403, so
    // zero. from_chars leaves x unchanged in this case, so it must be set here.
    x = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || stop != body.data() + body.size()) {
    return false;
  }
  value = negative ? -x : x;
  return true;
}

level text_level(std::string_view text) {
  level v;
  v.text = std::string(text);
  v.numeric = text_number(text, v.number);
  return v;
}

level number_level(double value) {
  level v;
  v.text = shortest(value);
  v.numeric = true;
  v.number = value;
  return v;
}

// Numbers match by value, so "1" and "1.0" are one level whatever their spelling; a number and a
// text do not match. A NaN number would not even match itself.
bool same_level(const level& x, const level& y) noexcept {
  if (x.numeric && y.numeric) return x.number == y.number;
  return x.numeric == y.numeric && x.text == y.text;
}

// Returns, for each value, its place in ascending order. The values must already differ by
// same_level(), since equal ones would get separate ranks.
std::vector<std::size_t> level_ranks(const std::vector<level>& distinct,
                                     std::size_t most) {
  const std::size_t k = distinct.size();
  if (k > most)
    throw coding_error(coding_error::npos, "more than " + count_word(most) +
                                               " distinct values: " +
                                               listed(distinct, most + 1));
  const bool numbers = std::all_of(distinct.begin(), distinct.end(),
                                   [](const level& v) { return v.numeric; });
  // Two values that are not both numbers are still ordered, by their text; from three on that
  // order would be a guess, so it is refused.
  if (!numbers && k > 2)
    throw coding_error(coding_error::npos, count_word(k) + " distinct values (" +
                                               listed(distinct, k) +
                                               "), not all numbers: their order must be declared");
  // A number among texts is compared by its shortest form, so "1.0" and "1" sort alike and the
  // order does not depend on which spelling was seen first.
  std::vector<std::string> key(k);
  for (std::size_t x = 0; x < k && !numbers; ++x)
    key[x] = distinct[x].numeric ? shortest(distinct[x].number) : distinct[x].text;
  std::vector<std::size_t> order(k);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return numbers ? distinct[x].number < distinct[y].number : key[x] < key[y];
  });
  // Inverts the order: for 3, 1, 2 it is {1, 2, 0}, giving ranks {2, 0, 1}.
  std::vector<std::size_t> rank(k);
  for (std::size_t r = 0; r < k; ++r) rank[order[r]] = r;
  return rank;
}

// With first {1, 3} and second {2, 3}, the union is {1, 3, 2} with ranks {0, 2, 1}; levels become
// {1, 2, 3}, first maps to {0, 2} and second to {1, 2}. Where both hold a value, the first's
// spelling is kept.
reconciled_levels reconcile(const std::vector<level>& first, const std::vector<level>& second,
                            std::size_t most) {
  std::vector<level> all = first;
  std::vector<std::size_t> where_second(second.size());
  for (std::size_t k = 0; k < second.size(); ++k) {
    std::size_t g = 0;
    while (g < all.size() && !same_level(all[g], second[k])) ++g;
    if (g == all.size()) all.push_back(second[k]);
    where_second[k] = g;
  }
  // The limits apply to the union, so two valid shards can still throw: {a, b} and {a, c} make
  // three texts.
  const std::vector<std::size_t> rank = level_ranks(all, most);
  reconciled_levels out;
  out.levels.resize(all.size());
  for (std::size_t g = 0; g < all.size(); ++g) out.levels[rank[g]] = all[g];
  // The first's values kept their indices in the union, so they need no lookup table.
  for (std::size_t k = 0; k < first.size(); ++k) out.first.push_back(rank[k]);
  for (std::size_t k = 0; k < second.size(); ++k) out.second.push_back(rank[where_second[k]]);
  return out;
}

// Finds the repeat that comes earliest in the list: for b, a, a, b it returns {1, 2}, not {0, 3}.
// Both are npos when no name repeats.
std::pair<std::size_t, std::size_t> duplicate_name(const std::vector<std::string>& names) {
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stability keeps equal names in index order, so each adjacent pair is an occurrence and the
  // next one.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return names[x] < names[y]; });
  std::pair<std::size_t, std::size_t> found{coding_error::npos, coding_error::npos};
  for (std::size_t k = 1; k < order.size(); ++k)
    if (names[order[k]] == names[order[k - 1]] && order[k] < found.second)
      found = {order[k - 1], order[k]};
  return found;
}

}  // namespace tetrachoric
