/*
 * Provides a rounded 32-bit square root and arithmetic on 48-bit numbers kept as magnitude and
 * sign. Products from MulWide48 are summed by AddWide48 into its second argument, and DivWide48
 * brings the sum back to 32 bits. The addition relies on low staying below 65,536 in both
 * operands.
 */
#include "engine/WideMath.h"

namespace engine {

std::uint32_t IntSqrt(std::uint32_t a) {
  if (a == 0) return 0;
  std::uint32_t r = 0;
  std::uint32_t c = 0;
  for (int pair = 15; pair >= 0; --pair) {
    // Each round brings down two bits of a, while c holds the root so far. Appending a 1 bit to c
    // raises its square by 4c + 1, so that is what the remainder must cover.
    r = 4 * r + ((a >> (2 * pair)) & 3u);
    if (r >= 4 * c + 1) {
      r -= 4 * c + 1;
      c = 2 * c + 1;
    } else {
      c = 2 * c;
    }
  }
  // Round to nearest; the root of values near 2^32 would be 65,536, which the
  // callers' 16-bit results cannot hold, so the top stays at 65,535.
  const std::uint64_t above = static_cast<std::uint64_t>(c + 1) * (c + 1) - a;
  // For a = 7 the loop leaves c = 2; 9 is 2 away and 4 is 3 away, so the answer is 3. The two
  // distances add up to the odd number 2c + 1, so they cannot tie.
  const std::uint64_t below = a - static_cast<std::uint64_t>(c) * c;
  if (above < below && c < 65535u) return c + 1;
  return c;
}

Wide48 MulWide48(std::int32_t a, std::int32_t b) {
  // Negating in unsigned arithmetic gives the most negative value its magnitude 2^31 without
  // signed overflow.
  const std::uint32_t ma = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
  const std::uint32_t mb = b < 0 ? 0u - static_cast<std::uint32_t>(b) : static_cast<std::uint32_t>(b);
  const std::uint64_t l = static_cast<std::uint64_t>(ma & 0xFFFFu) * mb;
  const std::uint64_t h = static_cast<std::uint64_t>(ma >> 16) * mb;
  Wide48 out;
  out.low = static_cast<std::uint32_t>(l & 0xFFFFu);
  // For 70,000 x 3, l is 13,392 and h is 3, so high = 3 and low = 13,392, which is 210,000.
  out.high = static_cast<std::uint32_t>(h + (l >> 16));
  out.sign = ((a < 0) == (b < 0)) ? kWidePositive : kWideNegative;
  return out;
}

void AddWide48(const Wide48& src, Wide48& dst) {
  // The sign values 1 and 2 share no bit, so this holds only for equal signs; then magnitudes add
  // and low carries into high.
  if ((src.sign & dst.sign) != 0) {
    const std::uint32_t lowSum = src.low + dst.low;
    dst.high = dst.high + src.high + (lowSum >> 16);
    dst.low = lowSum & 0xFFFFu;
    return;
  }
  const bool srcLarger = src.high > dst.high || (src.high == dst.high && src.low > dst.low);
  const bool equal = src.high == dst.high && src.low == dst.low;
  if (equal) {
    dst.high = 0;
    dst.low = 0;
    return;
  }
  const Wide48& big = srcLarger ? src : dst;
  const Wide48& small = srcLarger ? dst : src;
  std::uint32_t high = big.high - small.high;
  std::uint32_t low;
  if (big.low >= small.low) {
    low = big.low - small.low;
  } else {
    // Borrows one unit of high, worth 65,536 in low.
    low = big.low + 0x10000u - small.low;
    high -= 1;
  }
  // big may refer to dst, so the whole result is worked out in locals before dst is written.
  const std::uint32_t sign = big.sign;
  dst.high = high;
  dst.low = low;
  dst.sign = sign;
}

std::int32_t DivWide48(const Wide48& w, std::int32_t d) {
  if (d == 0) return 0;
  const std::uint64_t mag = (static_cast<std::uint64_t>(w.high) << 16) | (w.low & 0xFFFFu);
  // The divisor is widened before it is negated, so the most negative d also has a correct
  // magnitude.
  const std::uint64_t md = d < 0 ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(d)) : static_cast<std::uint64_t>(d);
  const auto q = static_cast<std::uint32_t>(mag / md);
  const bool negative = ((w.sign & kWideNegative) != 0) != (d < 0);
  return static_cast<std::int32_t>(negative ? 0u - q : q);
}

}  // namespace engine
