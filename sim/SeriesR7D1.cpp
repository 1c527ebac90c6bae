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

// Six boards of 64: two on each long side, one on each short side. Engine
// E's default work buffer of 17,664 bytes holds its 672 beam words, 132
// groups and both frames with about 3 KB to spare.
FrameShape LargestR7D1() { return FrameShape{4, 128, 64, 64, {8}}; }

}  // namespace layout

}  // namespace sim
