// The header "estimation/arithmetic_fault.h" of release 1.0, kept for the consumers of that
// release, which include it through the targets tetrachoric::estimation and
// tetrachoric::normal.  New code includes <tetrachoric/classic.hpp>.
#ifndef TETRACHORIC_ESTIMATION_ARITHMETIC_FAULT_H
#define TETRACHORIC_ESTIMATION_ARITHMETIC_FAULT_H

#include <cstdint>
#include <tetrachoric/classic.hpp>

namespace tetrachoric {

// Two error numbers that release 1.0 named here, though its TETRA never
// raised them.
inline constexpr std::int32_t kLogOfNonPositive = 25;
inline constexpr std::int32_t kCosOfNonFinite = 30;

}  // namespace tetrachoric

#endif  // TETRACHORIC_ESTIMATION_ARITHMETIC_FAULT_H
