// The header "estimation/arithmetic_fault.h" of release 1.0, kept for the consumers of that
// release, which include it through the targets tetrachoric::estimation and
// tetrachoric::normal (their include directory is this compat/ folder).
// Deprecated: it goes in release 3.0.0; new code includes
// <tetrachoric/classic.hpp>.  Define TETRACHORIC_WARN_DEPRECATED to be
// warned where it is still included.
#ifndef TETRACHORIC_ESTIMATION_ARITHMETIC_FAULT_H
#define TETRACHORIC_ESTIMATION_ARITHMETIC_FAULT_H

#ifdef TETRACHORIC_WARN_DEPRECATED
#pragma GCC warning "\"estimation/arithmetic_fault.h\" is deprecated and goes in tetrachoric 3.0.0: include <tetrachoric/classic.hpp>"
#endif

#include <cstdint>
#include <tetrachoric/classic.hpp>

namespace tetrachoric {
inline namespace v2 {

// Two error numbers that release 1.0 named here, though its TETRA never
// raised them.
inline constexpr std::int32_t kLogOfNonPositive = 25;
inline constexpr std::int32_t kCosOfNonFinite = 30;

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_ESTIMATION_ARITHMETIC_FAULT_H
