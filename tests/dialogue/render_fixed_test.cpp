#include "dialogue/render_fixed.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tetrachoric::inline v2 {
namespace {

std::string rendered(double x, std::int32_t w, std::int32_t d) {
  std::string out(static_cast<std::size_t>(w), '?');
  EXPECT_TRUE(render_fixed(x, w, d, out.data())) << x;
  return out;
}

struct fixed_case {
  double x;
  std::int32_t w;
  std::int32_t d;
  const char* expected;
  const char* why;
};

void check_cases(const fixed_case* begin, const fixed_case* end) {
  for (const fixed_case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->why);
    EXPECT_EQ(rendered(c->x, c->w, c->d), c->expected) << "x = " << c->x;
  }
}

// The fields of the program's result lines: width 10, 5 decimals.
TEST(RenderFixed, ResultFieldCases) {
  const fixed_case cases[] = {
      {0.5, 10, 5, "   0.50000", "leading zero below 1"},
      {-0.5, 10, 5, "  -0.50000", "sign before the zero"},
      {0.0, 10, 5, "   0.00000", "zero"},
      {-0.0, 10, 5, "   0.00000", "negative zero has no sign"},
      {-0.000004, 10, 5, "   0.00000", "negative, rounds to zero: no sign"},
      {-0.000005, 10, 5, "  -0.00001", "the double lies beyond the half"},
      {0.015625, 10, 5, "   0.01563", "exact half in the sixth decimal: away from zero"},
      {-0.015625, 10, 5, "  -0.01563", "exact half, negative: away from zero"},
      {0.999996, 10, 5, "   1.00000", "rounds up to an integer digit"},
      {12.345678, 10, 5, "  12.34568", "two integer digits"},
      {123.456, 10, 5, " 123.45600", "fraction padded with zeros"},
      {9999.99999, 10, 5, "9999.99999", "widest positive that fits"},
      {1000.5, 10, 5, "1000.50000", "four integer digits"},
      {-999.99999, 10, 5, "-999.99999", "widest negative that fits"},
      {10000.0, 10, 5, "**********", "eleven characters"},
      {-1000.0, 10, 5, "**********", "sign makes eleven characters"},
      {9999.999995, 10, 5, "**********", "rounds to 10000.00000"},
      {-999.999995, 10, 5, "**********", "rounds to -1000.00000"},
      {0.6070780, 10, 5, "   0.60708", "an estimate"},
      {-0.2533471031357997, 10, 5, "  -0.25335", "a threshold"},
  };
  check_cases(std::begin(cases), std::end(cases));
}

// Cases decided by the 64-bit round-down arithmetic.  Each double's exact
// binary value is given; P = x * 10^5 rounded toward minus infinity to a
// 64-bit significand (ulp(P) = 2^-38 for P in [2^25, 2^26), 2^-59 for P in
// [16, 32), 2^-64 for P in [0.5, 1)), then S = P + copysign(1/2, x), again
// rounded down.
TEST(RenderFixed, RoundingDecidedByTheLastBit) {
  const fixed_case cases[] = {
      // 5e-6 is 5.00000000000000040902e-6: x * 10^5 = 0.5 + 4.09e-17,
      // thousands of ulps above the half in either sign.
      {0.000005, 10, 5, "   0.00001", "just above the half"},
      {-0.000005, 10, 5, "  -0.00001", "just above the half, negative"},
      // 1.000005 is 1.00000500000000003276: 100000.5 + 3.3e-12.
      {1.000005, 10, 5, "   1.00001", "just above the half, integer digit"},
      // 2.5e-6 is 2.50000000000000020451e-6: 0.25 + 2e-17, far from a half.
      {2.5e-6, 10, 5, "   0.00000", "a quarter of the last decimal"},
      {-2.5e-6, 10, 5, "   0.00000", "a quarter, negative: no sign"},
      // 0.000175 is 1.74999999999999998222e-4, so x * 10^5 is
      // 17.5 - 1.78e-17, about 10 ulps (2^-59) below the half: 64-bit
      // arithmetic keeps it below in both signs.  In double precision the
      // product would round to 17.5 exactly and give 0.00018.
      {0.000175, 10, 5, "   0.00017", "below the half by 10 ulps"},
      {-0.000175, 10, 5, "  -0.00017", "below the half by 10 ulps, negative"},
      // 402.410145 is 402.41014499999999998181: x * 10^5 is
      // 40241014.5 - 1.82e-12, half an ulp (2^-38 = 3.6e-12) below the
      // half; the exact product needs 65 bits.  Rounded down it becomes
      // 1 ulp below 40241014.5 and gives ...014; rounded to nearest (ties to
      // even) it would become the half itself and give ...015.
      {402.410145, 10, 5, " 402.41014", "within one ulp below the half"},
      // Negative, rounding toward minus infinity raises the magnitude to
      // exactly 40241014.5, and the half then rounds away from zero: ...015,
      // where exact decimal rounding would give ...014.
      {-402.410145, 10, 5, "-402.41015", "within one ulp, negative: reaches the half"},
      // 0.49999999999999994 = 1/2 - 2^-54; with d = 0, 1/2 - 2^-54 + 1/2 is
      // exact in 64 bits and stays below 1.  Double addition would round it
      // to 1.
      {0.49999999999999994, 3, 0, " 0.", "largest double below one half"},
      {2.5, 3, 0, " 3.", "exact half, no decimals"},
      {-2.5, 3, 0, "-3.", "exact half, negative, no decimals"},
  };
  check_cases(std::begin(cases), std::end(cases));
}

