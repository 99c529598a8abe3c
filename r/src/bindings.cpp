// The R package's entry points: R values in, the library's results out.
// Every rule (names, checks, what "no estimate" is) is the library's; this
// file converts types and reports in R's idiom.
#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <cmath>
#include <limits>
#include <string>
#include <tetrachoric/estimate.hpp>
#include <tetrachoric/matrix.hpp>
#include <vector>

#include "normal/normal_quantile.h"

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

}  // namespace

// [[Rcpp::export(.estimate_table)]]
Rcpp::List estimate_table_cpp(Rcpp::NumericVector cells, std::string algorithm,
                              std::string zero_cells, Rcpp::Nullable<double> zero_cell_value,
                              Rcpp::Nullable<Rcpp::NumericVector> thresholds, double level) {
  tetrachoric::options o;
  set_estimator_options(o, algorithm, zero_cells, zero_cell_value);
  if (tetrachoric::check(o) != tetrachoric::status::ok) Rcpp::stop(tetrachoric::check_message(o));
  const tetrachoric::table t{cells[0], cells[1], cells[2], cells[3]};
  tetrachoric::result e;
  if (thresholds.isNotNull()) {
    const Rcpp::NumericVector given(thresholds);
    e = tetrachoric::estimate(t, given[0], given[1], o);
  } else {
    e = tetrachoric::estimate(t, o);
  }
  const bool ok = e.state == tetrachoric::status::ok;
  const tetrachoric::interval ci = tetrachoric::confidence_interval(e, level);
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
      Rcpp::_["conf.int"] = Rcpp::NumericVector::create(na_if_nan(ci.lower), na_if_nan(ci.upper)));
}

// codes: respondents x items, column-major, 0, 1 or NA.
// [[Rcpp::export(.tetrachoric_matrix)]]
Rcpp::List tetrachoric_matrix_cpp(Rcpp::NumericMatrix codes, Rcpp::CharacterVector names,
                                  std::string algorithm, std::string zero_cells,
                                  Rcpp::Nullable<double> zero_cell_value, std::string thresholds,
                                  bool smooth, int threads, bool progress) {
  tetrachoric::matrix_options o;
  set_estimator_options(o, algorithm, zero_cells, zero_cell_value);
  o.thresholds = named(tetrachoric::all_thresholds, "thresholds", thresholds);
  o.smooth = smooth;
  if (threads < 0) Rcpp::stop("'threads' must be 0 (every core) or a positive number");
  o.threads = static_cast<unsigned>(threads);
  if (tetrachoric::check(o) != tetrachoric::status::ok) Rcpp::stop(tetrachoric::check_message(o));

  const std::size_t n = static_cast<std::size_t>(codes.nrow()), m = static_cast<std::size_t>(codes.ncol());
  const tetrachoric::code_layout layout{n, m, static_cast<std::ptrdiff_t>(sizeof(double)),
                                        static_cast<std::ptrdiff_t>(n * sizeof(double))};
  tetrachoric::binary_data data;
  try {
    data = tetrachoric::pack(codes.begin(), layout);
  } catch (const tetrachoric::bad_code& e) {
    Rcpp::stop("column '%s' holds %g (row %d): a binary item takes 0, 1 or NA",
               Rcpp::as<std::string>(names[static_cast<R_xlen_t>(e.item)]), e.value,
               static_cast<int>(e.respondent) + 1);
  }

  bool stopped = false;
  o.progress = [&](const tetrachoric::progress& p) {
    if (interrupted()) {
      stopped = true;
      return false;
    }
    if (progress && p.total > 0)
      REprintf("\r%-10s %3.0f%%%s", to_string(p.stage),
               100.0 * static_cast<double>(p.done) / static_cast<double>(p.total),
               p.done == p.total ? "\n" : "");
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
  // Each item's threshold from all its responses: the quantile of its
  // proportion of 0s (of 1s, negated, above one half, to keep the digits).
  Rcpp::NumericVector tau(static_cast<R_xlen_t>(m));
  for (std::size_t i = 0; i < m; ++i) {
    const double present = static_cast<double>(counts.totals[i].present);
    const double ones = static_cast<double>(counts.totals[i].ones);
    const double zeros = present - ones;
    tau[static_cast<R_xlen_t>(i)] = na_if_nan(
        present == 0 ? nan
                     : zeros <= ones ? tetrachoric::normal_quantile(zeros / present)
                                     : -tetrachoric::normal_quantile(ones / present));
  }
  tau.attr("names") = names;
  Rcpp::List out = Rcpp::List::create(
      Rcpp::_["rho"] = square(result.r, 1.0), Rcpp::_["tau"] = tau,
      Rcpp::_["se"] = square(result.se, nan), Rcpp::_["p.value"] = square(result.p_value, nan),
      Rcpp::_["n"] = n_pairs, Rcpp::_["state"] = state);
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
