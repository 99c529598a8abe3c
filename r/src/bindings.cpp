// The R package's entry points: R values in, the library's results out.
// Every rule (names, checks, what "no estimate" is) is the library's; this
// file converts types and reports in R's idiom.
#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <tetrachoric/coding.hpp>
#include <tetrachoric/estimate.hpp>
#include <tetrachoric/interval.hpp>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/moments.hpp>
#include <tetrachoric/ordinal.hpp>
#include <tetrachoric/polychoric.hpp>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <vector>

namespace {

// Turns a name from R into the library's enumerator through from_string. `values` fixes the type T
// and supplies the choices for the message; an unknown name ends in an R error that lists them, so
// a caller can use the result unchecked.
template <class T, std::size_t N>
T named(const std::array<T, N>& values, const std::string& argument, const std::string& name) {
  T value{};
  if (tetrachoric::from_string(name, value)) return value;
  std::string choices;
  // The first name opens with a bare quote and later ones with a comma before it: for the names x
  // and y the text grows from "x" to "x", "y".
  for (const T v : values) choices += (choices.empty() ? "\"" : ", \"") + std::string(to_string(v)) + "\"";
  Rcpp::stop("'%s' must be one of %s, not \"%s\"", argument, choices, name);
}

// A template because both the single-table options and matrix_options pass through here. A NULL
// zero_cell_value leaves the field as the library initialized it, so the default stays the
// library's own.
template <class Options>
void set_estimator_options(Options& o, const std::string& algorithm, const std::string& zero_cells,
                           Rcpp::Nullable<double> zero_cell_value) {
  o.algorithm = named(tetrachoric::all_algorithms, "algorithm", algorithm);
  o.zero_cells = named(tetrachoric::all_zero_cells, "zero_cells", zero_cells);
  if (zero_cell_value.isNotNull()) o.zero_cell_value = Rcpp::as<double>(zero_cell_value);
}

// The library marks a value it does not have by NaN, while R's idiom is NA. Infinite values pass
// unchanged, and an NA_REAL coming in, being a NaN itself, stays NA.
double na_if_nan(double x) { return std::isnan(x) ? NA_REAL : x; }

// Whether R has a pending interrupt, seen without a long jump out of C++.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
// R_CheckUserInterrupt leaves by a long jump, which would skip C++ destructors; R_ToplevelExec
// catches the jump and returns FALSE instead. The check uses up the pending interrupt, so a caller
// that gets true must act on it. Call it on R's own thread.
bool interrupted() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

// utils::txtProgressBar's third style, one bar per stage, drawn on the
// console from the library's reports (which come on R's own thread):
//   estimating |=================                    |  41%
// Work that ends within half a second shows nothing, so that small
// matrices stay as quiet as a computation without a bar.
class progress_bar {
 public:
  // Besides the bar a line takes 18 columns: ten for the stage, four for the bars' ends and
  // spaces, four for the percentage. A console of 80 gives a bar of 60 and a line of 78, which
  // does not wrap; the bar is at least 10 wide.
  progress_bar(bool shown, int console_width)
      : shown_(shown), width_(std::max(10, console_width - 20)), start_(clock::now()) {}
  // The destructor prints, so a copy would end the same console line a second time.
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;
  // Work that is cancelled or throws leaves a half-drawn bar; ending its line here keeps R's next
  // message off it.
  ~progress_bar() { end_line(); }

  void report(const tetrachoric::progress& p) {
    // A stage with nothing to do reports a total of 0, which must not reach the division below.
    if (!shown_ || p.total == 0) return;
    // The clock runs from construction and not from each stage, so once half a second has passed,
    // later stages draw from their first report.
    if (!drawing_ && clock::now() - start_ < std::chrono::milliseconds(500)) return;
    // A stage may give way to the next without having reported its total; its line is then ended
    // here, so that the new bar does not overwrite it.
    if (drawing_ && p.stage != stage_) end_line();
    drawing_ = true;
    stage_ = p.stage;
    const double fraction = static_cast<double>(p.done) / static_cast<double>(p.total);
    // Rounded down: 3 of 8 done with a width of 60 gives 22 bars, 38 spaces and 37%. Bars and
    // spaces add up to width_, so after the carriage return the new line covers the old one fully.
    const int bars = static_cast<int>(fraction * width_);
    Rprintf("\r%-10s |%s%s| %3d%%", to_string(p.stage), std::string(static_cast<std::size_t>(bars), '=').c_str(),
            std::string(static_cast<std::size_t>(width_ - bars), ' ').c_str(),
            static_cast<int>(100.0 * fraction));
    // R may buffer console output; without the flush a bar could appear late or all at once.
    R_FlushConsole();
    if (p.done == p.total) end_line();
  }

 private:
  using clock = std::chrono::steady_clock;
  // Clears drawing_, so a second call prints nothing. That lets report() end a finished stage's
  // line and the destructor call this again.
  void end_line() {
    if (drawing_) Rprintf("\n");
    drawing_ = false;
  }
  bool shown_, drawing_ = false;
  int width_;
  clock::time_point start_;
  // The initial value has no effect: stage_ is compared only while drawing_ is true, and report()
  // sets both together.
  tetrachoric::stage stage_ = tetrachoric::stage::counting;
};

}  // namespace