TEST(RenderFixed, WidthsDecimalsAndMagnitudes) {
  const fixed_case cases[] = {
      {0.5, 7, 5, "0.50000", "one blank left: it becomes the zero"},
      {0.5, 6, 5, ".50000", "no room for the zero"},
      {-0.5, 7, 5, "-.50000", "no room for the zero after the sign"},
      {-0.5, 6, 5, "******", "no room for the sign"},
      {7.0, 2, 0, "7.", "no decimals"},
      {0.4, 2, 0, "0.", "rounds to zero, no decimals"},
      {-7.0, 2, 0, "**", "sign does not fit"},
      {1.0, 20, 18, "1.000000000000000000", "widest field, a digit before the point"},
      {0.25, 20, 19, ".2500000000000000000", "most decimals"},
      {0x1p-1074, 10, 5, "   0.00000", "smallest subnormal"},
      {-0x1p-1074, 10, 5, "   0.00000", "smallest subnormal, negative"},
      {DBL_MAX, 10, 5, "**********", "largest double"},
      {-DBL_MAX, 10, 5, "**********", "largest double, negative"},
      {1e18, 20, 0, "1000000000000000000.", "most digits of the widest field"},
      {-1e18, 20, 0, "********************", "its sign does not fit"},
      {9999999999999997952.0, 20, 0, "9999999999999997952.", "largest double below 10^19"},
      {1e19, 20, 0, "********************", "10^19: twenty digits"},
      {DBL_MAX, 20, 0, "********************", "largest double, widest field"},
  };
  check_cases(std::begin(cases), std::end(cases));
  char untouched = '?';
  EXPECT_TRUE(render_fixed(1.0, 0, 5, &untouched));  // an empty field
  EXPECT_EQ(untouched, '?');
}

TEST(RenderFixed, RejectsWhatItCannotRender) {
  const struct {
    double x;
    std::int32_t w, d;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 10, 5},
      {std::numeric_limits<double>::infinity(), 10, 5},
      {-std::numeric_limits<double>::infinity(), 10, 5},
      {1.0, -1, 5},
      {1.0, 10, -1},
      {1.0, kMaxFixedWidth, kMaxFixedDecimals + 1},
      {1.0, kMaxFixedWidth + 1, 5},
  };
  for (const auto& c : cases) {
    char out[40];
    std::memset(out, '?', sizeof out);
    EXPECT_FALSE(render_fixed(c.x, c.w, c.d, out)) << c.x << " " << c.w << " " << c.d;
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '?'));
  }
}

// The caller's rounding mode neither changes the result nor is disturbed.
TEST(RenderFixed, KeepsTheCallersRoundingMode) {
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO, FE_DOWNWARD}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    const std::string positive = rendered(402.410145, 10, 5);
    const std::string negative = rendered(-402.410145, 10, 5);
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(after, mode);
    EXPECT_EQ(positive, " 402.41014");
    EXPECT_EQ(negative, "-402.41015");
  }
}

// Exact reference from integers: x = M * 2^E, and every rounding of the
// renderer done on 128-bit integers.
__extension__ typedef unsigned __int128 wide;

int bit_length(wide v) {
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
}

enum class rounding : bool { toward_minus_infinity, to_nearest };

// Rounds the magnitude v * 2^e of a value to 64 significant bits: toward
// minus infinity (down for a positive value, up for a negative one), or to
// nearest with ties to even (only to find the cases where the mode matters).
void round_to_64(wide& v, int& e, bool negative, rounding mode) {
  const int excess = bit_length(v) - 64;
  if (excess <= 0) return;
  const wide dropped = v & ((wide{1} << excess) - 1);
  const wide half = wide{1} << (excess - 1);
  v >>= excess;
  e += excess;
  if (mode == rounding::to_nearest) {
    if (dropped > half || (dropped == half && (v & 1) != 0)) ++v;
  } else if (negative && dropped != 0) {
    ++v;
  }
}

