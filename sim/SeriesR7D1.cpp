// R7D1 (series type 3): boards of 64 wired as types 3 and 5 are
// (layout::EighthReceives), 8-bit readings.
#include "sim/SeriesLayout.h"

namespace sim {

SeriesDescription DescribeR7D1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{
      "R7D1", 3, layout::EighthReceivesAddress, layout::BoardZero, 0, 0, nullptr, nullptr, layout::EighthReceives,
      64,     1};
  return layout::Build(kWiring, shape);
}

namespace layout {

// One board of 64 on each side, for the reason R7F1's sides are one board.
FrameShape LargestR7D1() { return FrameShape{4, 64, 64, 64, {8}}; }

}  // namespace layout

}  // namespace sim
