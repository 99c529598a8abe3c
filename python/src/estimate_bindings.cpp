// Bindings of the estimator: one table, a batch of tables, the interval.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings.h"
#include "tetrachoric/interval.hpp"

namespace py = pybind11;

namespace tetrachoric::inline v2::python {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// code -> name, from the library's table of the enum.
template <class Enum, std::size_t N>
py::dict names_by_code(const std::array<Enum, N>& values) {
  py::dict names;
  for (const Enum v : values) names[py::int_(static_cast<int>(v))] = to_string(v);
  return names;
}

template <class Enum, std::size_t N>
py::tuple names_of(const std::array<Enum, N>& values) {
  py::list names;
  for (const Enum v : values) names.append(to_string(v));
  return py::tuple(names);
}

// A result's fields.  The library's numbers as they are (NaN without an
// estimate); the thresholds NaN unless state is ok, as the package
// documents them.
using result_tuple = std::tuple<int, int, double, double, double, double, double, double, bool,
                                int, int>;

result_tuple to_tuple(const result& x) {
  const bool ok = x.state == status::ok;
  return {static_cast<int>(x.state),
          static_cast<int>(x.how),
          x.r,
          x.se,
          x.se_at_zero,
          x.p_value,
          ok ? x.threshold_row : nan,
          ok ? x.threshold_col : nan,
          x.corrected,
          x.series_terms,
          x.statement};
}

result_tuple estimate_one(double a, double b, double c, double d, const std::string& algorithm_name,
                          const std::string& zero_cells_name, std::optional<double> zero_cell_value,
                          std::optional<std::pair<double, double>> thresholds) {
  const options o = make_options(algorithm_name, zero_cells_name, zero_cell_value);
  const table t{a, b, c, d};
  if (thresholds) return to_tuple(estimate(t, thresholds->first, thresholds->second, o));
  return to_tuple(estimate(t, o));
}

// The estimates of k tables, an array of shape (k, 4), as one array per
// field.  The tables go to the library's batch call a block at a time, with
// the GIL released.
py::dict estimate_many(const py::array_t<double, py::array::c_style>& tables,
                       const std::string& algorithm_name, const std::string& zero_cells_name,
                       std::optional<double> zero_cell_value) {
  if (tables.ndim() != 2 || tables.shape(1) != 4)
    throw py::value_error("tables must have the shape (k, 4)");
  const options o = make_options(algorithm_name, zero_cells_name, zero_cell_value);
  const auto k = static_cast<std::size_t>(tables.shape(0));
  const auto count = static_cast<py::ssize_t>(k);
  py::array_t<double> r(count), se(count), se_at_zero(count), p_value(count),
      threshold_row(count), threshold_col(count);
  py::array_t<std::int8_t> state(count), how(count);
  py::array_t<bool> corrected(count);
  const double* in = tables.data();
  double* out_r = r.mutable_data();
  double* out_se = se.mutable_data();
  double* out_se0 = se_at_zero.mutable_data();
  double* out_p = p_value.mutable_data();
  double* out_h = threshold_row.mutable_data();
  double* out_k = threshold_col.mutable_data();
  std::int8_t* out_state = state.mutable_data();
  std::int8_t* out_how = how.mutable_data();
  bool* out_corrected = corrected.mutable_data();
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    constexpr std::size_t block = 4096;
    std::vector<table> in_block(std::min(block, k));
    std::vector<result> out_block(in_block.size());
    // Ctrl-C is seen between blocks, about ten times a second: the GIL is
    // taken back only then, so that other Python threads are not held up.
    using clock = std::chrono::steady_clock;
    auto next_check = clock::now() + std::chrono::milliseconds(100);
    for (std::size_t first = 0; first < k; first += block) {
      if (clock::now() >= next_check) {
        py::gil_scoped_acquire gil;
        interrupted = PyErr_CheckSignals() != 0;  // the error stays set
        if (interrupted) break;
        next_check = clock::now() + std::chrono::milliseconds(100);
      }
      const std::size_t n = std::min(block, k - first);
      for (std::size_t i = 0; i < n; ++i) {
        const double* row = in + 4 * (first + i);
        in_block[i] = table{row[0], row[1], row[2], row[3]};
      }
      estimate(in_block.data(), out_block.data(), n, o);
      for (std::size_t i = 0; i < n; ++i) {
        const result& x = out_block[i];
        const std::size_t j = first + i;
        const bool ok = x.state == status::ok;
        out_r[j] = x.r;
        out_se[j] = x.se;
        out_se0[j] = x.se_at_zero;
        out_p[j] = x.p_value;
        out_h[j] = ok ? x.threshold_row : nan;
        out_k[j] = ok ? x.threshold_col : nan;
        out_state[j] = static_cast<std::int8_t>(x.state);
        out_how[j] = static_cast<std::int8_t>(x.how);
        out_corrected[j] = x.corrected;
      }
    }
  }
  if (interrupted) throw py::error_already_set();
  py::dict fields;
  fields["r"] = r;
  fields["se"] = se;
  fields["se_at_zero"] = se_at_zero;
  fields["p_value"] = p_value;
  fields["threshold_row"] = threshold_row;
  fields["threshold_col"] = threshold_col;
  fields["state"] = state;
  fields["method"] = how;
  fields["corrected"] = corrected;
  return fields;
}

