// The header "estimation/tetra.h" of release 1.0, kept for the consumers of that
// release, which include it through the targets tetrachoric::estimation and
// tetrachoric::normal.  New code includes <tetrachoric/classic.hpp>.
#ifndef TETRACHORIC_ESTIMATION_TETRA_H
#define TETRACHORIC_ESTIMATION_TETRA_H

#include <tetrachoric/classic.hpp>

#endif  // TETRACHORIC_ESTIMATION_TETRA_H
