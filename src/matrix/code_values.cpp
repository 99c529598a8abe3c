// Coding a column of raw values into categories: numbers of any type, or
// texts.  Each value is first coded in the order its category first
// appears, then every code is renumbered into the rule's order, so that no
// code depends on the order of the rows.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tetrachoric/coding.hpp>
#include <type_traits>
#include <unordered_map>

namespace tetrachoric::inline v2 {
namespace {

template <class T>
T value_at(const T* values, std::size_t row, std::ptrdiff_t stride) {
  // The stride counts bytes and may be negative; memcpy also reads values that are not aligned for
  // T.
  T v;
  std::memcpy(&v, reinterpret_cast<const char*>(values) + static_cast<std::ptrdiff_t>(row) * stride,
              sizeof v);
  return v;
}

// The caller's missing codes that a value of type T can equal exactly.
template <class T>
std::vector<T> missing_of_type(const std::vector<double>& missing) {
  std::vector<T> out;
  for (const double m : missing) {
    if constexpr (std::is_floating_point_v<T>) {
      // A double that changes when rounded to T is dropped: for float, -9 is kept and 0.1 is not.
      // NaN is dropped as well, being unequal to itself.
      if (static_cast<double>(static_cast<T>(m)) == m) out.push_back(static_cast<T>(m));
    } else {
      // An integer of T's range: [-2^digits, 2^digits) for signed types,
      // [0, 2^digits) for unsigned ones, both exact in double.
      const double top = std::ldexp(1.0, std::numeric_limits<T>::digits);
      const double bottom = std::is_signed_v<T> ? -top : 0.0;
      // The range is tested before the cast, which is undefined for values outside it. For
      // std::uint8_t 255 is kept, while -9, 256 and 1.5 are dropped.
      if (std::trunc(m) == m && m >= bottom && m < top) out.push_back(static_cast<T>(m));
    }
  }
  return out;
}

template <class T>
level level_of(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return number_level(static_cast<double>(v));
  } else {
    level l;
    l.text = std::to_string(v);  // exact, where the double may not be
    l.numeric = true;
    l.number = static_cast<double>(v);
    return l;
  }
}

// Renumbers first-seen codes into rank order.
void ranked(coded_values& out, std::vector<level>& seen, std::vector<std::size_t>& first_row,
            const std::vector<std::size_t>& rank) {
  out.levels.resize(seen.size());
  out.first_row.resize(seen.size());
  for (std::size_t k = 0; k < seen.size(); ++k) {
    // rank must be a permutation of 0..n-1, or some levels would be overwritten and others left
    // blank. The levels are moved out, so the caller must not use seen afterwards.
    out.levels[rank[k]] = std::move(seen[k]);
    out.first_row[rank[k]] = first_row[k];
  }
  // At most 127 categories pass check_categories, so 128 entries are enough. Values 5, 2, 5 are
  // first coded 0, 1, 0; with rank {1, 0} they become 1, 0, 1, and -1 is left alone.
  std::int8_t to[128];
  for (std::size_t k = 0; k < rank.size(); ++k) to[k] = static_cast<std::int8_t>(rank[k]);
  for (std::int8_t& c : out.codes)
    if (c >= 0) c = to[c];
}

std::string too_many(std::size_t most) {
  return most == 2 ? "more than two distinct values: "
                             : "more than " + std::to_string(most) + " distinct values: ";
}

void check_categories(const coding_options& o) {
  // Codes are stored as std::int8_t with -1 for missing, so 127 categories use codes 0 to 126.
  if (o.max_categories < 1 || o.max_categories > 127)
    throw std::invalid_argument("coding: max_categories must lie in [1, 127]");
}

template <class T>
coded_values code_typed(const T* values, std::size_t count, std::ptrdiff_t stride,
                        const coding_options& o) {
  check_categories(o);
  coded_values out;
  out.codes.resize(count);
  if (count > 0 && values == nullptr) throw std::invalid_argument("code_numbers: no values");
  const std::vector<T> missing = missing_of_type<T>(o.missing_numbers);
  std::vector<T> distinct;
  std::vector<std::size_t> first_row;
  for (std::size_t r = 0; r < count; ++r) {
    const T v = value_at(values, r, stride);
    bool absent = false;
    if constexpr (std::is_floating_point_v<T>) absent = std::isnan(v);
    // The missing codes are already of type T, so this comparison is exact even for 64-bit
    // integers.
    for (const T m : missing) absent |= v == m;
    if (absent) {
      out.codes[r] = -1;
      continue;
    }
    std::size_t k = 0;
    while (k < distinct.size() && !(distinct[k] == v)) ++k;
    if (k == distinct.size()) {
      // Tested before the value is added, so the error names the first row that goes over the
      // limit, and its text lists the accepted values followed by the new one.
      if (k == o.max_categories) {
        std::string text = too_many(o.max_categories);
        for (const T d : distinct) text += level_of(d).text + ", ";
        throw coding_error(r, text + level_of(v).text);
      }
      distinct.push_back(v);
      first_row.push_back(r);
    }
    out.codes[r] = static_cast<std::int8_t>(k);
  }
  std::vector<level> seen;
  for (const T d : distinct) seen.push_back(level_of(d));
  // Numbers only: ordered by their values, exactly in T.
  std::vector<std::size_t> rank(distinct.size(), 0);
  // A value's rank is the number of distinct values below it: 7, 3, 5 get 2, 0, 1. No two are
  // equal, so the ranks form the permutation that ranked() needs.
  for (std::size_t x = 0; x < distinct.size(); ++x)
    for (std::size_t y = 0; y < distinct.size(); ++y) rank[x] += distinct[y] < distinct[x];
  ranked(out, seen, first_row, rank);
  return out;
}

}  // namespace

