// Bindings of the matrix engine for ordinal items: packing and counting an
// array of category codes, estimating from counts, adding the counts of two
// shards with their categories reconciled, and the verdict on options for
// items of given numbers of categories.  Counts cross the boundary as the
// library holds them: per pair a K_i x K_j table row by row, per item K_i
// totals, all in one flat array each (the offsets follow from the
// categories).
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <tetrachoric/coding.hpp>
#include <tetrachoric/ordinal.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings.h"
#include "matrix_support.h"

namespace py = pybind11;

namespace tetrachoric::inline v2::python {
namespace {

using counts_array = py::array_t<std::uint64_t, py::array::c_style>;

// The library's counts of items of `categories`, from the flat arrays;
// ValueError for arrays of other lengths.
ordinal_counts ordinal_counts_of(const std::vector<int>& categories, const counts_array& cells,
                                 const counts_array& totals) {
  for (const int k : categories)
    if (k < 2 || k > max_categories)
      throw py::value_error("categories must lie in [2, " + std::to_string(max_categories) + "]");
  ordinal_counts counts(categories);
  if (cells.ndim() != 1 || static_cast<std::size_t>(cells.shape(0)) != counts.cells.size())
    throw py::value_error("cells must hold " + std::to_string(counts.cells.size()) +
                          " counts, the tables of every pair");
  if (totals.ndim() != 1 || static_cast<std::size_t>(totals.shape(0)) != counts.totals.size())
    throw py::value_error("totals must hold " + std::to_string(counts.totals.size()) +
                          " counts, the categories of every item");
  std::copy(cells.data(), cells.data() + cells.shape(0), counts.cells.begin());
  std::copy(totals.data(), totals.data() + totals.shape(0), counts.totals.begin());
  return counts;
}

py::tuple arrays_of(ordinal_counts&& counts) {
  return py::make_tuple(to_array(std::move(counts.cells)), to_array(std::move(counts.totals)));
}

// Every pair's table of a respondents-by-items array of int8 codes (0 to
// K - 1 for an item of K categories, -1 missing), in place, whatever its
// strides: (cells, totals).
py::tuple count(const py::array& codes, const std::vector<int>& categories, unsigned threads,
                const py::object& progress) {
  if (codes.ndim() != 2 || !codes.dtype().is(py::dtype::of<std::int8_t>()))
    throw py::value_error("codes must be a 2-dimensional array of int8");
  code_layout layout;
  layout.respondents = static_cast<std::size_t>(codes.shape(0));
  layout.items = static_cast<std::size_t>(codes.shape(1));
  layout.respondent_stride = codes.strides(0);
  layout.item_stride = codes.strides(1);
  progress_state state{progress, std::nullopt};
  matrix_options o;
  o.threads = threads;
  o.progress = reporter(&state);
  const auto* first = static_cast<const std::int8_t*>(codes.data());
  ordinal_counts counts = without_gil(state, [&] {
    const ordinal_data data = pack_ordinal(first, layout, categories, threads);
    return count_pairs(data, o);
  });
  return arrays_of(std::move(counts));
}

py::dict estimate_counts(const std::vector<int>& categories, const counts_array& cells,
                         const counts_array& totals, const std::string& algorithm_name,
                         const std::string& zero_cells_name, std::optional<double> zero_cell_value,
                         const std::string& thresholds_name, bool smooth, unsigned threads,
                         const py::object& progress, bool fit, std::optional<double> level,
                         const std::string& interval) {
  const ordinal_counts counts = ordinal_counts_of(categories, cells, totals);
  if (const std::string fault = counts_fault(counts); !fault.empty())
    throw py::value_error("counts: " + fault);
  progress_state state{progress, std::nullopt};
  const matrix_options o = make_matrix_options(algorithm_name, zero_cells_name, zero_cell_value,
                                               thresholds_name, smooth, threads, &state,
                                               {fit, level, interval});
  matrix_result m = without_gil(state, [&] { return estimate_matrix(counts, o); });
  return fields_of(std::move(m));
}

// The library's verdict on the options for items of these categories: ""
// or why they are refused.
std::string check_options(const std::string& algorithm_name, const std::string& zero_cells_name,
                          std::optional<double> zero_cell_value, const std::string& thresholds_name,
                          const std::vector<int>& categories) {
  matrix_options o;
  static_cast<options&>(o) = make_options(algorithm_name, zero_cells_name, zero_cell_value);
  o.thresholds = value_named<thresholds>(thresholds_name, "thresholds");
  return check_message(o, categories);
}

// Where each of an item's `k` categories goes: its levels as reconciled,
// and a category beyond its levels (an item of fewer than two values is
// held with two categories) to one that no level of the union takes.
std::vector<std::size_t> map_of(const std::vector<std::size_t>& reconciled, int k, int union_k) {
  std::vector<std::size_t> to(reconciled);
  std::vector<bool> taken(static_cast<std::size_t>(union_k), false);
  for (const std::size_t c : to) taken[c] = true;
  std::size_t spare = 0;
  while (to.size() < static_cast<std::size_t>(k)) {
    while (taken[spare]) ++spare;
    taken[spare] = true;
    to.push_back(spare);
  }
  return to;
}

// The levels of one item in two shards whose order was declared (an
// ordered categorical's categories): coded together by the coding of
// texts with that order, as the whole data would be.
reconciled_levels reconcile_declared(const std::vector<level>& first,
                                     const std::vector<level>& second,
                                     const std::vector<std::string>& declared, std::size_t most) {
  std::vector<std::string_view> values;
  for (const level& l : first) values.push_back(l.text);
  for (const level& l : second) values.push_back(l.text);
  coding_options o;
  o.declared = declared;
  o.max_categories = most;
  const coded_values coded = code_texts(values, o);
  reconciled_levels r;
  r.levels = coded.levels;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (coded.codes[k] < 0) throw coding_error(k, "a missing value among its levels");
    (k < first.size() ? r.first : r.second).push_back(static_cast<std::size_t>(coded.codes[k]));
  }
  return r;
}

// The sum of two shards' counts, each item's categories reconciled (at
// most `most` of them; in their declared order where `orders` gives one):
// the categories, cells and totals of the sum and, per item, where each of
// its levels comes from, (shard, category) with shard 0 or 1.  A
// ValueError (with the item's position) when an item's levels do not
// reconcile.
py::tuple add_counts(const std::vector<int>& categories_1, const counts_array& cells_1,
                     const counts_array& totals_1, const py::list& levels_1,
                     const std::vector<int>& categories_2, const counts_array& cells_2,
                     const counts_array& totals_2, const py::list& levels_2, std::size_t most,
                     const std::vector<std::optional<std::vector<std::string>>>& orders) {
  ordinal_counts x = ordinal_counts_of(categories_1, cells_1, totals_1);
  ordinal_counts y = ordinal_counts_of(categories_2, cells_2, totals_2);
  const std::size_t m = x.items;
  if (y.items != m || levels_1.size() != m || levels_2.size() != m)
    throw py::value_error("counts of different items cannot be added");
  std::vector<std::vector<std::size_t>> to_1(m), to_2(m);
  std::vector<int> joined(m);
  py::list sources;
  for (std::size_t i = 0; i < m; ++i) {
    std::vector<level> l1, l2;
    for (const py::handle v : levels_1[i]) l1.push_back(level_of(v));
    for (const py::handle v : levels_2[i]) l2.push_back(level_of(v));
    if (l1.size() > static_cast<std::size_t>(x.categories[i]) ||
        l2.size() > static_cast<std::size_t>(y.categories[i]))
      throw py::value_error("item " + std::to_string(i) + ": more levels than categories");
    reconciled_levels r;
    try {
      r = i < orders.size() && orders[i] ? reconcile_declared(l1, l2, *orders[i], most)
                                         : reconcile(l1, l2, most);
    } catch (const coding_error& e) {
      throw py::value_error("item " + std::to_string(i) + ": " + e.what());
    }
    joined[i] = std::max(2, static_cast<int>(r.levels.size()));
    to_1[i] = map_of(r.first, x.categories[i], joined[i]);
    to_2[i] = map_of(r.second, y.categories[i], joined[i]);
    py::list from(r.levels.size());
    for (std::size_t k = r.second.size(); k-- > 0;) from[r.second[k]] = py::make_tuple(1, k);
    for (std::size_t k = r.first.size(); k-- > 0;) from[r.first[k]] = py::make_tuple(0, k);
    sources.append(from);
  }
  recode(x, to_1, joined);
  recode(y, to_2, joined);
  x += y;
  py::tuple arrays = arrays_of(std::move(x));
  return py::make_tuple(py::cast(joined), arrays[0], arrays[1], sources);
}

}  // namespace

void bind_ordinal(py::module_& m) {
  m.def("count_ordinal", &count, py::arg("codes"), py::arg("categories"), py::arg("threads"),
        py::arg("progress"));
  m.def("estimate_ordinal_counts", &estimate_counts, py::arg("categories"), py::arg("cells"),
        py::arg("totals"), py::arg("algorithm"), py::arg("zero_cells"),
        py::arg("zero_cell_value"), py::arg("thresholds"), py::arg("smooth"), py::arg("threads"),
        py::arg("progress"), py::arg("fit"), py::arg("level"), py::arg("interval"));
  m.def("check_ordinal_options", &check_options, py::arg("algorithm"), py::arg("zero_cells"),
        py::arg("zero_cell_value"), py::arg("thresholds"), py::arg("categories"));
  m.def("add_ordinal_counts", &add_counts, py::arg("categories_1"), py::arg("cells_1"),
        py::arg("totals_1"), py::arg("levels_1"), py::arg("categories_2"), py::arg("cells_2"),
        py::arg("totals_2"), py::arg("levels_2"), py::arg("most"), py::arg("orders"));
}

}  // namespace tetrachoric::inline v2::python
