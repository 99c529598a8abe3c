// Bindings of moments(): the thresholds, correlations and Gamma of binary
// or ordinal items coded by the Python layer (int8 codes 0 .. K - 1 and -1
// for missing), computed with the GIL released; Ctrl-C stops it.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <tetrachoric/moments.hpp>
#include <tetrachoric/ordinal.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "bindings.h"

namespace py = pybind11;

namespace tetrachoric::inline v2::python {
namespace {

// The vector moves to the heap and the array reads its buffer in place; the capsule given as the
// array's base deletes the vector once numpy drops its last reference.
template <typename T>
py::array_t<T> owned_array(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

// `categories` empty: binary items.
py::tuple moments_of(const py::array_t<std::int8_t, py::array::forcecast>& codes,
                     const std::vector<int>& categories, bool diagonal, unsigned threads) {
  if (codes.ndim() != 2) throw py::value_error("codes must be 2-dimensional");
  // Strides are in bytes, which for one-byte codes are also steps in elements, so a transposed or
  // sliced array is read as it lies.
  const code_layout layout{static_cast<std::size_t>(codes.shape(0)),
                           static_cast<std::size_t>(codes.shape(1)), codes.strides(0),
                           codes.strides(1)};
  moments_options o;
  o.diagonal_only = diagonal;
  o.threads = threads;
  std::optional<py::error_already_set> error;
  // Called while the GIL is released, so it takes the GIL back before touching Python. A signal
  // handler that raised leaves its error set; emplace() fetches it into `error`, and returning
  // false makes the library cancel.
  o.progress = [&error](const progress&) {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return true;
    error.emplace();
    return false;
  };
  moments_result m;
  try {
    // The release ends with this block, so the handlers below run with the GIL held again, as
    // raising a Python error needs.
    py::gil_scoped_release release;
    m = categories.empty()
            ? moments(pack(codes.data(), layout, std::int64_t{-1}, threads), o)
            : moments(pack_ordinal(codes.data(), layout, categories, threads), o);
  } catch (const cancelled&) {
    if (error) throw std::move(*error);
    throw;
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }
  py::list states;
  for (const status s : m.state) states.append(to_string(s));
  py::array_t<double> gamma = owned_array(std::move(m.gamma));
  const auto q = static_cast<py::ssize_t>(m.statistics());
  // Only the full Gamma is shaped, as q rows of q values; the diagonal stays one-dimensional.
  if (!diagonal) gamma = gamma.reshape({q, q});
  return py::make_tuple(owned_array(std::move(m.thresholds)), owned_array(std::move(m.correlations)),
                        states, gamma, m.respondents, m.dropped,
                        owned_array(std::move(m.threshold_offsets)), m.many_dropped());
}

}  // namespace

void bind_moments(py::module_& m) {
  m.def("moments", &moments_of, py::arg("codes"), py::arg("categories"), py::arg("diagonal"),
        py::arg("threads"));
}

}  // namespace tetrachoric::inline v2::python