// [[Rcpp::export(.estimate_table)]]
Rcpp::List estimate_table_cpp(Rcpp::NumericVector cells, std::string algorithm,
                              std::string zero_cells, Rcpp::Nullable<double> zero_cell_value,
                              Rcpp::Nullable<Rcpp::NumericVector> thresholds, double level,
                              std::string interval) {
  // The names are resolved before anything is computed, so a misspelled interval method is an R
  // error even where the estimate itself would have succeeded.
  const tetrachoric::interval_method how =
      named(tetrachoric::all_interval_methods, "interval", interval);
  tetrachoric::options o;
  set_estimator_options(o, algorithm, zero_cells, zero_cell_value);
  if (tetrachoric::check(o) != tetrachoric::status::ok) Rcpp::stop(tetrachoric::check_message(o));
  const tetrachoric::table t{cells[0], cells[1], cells[2], cells[3]};
  tetrachoric::result e;
  tetrachoric::interval_estimate ci;
  if (thresholds.isNotNull()) {
    // The same two values go to the estimate and to the interval, so that both rest on the given
    // thresholds; without them each call estimates its own from the table.
    const Rcpp::NumericVector given(thresholds);
    e = tetrachoric::estimate(t, given[0], given[1], o);
    ci = tetrachoric::confidence_interval(t, given[0], given[1], o, level, how);
  } else {
    e = tetrachoric::estimate(t, o);
    ci = tetrachoric::confidence_interval(t, o, level, how);
  }
  // Decides what R sees of a failed estimate: the method is NA and corrected is FALSE unless the
  // state is ok. The thresholds are also shown for no_convergence, and are NA for every other
  // state.
  const bool ok = e.state == tetrachoric::status::ok;
  return Rcpp::List::create(
      Rcpp::_["r"] = na_if_nan(e.r), Rcpp::_["se"] = na_if_nan(e.se),
      Rcpp::_["se_at_zero"] = na_if_nan(e.se_at_zero), Rcpp::_["p.value"] = na_if_nan(e.p_value),
      Rcpp::_["thresholds"] =
          Rcpp::NumericVector::create(na_if_nan(ok || e.state == tetrachoric::status::no_convergence
                                                    ? e.threshold_row
                                                    : NAN),
                                      na_if_nan(ok || e.state == tetrachoric::status::no_convergence
                                                    ? e.threshold_col
                                                    : NAN)),
      Rcpp::_["method"] = ok ? Rcpp::CharacterVector::create(to_string(e.how))
                             : Rcpp::CharacterVector::create(NA_STRING),
      Rcpp::_["state"] = std::string(to_string(e.state)), Rcpp::_["corrected"] = ok && e.corrected,
      Rcpp::_["conf.int"] = Rcpp::NumericVector::create(na_if_nan(ci.lower), na_if_nan(ci.upper)),
      Rcpp::_["interval"] = std::string(to_string(ci.how)),
      Rcpp::_["interval_state"] = std::string(to_string(ci.state)));
}

// One r x c table (counts row by row) through <tetrachoric/polychoric.hpp>.
// [[Rcpp::export(.estimate_ordinal_table)]]
Rcpp::List estimate_ordinal_table_cpp(Rcpp::NumericVector counts, int rows, int cols,
                                      std::string algorithm, std::string zero_cells,
                                      Rcpp::Nullable<double> zero_cell_value,
                                      Rcpp::Nullable<Rcpp::List> thresholds, double level,
                                      std::string interval) {
  const tetrachoric::interval_method how =
      named(tetrachoric::all_interval_methods, "interval", interval);
  tetrachoric::options o;
  set_estimator_options(o, algorithm, zero_cells, zero_cell_value);
  if (tetrachoric::check(o) != tetrachoric::status::ok) Rcpp::stop(tetrachoric::check_message(o));
  // The counts are read from R's buffer row by row, whereas R stores a matrix by columns. The 2 x
  // 3 table with rows 1 2 3 and 4 5 6 must arrive as 1 2 3 4 5 6, not as 1 4 2 5 3 6.
  const tetrachoric::ordinal_table t{counts.begin(), rows, cols};
  tetrachoric::polychoric_result e;
  tetrachoric::interval_estimate ci;
  if (thresholds.isNotNull()) {
    const Rcpp::List given(thresholds);
    const Rcpp::NumericVector row_given(given[0]), col_given(given[1]);
    // The library gets bare pointers and cannot see the lengths, so they are checked here. A 3 x 4
    // table needs 2 row thresholds and 3 column thresholds.
    if (row_given.size() != rows - 1 || col_given.size() != cols - 1)
      Rcpp::stop("'thresholds' must hold %d row and %d column thresholds", rows - 1, cols - 1);
    e = tetrachoric::polychoric(t, row_given.begin(), col_given.begin(), o);
    ci = tetrachoric::confidence_interval(t, row_given.begin(), col_given.begin(), o, level, how);
  } else {
    e = tetrachoric::polychoric(t, o);
    ci = tetrachoric::confidence_interval(t, o, level, how);
  }
  const bool ok = e.state == tetrachoric::status::ok;
  // no_convergence keeps the thresholds too, although the method, the fit's degrees of freedom and
  // the shape below are given for ok alone.
  const bool have_thresholds = ok || e.state == tetrachoric::status::no_convergence;
  // Sized by the table as passed in and not by the rows and cols of the result, so R gets vectors
  // of the expected length whatever the state.
  Rcpp::NumericVector row_thresholds(rows - 1), col_thresholds(cols - 1);
  for (int k = 0; k + 1 < rows; ++k) row_thresholds[k] = have_thresholds ? na_if_nan(e.row_thresholds[k]) : NA_REAL;
  for (int k = 0; k + 1 < cols; ++k) col_thresholds[k] = have_thresholds ? na_if_nan(e.col_thresholds[k]) : NA_REAL;
  return Rcpp::List::create(
      Rcpp::_["r"] = na_if_nan(e.r), Rcpp::_["se"] = na_if_nan(e.se),
      Rcpp::_["se_known_thresholds"] = na_if_nan(e.se_known_thresholds),
      Rcpp::_["se_at_zero"] = na_if_nan(e.se_at_zero), Rcpp::_["p.value"] = na_if_nan(e.p_value),
      Rcpp::_["thresholds"] = Rcpp::List::create(Rcpp::_["rows"] = row_thresholds,
                                                 Rcpp::_["cols"] = col_thresholds),
      Rcpp::_["method"] = ok ? Rcpp::CharacterVector::create(to_string(e.how))
                             : Rcpp::CharacterVector::create(NA_STRING),
      Rcpp::_["state"] = std::string(to_string(e.state)), Rcpp::_["corrected"] = ok && e.corrected,
      Rcpp::_["g2"] = na_if_nan(e.g2), Rcpp::_["fit.df"] = ok ? e.fit_df : NA_INTEGER,
      Rcpp::_["fit.p.value"] = na_if_nan(e.fit_p_value),
      Rcpp::_["shape"] = ok ? Rcpp::IntegerVector::create(e.rows, e.cols)
                            : Rcpp::IntegerVector::create(NA_INTEGER, NA_INTEGER),
      Rcpp::_["conf.int"] = Rcpp::NumericVector::create(na_if_nan(ci.lower), na_if_nan(ci.upper)),
      Rcpp::_["interval"] = std::string(to_string(ci.how)),
      Rcpp::_["interval_state"] = std::string(to_string(ci.state)));
}

