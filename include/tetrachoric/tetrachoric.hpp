// The whole interface of the tetrachoric library.  C++17.
//
//   #include <tetrachoric/tetrachoric.hpp>
//
//   estimate.hpp  tetrachoric::estimate: one table or many, faults as values
//   polychoric.hpp tetrachoric::polychoric: an r x c table of two ordinal items
//   classic.hpp   TETRA, PPND and ALNORM, the interface of release 1.0
//   version.hpp   the library's version
#ifndef TETRACHORIC_TETRACHORIC_HPP
#define TETRACHORIC_TETRACHORIC_HPP

#include <tetrachoric/classic.hpp>
#include <tetrachoric/estimate.hpp>
#include <tetrachoric/polychoric.hpp>
#include <tetrachoric/version.hpp>

#endif  // TETRACHORIC_TETRACHORIC_HPP
