// R7E1 (series type 4): 3-bit board ids, chips and channels in each ring
// part; receivers count up their boards, emitters count down; eight channels
// per chip. The device scans what the engine's scan mode and zone mask ask for.
#include "sim/SeriesLayout.h"

namespace sim {

namespace {

// A board's elements fill its own 64 addresses.
std::uint8_t BoardNumber(int) { return 0; }

}  // namespace

SeriesDescription DescribeR7E1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7E1", 4, layout::EightChannelAddress, BoardNumber, 8, 5};
  SeriesDescription d = layout::Build(kWiring, shape);
  d.answer = ScanAnswer::ModeAndMask;
  return d;
}

namespace layout {

// Eight boards of 64 elements per ring part (3-bit ids, chips and channels).
FrameShape LargestR7E1() { return FrameShape{4, 320, 192, 64, {3, 6}}; }

}  // namespace layout

}  // namespace sim
