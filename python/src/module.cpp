// tetrachoric._core: the C++ library as seen from Python.  The public API,
// with its argument checks and result types, is the pure-Python package
// around it; this module takes checked arguments and releases the GIL
// around every computation.
#include <tetrachoric/version.hpp>

#include "bindings.h"

PYBIND11_MODULE(_core, m) {
  m.doc() = "The tetrachoric C++ library (private: use the tetrachoric package)";
  m.attr("version") = tetrachoric::version::string;
  tetrachoric::python::bind_estimate(m);
  tetrachoric::python::bind_matrix(m);
  tetrachoric::python::bind_coding(m);
  tetrachoric::python::bind_moments(m);
  tetrachoric::python::bind_polychoric(m);
  tetrachoric::python::bind_ordinal(m);
}
