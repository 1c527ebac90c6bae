// R8A1 (series type 8): emitters count down their boards with eight channels
// per chip; receivers count up with six channels per chip.
#include "sim/SeriesLayout.h"

namespace sim {

namespace {

void Address(bool emitter, int pos, int count, int number, std::uint8_t& chip, std::uint8_t& channel) {
  if (emitter) {
    const int b = number + count - pos - 1;
    chip = static_cast<std::uint8_t>(b >> 3);
    channel = static_cast<std::uint8_t>(b & 7);
  } else {
    const int b = number + pos;
    chip = static_cast<std::uint8_t>(b / 6);
    channel = static_cast<std::uint8_t>(b % 6);
  }
}

std::uint8_t BoardNumber(int k) { return static_cast<std::uint8_t>((k % 3) * 6); }

}  // namespace

SeriesDescription DescribeR8A1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R8A1", 8, Address, BoardNumber, 16, 8};
  return layout::Build(kWiring, shape);
}

namespace layout {

// Sixteen boards per ring part (4-bit ids); a receiver board of 64 elements
// stays within 16 chips of six channels.
FrameShape LargestR8A1() { return FrameShape{4, 510, 300, 64, {3, 6}}; }

}  // namespace layout

}  // namespace sim