namespace {

// One item's responses where the library's coding reads them: R's doubles,
// R's integers and logicals (whose NA is the least int), or texts, with an
// ordered factor's levels as their declared order.
struct column_source {
  // R's type code. It decides how `values` is to be read: as doubles for REALSXP, as 32-bit
  // integers for INTSXP and LGLSXP; for STRSXP `values` stays null and `texts` is used.
  int type = REALSXP;
  const void* values = nullptr;
  // Views into R's own strings, without a copy, so the column must stay alive until it has been
  // coded.
  std::vector<std::string_view> texts;
  std::vector<std::string> declared;
};

// Each item coded by the library's rule, in parallel over the items (the
// coding reads no R object, so it may leave R's thread), into one
// respondents x items array of codes, column by column, or (binary items)
// straight into the bit sets of binary_data.
struct coded_items {
  // code_items fills either `codes` or `bits`, depending on the limit of categories; the other
  // keeps its default. `categories` and `levels` are filled in both cases.
  std::size_t respondents = 0;
  std::vector<std::int8_t> codes;  // empty when the items went into `bits`
  tetrachoric::binary_data bits;
  std::vector<int> categories;  // per item: at least 2, for an item with fewer
  Rcpp::List levels;            // per item, its categories' labels, lowest first
};

// Collects pointers and views through R's API, so it must run on R's thread, before the parallel
// coding. `offset` picks a column out of a matrix: with n = 100 the item at position 2 starts at
// 200. A list's columns start at 0.
column_source source_of(SEXP column, SEXP declared, std::size_t offset, std::size_t n) {
  column_source s;
  s.type = TYPEOF(column);
  switch (s.type) {
    case REALSXP: s.values = REAL(column) + offset; break;
    case INTSXP: s.values = INTEGER(column) + offset; break;
    case LGLSXP: s.values = LOGICAL(column) + offset; break;
    case STRSXP:
      s.texts.reserve(n);
      for (std::size_t k = 0; k < n; ++k) {
        const SEXP text = STRING_ELT(column, static_cast<R_xlen_t>(offset + k));
        // A missing string is handed on as the text NA, so the coding cannot tell it from a
        // response that really reads NA.
        s.texts.emplace_back(text == NA_STRING ? std::string_view("NA") : std::string_view(CHAR(text)));
      }
      // NULL means no declared order and leaves `declared` empty, which the coding of texts below
      // relies on to tell the two cases apart.
      if (!Rf_isNull(declared))
        for (R_xlen_t k = 0; k < XLENGTH(declared); ++k) s.declared.emplace_back(CHAR(STRING_ELT(declared, k)));
      break;
    default: Rcpp::stop("an item is neither numbers, logicals nor texts");
  }
  return s;
}

// items: a list of columns of one length, or a matrix (its columns).
// A binary item's codes (0, 1, -1 for missing) as binary_data's bit sets:
// respondent k is bit k % 64 of word k / 64.
void set_bits(const std::vector<std::int8_t>& codes, std::uint64_t* ones, std::uint64_t* present) {
  // The codes 1, 0, -1, 1 give present = 11 (bits 0, 1 and 3) and ones = 9 (bits 0 and 3). A
  // missing code sets neither bit, so a bit in ones is also set in present.
  for (std::size_t w = 0; w * 64 < codes.size(); ++w) {
    std::uint64_t one = 0, here = 0;
    // The last word may be partly used: of 70 codes the second word takes 64 to 69, and its upper
    // 58 bits stay 0.
    const std::size_t last = std::min(codes.size(), w * 64 + 64);
    for (std::size_t k = w * 64; k < last; ++k) {
      const std::uint64_t bit = std::uint64_t{1} << (k - w * 64);
      if (codes[k] >= 0) here |= bit;
      if (codes[k] == 1) one |= bit;
    }
    // Each word is assigned whole, so the buffers need no clearing first, but must have room for
    // the codes' count divided by 64, rounded up.
    ones[w] = one;
    present[w] = here;
  }
}

// Works in batches: the sources of a batch are gathered on R's thread, its items coded in
// parallel, and its faults then reported on R's thread. The labels become R objects after the last
// batch, since worker threads must not touch R's API.
coded_items code_items(SEXP items, Rcpp::List declared, const std::vector<std::string>& names,
                       std::size_t max_categories, unsigned threads) {
  const bool matrix = !Rf_isNewList(items);
  const std::size_t m = names.size();
  coded_items out;
  // A list's length is taken from its first column, so all its columns must be that long; a list
  // without items has no respondents.
  out.respondents = matrix ? static_cast<std::size_t>(Rf_nrows(items))
                   : m == 0 ? 0 : static_cast<std::size_t>(Rf_xlength(VECTOR_ELT(items, 0)));
  const std::size_t n = out.respondents;
  // The limit alone decides where the codes go: with 2 they go to the bit sets and `codes` stays
  // empty, which lav_moments_cpp tests to choose its engine.
  const bool binary = max_categories == 2;
  if (binary)
    out.bits = tetrachoric::binary_data(n, m);
  else
    out.codes.resize(n * m);
  out.categories.assign(m, 2);
  out.levels = Rcpp::List(static_cast<R_xlen_t>(m));
  // One slot per item here and in the fault vectors: each task writes to its own item's slots, so
  // no lock is needed.
  std::vector<tetrachoric::coded_values> coded(m);
  std::vector<std::string> fault(m);
  std::vector<std::size_t> fault_row(m, tetrachoric::coding_error::npos);
  // Batches of about four million values, between which an interrupt is
  // seen.
  const std::size_t batch = std::max<std::size_t>(1, (std::size_t{1} << 22) / std::max<std::size_t>(n, 1));
  // Every core is the implicit arena's, already started; another number of
  // threads gets an arena of its own.
  std::optional<tbb::task_arena> arena;
  if (threads > 1) arena.emplace(static_cast<int>(threads));
  for (std::size_t first = 0; first < m; first += batch) {
    // Thrown as a C++ exception and not as R's long jump, so that the vectors held here are freed
    // before R sees the interrupt.
    if (interrupted()) throw Rcpp::internal::InterruptedException();
    const std::size_t last = std::min(m, first + batch);
    std::vector<column_source> sources;
    for (std::size_t i = first; i < last; ++i)
      sources.push_back(matrix ? source_of(items, R_NilValue, i * n, n)
                               : source_of(VECTOR_ELT(items, static_cast<R_xlen_t>(i)),
                                           declared[static_cast<R_xlen_t>(i)], 0, n));
    // Runs on any thread. It reads `sources`, by the position within the batch, and writes by the
    // position among all items. A coding fault is stored and not raised, because an R error cannot
    // be raised from a worker thread.
    auto code = [&](std::size_t i) {
      const column_source& s = sources[i - first];
      tetrachoric::coding_options o;
      o.max_categories = max_categories;
      try {
        if (s.type == REALSXP) {
          coded[i] = tetrachoric::code_numbers(static_cast<const double*>(s.values), n, sizeof(double), o);
        } else if (s.type != STRSXP) {
          // NA is an ordinary int to C++, the least one, and would be coded as a response of its
          // own unless it is named as missing. Logicals take this path too, since R stores them as
          // ints.
          o.missing_numbers = {static_cast<double>(NA_INTEGER)};
          coded[i] = tetrachoric::code_numbers(static_cast<const std::int32_t*>(s.values), n,
                                               sizeof(std::int32_t), o);
        } else {
          o.declared = s.declared;
          if (!o.declared.empty()) o.max_categories = std::max(o.max_categories, o.declared.size());
          coded[i] = tetrachoric::code_texts(s.texts, o);
        }
        if (binary)
          set_bits(coded[i].codes, out.bits.ones(i), out.bits.present(i));
        else
          std::copy(coded[i].codes.begin(), coded[i].codes.end(),
                    out.codes.begin() + static_cast<std::ptrdiff_t>(i * n));
        // The codes now lie in `out`, so this copy is freed at once; otherwise every item would be
        // held twice until the end. The levels stay, as the labels are made from them below.
        coded[i].codes = {};
      } catch (const tetrachoric::coding_error& e) {
        fault[i] = e.what();
        fault_row[i] = e.row;
      }
    };
    // One thread, or a batch of one item, is coded right here without TBB, in a plain loop.
    if (threads == 1 || last - first == 1) {
      for (std::size_t i = first; i < last; ++i) code(i);
    } else {
      // Running the loop inside the arena is what limits it to the number of threads asked for.
      // With threads = 0 there is no arena, and TBB's default one is used.
      if (arena)
        arena->execute([&] { tbb::parallel_for(first, last, code); });
      else
        tbb::parallel_for(first, last, code);
    }
    // The first item in order with a fault, whichever thread met it first.
    for (std::size_t i = first; i < last; ++i) {
      if (fault[i].empty()) continue;
      // npos marks a fault of the whole column, which has no row to name. Other rows count from 0
      // and are shown from 1, as R counts.
      if (fault_row[i] == tetrachoric::coding_error::npos)
        Rcpp::stop("column '%s': %s", names[i], fault[i]);
      Rcpp::stop("column '%s', row %d: %s", names[i], static_cast<int>(fault_row[i]) + 1, fault[i]);
    }
  }
  for (std::size_t i = 0; i < m; ++i) {
    Rcpp::CharacterVector shown(static_cast<R_xlen_t>(coded[i].levels.size()));
    for (std::size_t k = 0; k < coded[i].levels.size(); ++k)
      shown[static_cast<R_xlen_t>(k)] = coded[i].levels[k].text;
    out.levels[static_cast<R_xlen_t>(i)] = shown;
    // An item with one distinct value, or none, still counts as having two categories, so
    // categories[i] can exceed the number of labels in levels[i].
    out.categories[i] = std::max(2, static_cast<int>(coded[i].levels.size()));
  }
  return out;
}

// The items x items matrix of a per-pair value, NA where it is NaN.
Rcpp::NumericMatrix square_matrix(const std::vector<double>& per_pair, const Rcpp::CharacterVector& names,
                                  double diagonal) {
  const std::size_t m = static_cast<std::size_t>(names.size());
  Rcpp::NumericMatrix out(static_cast<int>(m), static_cast<int>(m));
  // tetrachoric::square's layout, written straight into R's column-major
  // memory (the matrix is symmetric) without a copy.
  double* to = out.begin();
  for (std::size_t i = 0; i < m; ++i) {
    // A NaN passed for the diagonal becomes NA, as for standard errors and p-values; correlations
    // pass 1.
    to[i * m + i] = na_if_nan(diagonal);
    // `per_pair` holds a value for each pair i < j, and both mirrored cells are written: with m =
    // 3 the pair (0, 2) goes to cells 2 and 6.
    for (std::size_t j = i + 1; j < m; ++j)
      to[i * m + j] = to[j * m + i] = na_if_nan(per_pair[tetrachoric::pair_index(m, i, j)]);
  }
  out.attr("dimnames") = Rcpp::List::create(names, names);
  return out;
}

// The matrices every result has: rho, se, p.value, n (`answered` on the
// diagonal, each item's respondents) and state (NA on the diagonal).
Rcpp::List matrix_parts(const tetrachoric::matrix_result& result, const Rcpp::CharacterVector& names,
                        const std::vector<double>& answered) {
  const std::size_t m = static_cast<std::size_t>(names.size());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Rcpp::NumericMatrix n_pairs(static_cast<int>(m), static_cast<int>(m));
  Rcpp::CharacterMatrix state(static_cast<int>(m), static_cast<int>(m));
  // One string per state name, shared by its cells.
  std::vector<SEXP> state_text;
  // Keeps the strings alive: state_text holds bare SEXPs that R's garbage collector does not see,
  // so this vector must live until the matrix is filled.
  Rcpp::CharacterVector names_of_states;
  for (const tetrachoric::status s : tetrachoric::all_states) names_of_states.push_back(to_string(s));
  for (R_xlen_t k = 0; k < names_of_states.size(); ++k) state_text.push_back(STRING_ELT(names_of_states, k));
  // Looks the state up by its value and not by its number, so the order of all_states need not
  // follow the enumerators. A state outside the list gives NA.
  auto text_of = [&](tetrachoric::status s) {
    for (std::size_t k = 0; k < tetrachoric::all_states.size(); ++k)
      if (tetrachoric::all_states[k] == s) return state_text[k];
    return NA_STRING;
  };
  for (std::size_t i = 0; i < m; ++i) {
    n_pairs(static_cast<int>(i), static_cast<int>(i)) = answered[i];
    SET_STRING_ELT(state, static_cast<R_xlen_t>(i * m + i), NA_STRING);
    for (std::size_t j = i + 1; j < m; ++j) {
      const std::size_t p = tetrachoric::pair_index(m, i, j);
      const int a = static_cast<int>(i), b = static_cast<int>(j);
      n_pairs(a, b) = n_pairs(b, a) = static_cast<double>(result.n[p]);
      // Both triangles share one string object, so no new text is created per pair. The matrix is
      // stored by columns, which puts cell (i, j) at j * m + i.
      const SEXP text = text_of(result.state[p]);
      SET_STRING_ELT(state, static_cast<R_xlen_t>(j * m + i), text);
      SET_STRING_ELT(state, static_cast<R_xlen_t>(i * m + j), text);
    }
  }
  n_pairs.attr("dimnames") = Rcpp::List::create(names, names);
  state.attr("dimnames") = Rcpp::List::create(names, names);
  return Rcpp::List::create(Rcpp::_["rho"] = square_matrix(result.r, names, 1.0),
                            Rcpp::_["se"] = square_matrix(result.se, names, nan),
                            Rcpp::_["p.value"] = square_matrix(result.p_value, names, nan),
                            Rcpp::_["n"] = n_pairs, Rcpp::_["state"] = state);
}

// The per-pair values that come only when asked: the fit (fit) and the
// intervals (interval_level).
void add_optional_parts(Rcpp::List& out, const tetrachoric::matrix_result& result,
                        const Rcpp::CharacterVector& names, const tetrachoric::matrix_options& o) {
  const std::size_t m = static_cast<std::size_t>(names.size());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The interval's states need a matrix of their own, because a pair's interval can end in another
  // state than its estimate.
  auto per_pair_text = [&](const std::vector<tetrachoric::status>& states) {
    Rcpp::CharacterMatrix text(static_cast<int>(m), static_cast<int>(m));
    for (std::size_t i = 0; i < m; ++i) {
      SET_STRING_ELT(text, static_cast<R_xlen_t>(i * m + i), NA_STRING);
      for (std::size_t j = i + 1; j < m; ++j) {
        const Rcpp::String name(to_string(states[tetrachoric::pair_index(m, i, j)]));
        text(static_cast<int>(i), static_cast<int>(j)) = name;
        text(static_cast<int>(j), static_cast<int>(i)) = name;
      }
    }
    text.attr("dimnames") = Rcpp::List::create(names, names);
    return text;
  };
  if (o.fit) {
    out["se_known_thresholds"] = square_matrix(result.se_known_thresholds, names, nan);
    out["g2"] = square_matrix(result.g2, names, nan);
    // The degrees of freedom are copied into doubles because square_matrix takes doubles and
    // because NaN can then mark the pairs without an estimate, which it turns into NA.
    std::vector<double> df(result.fit_df.begin(), result.fit_df.end());
    for (std::size_t p = 0; p < df.size(); ++p)
      if (result.state[p] != tetrachoric::status::ok) df[p] = nan;
    out["fit.df"] = square_matrix(df, names, nan);
    out["fit.p.value"] = square_matrix(result.fit_p_value, names, nan);
  }
  // Tests whether a level was given, not its value. Without one the interval's vectors are left
  // unread and the list gets none of these entries.
  if (o.interval_level) {
    out["lower"] = square_matrix(result.lower, names, nan);
    out["upper"] = square_matrix(result.upper, names, nan);
    out["interval_state"] = per_pair_text(result.interval_state);
    out["interval"] = std::string(to_string(o.interval));
    out["level"] = *o.interval_level;
  }
}

std::vector<std::string> item_names_of(const Rcpp::CharacterVector& names) {
  std::vector<std::string> item_names;
  for (const auto& name : names) item_names.emplace_back(name);
  // Names must be unique, as they become the dimnames of the results. The pair holds two positions
  // from 0, or the largest size_t first when there is no duplicate: (0, 2) is reported as column 3
  // having the name of column 1.
  const auto twice = tetrachoric::duplicate_name(item_names);
  if (twice.first != static_cast<std::size_t>(-1))
    Rcpp::stop("column %d has the name '%s' of column %d", static_cast<int>(twice.second) + 1,
               item_names[twice.second], static_cast<int>(twice.first) + 1);
  return item_names;
}

// The matrix options of the R functions' arguments (names by the
// library's tables).
tetrachoric::matrix_options matrix_options_of(const std::string& algorithm,
                                              const std::string& zero_cells,
                                              Rcpp::Nullable<double> zero_cell_value,
                                              const std::string& thresholds, bool smooth,
                                              int threads, bool fit, Rcpp::Nullable<double> level,
                                              const std::string& interval) {
  tetrachoric::matrix_options o;
  set_estimator_options(o, algorithm, zero_cells, zero_cell_value);
  o.thresholds = named(tetrachoric::all_thresholds, "thresholds", thresholds);
  o.smooth = smooth;
  o.fit = fit;
  // A NULL level means no intervals. The method's name is still checked in the next line, so a
  // wrong one is refused even when no interval is wanted.
  if (level.isNotNull()) o.interval_level = Rcpp::as<double>(level);
  o.interval = named(tetrachoric::all_interval_methods, "interval", interval);
  // Must come before the cast: as an unsigned number -1 would ask for 4294967295 threads.
  if (threads < 0) Rcpp::stop("'threads' must be 0 (every core) or a positive number");
  o.threads = static_cast<unsigned>(threads);
  return o;
}

// Every pair's counts and estimate, binary or ordinal data, with R's
// progress bar; an interrupt ends in R's own condition.
template <class Data>
auto counted_and_estimated(const Data& data, tetrachoric::matrix_options& o, bool progress,
                           int width) {
  // Tells the handler below why the library cancelled: an interrupt seen by the callback becomes
  // R's own condition, and any other cancellation is passed on.
  bool stopped = false;
  progress_bar bar(progress, width);
  // Called by both the counting and the estimating, so one bar and one check for interrupts serve
  // the two stages. Returning false asks the library to stop, which it does by throwing
  // `cancelled`.
  o.progress = [&](const tetrachoric::progress& p) {
    if (interrupted()) {
      stopped = true;
      return false;
    }
    bar.report(p);
    return true;
  };
  try {
    auto counts = tetrachoric::count_pairs(data, o);
    tetrachoric::matrix_result result = tetrachoric::estimate_matrix(counts, o);
    // The caller's options outlive this function, while the callback refers to `stopped` and
    // `bar`, which do not; left in place, it would dangle in later uses of `o`.
    o.progress = nullptr;  // it refers to this frame
    // The counts are returned along with the estimates because the callers take each item's number
    // of respondents from them.
    return std::make_pair(std::move(counts), std::move(result));
  } catch (const tetrachoric::cancelled&) {
    o.progress = nullptr;
    if (stopped) throw Rcpp::internal::InterruptedException();
    throw;
  }
}

}  // namespace

