// R7F1 (series type 5): emitters and receivers share every board. Counting
// from the board number, every eighth address receives (chip 0, one channel
// each) and the seven between emit, one chip of one-hot channels per eight
// addresses. A board holds 64 addresses; readings are 16 bits.
#include "sim/SeriesLayout.h"

namespace sim {

namespace {

constexpr bool EmitsAt(int pos, int number) { return ((number + pos) & 7) != 0; }

void Address(bool emitter, int pos, int, int number, std::uint8_t& chip, std::uint8_t& channel) {
  const int a = number + pos;
  chip = static_cast<std::uint8_t>(emitter ? a >> 3 : 0);
  channel = static_cast<std::uint8_t>(emitter ? 1 << ((a & 7) - 1) : a >> 3);
}

std::uint8_t BoardNumber(int) { return 0; }

}  // namespace

SeriesDescription DescribeR7F1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7F1", 5, Address, BoardNumber, 0, 0, nullptr, nullptr, EmitsAt, 64, 2};
  return layout::Build(kWiring, shape);
}

namespace layout {

// Eight boards (3-bit ids in the codes) of 64: three on each long side, one on
// each short side. Fans reaching a board's eighth past the receiver keep the
// groups within what engine B's default work buffer holds beside its frames.
FrameShape LargestR7F1() { return FrameShape{4, 192, 64, 64, {8}}; }

}  // namespace layout

}  // namespace sim
