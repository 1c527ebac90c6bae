// R7F1 (series type 5): emitters and receivers share every board, wired as
// types 3 and 5 are (layout::EighthReceives); readings are 16 bits.
#include "sim/SeriesLayout.h"

namespace sim {

SeriesDescription DescribeR7F1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7F1",   5,      layout::EighthReceivesAddress, layout::BoardZero, 0, 0, nullptr,
                                          nullptr, layout::EighthReceives, 64, 2};
  return layout::Build(kWiring, shape);
}

namespace layout {

// Eight boards (3-bit ids in the codes) of 64: three on each long side, one on
// each short side. Fans reaching a board's eighth past the receiver keep the
// groups within what engine B's default work buffer holds beside its frames.
FrameShape LargestR7F1() { return FrameShape{4, 192, 64, 64, {8}}; }

}  // namespace layout

}  // namespace sim
