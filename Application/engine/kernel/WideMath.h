// Integer arithmetic floor of the geometry kernel: a rounded square root and a
// signed 48-bit number held as magnitude and sign.
#pragma once
#include <cstdint>

namespace engine {

// Nearest integer to the square root; at most 65,535.
std::uint32_t IntSqrt(std::uint32_t a);

inline constexpr std::uint32_t kWidePositive = 1;
inline constexpr std::uint32_t kWideNegative = 2;

// Value = sign x (high x 65,536 + low); low keeps only 16 bits.
struct Wide48 {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint32_t sign = kWidePositive;
};

// The three below run in the kernel's inner loops: defined here to inline.
// out = a x b, |b| <= 65,535.
inline Wide48 MulWide48(std::int32_t a, std::int32_t b) {
  const std::uint32_t ma = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
  const std::uint32_t mb = b < 0 ? 0u - static_cast<std::uint32_t>(b) : static_cast<std::uint32_t>(b);
  const std::uint64_t l = static_cast<std::uint64_t>(ma & 0xFFFFu) * mb;
  const std::uint64_t h = static_cast<std::uint64_t>(ma >> 16) * mb;
  Wide48 out;
  out.low = static_cast<std::uint32_t>(l & 0xFFFFu);
  out.high = static_cast<std::uint32_t>(h + (l >> 16));
  out.sign = ((a < 0) == (b < 0)) ? kWidePositive : kWideNegative;
  return out;
}
// dst = src + dst.
inline void AddWide48(const Wide48& src, Wide48& dst) {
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
    low = big.low + 0x10000u - small.low;
    high -= 1;
  }
  const std::uint32_t sign = big.sign;
  dst.high = high;
  dst.low = low;
  dst.sign = sign;
}
// w / d truncated toward zero, modulo 2^32; d must not be 0 (0 is answered).
inline std::int32_t DivWide48(const Wide48& w, std::int32_t d) {
  if (d == 0) return 0;
  const std::uint64_t mag = (static_cast<std::uint64_t>(w.high) << 16) | (w.low & 0xFFFFu);
  const std::uint64_t md = d < 0 ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(d))
                                 : static_cast<std::uint64_t>(d);
  const auto q = static_cast<std::uint32_t>(mag / md);
  const bool negative = ((w.sign & kWideNegative) != 0) != (d < 0);
  return static_cast<std::int32_t>(negative ? 0u - q : q);
}

// n / d truncated toward zero, exactly as n / d, for d != 0. The kernel's
// crossings divide 48-bit numerators whose quotients fit 32 bits; there the
// 64-by-32-bit divide of x86-64 gives the same quotient several times faster
// than the 64-bit one the compiler would emit.
inline std::int64_t DivTrunc64By32(std::int64_t n, std::int32_t d) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  const std::uint64_t mn = n < 0 ? 0u - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::uint32_t md = d < 0 ? 0u - static_cast<std::uint32_t>(d) : static_cast<std::uint32_t>(d);
  if ((mn >> 32) < md) {  // the quotient's magnitude fits 32 bits: divl cannot fault
    std::uint32_t q = 0, r = 0;
    asm("divl %4"
        : "=a"(q), "=d"(r)
        : "a"(static_cast<std::uint32_t>(mn)), "d"(static_cast<std::uint32_t>(mn >> 32)), "rm"(md)
        : "cc");
    return (n < 0) != (d < 0) ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
  }
#endif
  return n / d;
}

}  // namespace engine
