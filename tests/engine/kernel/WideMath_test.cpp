/*
 * Pins down the engine's integer arithmetic: a rounded 32-bit square root, a sign-and-magnitude
 * number of up to 48 bits with multiply, add and divide, and a division of 64 by 32 bits. Expected
 * results are literals or come from the language's own 64-bit and double arithmetic. Make and
 * Value convert between an int64 and the split form, so the add and divide tests can state their
 * cases as ordinary integers. Fields are compared directly where Value would hide a difference,
 * such as the sign of a zero or a low half above 16 bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/kernel/WideMath.h"

using namespace engine;

TEST(IntSqrt, RoundsToNearestAcrossTheRange) {
  struct Case {
    std::uint32_t a, root;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {2, 1},
      {3, 2},
      {6, 2},
      {7, 3},  // 6.25 is the midpoint: 6 rounds down, 7 up
      {1073741824u, 32768},
      {2147483647u, 46341},
      {4294836225u, 65535},  // 65,535 squared
      {4294901760u, 65535},  // just below the rounding point of 65,535.5
      {4294901761u, 65535},  // the nearest root would be 65,536: kept at the top
      {4294967295u, 65535},
  };
  for (const Case& c : cases) EXPECT_EQ(IntSqrt(c.a), c.root) << c.a;
}

TEST(IntSqrt, MatchesRoundedRootOnASweep) {
  // The counter has 64 bits so that it can reach 2^32 and end the loop; a 32-bit one would wrap.
  // The step of 458,660 gives about 9,400 samples.
  for (std::uint64_t a = 0; a < (1ull << 32); a += 65521u * 7u + 13u) {
    // No integer has a root exactly halfway, since (k + 0.5)^2 = k^2 + k + 0.25, so llround's
    // treatment of ties does not matter.
    const auto expect = static_cast<std::uint32_t>(std::llround(std::sqrt(static_cast<double>(a))));
    EXPECT_EQ(IntSqrt(static_cast<std::uint32_t>(a)), expect > 65535u ? 65535u : expect) << a;
  }
}

namespace {
std::int64_t Value(const Wide48& w) {
  // Widening comes before the multiply because high = 0x7FFF8000 times 65536 needs 47 bits.
  const std::int64_t mag = static_cast<std::int64_t>(w.high) * 65536 + w.low;
  return w.sign == kWideNegative ? -mag : mag;
}
// The magnitude must stay below 2^48, or the narrowing of m >> 16 drops bits. Make(-1) gives low
// 1, high 0 and the negative sign; Make(0) is positive.
Wide48 Make(std::int64_t v) {
  Wide48 w;
  const std::uint64_t m = v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
  w.low = static_cast<std::uint32_t>(m & 0xFFFF);
  w.high = static_cast<std::uint32_t>(m >> 16);
  w.sign = v < 0 ? kWideNegative : kWidePositive;
  return w;
}
}  // namespace

TEST(Wide48, MultiplySignsAndRange) {
  const Wide48 z = MulWide48(-3, 0);
  EXPECT_EQ(z.low, 0u);
  EXPECT_EQ(z.high, 0u);
  EXPECT_EQ(z.sign, kWideNegative);  // zero may carry the negative sign

  struct Case {
    std::int32_t a, b;
  };
  const Case cases[] = {{7, 3},
                        {-7, 3},
                        {7, -3},
                        {-7, -3},
                        {65535, 65535},
                        {2147483647, 65535},
                        {-2147483647 - 1, 65535},
                        {-2147483647 - 1, -65535},
                        {123456789, -4321},
                        {0x10000, 1}};
  for (const Case& c : cases) {
    const Wide48 w = MulWide48(c.a, c.b);
    EXPECT_EQ(Value(w), static_cast<std::int64_t>(c.a) * c.b) << c.a << " x " << c.b;
    // Value would accept low = 0x10000 with high = 0 just as well as low = 0 with high = 1, so the
    // carry into high is checked here.
    EXPECT_LE(w.low, 0xFFFFu);
  }
  // The largest product needs all 47 bits of the magnitude.
  const Wide48 top = MulWide48(-2147483647 - 1, -65535);
  // 2^31 * 65535 is 0x7FFF80000000, which leaves 0x7FFF8000 above the low 16 bits.
  EXPECT_EQ(top.high, 0x7FFF8000u);
  EXPECT_EQ(top.low, 0u);
  EXPECT_EQ(top.sign, kWidePositive);
}

TEST(Wide48, AddCarriesBorrowsAndTakesTheLargerSign) {
  Wide48 dst = Make(-1);
  Wide48 src;
  src.high = 1;
  src.low = 0;  // +0x10000
  AddWide48(src, dst);
  // 0x10000 - 1 borrows: high goes from 1 to 0 and low becomes 0xFFFF. The sign is that of src,
  // the larger magnitude.
  EXPECT_EQ(dst.high, 0u);
  EXPECT_EQ(dst.low, 65535u);
  EXPECT_EQ(dst.sign, kWidePositive);

  Wide48 zero = MulWide48(-3, 0);
  Wide48 plusZero = Make(0);
  AddWide48(zero, plusZero);
  EXPECT_EQ(Value(plusZero), 0);

  const std::int64_t pairs[][2] = {
      {0xFFFF, 1},           {-0xFFFF, -1},        {5, -7},       {-5, 7},
      {100000, -100000},     {0x123456789A, -0x1}, {-0x10000, 1}, {0x7FFF80000000, -0x7FFF80000000},
      {0x40000000000, 12345}};
  for (const auto& p : pairs) {
    // The second number is the destination, so {5, -7} has the larger magnitude there and
    // {-0x10000, 1} has it in the source.
    Wide48 d = Make(p[1]);
    AddWide48(Make(p[0]), d);
    EXPECT_EQ(Value(d), p[0] + p[1]) << p[0] << " + " << p[1];
    EXPECT_LE(d.low, 0xFFFFu);
  }
  // Equal magnitudes of opposite sign give zero with the destination's sign.
  Wide48 d = Make(-42);
  AddWide48(Make(42), d);
  EXPECT_EQ(d.high, 0u);
  EXPECT_EQ(d.low, 0u);
  EXPECT_EQ(d.sign, kWideNegative);
}

TEST(Wide48, DivideTruncatesTowardZero) {
  EXPECT_EQ(DivWide48(Make(-7), 2), -3);
  EXPECT_EQ(DivWide48(Make(7), -2), -3);
  EXPECT_EQ(DivWide48(Make(-7), -2), 3);
  EXPECT_EQ(DivWide48(Make(7), 2), 3);
  const std::int64_t big = (1ll << 40) + 12345;
  // The quotient is 10,994,786 with a remainder, so rounding down instead of toward zero would
  // show in the negative case as -10,994,787.
  EXPECT_EQ(DivWide48(Make(big), 100003), static_cast<std::int32_t>(big / 100003));
  EXPECT_EQ(DivWide48(Make(-big), 100003), static_cast<std::int32_t>(-(big / 100003)));
  // The quotient is kept modulo 2^32.
  EXPECT_EQ(DivWide48(Make(0x7FFF80000000), 1), static_cast<std::int32_t>(0x80000000u));
  EXPECT_EQ(DivWide48(Make(0x300000005), -2147483647 - 1), -6);
  EXPECT_EQ(DivWide48(Make(5), 0), 0);  // never traps
}

TEST(DivTrunc64By32, SameQuotientAsTheSixtyFourBitDivide) {
  struct Case {
    std::int64_t n;
    std::int32_t d;
  };
  constexpr std::int32_t kMin32 = -2147483647 - 1;
  const Case cases[] = {
      {7, 2},
      {-7, 2},
      {7, -2},
      {-7, -2},
      {0, 5},
      {0, -5},
      {1, kMin32},
      {-1, kMin32},
      // Quotient magnitudes at and just past 32 bits: the fast divide and the fallback meet there.
      {4294967295LL, 1},
      {4294967296LL, 1},
      {-4294967295LL, 1},
      {-4294967296LL, -1},
      {(4294967295LL * 3) + 2, 3},
      {4294967296LL * 3, 3},
      {-(4294967296LL * 3) + 1, -3},
      // 48-bit numerators as the crossings make them.
      {(1LL << 47) - 1, 65535},
      {-(1LL << 47), 65535},
      {(1LL << 47) - 1, kMin32},
      {-(1LL << 47), kMin32},
      {(1LL << 47) - 1, 1},
      {-(1LL << 47), -1},
      {123456789012LL, -98765},
      {-123456789012LL, 2147483647},
  };
  // The full 64-bit quotient is compared, so 4294967296 / 1 must not be cut to 32 bits. The table
  // holds no zero divisor, for which the built-in division is undefined.
  for (const Case& c : cases) EXPECT_EQ(DivTrunc64By32(c.n, c.d), c.n / c.d) << c.n << " / " << c.d;
}
