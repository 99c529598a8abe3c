// The R package's entry points: R values in, the library's results out.
// Every rule (names, checks, what "no estimate" is) is the library's; this
// file converts types and reports in R's idiom.
#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <tetrachoric/coding.hpp>
#include <tetrachoric/estimate.hpp>
#include <tetrachoric/interval.hpp>
#include <tetrachoric/matrix.hpp>
#include <vector>

namespace {

template <class T, std::size_t N>
T named(const std::array<T, N>& values, const std::string& argument, const std::string& name) {
  T value{};
  if (tetrachoric::from_string(name, value)) return value;
  std::string choices;
  for (const T v : values) choices += (choices.empty() ? "\"" : ", \"") + std::string(to_string(v)) + "\"";
  Rcpp::stop("'%s' must be one of %s, not \"%s\"", argument, choices, name);
}

template <class Options>
void set_estimator_options(Options& o, const std::string& algorithm, const std::string& zero_cells,
                           Rcpp::Nullable<double> zero_cell_value) {
  o.algorithm = named(tetrachoric::all_algorithms, "algorithm", algorithm);
  o.zero_cells = named(tetrachoric::all_zero_cells, "zero_cells", zero_cells);
  if (zero_cell_value.isNotNull()) o.zero_cell_value = Rcpp::as<double>(zero_cell_value);
}

double na_if_nan(double x) { return std::isnan(x) ? NA_REAL : x; }

// Whether R has a pending interrupt, seen without a long jump out of C++.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
bool interrupted() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

// utils::txtProgressBar's third style, one bar per stage, drawn on the
// console from the library's reports (which come on R's own thread):
//   estimating |=================                    |  41%
// Work that ends within half a second shows nothing, so that small
// matrices stay as quiet as a computation without a bar.
class progress_bar {
 public:
  progress_bar(bool shown, int console_width)
      : shown_(shown), width_(std::max(10, console_width - 20)), start_(clock::now()) {}
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;
  ~progress_bar() { end_line(); }

  void report(const tetrachoric::progress& p) {
    if (!shown_ || p.total == 0) return;
    if (!drawing_ && clock::now() - start_ < std::chrono::milliseconds(500)) return;
    if (drawing_ && p.stage != stage_) end_line();
    drawing_ = true;
    stage_ = p.stage;
    const double fraction = static_cast<double>(p.done) / static_cast<double>(p.total);
    const int bars = static_cast<int>(fraction * width_);
    Rprintf("\r%-10s |%s%s| %3d%%", to_string(p.stage), std::string(static_cast<std::size_t>(bars), '=').c_str(),
            std::string(static_cast<std::size_t>(width_ - bars), ' ').c_str(),
            static_cast<int>(100.0 * fraction));
    R_FlushConsole();
    if (p.done == p.total) end_line();
  }

 private:
  using clock = std::chrono::steady_clock;
  void end_line() {
    if (drawing_) Rprintf("\n");
    drawing_ = false;
  }
  bool shown_, drawing_ = false;
  int width_;
  clock::time_point start_;
  tetrachoric::stage stage_ = tetrachoric::stage::counting;
};

}  // namespace