// N for |x| < 2^50 and 0 <= d <= 5.
wide reference_n(double x, std::int32_t d, rounding mode) {
  const bool negative = std::signbit(x);
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);
  wide v = static_cast<wide>(std::ldexp(fraction, 53));
  int e = exponent - 53;
  for (std::int32_t i = 0; i < d; ++i) v *= 10;
  round_to_64(v, e, negative, mode);  // |P|, P = x * 10^d
  if (v != 0 && e < -127) return 0;   // |P| < 2^-63: the sum stays below 1
  wide t = 0;                         // |P| + 1/2 in units of 2^g
  int g = 0;
  if (v == 0) {
    t = 1, g = -1;
  } else if (e >= -1) {
    t = (v << (e + 1)) + 1, g = -1;
  } else {
    t = v + (wide{1} << (-1 - e)), g = e;
  }
  round_to_64(t, g, negative, mode);
  return g >= 0 ? t << g : (-g >= 128 ? 0 : t >> -g);  // trunc(|S|)
}

std::string reference(double x, std::int32_t w, std::int32_t d) {
  const bool negative = std::signbit(x);
  const wide n = reference_n(x, d, rounding::toward_minus_infinity);
  std::string digits;
  for (wide m = n; m != 0; m /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + int(m % 10)));
  const auto k = static_cast<std::int32_t>(digits.size());
  std::string integer = k > d ? digits.substr(0, static_cast<std::size_t>(k - d)) : "";
  std::string text = integer + "." +
                     (k > d ? digits.substr(static_cast<std::size_t>(k - d))
                            : std::string(static_cast<std::size_t>(d - k), '0') + digits);
  if (n != 0 && negative) text = "-" + text;
  if (static_cast<std::int32_t>(text.size()) > w)
    return std::string(static_cast<std::size_t>(w), '*');
  if (text.size() < static_cast<std::size_t>(w) && integer.empty()) {
    text.insert(text.size() - static_cast<std::size_t>(d) - 1, "0");
  }
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

TEST(RenderFixed, AgreesWithExactIntegerReference) {
  std::mt19937_64 bits(20261222);  // fixed seed: the same values every run
  const double kTens[] = {1, 10, 100, 1000, 10000, 100000};
  const auto near_half = [&](std::int32_t d) {
    return (static_cast<double>(bits() % 2000000000) + 0.5) / kTens[d];
  };
  for (int i = 0; i < 200000; ++i) {
    const std::int32_t d = static_cast<std::int32_t>(bits() % 6);
    const std::int32_t w = 8 + static_cast<std::int32_t>(bits() % 8);
    double x = 0;
    if (i % 2 == 0) {
      // Any significand, magnitude from 2^-30 to 2^40.
      const std::uint64_t significand = (bits() >> 11) | (std::uint64_t{1} << 52);
      x = std::ldexp(static_cast<double>(significand), static_cast<int>(bits() % 71) - 30 - 52);
    } else {
      // Near a half of the last decimal: a few ulps either side.
      x = near_half(d);
      for (auto steps = static_cast<int>(bits() % 7) - 3; steps != 0; steps += steps > 0 ? -1 : 1) {
        x = std::nextafter(x, steps > 0 ? 1e300 : 0.0);
      }
    }
    if (bits() % 2 != 0) x = -x;
    ASSERT_EQ(rendered(x, w, d), reference(x, w, d))
        << "x = " << std::hexfloat << x << ", w = " << w << ", d = " << d;
  }

  // The rare doubles whose x * 10^d lies within a unit of the 64-bit
  // significand of a half, where rounding to nearest instead of down would
  // change the digits: searched for among 5-decimal halves, about one
  // double in 12000, since random draws seldom meet them.
  int decisive = 0;
  for (int draw = 0; draw < 3000000 && decisive < 100; ++draw) {
    constexpr std::int32_t d = 5;
    double x = near_half(d);
    if (bits() % 2 != 0) x = -x;
    if (reference_n(x, d, rounding::toward_minus_infinity) ==
        reference_n(x, d, rounding::to_nearest)) {
      continue;
    }
    ++decisive;
    ASSERT_EQ(rendered(x, 16, d), reference(x, 16, d))
        << "x = " << std::hexfloat << x << ", d = " << d;
  }
  EXPECT_EQ(decisive, 100);
}

}  // namespace
}  // namespace tetrachoric
