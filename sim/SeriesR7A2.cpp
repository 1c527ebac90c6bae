// R7A2 (series type 1): receivers on sides C and A count up their boards,
// emitters on sides D and B count down theirs; eight channels per chip.
#include "sim/SeriesLayout.h"

namespace sim {

namespace {

std::uint8_t BoardNumber(int k) { return static_cast<std::uint8_t>((k % 3) * 8); }

}  // namespace

SeriesDescription DescribeR7A2(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7A2", 1, layout::EightChannelAddress, BoardNumber, 7, 4};
  return layout::Build(kWiring, shape);
}

namespace layout {

// 16-element boards, 8-bit board ids: the frame's 16-bit coordinates bound it.
FrameShape LargestR7A2() { return FrameShape{4, 510, 300, 16, {3, 6}}; }

}  // namespace layout

}  // namespace sim
