// The pieces of the extension module tetrachoric._core, one file per
// family of bindings; module.cpp assembles them.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include <tetrachoric/coding.hpp>
#include <tetrachoric/matrix.hpp>

namespace tetrachoric::inline v2::python {

// The library's options from the names the Python layer passes (it has
// checked them already; a wrong name here raises ValueError all the same).
// zero_cell_value: None when not given.
options make_options(const std::string& algorithm_name, const std::string& zero_cells_name,
                     std::optional<double> zero_cell_value);

// The value of an enum named `name`, by the library's table; ValueError for
// any other name.
template <class Enum>
Enum value_named(const std::string& name, const char* what) {
  Enum value{};
  if (!from_string(name, value))
    throw pybind11::value_error(std::string("unknown ") + what + " '" + name + "'");
  return value;
}

// Counts from the Python layer's arrays (cells: pairs x 4; totals:
// items x 2, present and ones); ValueError for other shapes.
pair_counts counts_of(const pybind11::array_t<std::uint64_t, pybind11::array::c_style>& cells,
                      const pybind11::array_t<std::uint64_t, pybind11::array::c_style>& totals);

// A Python value of a category as the library's level: a text, or a
// number (True and False are 1 and 0).
level level_of(const pybind11::handle& v);

void bind_estimate(pybind11::module_& m);
void bind_matrix(pybind11::module_& m);
void bind_coding(pybind11::module_& m);
void bind_moments(pybind11::module_& m);
void bind_polychoric(pybind11::module_& m);
void bind_ordinal(pybind11::module_& m);

}  // namespace tetrachoric::inline v2::python
