// The 20-point Gauss-Legendre rule, shared by the bivariate normal and the
// polychoric model's integrals.
#pragma once

namespace tetrachoric::inline v2::detail {

// Nodes on [-1, 0) and their weights; the other half by symmetry.
inline constexpr double kW20[10] = {
    1.7614007139152118e-2, 4.0601429800386941e-2, 6.2672048334109064e-2, 8.3276741576704749e-2,
    1.0193011981724044e-1, 1.1819453196151842e-1, 1.3168863844917663e-1, 1.4209610931838205e-1,
    1.4917298647260375e-1, 1.5275338713072585e-1};
inline constexpr double kX20[10] = {
    -9.9312859918509492e-1, -9.6397192727791379e-1, -9.1223442825132591e-1,
    -8.3911697182221882e-1, -7.4633190646015079e-1, -6.3605368072651503e-1,
    -5.108670019508271e-1,  -3.7370608871541956e-1, -2.2778585114164508e-1,
    -7.6526521133497334e-2};

}  // namespace tetrachoric::inline v2::detail