// items: a list of columns, each a double, integer, logical or character
// vector (with its declared levels in `declared`, or NULL), all of one
// length; or a double, integer or logical matrix.
// [[Rcpp::export(.tetrachoric_matrix)]]
Rcpp::List tetrachoric_matrix_cpp(SEXP items, Rcpp::List declared, Rcpp::CharacterVector names,
                                  std::string algorithm, std::string zero_cells,
                                  Rcpp::Nullable<double> zero_cell_value, std::string thresholds,
                                  bool smooth, int threads, bool progress, int width,
                                  bool fit, Rcpp::Nullable<double> level, std::string interval) {
  tetrachoric::matrix_options o = matrix_options_of(algorithm, zero_cells, zero_cell_value, thresholds,
                                                    smooth, threads, fit, level, interval);
  // Comes before the data are touched, so that options the library refuses fail at once and not
  // after a long coding.
  if (tetrachoric::check(o) != tetrachoric::status::ok) Rcpp::stop(tetrachoric::check_message(o));

  const std::vector<std::string> item_names = item_names_of(names);
  const std::size_t m = item_names.size();
  // The limit of 2 makes code_items fill the bit sets, the form the binary engine takes; an item
  // with more values ends in an error that names its column.
  coded_items coded = code_items(items, declared, item_names, 2, o.threads);
  Rcpp::List levels = coded.levels;
  levels.attr("names") = names;
  const tetrachoric::binary_data data = std::move(coded.bits);

  const auto [counts, result] = counted_and_estimated(data, o, progress, width);

  std::vector<double> answered(m);
  for (std::size_t i = 0; i < m; ++i) answered[i] = static_cast<double>(counts.totals[i].present);
  Rcpp::List out = matrix_parts(result, names, answered);
  // Each item's threshold, the library's (a binary item has one; an item
  // with one category none).
  Rcpp::NumericVector tau(static_cast<R_xlen_t>(m));
  // The offsets have one entry more than there are items. Offsets 0, 1, 1, 2 mean that the second
  // of three items has no threshold, and its tau is NA.
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t first = result.threshold_offsets[i], last = result.threshold_offsets[i + 1];
    tau[static_cast<R_xlen_t>(i)] = last > first ? na_if_nan(result.item_thresholds[first]) : NA_REAL;
  }
  tau.attr("names") = names;
  out["tau"] = tau;
  out["levels"] = levels;
  add_optional_parts(out, result, names, o);
  if (smooth) {
    out["rho.smoothed"] = square_matrix(result.r_smoothed, names, 1.0);
    out["smoothing"] = std::string(to_string(result.smoothing));
  }
  return out;
}

