// R7D1 (series type 3): boards of 64 wired as types 3 and 5 are
// (layout::EighthReceives), 8-bit readings.
#include "sim/SeriesLayout.h"

namespace sim {

SeriesDescription DescribeR7D1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7D1",   3,      layout::EighthReceivesAddress, layout::BoardZero, 0, 0, nullptr,
                                          nullptr, layout::EighthReceives, 64, 1};
  return layout::Build(kWiring, shape);
}

namespace layout {

// Four boards: one on each side. Engine E's default work buffer of 17,664
// bytes holds its beam words, groups and one byte a beam in each frame.
FrameShape LargestR7D1() { return FrameShape{4, 64, 64, 64, {8}}; }

}  // namespace layout

}  // namespace sim