// [[Rcpp::export(.estimate_table)]]
Rcpp::List estimate_table_cpp(Rcpp::NumericVector cells, std::string algorithm,
                              std::string zero_cells, Rcpp::Nullable<double> zero_cell_value,
                              Rcpp::Nullable<Rcpp::NumericVector> thresholds, double level,
                              std::string interval) {
  const tetrachoric::interval_method how =
      named(tetrachoric::all_interval_methods, "interval", interval);
  tetrachoric::options o;
  set_estimator_options(o, algorithm, zero_cells, zero_cell_value);
  if (tetrachoric::check(o) != tetrachoric::status::ok) Rcpp::stop(tetrachoric::check_message(o));
  const tetrachoric::table t{cells[0], cells[1], cells[2], cells[3]};
  tetrachoric::result e;
  tetrachoric::interval_estimate ci;
  if (thresholds.isNotNull()) {
    const Rcpp::NumericVector given(thresholds);
    e = tetrachoric::estimate(t, given[0], given[1], o);
    ci = tetrachoric::confidence_interval(t, given[0], given[1], o, level, how);
  } else {
    e = tetrachoric::estimate(t, o);
    ci = tetrachoric::confidence_interval(t, o, level, how);
  }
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

namespace {

// One column's categories by the library's coding of values: numbers (and
// logicals, which R has made 0 and 1) numerically, texts by the rule for
// texts, with an ordered factor's levels as their declared order.
tetrachoric::coded_values code_column(SEXP column, SEXP declared, const std::string& name) {
  tetrachoric::coding_options o;
  try {
    if (TYPEOF(column) == REALSXP)
      return tetrachoric::code_numbers(REAL(column), static_cast<std::size_t>(XLENGTH(column)),
                                       sizeof(double), o);
    const Rcpp::CharacterVector text(column);
    if (!Rf_isNull(declared))
      for (const auto& level : Rcpp::CharacterVector(declared)) o.declared.emplace_back(level);
    if (!o.declared.empty()) o.max_categories = o.declared.size();
    std::vector<std::string_view> values;
    values.reserve(static_cast<std::size_t>(text.size()));
    for (R_xlen_t k = 0; k < text.size(); ++k)
      values.emplace_back(text[k] == NA_STRING ? std::string_view("NA")
                                               : std::string_view(CHAR(text[k])));
    return tetrachoric::code_texts(values, o);
  } catch (const tetrachoric::coding_error& e) {
    if (e.row == tetrachoric::coding_error::npos) Rcpp::stop("column '%s': %s", name, e.what());
    Rcpp::stop("column '%s', row %d: %s", name, static_cast<int>(e.row) + 1, e.what());
  }
}

}  // namespace

// columns: one per item, each a double vector or a character vector (with
// its declared levels in `declared`, or NULL), all of one length.
// [[Rcpp::export(.tetrachoric_matrix)]]
Rcpp::List tetrachoric_matrix_cpp(Rcpp::List columns, Rcpp::List declared, Rcpp::CharacterVector names,
                                  std::string algorithm, std::string zero_cells,
                                  Rcpp::Nullable<double> zero_cell_value, std::string thresholds,
                                  bool smooth, int threads, bool progress, int width) {
  tetrachoric::matrix_options o;
  set_estimator_options(o, algorithm, zero_cells, zero_cell_value);
  o.thresholds = named(tetrachoric::all_thresholds, "thresholds", thresholds);
  o.smooth = smooth;
  if (threads < 0) Rcpp::stop("'threads' must be 0 (every core) or a positive number");
  o.threads = static_cast<unsigned>(threads);
  if (tetrachoric::check(o) != tetrachoric::status::ok) Rcpp::stop(tetrachoric::check_message(o));

  const std::size_t m = static_cast<std::size_t>(columns.size());
  std::vector<std::string> item_names;
  for (const auto& name : names) item_names.emplace_back(name);
  const auto twice = tetrachoric::duplicate_name(item_names);
  if (twice.first != static_cast<std::size_t>(-1))
    Rcpp::stop("column %d has the name '%s' of column %d", static_cast<int>(twice.second) + 1,
               item_names[twice.second], static_cast<int>(twice.first) + 1);
  const std::size_t n = m == 0 ? 0 : static_cast<std::size_t>(Rf_xlength(columns[0]));
  std::vector<std::int8_t> codes(n * m);
  Rcpp::List levels(static_cast<R_xlen_t>(m));
  for (std::size_t i = 0; i < m; ++i) {
    if (interrupted()) throw Rcpp::internal::InterruptedException();
    const tetrachoric::coded_values coded =
        code_column(columns[static_cast<R_xlen_t>(i)], declared[static_cast<R_xlen_t>(i)], item_names[i]);
    std::copy(coded.codes.begin(), coded.codes.end(), codes.begin() + static_cast<std::ptrdiff_t>(i * n));
    Rcpp::CharacterVector shown;
    for (const tetrachoric::level& l : coded.levels) shown.push_back(l.text);
    levels[static_cast<R_xlen_t>(i)] = shown;
  }
  levels.attr("names") = names;
  const tetrachoric::code_layout layout{n, m, 1, static_cast<std::ptrdiff_t>(n)};
  const tetrachoric::binary_data data =
      tetrachoric::pack(codes.data(), layout, std::int64_t{-1}, o.threads);

  bool stopped = false;
  progress_bar bar(progress, width);
  o.progress = [&](const tetrachoric::progress& p) {
    if (interrupted()) {
      stopped = true;
      return false;
    }
    bar.report(p);
    return true;
  };
  tetrachoric::pair_counts counts;
  tetrachoric::matrix_result result;
  try {
    counts = tetrachoric::count_pairs(data, o);
    result = tetrachoric::estimate_matrix(counts, o);
  } catch (const tetrachoric::cancelled&) {
    if (stopped) throw Rcpp::internal::InterruptedException();
    throw;
  }

  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto square = [&](const std::vector<double>& per_pair, double diagonal) {
    Rcpp::NumericMatrix out(static_cast<int>(m), static_cast<int>(m));
    const std::vector<double> full = tetrachoric::square(per_pair, m, diagonal);
    for (std::size_t k = 0; k < m * m; ++k) out[static_cast<R_xlen_t>(k)] = na_if_nan(full[k]);
    out.attr("dimnames") = Rcpp::List::create(names, names);
    return out;
  };
  Rcpp::NumericMatrix n_pairs(static_cast<int>(m), static_cast<int>(m));
  Rcpp::CharacterMatrix state(static_cast<int>(m), static_cast<int>(m));
  for (std::size_t i = 0; i < m; ++i) {
    n_pairs(static_cast<int>(i), static_cast<int>(i)) = static_cast<double>(counts.totals[i].present);
    state(static_cast<int>(i), static_cast<int>(i)) = NA_STRING;
    for (std::size_t j = i + 1; j < m; ++j) {
      const std::size_t p = tetrachoric::pair_index(m, i, j);
      const int a = static_cast<int>(i), b = static_cast<int>(j);
      n_pairs(a, b) = n_pairs(b, a) = static_cast<double>(result.n[p]);
      state(a, b) = state(b, a) = to_string(result.state[p]);
    }
  }
  n_pairs.attr("dimnames") = Rcpp::List::create(names, names);
  state.attr("dimnames") = Rcpp::List::create(names, names);
  // Each item's threshold, the library's (a binary item has one; an item
  // with one category none).
  Rcpp::NumericVector tau(static_cast<R_xlen_t>(m));
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t first = result.threshold_offsets[i], last = result.threshold_offsets[i + 1];
    tau[static_cast<R_xlen_t>(i)] = last > first ? na_if_nan(result.item_thresholds[first]) : NA_REAL;
  }
  tau.attr("names") = names;
  Rcpp::List out = Rcpp::List::create(
      Rcpp::_["rho"] = square(result.r, 1.0), Rcpp::_["tau"] = tau,
      Rcpp::_["se"] = square(result.se, nan), Rcpp::_["p.value"] = square(result.p_value, nan),
      Rcpp::_["n"] = n_pairs, Rcpp::_["state"] = state, Rcpp::_["levels"] = levels);
  if (smooth) {
    out["rho.smoothed"] = square(result.r_smoothed, 1.0);
    out["smoothing"] = std::string(to_string(result.smoothing));
  }
  return out;
}

// The names of the library's states, in their order.
// [[Rcpp::export(.state_names)]]
Rcpp::CharacterVector state_names() {
  Rcpp::CharacterVector out;
  for (const tetrachoric::status s : tetrachoric::all_states) out.push_back(to_string(s));
  return out;
}
