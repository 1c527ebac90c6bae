// R7E1 (series type 4): every board carries both roles by its own periodic
// rule (counted from its far end: a receiver every 12 elements, emitters at
// the odd places between, the even ones unused), 3-bit board ids, chips and
// channels in each ring part. The groups are staircase walks between facing
// sides. The device scans what the engine's scan mode and zone mask ask for.
#include "sim/SeriesLayout.h"

namespace sim {

namespace layout {

void TwelfthReceives(int pos, int count, int number, SimElement& el) {
  const int e = (number + count - pos - 1) & 0xFF;
  const int r = e % 12, q = e / 12;
  el.emitter = (r & 1) != 0;
  if (r == 0) {
    el.chip = 0;
    el.channel = static_cast<std::uint8_t>(q);
  } else if (el.emitter) {
    const int h = (r >> 1) + 6 * q;
    el.chip = static_cast<std::uint8_t>(h >> 3);
    el.channel = static_cast<std::uint8_t>(h & 7);
  } else {
    el.chip = layout::kUnaddressed;
    el.channel = layout::kUnaddressed;
  }
}

// Staircase walks between facing sides, stepping over the unused places: a
// code names any board's receiver, and one place in twelve receives.
void TwelfthReceivesGroups(SeriesDescription& d, const FrameShape& shape) {
  constexpr layout::StaircaseRule kRule{true, 12};
  layout::AddStaircases(d, 0, 1, Side::B, Side::A, shape.SlantsOf(0), kRule);
  if (d.sides == 4) layout::AddStaircases(d, 1, 4, Side::D, Side::C, shape.SlantsOf(1), kRule);
}

}  // namespace layout

SeriesDescription DescribeR7E1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7E1", 4, layout::EightChannelAddress, layout::BoardZero,
                                          8,      5, layout::TwelfthReceives,     layout::TwelfthReceivesGroups};
  SeriesDescription d = layout::Build(kWiring, shape);
  d.answer = ScanAnswer::ModeAndMask;
  return d;
}

namespace layout {

// Eight boards of 96 elements in each ring part (3-bit ids; eight receivers
// and 48 emitter places a board).
FrameShape LargestR7E1() { return FrameShape{4, 384, 384, 96, {3, 6}}; }

}  // namespace layout

}  // namespace sim
