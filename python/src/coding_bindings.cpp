// Bindings of the coding of values: columns of numbers or texts into
// categories, and the counts of two shards added with their categories
// reconciled.  The Python layer converts its types to these; every rule is
// the library's.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <tetrachoric/coding.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bindings.h"

namespace py = pybind11;

namespace tetrachoric::inline v2::python {
namespace {

// Copies the codes into a new NumPy array that owns its memory, so it stays valid after the C++
// vector is gone. Creating the array makes a Python object, so the caller must hold the GIL.
py::array_t<std::int8_t> codes_array(const std::vector<std::int8_t>& codes) {
  py::array_t<std::int8_t> out(static_cast<py::ssize_t>(codes.size()));
  std::copy(codes.begin(), codes.end(), out.mutable_data());
  return out;
}

// Both column functions end here, after the block that released the GIL has closed, because the
// tuple and the array are Python objects.
py::tuple result(const coded_values& c) {
  return py::make_tuple(codes_array(c.codes), c.first_row);
}

// Reads the column in place through its base pointer and byte stride, so a slice needs no copy:
// every second value of a contiguous int32 column has stride 8. The cast is unchecked, so T must
// be the column's real element type; code_number_column sees to that.
template <typename T>
coded_values code_as(const py::array& column, const coding_options& o) {
  return code_numbers(static_cast<const T*>(column.data()),
                      static_cast<std::size_t>(column.shape(0)), column.strides(0), o);
}

// Codes of a 1-dimensional array of numbers, and the row of each
// category's first value.
py::tuple code_number_column(const py::array& column, const std::vector<double>& missing,
                             std::size_t max_categories) {
  // code_as looks at axis 0 alone, so an array with more dimensions would be read only along its
  // first axis.
  if (column.ndim() != 1) throw py::value_error("column must be 1-dimensional");
  coding_options o;
  o.missing_numbers = missing;
  o.max_categories = max_categories;
  const py::dtype type = column.dtype();
  // Declared outside the block so that the codes outlive it and can be turned into Python objects
  // once the GIL is held again.
  coded_values c;
  {
    py::gil_scoped_release release;
    // The test is identity of dtype objects, not convertibility: a bool or byte-swapped column
    // matches no branch and ends in the TypeError.
    if (type.is(py::dtype::of<std::int8_t>())) c = code_as<std::int8_t>(column, o);
    else if (type.is(py::dtype::of<std::uint8_t>())) c = code_as<std::uint8_t>(column, o);
    else if (type.is(py::dtype::of<std::int16_t>())) c = code_as<std::int16_t>(column, o);
    else if (type.is(py::dtype::of<std::uint16_t>())) c = code_as<std::uint16_t>(column, o);
    else if (type.is(py::dtype::of<std::int32_t>())) c = code_as<std::int32_t>(column, o);
    else if (type.is(py::dtype::of<std::uint32_t>())) c = code_as<std::uint32_t>(column, o);
    else if (type.is(py::dtype::of<std::int64_t>())) c = code_as<std::int64_t>(column, o);
    else if (type.is(py::dtype::of<std::uint64_t>())) c = code_as<std::uint64_t>(column, o);
    else if (type.is(py::dtype::of<float>())) c = code_as<float>(column, o);
    else if (type.is(py::dtype::of<double>())) c = code_as<double>(column, o);
    else {
      py::gil_scoped_acquire gil;
      throw py::type_error("column must be of an integer dtype, float32 or float64");
    }
  }
  return result(c);
}

// Codes of texts.
py::tuple code_text_column(const std::vector<std::string>& texts,
                           const std::vector<std::string>& missing_texts,
                           const std::vector<double>& missing_numbers,
                           const std::vector<std::string>& declared, std::size_t max_categories) {
  coding_options o;
  o.missing_texts = missing_texts;
  o.missing_numbers = missing_numbers;
  o.declared = declared;
  o.max_categories = max_categories;
  // The views point into `texts`, which the caller keeps alive for the whole call, so no text is
  // copied and the coding below reads C++ memory only.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  coded_values c;
  {
    py::gil_scoped_release release;
    c = code_texts(views, o);
  }
  return result(c);
}

// The inverse of counts_of: the column order a, b, c, d and present, ones must stay the same in
// both, since arrays made here come back through counts_of.
py::tuple arrays_of(const pair_counts& counts) {
  const auto pairs = static_cast<py::ssize_t>(counts.cells.size());
  const auto items = static_cast<py::ssize_t>(counts.items);
  py::array_t<std::uint64_t> cells({pairs, py::ssize_t{4}});
  py::array_t<std::uint64_t> totals({items, py::ssize_t{2}});
  // The unchecked accessor tests the number of dimensions once and then skips bounds checks; the
  // loop is bounded by the same `pairs` that sized the array.
  auto c = cells.mutable_unchecked<2>();
  for (py::ssize_t p = 0; p < pairs; ++p) {
    const cell_counts& x = counts.cells[static_cast<std::size_t>(p)];
    c(p, 0) = x.a;
    c(p, 1) = x.b;
    c(p, 2) = x.c;
    c(p, 3) = x.d;
  }
  auto t = totals.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < items; ++i) {
    t(i, 0) = counts.totals[static_cast<std::size_t>(i)].present;
    t(i, 1) = counts.totals[static_cast<std::size_t>(i)].ones;
  }
  return py::make_tuple(cells, totals);
}

// The sum of two shards' counts, each item's categories reconciled: the
// cells, the totals and, per item, where each category of the sum comes
// from, as (shard, category) with shard 0 or 1.  A ValueError (with the
// item's position) when an item would have a third category.
py::tuple add_counts(const py::array_t<std::uint64_t, py::array::c_style>& cells_1,
                     const py::array_t<std::uint64_t, py::array::c_style>& totals_1,
                     const py::list& levels_1,
                     const py::array_t<std::uint64_t, py::array::c_style>& cells_2,
                     const py::array_t<std::uint64_t, py::array::c_style>& totals_2,
                     const py::list& levels_2) {
  // These are copies of the arrays' contents, so the recoding and adding below leave the caller's
  // arrays as they were.
  pair_counts x = counts_of(cells_1, totals_1), y = counts_of(cells_2, totals_2);
  const std::size_t m = x.items;
  // This comes before the loop because the loop indexes both level lists up to m.
  if (y.items != m || levels_1.size() != m || levels_2.size() != m)
    throw py::value_error("counts of different items cannot be added");
  // Per item, entry k is the category of the sum that the shard's own category k becomes.
  std::vector<std::vector<std::size_t>> to_1(m), to_2(m);
  py::list sources;
  for (std::size_t i = 0; i < m; ++i) {
    std::vector<level> l1, l2;
    for (const py::handle v : levels_1[i]) l1.push_back(level_of(v));
    for (const py::handle v : levels_2[i]) l2.push_back(level_of(v));
    reconciled_levels r;
    // The library's message does not say which item failed, so its position, counted from 0, is
    // put in front and the error goes on as a ValueError.
    try {
      r = reconcile(l1, l2);
    } catch (const coding_error& e) {
      throw py::value_error("item " + std::to_string(i) + ": " + e.what());
    }
    to_1[i] = r.first;
    to_2[i] = r.second;
    py::list from(r.levels.size());
    // Shard 1 is written first and shard 0 over it, so a category both shards have is credited to
    // shard 0. Counting k down leaves the lowest k if several share a target. With r.first = {0,
    // 1} and r.second = {1}, from[1] is first (1, 0), then (0, 1), and from[0] is (0, 0).
    for (std::size_t k = r.second.size(); k-- > 0;) from[r.second[k]] = py::make_tuple(1, k);
    for (std::size_t k = r.first.size(); k-- > 0;) from[r.first[k]] = py::make_tuple(0, k);
    sources.append(from);
  }
  // Both shards must be in the categories of the sum before they are added, since the same cell of
  // x and y has to mean the same pair of answers.
  recode(x, to_1);
  recode(y, to_2);
  x += y;
  py::tuple arrays = arrays_of(x);
  return py::make_tuple(arrays[0], arrays[1], sources);
}

}  // namespace