// The same for ordinal items of up to `max_categories` categories each,
// through the ordinal engine (binary pairs as tetrachoric_matrix_cpp's).
// [[Rcpp::export(.polychoric_matrix)]]
Rcpp::List polychoric_matrix_cpp(SEXP items, Rcpp::List declared, Rcpp::CharacterVector names,
                                 std::string algorithm, std::string zero_cells,
                                 Rcpp::Nullable<double> zero_cell_value, std::string thresholds,
                                 bool smooth, int threads, bool progress, int width,
                                 int max_categories, bool fit, Rcpp::Nullable<double> level,
                                 std::string interval) {
  tetrachoric::matrix_options o = matrix_options_of(algorithm, zero_cells, zero_cell_value, thresholds,
                                                    smooth, threads, fit, level, interval);
  if (max_categories < 2 || max_categories > tetrachoric::max_categories)
    Rcpp::stop("'max_categories' must be a whole number from 2 to %d", tetrachoric::max_categories);
  if (tetrachoric::check(o) != tetrachoric::status::ok) Rcpp::stop(tetrachoric::check_message(o));

  const std::vector<std::string> item_names = item_names_of(names);
  const std::size_t m = item_names.size();
  coded_items coded =
      code_items(items, declared, item_names, static_cast<std::size_t>(max_categories), o.threads);
  // A second check, possible only now: some options depend on how many categories the items turned
  // out to have, which is known after the coding.
  if (tetrachoric::check(o, coded.categories) != tetrachoric::status::ok)
    Rcpp::stop(tetrachoric::check_message(o, coded.categories));
  const std::size_t n = coded.respondents;
  Rcpp::List levels = coded.levels;
  levels.attr("names") = names;
  const tetrachoric::code_layout layout{n, m, 1, static_cast<std::ptrdiff_t>(n)};
  const tetrachoric::ordinal_data data =
      tetrachoric::pack_ordinal(coded.codes.data(), layout, coded.categories, o.threads);

  const auto [counts, result] = counted_and_estimated(data, o, progress, width);

  // An item's totals are its counts per category, so their sum is the number who answered it: 40,
  // 35 and 20 give 95.
  std::vector<double> answered(m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = counts.total_offsets[i]; k < counts.total_offsets[i + 1]; ++k)
      answered[i] += static_cast<double>(counts.totals[k]);
  Rcpp::List out = matrix_parts(result, names, answered);
  // Each item's thresholds as psych's matrix has them: one row per item,
  // the lowest first, Inf beyond an item's last category.
  int widest = 1;
  // Starts from 1, so the matrix keeps one column even when no item has a threshold.
  for (std::size_t i = 0; i < m; ++i)
    widest = std::max(widest, static_cast<int>(result.threshold_offsets[i + 1] - result.threshold_offsets[i]));
  Rcpp::NumericMatrix tau(static_cast<int>(m), widest);
  // Filled before the thresholds are written, so the cells beyond an item's last one keep Inf.
  // Items with 3 thresholds and 1 give three columns, and the second row reads: its threshold,
  // Inf, Inf. A NaN threshold shows as NA and so differs from the padding.
  std::fill(tau.begin(), tau.end(), R_PosInf);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = result.threshold_offsets[i]; k < result.threshold_offsets[i + 1]; ++k)
      tau(static_cast<int>(i), static_cast<int>(k - result.threshold_offsets[i])) =
          na_if_nan(result.item_thresholds[k]);
  Rcpp::CharacterVector columns(widest);
  for (int k = 0; k < widest; ++k) columns[k] = std::to_string(k + 1);
  tau.attr("dimnames") = Rcpp::List::create(names, columns);
  out["tau"] = tau;
  out["levels"] = levels;
  add_optional_parts(out, result, names, o);
  if (smooth) {
    out["rho.smoothed"] = square_matrix(result.r_smoothed, names, 1.0);
    out["smoothing"] = std::string(to_string(result.smoothing));
  }
  return out;
}

