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

// out = a x b, |b| <= 65,535.
Wide48 MulWide48(std::int32_t a, std::int32_t b);
// dst = src + dst.
void AddWide48(const Wide48& src, Wide48& dst);
// w / d truncated toward zero, modulo 2^32; d must not be 0 (0 is answered).
std::int32_t DivWide48(const Wide48& w, std::int32_t d);

}  // namespace engine