// One plain overload per element type, each instantiating code_typed, which is local to this file.
#define TETRACHORIC_CODE_NUMBERS(T)                                                       \
  coded_values code_numbers(const T* values, std::size_t count, std::ptrdiff_t stride,   \
                            const coding_options& o) {                                   \
    return code_typed(values, count, stride, o);                                         \
  }
TETRACHORIC_CODE_NUMBERS(std::int8_t)
TETRACHORIC_CODE_NUMBERS(std::uint8_t)
TETRACHORIC_CODE_NUMBERS(std::int16_t)
TETRACHORIC_CODE_NUMBERS(std::uint16_t)
TETRACHORIC_CODE_NUMBERS(std::int32_t)
TETRACHORIC_CODE_NUMBERS(std::uint32_t)
TETRACHORIC_CODE_NUMBERS(std::int64_t)
TETRACHORIC_CODE_NUMBERS(std::uint64_t)
TETRACHORIC_CODE_NUMBERS(float)
TETRACHORIC_CODE_NUMBERS(double)
#undef TETRACHORIC_CODE_NUMBERS

coded_values code_texts(const std::vector<std::string_view>& values, const coding_options& o) {
  check_categories(o);
  coded_values out;
  out.codes.resize(values.size());
  std::vector<level> declared;
  for (const std::string& d : o.declared) declared.push_back(text_level(d));
  std::vector<level> seen;
  std::vector<std::size_t> first_row, declared_index;
  // Each distinct text is looked at once.
  std::unordered_map<std::string_view, std::int8_t> known;
  for (std::size_t r = 0; r < values.size(); ++r) {
    const std::string_view t = values[r];
    // The map also remembers missing texts, as -1. Its keys are views of the caller's texts, which
    // must stay alive during the call.
    if (const auto hit = known.find(t); hit != known.end()) {
      out.codes[r] = hit->second;
      continue;
    }
    std::int8_t code = -1;
    level v = text_level(t);
    bool absent = is_missing_text(t);
    for (const std::string& m : o.missing_texts) absent |= t == m;
    // A text that reads as a number is also held against the numeric missing codes, by value and
    // not by spelling.
    if (v.numeric)
      for (const double m : o.missing_numbers) absent |= v.number == m;
    if (!absent) {
      // Different texts can still be one level under same_level; they then share a code, each with
      // its own entry in known.
      std::size_t k = 0;
      while (k < seen.size() && !same_level(seen[k], v)) ++k;
      if (k == seen.size()) {
        std::size_t d = 0;
        if (!declared.empty()) {
          while (d < declared.size() && !same_level(declared[d], v)) ++d;
          // Once any levels are declared, a value that is neither missing nor among them is an
          // error and not a new category.
          if (d == declared.size())
            throw coding_error(r, "a value \"" + std::string(t) + "\" outside its declared levels");
        }
        seen.push_back(v);
        first_row.push_back(r);
        declared_index.push_back(d);
        // Here the new level is added before the test, so the list in the message already ends
        // with the one that went over.
        if (seen.size() > o.max_categories) {
          std::string text = too_many(o.max_categories);
          for (std::size_t s = 0; s < seen.size(); ++s)
            text += (s == 0 ? "" : ", ") + (seen[s].numeric ? seen[s].text : "\"" + seen[s].text + "\"");
          throw coding_error(r, text);
        }
        // Two levels may go on without a declared order. From the third on, a single non-numeric
        // level stops the coding at this row instead of after the whole column.
        if (declared.empty() && seen.size() > 2) {
          bool numbers = true;
          for (const level& s : seen) numbers &= s.numeric;
          if (!numbers) level_ranks(seen, o.max_categories);  // throws: the order is not declared
        }
      }
      code = static_cast<std::int8_t>(k);
    }
    known.emplace(t, code);
    out.codes[r] = code;
  }
  std::vector<std::size_t> rank;
  if (declared.empty()) {
    rank = level_ranks(seen, o.max_categories);
  } else {
    rank.assign(seen.size(), 0);
    // Ranks count only the levels that were seen, so unused declared levels leave no gap: with
    // low, mid, high declared and only high and low seen, low gets 0 and high 1.
    for (std::size_t x = 0; x < seen.size(); ++x)
      for (std::size_t y = 0; y < seen.size(); ++y) rank[x] += declared_index[y] < declared_index[x];
  }
  ranked(out, seen, first_row, rank);
  return out;
}

}  // namespace tetrachoric