// The interval of an estimate, from the fields a result object keeps.
std::pair<double, double> interval_of(const std::string& state, double r, double se,
                                      double level) {
  result x;
  x.state = value_named<status>(state, "state");
  x.r = r;
  x.se = se;
  const interval i = confidence_interval(x, level);
  return {i.lower, i.upper};
}

// The profile-likelihood interval of a table, the thresholds fitted or
// given: (state, lower, upper), NaN bounds unless the state is ok.
std::tuple<int, double, double> profile_interval_of(
    double a, double b, double c, double d, std::optional<std::pair<double, double>> thresholds,
    double level) {
  const table t{a, b, c, d};
  const interval_estimate i =
      thresholds ? confidence_interval(t, thresholds->first, thresholds->second, options{}, level)
                 : confidence_interval(t, options{}, level);
  return {static_cast<int>(i.state), i.lower, i.upper};
}

}  // namespace

options make_options(const std::string& algorithm_name, const std::string& zero_cells_name,
                     std::optional<double> zero_cell_value) {
  options o;
  o.algorithm = value_named<algorithm>(algorithm_name, "algorithm");
  o.zero_cells = value_named<zero_cells>(zero_cells_name, "zero_cells");
  o.zero_cell_value = zero_cell_value;
  return o;
}

namespace {

// The library's verdict on the options, before any work: "" or why they
// are refused.  `thresholds` is the matrix's source, or "global" for
// thresholds given to estimate.
std::string check_options(const std::string& algorithm_name, const std::string& zero_cells_name,
                          std::optional<double> zero_cell_value,
                          const std::string& thresholds_name) {
  matrix_options o;
  static_cast<options&>(o) = make_options(algorithm_name, zero_cells_name, zero_cell_value);
  o.thresholds = value_named<thresholds>(thresholds_name, "thresholds");
  return check_message(o);
}

}  // namespace

void bind_estimate(py::module_& m) {
  m.attr("states") = names_of(all_states);
  m.attr("methods") = names_of(all_methods);
  m.attr("algorithms") = names_of(all_algorithms);
  m.attr("zero_cell_conventions") = names_of(all_zero_cells);
  m.attr("threshold_sources") = names_of(all_thresholds);
  m.attr("state_names") = names_by_code(all_states);
  m.attr("method_names") = names_by_code(all_methods);
  m.attr("default_algorithm") = to_string(options{}.algorithm);
  m.attr("default_zero_cells") = to_string(options{}.zero_cells);
  m.attr("default_thresholds") = to_string(matrix_options{}.thresholds);
  m.attr("default_zero_cell_value") = default_zero_cell_value;
  m.def("check_options", &check_options, py::arg("algorithm"), py::arg("zero_cells"),
        py::arg("zero_cell_value"), py::arg("thresholds"));
  m.def("estimate", &estimate_one, py::arg("a"), py::arg("b"), py::arg("c"), py::arg("d"),
        py::arg("algorithm"), py::arg("zero_cells"), py::arg("zero_cell_value"),
        py::arg("thresholds"));
  m.def("estimate_many", &estimate_many, py::arg("tables"), py::arg("algorithm"),
        py::arg("zero_cells"), py::arg("zero_cell_value"));
  m.def("confidence_interval", &interval_of, py::arg("state"), py::arg("r"), py::arg("se"),
        py::arg("level"));
  m.attr("interval_methods") = names_of(all_interval_methods);
  m.def("profile_interval", &profile_interval_of, py::arg("a"), py::arg("b"), py::arg("c"),
        py::arg("d"), py::arg("thresholds"), py::arg("level"));
}

}  // namespace tetrachoric::inline v2::python
