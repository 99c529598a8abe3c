// Statement numbers reported as the line of an arithmetic fault.
//
// Every fault met by TETRA or by the routines it calls for its estimate
// (series, quadrature, standard errors) is reported as arising in routine
// "TETRA"; the line is one of these fixed statement numbers, so that a
// report names the same statement whatever edits the sources see.  TETRA's
// own statements are numbered in tens in the order of its work (20 the
// cells, 60 the adjusted table, ..., 144 the secant update); the series are
// numbered from 200, the quadrature from 300, the standard error of r from
// 400 and the one at zero correlation from 500.
#pragma once

#include <cstdint>

namespace tetrachoric::inline v2::detail::fault_line {

inline constexpr char kRoutine[] = "TETRA";

// TETRA
inline constexpr std::int32_t kCells = 20;             // a cell that is NaN or infinite
inline constexpr std::int32_t kTotal = 60;             // the adjusted cells and n
inline constexpr std::int32_t kAssociation = 70;       // a'd' - b'c'
inline constexpr std::int32_t kProportions = 71;       // p_cell, p_col, p_off, p_row (over n)
inline constexpr std::int32_t kThresholds = 80;        // x_col, x_row, density_zero
inline constexpr std::int32_t kClosedForm = 100;       // -cos(2 pi p_cell)
inline constexpr std::int32_t kInitialRoots = 110;     // sqrt(a'd'), sqrt(b'c')
inline constexpr std::int32_t kInitialEstimate = 111;  // Yule's coefficient
inline constexpr std::int32_t kNewtonStep = 124;       // residual / derivative
inline constexpr std::int32_t kQuadratureEntry = 130;  // p_prev = p_row - the last p_sum
inline constexpr std::int32_t kSecantStep = 144;       // the secant quotient

// series_probability
inline constexpr std::int32_t kSeriesStart = 201;  // p_row p_col
inline constexpr std::int32_t kSeriesRescale = 202;
inline constexpr std::int32_t kSeriesDerivativeTerm = 203;
inline constexpr std::int32_t kSeriesCoefficient = 204;
inline constexpr std::int32_t kSeriesTerm = 205;
inline constexpr std::int32_t kSeriesSums = 206;
inline constexpr std::int32_t kSeriesHermite = 207;

// quadrature_probability
inline constexpr std::int32_t kQuadratureRoot = 301;  // sqrt(1 - rho^2)
inline constexpr std::int32_t kQuadratureInterval = 302;
inline constexpr std::int32_t kQuadratureUpperPoint = 303;
inline constexpr std::int32_t kQuadratureLowerPoint = 304;
inline constexpr std::int32_t kQuadratureResult = 305;

// standard_error_of_r
inline constexpr std::int32_t kErrorRoot = 401;  // sqrt(1 - r^2)
inline constexpr std::int32_t kErrorDensity = 402;
inline constexpr std::int32_t kErrorAreas = 403;     // u_col, u_row
inline constexpr std::int32_t kErrorVariance = 404;  // var_sum
inline constexpr std::int32_t kErrorResult = 406;    // divide by n density sqrt(n)

// standard_error_at_zero
inline constexpr std::int32_t kErrorAtZeroRoot = 501;
inline constexpr std::int32_t kErrorAtZeroResult = 502;

}  // namespace tetrachoric::inline v2::detail::fault_line
