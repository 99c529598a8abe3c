// Listwise deletion on bit-packed items.
#pragma once

#include <cstdint>
#include <tetrachoric/matrix.hpp>

namespace tetrachoric::inline v2::detail {

// The rows of `data` that answered every item, in their order, as data with
// no missing response; `dropped` is set to the number of the others.
binary_data complete_rows(const binary_data& data, std::uint64_t& dropped);

}  // namespace tetrachoric::inline v2::detail
