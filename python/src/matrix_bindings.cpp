// Bindings of the matrix engine: counting an array of codes, estimating
// from counts.  Both run with the GIL released; the progress callback takes
// it back now and then to report to Python and to see Ctrl-C.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <tetrachoric/coding.hpp>
#include <tetrachoric/matrix.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "matrix_support.h"

namespace py = pybind11;

namespace tetrachoric::inline v2::python {
namespace {

// Narrows each enum value to int8 without a check, so the enums' values must stay within -128 to
// 127. Python can decode the numbers with the state_names and method_names tables that
// bind_estimate publishes from the same values.
template <typename Enum>
py::array_t<std::int8_t> to_codes(const std::vector<Enum>& values) {
  py::array_t<std::int8_t> codes(static_cast<py::ssize_t>(values.size()));
  std::int8_t* out = codes.mutable_data();
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<std::int8_t>(values[i]);
  return codes;
}

// The cast to T is unchecked, so pack_array must choose T from the array's dtype. Missing is an
// optional integer for the integer types and a double for the floating ones.
template <typename T, typename Missing>
binary_data pack_as(const py::array& codes, const code_layout& layout, Missing missing,
                    unsigned threads) {
  return pack(static_cast<const T*>(codes.data()), layout, missing, threads);
}

// The bit-packed data of a respondents-by-items array of codes 0, 1 and
// missing (NaN, or the code `missing`), in place, whatever its strides.
binary_data pack_array(const py::array& codes, const py::object& missing, unsigned threads) {
  if (codes.ndim() != 2) throw py::value_error("codes must be a 2-dimensional array");
  code_layout layout;
  layout.respondents = static_cast<std::size_t>(codes.shape(0));
  layout.items = static_cast<std::size_t>(codes.shape(1));
  // NumPy strides are in bytes and may be negative, so transposed, sliced and Fortran-ordered
  // arrays are read without a copy. A 1000 x 20 int32 array has strides 80 and 4 in C order, 4 and
  // 4000 in Fortran order.
  layout.respondent_stride = codes.strides(0);
  layout.item_stride = codes.strides(1);
  const py::dtype type = codes.dtype();
  // Both forms of the missing code are made here, whatever the dtype, because the casts read a
  // Python object and need the GIL. None means no missing code for integers and NaN for
  // floating-point data.
  const std::optional<std::int64_t> integer_missing =
      missing.is_none() ? std::nullopt : std::optional<std::int64_t>(missing.cast<std::int64_t>());
  const double floating_missing =
      missing.is_none() ? std::numeric_limits<double>::quiet_NaN() : missing.cast<double>();
  // Packing reads no Python object: it runs without the GIL.
  py::gil_scoped_release release;
  // Dtypes are compared by identity, so types outside this list, such as bool or int16, reach the
  // TypeError instead of being converted.
  if (type.is(py::dtype::of<std::uint8_t>())) return pack_as<std::uint8_t>(codes, layout, integer_missing, threads);
  if (type.is(py::dtype::of<std::int8_t>())) return pack_as<std::int8_t>(codes, layout, integer_missing, threads);
  if (type.is(py::dtype::of<std::int32_t>())) return pack_as<std::int32_t>(codes, layout, integer_missing, threads);
  if (type.is(py::dtype::of<std::int64_t>())) return pack_as<std::int64_t>(codes, layout, integer_missing, threads);
  if (type.is(py::dtype::of<float>())) return pack_as<float>(codes, layout, floating_missing, threads);
  if (type.is(py::dtype::of<double>())) return pack_as<double>(codes, layout, floating_missing, threads);
  py::gil_scoped_acquire gil;
  throw py::type_error("codes must be of dtype uint8, int8, int32, int64, float32 or float64");
}

// Every pair's table of an array of codes 0 and 1: cells (pairs x 4: a, b,
// c, d), totals (items x 2: present, ones), as unsigned 64-bit counts, and
// per item the codes present, lowest first: an item whose only code is 1
// has it as its category 0, as the coding of values has it.
py::tuple count(const py::array& codes, const py::object& missing, unsigned threads,
                const py::object& progress) {
  // The reporter keeps a bare pointer to this state, so the state has to outlive every use of `o`;
  // both last until the function returns.
  progress_state state{progress, std::nullopt};
  matrix_options o;
  o.threads = threads;
  o.progress = reporter(&state);
  // pack_array releases the GIL itself, so it is called outside without_gil. It is given no
  // progress callback; reports start with the counting.
  const binary_data data = pack_array(codes, missing, threads);
  pair_counts counts = without_gil(state, [&] { return count_pairs(data, o); });
  // An entry stays empty for an item whose codes already are its categories.
  std::vector<std::vector<std::size_t>> to(counts.items);
  py::list present;
  for (std::size_t i = 0; i < counts.items; ++i) {
    const item_counts& t = counts.totals[i];
    // This case must be tested first: an item without answers has ones == present == 0 and would
    // otherwise pass for one whose only code is 1.
    if (t.present == 0) {
      present.append(py::make_tuple());
    } else if (t.ones == t.present) {
      present.append(py::make_tuple(1));
      // The index is the old code and the value the new category. An item with 50 answers, all 1,
      // has present = ones = 50; its 50 answers move to category 0, and the unused code 0 takes
      // category 1.
      to[i] = {1, 0};  // code 1 becomes category 0
    } else {
      // Some answer is 0 here, because ones is below present; what remains is whether code 1
      // occurs as well.
      present.append(t.ones == 0 ? py::make_tuple(0) : py::make_tuple(0, 1));
    }
  }
  // The loop above judges the items by their original totals, so the recoding waits until it has
  // ended. It precedes the copying below so that cells, totals and `present` describe the same
  // categories.
  recode(counts, to);
  const auto pairs = static_cast<py::ssize_t>(counts.cells.size());
  const auto items = static_cast<py::ssize_t>(counts.items);
  // These shapes and column orders are the ones counts_of accepts, so the arrays can go straight
  // to estimate_counts.
  py::array_t<std::uint64_t> cells({pairs, py::ssize_t{4}});
  py::array_t<std::uint64_t> totals({items, py::ssize_t{2}});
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
  return py::make_tuple(cells, totals, present);
}

// Every pair's estimate from counts as count() gives them.
py::dict estimate_counts(const py::array_t<std::uint64_t, py::array::c_style>& cells,
                         const py::array_t<std::uint64_t, py::array::c_style>& totals,
                         const std::string& algorithm_name, const std::string& zero_cells_name,
                         std::optional<double> zero_cell_value, const std::string& thresholds_name,
                         bool smooth, unsigned threads, const py::object& progress,
                         bool fit, std::optional<double> level, const std::string& interval) {
  // counts_of checks the shapes and copies the numbers, so the estimation does not read NumPy
  // memory while other Python threads may run.
  pair_counts counts = counts_of(cells, totals);
  // An empty text means no fault; anything else is passed on as the reason in the ValueError,
  // before any estimation starts.
  if (const std::string fault = counts_fault(counts); !fault.empty())
    throw py::value_error("counts: " + fault);
  // `o` holds a callback that points to this state, so the state is declared before it and must
  // not move while the engine runs.
  progress_state state{progress, std::nullopt};
  const matrix_options o = make_matrix_options(algorithm_name, zero_cells_name, zero_cell_value,
                                               thresholds_name, smooth, threads, &state,
                                               {fit, level, interval});
  matrix_result m = without_gil(state, [&] { return estimate_matrix(counts, o); });
  // The result is given up here, so its vectors can be handed on rather than copied.
  return fields_of(std::move(m));
}

// The items x items matrix of a per-pair value (the library's square()).
py::array_t<double> square_of(const py::array_t<double, py::array::c_style>& per_pair,
                              std::size_t items, double diagonal) {
  if (per_pair.ndim() != 1 || static_cast<std::size_t>(per_pair.shape(0)) != pair_count(items))
    throw py::value_error("per_pair must hold one value per pair");
  // Copied while the GIL is held, so that no other Python thread can change the values while
  // square() reads them.
  const std::vector<double> values(per_pair.data(), per_pair.data() + per_pair.shape(0));
  // The lambda limits the release to the computation: the GIL is held again before the capsule and
  // the array are made.
  std::vector<double> full = [&] {
    py::gil_scoped_release release;
    return square(values, items, diagonal);
  }();
  const auto k = static_cast<py::ssize_t>(items);
  // The vector moves to the heap and the capsule becomes its owner. Since the array is given the
  // capsule as its base, it uses the vector's memory without a copy, and the vector is deleted
  // when the last reference to the capsule goes.
  auto* owned = new std::vector<double>(std::move(full));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  return py::array_t<double>({k, k}, owned->data(), owner);
}

}  // namespace

// The callback captures the pointer alone, so the state must outlive it. It returns true to go on
// and false to stop, and takes the GIL itself because the engine calls it from code that runs
// without it.
progress_callback reporter(progress_state* state) {
  return [state](const progress& p) {
    py::gil_scoped_acquire gil;
    try {
      // Signals are checked before the callback is looked at, so Ctrl-C works even when the caller
      // passed None for progress.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (!state->callback.is_none()) state->callback(to_string(p.stage), p.done, p.total);
      return true;
    } catch (py::error_already_set& e) {
      // The exception is kept in the state instead of being thrown through the engine, which sees
      // only false. The GIL is still held here, as moving a Python error requires, because the
      // guard stands outside the try. The callback's return value is ignored; only an exception
      // stops the work.
      state->error.emplace(std::move(e));
      return false;
    }
  };
}

matrix_options make_matrix_options(const std::string& algorithm_name,
                                   const std::string& zero_cells_name,
                                   std::optional<double> zero_cell_value,
                                   const std::string& thresholds_name, bool smooth,
                                   unsigned threads, progress_state* state,
                                   const optional_values& asked) {
  matrix_options o;
  // Assigns just the base part, so the fields that belong to matrix_options keep their defaults
  // until the lines below set them.
  static_cast<options&>(o) = make_options(algorithm_name, zero_cells_name, zero_cell_value);
  o.thresholds = value_named<thresholds>(thresholds_name, "thresholds");
  o.smooth = smooth;
  o.threads = threads;
  o.progress = reporter(state);
  o.fit = asked.fit;
  o.interval_level = asked.level;
  // The name is looked up even when no level is asked for, so it must always be a valid one; an
  // unknown name raises ValueError.
  o.interval = value_named<interval_method>(asked.interval, "interval");
  return o;
}

// Consumes the result: each vector is moved at most once, and a vector's emptiness is tested
// before it is moved. A change that reads a field after its move would find it in an unspecified
// state.
py::dict fields_of(matrix_result&& m) {
  py::dict fields;
  fields["r"] = to_array(std::move(m.r));
  fields["se"] = to_array(std::move(m.se));
  fields["se_at_zero"] = to_array(std::move(m.se_at_zero));
  fields["p_value"] = to_array(std::move(m.p_value));
  fields["threshold_1"] = to_array(std::move(m.threshold_1));
  fields["threshold_2"] = to_array(std::move(m.threshold_2));
  fields["n"] = to_array(std::move(m.n));
  fields["item_thresholds"] = to_array(std::move(m.item_thresholds));
  fields["threshold_offsets"] = to_array(std::move(m.threshold_offsets));
  fields["method"] = to_codes(m.how);
  fields["state"] = to_codes(m.state);
  fields["smoothing"] = to_string(m.smoothing);
  // The cast to py::object gives both branches of the conditional a common type. The key is
  // present either way, with None when there is no smoothed matrix.
  fields["r_smoothed"] = m.r_smoothed.empty() ? py::object(py::none()) : to_array(std::move(m.r_smoothed));
  fields["smallest_eigenvalue_before"] = m.smallest_eigenvalue_before;
  fields["smallest_eigenvalue_after"] = m.smallest_eigenvalue_after;
  // Unlike r_smoothed, the groups below are left out entirely when empty, so the Python side has
  // to test for the key. fit_df stands for its whole group, and so do interval_state and
  // pair_threshold_offsets for theirs.
  if (!m.fit_df.empty()) {
    fields["se_known_thresholds"] = to_array(std::move(m.se_known_thresholds));
    fields["g2"] = to_array(std::move(m.g2));
    fields["fit_p_value"] = to_array(std::move(m.fit_p_value));
    fields["fit_df"] = to_array(std::move(m.fit_df));
  }
  if (!m.interval_state.empty()) {
    fields["lower"] = to_array(std::move(m.lower));
    fields["upper"] = to_array(std::move(m.upper));
    fields["interval_state"] = to_codes(m.interval_state);
  }
  if (!m.pair_threshold_offsets.empty()) {
    fields["pair_thresholds"] = to_array(std::move(m.pair_thresholds));
    fields["pair_threshold_offsets"] = to_array(std::move(m.pair_threshold_offsets));
  }
  return fields;
}

void bind_matrix(py::module_& m) {
  // A bad_code that leaves any bound function arrives in Python as BadCode, which `except
  // ValueError` catches as well.
  py::register_exception<bad_code>(m, "BadCode", PyExc_ValueError);
  m.def("count", &count, py::arg("codes"), py::arg("missing"), py::arg("threads"),
        py::arg("progress"));
  // No argument has a default here, so the Python layer must pass every one, None included.
  m.def("estimate_counts", &estimate_counts, py::arg("cells"), py::arg("totals"),
        py::arg("algorithm"), py::arg("zero_cells"), py::arg("zero_cell_value"),
        py::arg("thresholds"), py::arg("smooth"), py::arg("threads"), py::arg("progress"),
        py::arg("fit"), py::arg("level"), py::arg("interval"));
  m.def("square", &square_of, py::arg("per_pair"), py::arg("items"), py::arg("diagonal"));
}

}  // namespace tetrachoric::inline v2::python
