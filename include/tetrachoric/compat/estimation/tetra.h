// The header "estimation/tetra.h" of release 1.0, kept for the consumers of that
// release, which include it through the targets tetrachoric::estimation and
// tetrachoric::normal (their include directory is this compat/ folder).
// Deprecated: it goes in release 3.0.0; new code includes
// <tetrachoric/classic.hpp>.  Define TETRACHORIC_WARN_DEPRECATED to be
// warned where it is still included.
#ifndef TETRACHORIC_ESTIMATION_TETRA_H
#define TETRACHORIC_ESTIMATION_TETRA_H

#ifdef TETRACHORIC_WARN_DEPRECATED
#pragma GCC warning "\"estimation/tetra.h\" is deprecated and goes in tetrachoric 3.0.0: include <tetrachoric/classic.hpp>"
#endif

#include <tetrachoric/classic.hpp>

#endif  // TETRACHORIC_ESTIMATION_TETRA_H
