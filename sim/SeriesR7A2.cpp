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

}  // namespace sim
