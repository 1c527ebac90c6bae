// R7C1 (series type 2): the R7A2 wiring with 4-bit board ids and 3-bit chips,
// so a board and its number stay below 64 addresses.
#include "sim/SeriesLayout.h"

namespace sim {

namespace {

std::uint8_t BoardNumber(int k) { return static_cast<std::uint8_t>((k % 2) * 16); }

}  // namespace

SeriesDescription DescribeR7C1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7C1", 2, layout::EightChannelAddress, BoardNumber, 4, 7};
  return layout::Build(kWiring, shape);
}

namespace layout {

// Sixteen boards per ring part (4-bit ids) of at most 48 elements (a board's
// number and position stay below 64 addresses).
FrameShape LargestR7C1() { return FrameShape{4, 480, 288, 48, {3, 6}}; }

}  // namespace layout

}  // namespace sim
