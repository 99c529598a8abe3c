// What the bindings of the matrix engine share: the progress callback that
// reports to Python and sees Ctrl-C, running without the GIL, the options
// of a matrix from the Python layer's names, and a result as numpy arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tetrachoric/matrix.hpp>

namespace tetrachoric::inline v2::python {

// What the library's progress callback reports to: the Python callable
// (or None), and the Python error that made it cancel.  The library may
// copy its callback on any thread, so the callback holds only a pointer to
// this, which lives on the stack of the binding while the GIL is released.
struct progress_state {
  pybind11::object callback;
  std::optional<pybind11::error_already_set> error;
};

progress_callback reporter(progress_state* state);

// Runs `work` with the GIL released; a cancellation raises the Python
// error that caused it (KeyboardInterrupt for Ctrl-C).
template <typename Work>
auto without_gil(progress_state& state, Work&& work) {
  try {
    pybind11::gil_scoped_release release;
    return work();
  } catch (const cancelled&) {
    if (state.error) throw std::move(*state.error);
    throw;
  }
}

// The values as a numpy array that owns them, without a copy.
template <typename T>
pybind11::array_t<T> to_array(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  pybind11::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return pybind11::array_t<T>(static_cast<pybind11::ssize_t>(owned->size()), owned->data(), owner);
}

// The per-pair values a matrix may have besides its estimates: the fit
// (fit) and the interval at `level` by the method named `interval` (none
// without a level).
struct optional_values {
  bool fit = false;
  std::optional<double> level;
  std::string interval = "profile";
};

matrix_options make_matrix_options(const std::string& algorithm_name,
                                   const std::string& zero_cells_name,
                                   std::optional<double> zero_cell_value,
                                   const std::string& thresholds_name, bool smooth,
                                   unsigned threads, progress_state* state,
                                   const optional_values& asked = {});

// A matrix result as a dict of numpy arrays (and the smoothing's values);
// the optional per-pair values only where the result has them.
pybind11::dict fields_of(matrix_result&& m);

}  // namespace tetrachoric::inline v2::python
