// Shared construction of the simulated series: every series file gives its
// wiring (how a board position maps to chip and channel, its board numbers
// and its zone grid) and this lays out boards, beams, groups and geometry.
#pragma once
#include <cstdint>

#include "sim/SeriesDescription.h"

namespace sim::layout {

// The chip of an element that no code names (a disabled place).
inline constexpr std::uint8_t kUnaddressed = 0xFF;

struct Wiring {
  const char* name;
  std::uint8_t seriesType;
  // Chip and channel of the element at board position `pos` on a board of
  // `count` elements with board number `number`.
  void (*address)(bool emitter, int pos, int count, int number, std::uint8_t& chip, std::uint8_t& channel);
  // Board number of the k-th board of a ring part.
  std::uint8_t (*boardNumber)(int k);
  std::uint8_t zoneColumns;
  std::uint8_t zoneRows;
  // Where a board's own rule gives each element its role and address, the
  // element at `pos` of `count` (none: receivers in the ring's first part,
  // emitters in its second, addressed by `address`).
  void (*place)(int pos, int count, int number, SimElement& e) = nullptr;
  // The series' own groups and blocks (none: the facing groups of the slants).
  void (*groups)(SeriesDescription& d, const FrameShape& shape) = nullptr;
  // Series whose address says the role (types 3 and 5): every element lies in
  // the first ring part and emits where this says so, and the groups are
  // staircase walks between facing sides (AddStaircases). None: receivers
  // fill the first ring part, emitters the second, and the groups run between
  // facing elements.
  bool (*emitsAt)(int pos, int number) = nullptr;
  std::uint8_t boardSize = 0;  // elements per board; 0: the shape's
  std::uint8_t readingBytes = 1;
};

SeriesDescription Build(const Wiring& wiring, const FrameShape& shape);

// How staircase walks pair the elements of two facing sides.
struct StaircaseRule {
  // A code names the receiver's board itself (types 4 and 6); else only a
  // receiver on the board facing the emitter can be named (types 3 and 5).
  bool anyBoard = false;
  // Elements from one receiver to the next along a side: the grain of the
  // walks' mean offsets.
  int receiverPeriod = 8;
};

// The staircase groups between two facing sides (side 1 of the groups is
// `one`): the walk of mean offset nearest 0 spans the axis as the straight
// kind; the walks 1, 2 and 3 receivers either side of it and those
// ceil(s / period) either side for each slant s rise as the next kind and
// fall as the one after. Fewer than four groups an axis would leave engine B
// none to confirm its Candidates with. Elements no code names are stepped
// over.
void AddStaircases(SeriesDescription& d, std::uint8_t axis, std::uint8_t straightKind, Side one, Side two,
                   const std::vector<int>& slants, const StaircaseRule& rule);

// The geometry of d's sides (x, y, unit and gap set): rows centred on 0, the
// outer bounds a pitch beyond them, the active area the rows, and the grid.
void SetGeometry(SeriesDescription& d, std::uint8_t zoneColumns, std::uint8_t zoneRows);

// Each series' largest faithful shape, from its own file.
#define SERIES(name) FrameShape Largest##name();
#include "EngineSeriesNames.def"
#undef SERIES

// Types 3 and 5: counting from the board number, every eighth address
// receives (chip 0, one channel each) and the seven between emit, one chip of
// one-hot channels per eight addresses. Board number 0.
bool EighthReceives(int pos, int number);
void EighthReceivesAddress(bool emitter, int pos, int count, int number, std::uint8_t& chip, std::uint8_t& channel);
std::uint8_t BoardZero(int k);

// Types 4 and 6: counted from a board's far end, every twelfth element
// receives (chip 0, one channel each), the odd places between emit (six a
// receiver, eight channels a chip) and the even ones have no address.
void TwelfthReceives(int pos, int count, int number, SimElement& e);
// Their groups: staircase walks between facing sides.
void TwelfthReceivesGroups(SeriesDescription& d, const FrameShape& shape);

// Receivers count up their boards, emitters count down; eight channels per chip.
void EightChannelAddress(bool emitter, int pos, int count, int number, std::uint8_t& chip, std::uint8_t& channel);

}  // namespace sim::layout
