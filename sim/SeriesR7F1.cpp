// R7F1 (series type 5): emitters and receivers share every board, wired as
// types 3 and 5 are (layout::EighthReceives); readings are 16 bits. Its
// boards hold 64 elements whatever the shape's board size; a fan reaches the
// largest of the axis's slants, at least 8 elements, from its receiver.
#include "sim/SeriesLayout.h"

namespace sim {

SeriesDescription DescribeR7F1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{
      "R7F1", 5, layout::EighthReceivesAddress, layout::BoardZero, 0, 0, nullptr, nullptr, layout::EighthReceives,
      64,     2};
  return layout::Build(kWiring, shape);
}

namespace layout {

// One board of 64 on each side: a staircase group steps one element a beam,
// and a slanted one cannot cross from board to board (a code names only a
// receiver on the board facing its emitter), so a side is one board at most.
FrameShape LargestR7F1() { return FrameShape{4, 64, 64, 64, {8, 16, 24}}; }

}  // namespace layout

}  // namespace sim
