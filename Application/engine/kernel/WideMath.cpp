#include "engine/kernel/WideMath.h"

namespace engine {

std::uint32_t IntSqrt(std::uint32_t a) {
  if (a == 0) return 0;
  std::uint32_t r = 0;
  std::uint32_t c = 0;
  for (int pair = 15; pair >= 0; --pair) {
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
  const std::uint64_t below = a - static_cast<std::uint64_t>(c) * c;
  if (above < below && c < 65535u) return c + 1;
  return c;
}

}  // namespace engine