// The names of the library's states, in their order.
// [[Rcpp::export(.state_names)]]
Rcpp::CharacterVector state_names() {
  // Taken from all_states, the same list that matrix_parts names its states from, so these texts
  // match the cells of the state matrix.
  Rcpp::CharacterVector out;
  for (const tetrachoric::status s : tetrachoric::all_states) out.push_back(to_string(s));
  return out;
}

// The statistics of a WLSMV fit (<tetrachoric/moments.hpp>) of the rows that
// answered every item, in lavaan's order, with their labels.
// [[Rcpp::export(.lav_moments)]]
Rcpp::List lav_moments_cpp(SEXP items, Rcpp::List declared, Rcpp::CharacterVector names,
                           bool diagonal_only, int threads, int max_categories) {
  if (threads < 0) Rcpp::stop("'threads' must be 0 (every core) or a positive number");
  // Checked before the cast to size_t below, where a negative limit would turn into a huge one.
  if (max_categories < 2 || max_categories > tetrachoric::max_categories)
    Rcpp::stop("'max_categories' must be a whole number from 2 to %d", tetrachoric::max_categories);
  const std::vector<std::string> item_names = item_names_of(names);
  const std::size_t m = item_names.size();
  coded_items coded = code_items(items, declared, item_names, static_cast<std::size_t>(max_categories),
                                 static_cast<unsigned>(threads));
  tetrachoric::moments_options o;
  o.diagonal_only = diagonal_only;
  o.threads = static_cast<unsigned>(threads);
  bool stopped = false;
  o.progress = [&](const tetrachoric::progress&) {
    // No bar is drawn here; the callback serves to see an interrupt, and remembers it for the
    // handler below.
    stopped = interrupted();
    return !stopped;
  };
  tetrachoric::moments_result s;
  try {
    // With a limit of 2 code_items has left `codes` empty and filled the bit sets, so the binary
    // form of moments() is used.
    if (coded.codes.empty()) {
      s = tetrachoric::moments(coded.bits, o);
    } else {
      // The codes lie item after item: one step to the next respondent, a whole column to the next
      // item. With 100 respondents, respondent 5 of item 2, both from 0, is at 205.
      const tetrachoric::code_layout layout{coded.respondents, m, 1,
                                            static_cast<std::ptrdiff_t>(coded.respondents)};
      s = tetrachoric::moments(
          tetrachoric::pack_ordinal(coded.codes.data(), layout, coded.categories, o.threads), o);
    }
  } catch (const tetrachoric::cancelled&) {
    if (stopped) throw Rcpp::internal::InterruptedException();
    throw;
  } catch (const std::invalid_argument& e) {
    Rcpp::stop(e.what());
  }
  // Gamma goes back as a plain vector without dimensions, so giving it its shape is left to the R
  // side.
  Rcpp::NumericVector gamma(s.gamma.size());
  std::transform(s.gamma.begin(), s.gamma.end(), gamma.begin(), na_if_nan);
  Rcpp::NumericVector thresholds(s.thresholds.size()), correlations(s.correlations.size());
  std::transform(s.thresholds.begin(), s.thresholds.end(), thresholds.begin(), na_if_nan);
  std::transform(s.correlations.begin(), s.correlations.end(), correlations.begin(), na_if_nan);
  Rcpp::CharacterVector state(s.state.size());
  for (std::size_t p = 0; p < s.state.size(); ++p) state[static_cast<R_xlen_t>(p)] = to_string(s.state[p]);
  Rcpp::CharacterVector labels;
  for (const std::string& label : tetrachoric::statistic_labels(item_names, coded.categories))
    labels.push_back(label);
  // lavaan's th.idx: the item (from 1) of each threshold.
  Rcpp::IntegerVector item_of(s.thresholds.size());
  // Spreads each item's number over its range of offsets: offsets 0, 2, 3 give 1, 1, 2. An item
  // without thresholds has an empty range and does not appear.
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = s.threshold_offsets[i]; k < s.threshold_offsets[i + 1]; ++k)
      item_of[static_cast<R_xlen_t>(k)] = static_cast<int>(i) + 1;
  // The two numbers of rows are passed as doubles because R's integers end at 2147483647.
  return Rcpp::List::create(
      Rcpp::_["thresholds"] = thresholds, Rcpp::_["correlations"] = correlations,
      Rcpp::_["state"] = state, Rcpp::_["gamma"] = gamma, Rcpp::_["labels"] = labels,
      Rcpp::_["respondents"] = static_cast<double>(s.respondents),
      Rcpp::_["dropped"] = static_cast<double>(s.dropped), Rcpp::_["levels"] = coded.levels,
      Rcpp::_["th.idx"] = item_of);
}
