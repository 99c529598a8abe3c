// The pieces of the extension module tetrachoric._core, one file per
// family of bindings; module.cpp assembles them.
#pragma once

#include <pybind11/pybind11.h>

#include <tetrachoric/estimate.hpp>

namespace tetrachoric::python {

// The library's options from the names the Python layer passes (it has
// checked them already; a wrong name here raises ValueError all the same).
options make_options(const std::string& algorithm_name, const std::string& zero_cells_name,
                     double zero_cell_value);

void bind_estimate(pybind11::module_& m);
void bind_matrix(pybind11::module_& m);
void bind_coding(pybind11::module_& m);

}  // namespace tetrachoric::python
