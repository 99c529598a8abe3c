// Bindings of the polychoric estimator and its interval: one r x c table,
// its thresholds estimated or given.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <tetrachoric/interval.hpp>
#include <tetrachoric/polychoric.hpp>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings.h"

namespace py = pybind11;

namespace tetrachoric::inline v2::python {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using table_array = py::array_t<double, py::array::c_style>;
using given_thresholds = std::optional<std::pair<std::vector<double>, std::vector<double>>>;

// The table as the library reads it; ValueError for a shape it cannot
// hold (the Python layer has said so in its own words already).
ordinal_table table_of(const table_array& counts) {
  if (counts.ndim() != 2 || counts.shape(0) < 2 || counts.shape(1) < 2 ||
      counts.shape(0) > max_categories || counts.shape(1) > max_categories)
    throw py::value_error("table must be 2-dimensional with 2 to " +
                          std::to_string(max_categories) + " rows and columns");
  return {counts.data(), static_cast<int>(counts.shape(0)), static_cast<int>(counts.shape(1))};
}

// A result's fields.  The thresholds, in the table's own shape, NaN unless
// the state is ok, as for the 2 x 2 estimate.
py::dict fields_of(const polychoric_result& x, const ordinal_table& t) {
  const bool ok = x.state == status::ok;
  std::vector<double> rows(static_cast<std::size_t>(t.rows - 1), nan);
  std::vector<double> cols(static_cast<std::size_t>(t.cols - 1), nan);
  if (ok) {
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = x.row_thresholds[i];
    for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = x.col_thresholds[j];
  }
  py::dict f;
  f["state"] = static_cast<int>(x.state);
  f["method"] = static_cast<int>(x.how);
  f["r"] = x.r;
  f["se"] = x.se;
  f["se_known_thresholds"] = x.se_known_thresholds;
  f["se_at_zero"] = x.se_at_zero;
  f["p_value"] = x.p_value;
  f["g2"] = x.g2;
  f["fit_df"] = x.fit_df;
  f["fit_p_value"] = x.fit_p_value;
  f["rows"] = x.rows;
  f["cols"] = x.cols;
  f["corrected"] = x.corrected;
  f["row_thresholds"] = py::tuple(py::cast(rows));
  f["col_thresholds"] = py::tuple(py::cast(cols));
  return f;
}

// The thresholds given, as long as the table's shape asks for.
void check_lengths(const given_thresholds& given, const ordinal_table& t) {
  if (given && (given->first.size() != static_cast<std::size_t>(t.rows - 1) ||
                given->second.size() != static_cast<std::size_t>(t.cols - 1)))
    throw py::value_error("thresholds must hold rows - 1 and columns - 1 values");
}

py::dict polychoric_one(const table_array& counts, const std::string& algorithm_name,
                        const std::string& zero_cells_name, std::optional<double> zero_cell_value,
                        const given_thresholds& given) {
  const options o = make_options(algorithm_name, zero_cells_name, zero_cell_value);
  const ordinal_table t = table_of(counts);
  check_lengths(given, t);
  polychoric_result x;
  {
    py::gil_scoped_release release;
    x = given ? polychoric(t, given->first.data(), given->second.data(), o) : polychoric(t, o);
  }
  return fields_of(x, t);
}

// The interval of a table, its thresholds estimated or given: (state,
// lower, upper), NaN bounds unless the state is ok.
std::tuple<int, double, double> interval_of(const table_array& counts,
                                            const std::string& algorithm_name,
                                            const std::string& zero_cells_name,
                                            std::optional<double> zero_cell_value,
                                            const given_thresholds& given, double level,
                                            const std::string& method_name) {
  const options o = make_options(algorithm_name, zero_cells_name, zero_cell_value);
  const auto how = value_named<interval_method>(method_name, "method");
  const ordinal_table t = table_of(counts);
  check_lengths(given, t);
  interval_estimate i;
  {
    py::gil_scoped_release release;
    i = given ? confidence_interval(t, given->first.data(), given->second.data(), o, level, how)
              : confidence_interval(t, o, level, how);
  }
  return {static_cast<int>(i.state), i.lower, i.upper};
}

}  // namespace

void bind_polychoric(py::module_& m) {
  m.attr("max_categories") = max_categories;
  m.def("polychoric", &polychoric_one, py::arg("table"), py::arg("algorithm"),
        py::arg("zero_cells"), py::arg("zero_cell_value"), py::arg("thresholds"));
  m.def("polychoric_interval", &interval_of, py::arg("table"), py::arg("algorithm"),
        py::arg("zero_cells"), py::arg("zero_cell_value"), py::arg("thresholds"), py::arg("level"),
        py::arg("method"));
}

}  // namespace tetrachoric::inline v2::python
