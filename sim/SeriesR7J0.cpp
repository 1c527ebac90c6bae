// R7J0 (series type 9): boards of at most 36 elements, four at most, every
// ninth element a receiver; the code names chip and channel only, so each
// board id has its own chips (the general rows of the type-9 address rule);
// 8-bit readings.
#include "sim/SeriesLayout.h"

namespace sim {

namespace {

bool NinthReceives(int pos, int) { return pos % 9 != 0; }

// Board number = board id here (BoardId below).
void R7J0Address(bool emitter, int pos, int, int number, std::uint8_t& chip, std::uint8_t& channel) {
  const int a = pos / 9, b = pos % 9;
  const int id = number >= 3 ? 3 : number;  // a fifth board repeats the fourth's addresses
  if (!emitter) {
    static constexpr int kChip[4] = {4, 5, 2, 3};
    // A board's first receiver on boards 1 and 3 takes the fifth channel of the chip before.
    const bool shifted = (id & 1) != 0;
    chip = static_cast<std::uint8_t>(shifted && a == 0 ? kChip[id] - 1 : kChip[id]);
    channel = static_cast<std::uint8_t>(shifted ? (a == 0 ? 4 : a - 1) : a);
    return;
  }
  static constexpr int kFirst[4] = {0x10, -1, 0x18, 7};
  static constexpr int kAtZero[4] = {0x10, 20, 0x18, 28};
  chip = static_cast<std::uint8_t>(a == 0 ? kAtZero[id] : kFirst[id] + a);
  channel = static_cast<std::uint8_t>(b - 1);
}

std::uint8_t BoardId(int k) { return static_cast<std::uint8_t>(k); }

bool OwnAddressTable(std::uint16_t x, std::uint16_t y) {
  static constexpr std::uint16_t kSizes[][2] = {{33, 27}, {36, 30}, {45, 26}, {44, 27}, {39, 25}, {32, 18}};
  for (const auto& s : kSizes)
    if (s[0] == x && s[1] == y) return true;
  return false;
}

}  // namespace

SeriesDescription DescribeR7J0(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7J0",  9,       R7J0Address,   BoardId, 0, 0,
                                          nullptr, nullptr, NinthReceives, 36,      1};
  SeriesDescription d = layout::Build(kWiring, shape);
  // Six frame sizes have address tables of their own, which this does not
  // model: no code names their elements, so no image is written for them.
  if (OwnAddressTable(d.x, d.y))
    for (auto& side : d.elements)
      for (SimElement& e : side) e.chip = 0xFF;
  return d;
}

namespace layout {

// One board of 36 a side: a longer board or a fifth one repeats addresses.
FrameShape LargestR7J0() { return FrameShape{4, 36, 36, 36, {8, 16, 24}}; }

}  // namespace layout

}  // namespace sim
