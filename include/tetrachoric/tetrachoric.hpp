// The whole interface of the tetrachoric library.  C++17.
//
//   #include <tetrachoric/tetrachoric.hpp>
//
//   estimate.hpp  tetrachoric::estimate: one table or many, faults as values
//   interval.hpp  confidence intervals from the table: profile likelihood, Wald
//   matrix.hpp    the matrix engine (target tetrachoric::matrix), where it
//                 is installed
//   version.hpp   the library's version
//
// The classic interface of release 1.0 (TETRA, PPND, ALNORM) is included on
// its own: <tetrachoric/classic.hpp>.
#ifndef TETRACHORIC_TETRACHORIC_HPP
#define TETRACHORIC_TETRACHORIC_HPP

#include <tetrachoric/estimate.hpp>
#include <tetrachoric/interval.hpp>
#include <tetrachoric/version.hpp>
#if __has_include(<tetrachoric/matrix.hpp>)
#include <tetrachoric/matrix.hpp>
#endif

#endif  // TETRACHORIC_TETRACHORIC_HPP