// A Python value of a level as the library's: a text, or a number (True
// and False are 1 and 0).
level level_of(const py::handle& v) {
  if (py::isinstance<py::str>(v)) return text_level(v.cast<std::string>());
  // Python's bool is a subclass of int, so True would also pass the number test below; it is
  // handled first.
  if (py::isinstance<py::bool_>(v)) {
    level l = number_level(v.cast<bool>() ? 1.0 : 0.0);
    l.text = v.cast<bool>() ? "True" : "False";
    return l;
  }
  // The value is held as a double and the text is Python's own spelling, so 1 and 1.0 have the
  // same value but the texts "1" and "1.0".
  if (py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v)) {
    level l = number_level(v.cast<double>());
    l.text = py::str(v).cast<std::string>();
    return l;
  }
  // Whatever is neither a str, a bool, an int nor a float becomes a text level through its str().
  return text_level(py::str(v).cast<std::string>());
}

void bind_coding(py::module_& m) {
  m.def("code_numbers", &code_number_column, py::arg("column"), py::arg("missing"),
        py::arg("max_categories"));
  m.def("code_texts", &code_text_column, py::arg("texts"), py::arg("missing_texts"),
        py::arg("missing_numbers"), py::arg("declared"), py::arg("max_categories"));
  m.def("add_counts", &add_counts, py::arg("cells_1"), py::arg("totals_1"), py::arg("levels_1"),
        py::arg("cells_2"), py::arg("totals_2"), py::arg("levels_2"));
  // CodingError derives from ValueError, so code that catches ValueError sees it too. add_counts
  // turns the error into a plain ValueError itself, so this type comes from the two coding
  // functions.
  py::register_exception<coding_error>(m, "CodingError", PyExc_ValueError);
}

pair_counts counts_of(const py::array_t<std::uint64_t, py::array::c_style>& cells,
                      const py::array_t<std::uint64_t, py::array::c_style>& totals) {
  // The totals are checked first because their row count gives the number of items, from which the
  // expected number of pairs follows. Shapes alone are tested here; estimate_counts checks the
  // values afterwards with counts_fault.
  if (totals.ndim() != 2 || totals.shape(1) != 2)
    throw py::value_error("totals must have the shape (items, 2)");
  const auto items = static_cast<std::size_t>(totals.shape(0));
  if (cells.ndim() != 2 || cells.shape(1) != 4 ||
      static_cast<std::size_t>(cells.shape(0)) != pair_count(items))
    throw py::value_error("cells must have the shape (pairs, 4)");
  // The constructor sizes the vectors from the number of items; the loops then assign by index.
  pair_counts counts(items);
  auto c = cells.unchecked<2>();
  for (std::size_t p = 0; p < counts.cells.size(); ++p) {
    const auto q = static_cast<py::ssize_t>(p);
    counts.cells[p] = cell_counts{c(q, 0), c(q, 1), c(q, 2), c(q, 3)};
  }
  auto t = totals.unchecked<2>();
  for (std::size_t i = 0; i < items; ++i) {
    const auto q = static_cast<py::ssize_t>(i);
    counts.totals[i] = item_counts{t(q, 0), t(q, 1)};
  }
  return counts;
}

}  // namespace tetrachoric::inline v2::python
