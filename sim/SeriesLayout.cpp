#include "sim/SeriesLayout.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {

int SideIndex(Side s) { return static_cast<int>(s); }

// Sides in ring order with the direction in which the ring runs along them:
// C upwards from its last element, A forwards, D forwards, B backwards.
struct RingRun {
  Side side;
  bool backwards;
};

std::vector<RingRun> RingRuns(std::uint8_t sides) {
  if (sides == 2) return {{Side::A, false}, {Side::B, true}};
  if (sides == 3) return {{Side::C, true}, {Side::A, false}, {Side::B, true}};
  return {{Side::C, true}, {Side::A, false}, {Side::D, false}, {Side::B, true}};
}

std::int32_t Pitch(const SeriesDescription& d) { return d.geometry.unit + d.geometry.gap; }

std::uint16_t AddBeam(SeriesDescription& d, ElementRef emitter, ElementRef receiver) {
  SimBeam b;
  b.emitter = emitter;
  b.receiver = receiver;
  b.value = d.beams.size() & 0x0FFFFFFF;
  d.beams.push_back(b);
  return static_cast<std::uint16_t>(d.beams.size() - 1);
}

// The group with one block of drive bytes for its beams, the last `count`.
void FinishGroup(SeriesDescription& d, SimGroup g, int count) {
  d.groups.push_back(std::move(g));
  SimBlock blk;
  const auto axis = d.groups.back().axis;
  blk.drive = {static_cast<std::uint8_t>(axis + 1), static_cast<std::uint8_t>(axis + 1), 16, 16};
  blk.firstBeam = static_cast<std::uint16_t>(d.beams.size() - static_cast<std::size_t>(count));
  blk.beamCount = static_cast<std::uint16_t>(count);
  d.blocks.push_back(blk);
}

// Appends a group of parallel beams, one block of drive bytes for it, and the
// group's start positions. Kind 10 walks the emitter side downwards.
void AddGroup(SeriesDescription& d, std::uint8_t axis, std::uint8_t kind, Side emSide, int e0, Side rcSide, int r0,
              int count) {
  if (count <= 0) return;
  const int em = kind == 10 ? -1 : 1;
  const int rc = kind == 9 ? -1 : 1;
  SimGroup g;
  g.axis = axis;
  g.kind = kind;
  for (int k = 0; k < count; ++k)
    g.refs.push_back(AddBeam(d, {emSide, static_cast<std::uint16_t>(e0 + em * k)},
                             {rcSide, static_cast<std::uint16_t>(r0 + rc * k)}));
  // A falling side's first band ends at the top of its first element.
  const std::int32_t u = d.geometry.unit;
  g.start1 = static_cast<std::int16_t>(ElementLowEdge(d, {emSide, static_cast<std::uint16_t>(e0)}) + (em < 0 ? u : 0));
  g.start2 = static_cast<std::int16_t>(ElementLowEdge(d, {rcSide, static_cast<std::uint16_t>(r0)}) + (rc < 0 ? u : 0));
  FinishGroup(d, std::move(g), count);
}

// An element that no code names (a disabled place) carries no beam.
bool Live(const SimElement& e) { return e.chip != layout::kUnaddressed; }

// Where the address says the role, a beam runs between a receiver and an
// emitter across from it; with codes that name only a receiver on the board
// facing the emitter (types 3 and 5), that board must be the receiver's.
bool Pairs(const SeriesDescription& d, const layout::StaircaseRule& rule, Side one, Side two, int p1, int p2) {
  const int n = d.SideLength(one);
  if (p1 < 0 || p2 < 0 || p1 >= n || p2 >= n) return false;
  const SimElement& a = d.Element({one, static_cast<std::uint16_t>(p1)});
  const SimElement& b = d.Element({two, static_cast<std::uint16_t>(p2)});
  if (!Live(a) || !Live(b) || a.emitter == b.emitter) return false;
  if (rule.anyBoard) return true;
  const SimElement& facing = a.emitter ? d.Element({two, static_cast<std::uint16_t>(p1)})
                                       : d.Element({one, static_cast<std::uint16_t>(p2)});
  return facing.boardId == (a.emitter ? b : a).boardId;
}

// The next element after p on a side that a code names (n past the end).
int NextLive(const SeriesDescription& d, Side s, int p) {
  const int n = d.SideLength(s);
  for (++p; p < n && !Live(d.Element({s, static_cast<std::uint16_t>(p)})); ++p) {
  }
  return p;
}

// A walk from (p1, p2) on sides one and two: every next beam steps one side
// or both to its next live element (over disabled places, two elements at a
// time on type 4). With one receiver in eight (or twelve) the walk is forced:
// along a receiver's run of emitters, then across to the next receiver on
// the other side, so it spans the axis as a staircase around a mean offset.
struct Walk {
  std::vector<std::pair<int, int>> cells;
  int meanOffset = 0;  // p2 - p1, averaged
};

int LastLive(const SeriesDescription& d, Side s) {
  int p = d.SideLength(s) - 1;
  while (p >= 0 && !Live(d.Element({s, static_cast<std::uint16_t>(p)}))) --p;
  return p;
}

Walk WalkFrom(const SeriesDescription& d, const layout::StaircaseRule& rule, Side one, Side two, int p1, int p2) {
  Walk w;
  long sum = 0;
  while (Pairs(d, rule, one, two, p1, p2)) {
    w.cells.emplace_back(p1, p2);
    sum += p2 - p1;
    const int n1 = NextLive(d, one, p1), n2 = NextLive(d, two, p2);
    if (Pairs(d, rule, one, two, n1, p2)) p1 = n1;
    else if (Pairs(d, rule, one, two, p1, n2)) p2 = n2;
    else p1 = n1, p2 = n2;
  }
  if (!w.cells.empty()) w.meanOffset = static_cast<int>(sum / static_cast<long>(w.cells.size()));
  return w;
}

// Every distinct walk that starts on either side's first live element, by
// mean offset.
std::vector<Walk> Walks(const SeriesDescription& d, const layout::StaircaseRule& rule, Side one, Side two) {
  const int n = d.SideLength(one);
  const int last1 = LastLive(d, one), last2 = LastLive(d, two);
  std::vector<Walk> walks;
  std::vector<std::vector<bool>> seen(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n)));
  auto take = [&](int p1, int p2) {
    if (p1 >= n || p2 >= n || seen[p1][p2]) return;
    Walk w = WalkFrom(d, rule, one, two, p1, p2);
    // A walk cut short (at a board's end) does not span the axis.
    if (w.cells.size() < 2 || (w.cells.back().first != last1 && w.cells.back().second != last2)) return;
    for (auto [a, b] : w.cells) seen[a][b] = true;
    walks.push_back(std::move(w));
  };
  const int first1 = NextLive(d, one, -1), first2 = NextLive(d, two, -1);
  for (int k = 0; k < n; ++k) {
    take(first1, k);
    take(k, first2);
  }
  std::stable_sort(walks.begin(), walks.end(),
                   [](const Walk& a, const Walk& b) { return a.meanOffset < b.meanOffset; });
  return walks;
}

// One group from a walk, side 1 being `one`: each entry says which side
// steps to the next beam.
void AddWalkGroup(SeriesDescription& d, std::uint8_t axis, std::uint8_t kind, Side one, Side two, const Walk& w) {
  SimGroup g;
  g.axis = axis;
  g.kind = kind;
  for (std::size_t k = 0; k < w.cells.size(); ++k) {
    const auto [p1, p2] = w.cells[k];
    const ElementRef a{one, static_cast<std::uint16_t>(p1)};
    const ElementRef b{two, static_cast<std::uint16_t>(p2)};
    const bool aEmits = d.Element(a).emitter;
    std::uint16_t step = 0;
    if (k + 1 < w.cells.size()) {
      const auto [q1, q2] = w.cells[k + 1];
      step = q2 == p2 ? 2 : q1 == p1 ? 3 : 0;
    }
    g.refs.push_back(static_cast<std::uint16_t>(AddBeam(d, aEmits ? a : b, aEmits ? b : a) | step << 14));
  }
  g.start1 = static_cast<std::int16_t>(ElementLowEdge(d, {one, static_cast<std::uint16_t>(w.cells.front().first)}));
  g.start2 = static_cast<std::int16_t>(ElementLowEdge(d, {two, static_cast<std::uint16_t>(w.cells.front().second)}));
  FinishGroup(d, std::move(g), static_cast<int>(w.cells.size()));
}

// Straight and slanted groups between two facing sides of n elements.
void AddFacingGroups(SeriesDescription& d, std::uint8_t axis, std::uint8_t straightKind, Side emSide, Side rcSide,
                     int n, const std::vector<int>& slants) {
  AddGroup(d, axis, straightKind, emSide, 0, rcSide, 0, n);
  for (int s : slants) {
    s = std::abs(s);
    if (s == 0 || s >= n) continue;
    AddGroup(d, axis, static_cast<std::uint8_t>(straightKind + 1), emSide, 0, rcSide, s, n - s);
    AddGroup(d, axis, static_cast<std::uint8_t>(straightKind + 2), emSide, s, rcSide, 0, n - s);
  }
}

}  // namespace

std::int32_t ElementLowEdge(const SeriesDescription& d, ElementRef r) {
  const bool xSide = r.side == Side::A || r.side == Side::B;
  return (xSide ? d.geometry.rowsXMin : d.geometry.rowsYMin) + r.index * Pitch(d);
}

std::optional<FrameShape> LargestShape(std::string_view name) {
#define SERIES(series) \
  if (name == #series) return layout::Largest##series();
#include "EngineSeriesNames.def"
#undef SERIES
  return std::nullopt;
}

FrameShape DefaultShape(std::string_view name) {
  if (name == "R7J0") return FrameShape{4, 36, 24, 36, {3, 8}};
  return FrameShape{};
}

std::optional<FrameShape> SteepShape(std::string_view name, bool largest) {
  std::optional<FrameShape> shape = largest ? LargestShape(name) : std::optional<FrameShape>(DefaultShape(name));
  if (!shape) return std::nullopt;
  // A quarter of the opposite side at most; the largest shapes drop their
  // middle offset so that the steep groups stay within the beams the code
  // fields address.
  const int toX = shape->y / 4, toY = shape->x / 4;
  if (largest) {
    shape->slants = {3, toX};
    shape->slantsY = {3, toY};
  } else {
    shape->slants = {3, toX / 2 + 1, toX};
    shape->slantsY = {3, toY / 2, toY};
  }
  return shape;
}

std::optional<SeriesDescription> DescribeSeries(std::string_view name, const FrameShape& shape) {
#define SERIES(series) \
  if (name == #series) return Describe##series(shape);
#include "EngineSeriesNames.def"
#undef SERIES
  return std::nullopt;
}

std::vector<SimZoneCell> ZoneCells(const SimGeometry& g) {
  std::vector<SimZoneCell> cells;
  const int count = g.zoneColumns * g.zoneRows;
  for (int k = 0; k < count; ++k) {
    const int row = k / g.zoneColumns;
    const int col = k % g.zoneColumns;
    const int cw = g.activeWidth / g.zoneColumns;
    const int ch = g.activeHeight / g.zoneRows;
    SimZoneCell c;
    if (k < 128) c.mask[k / 32] = 1u << (k % 32);
    const int left = g.activeX + col * cw;
    const int top = g.activeY + row * ch;
    const int right = col + 1 == g.zoneColumns ? g.activeX + g.activeWidth : left + cw;
    const int bottom = row + 1 == g.zoneRows ? g.activeY + g.activeHeight : top + ch;
    c.scanLeft = static_cast<std::int16_t>(std::max<int>(left - g.unit, g.outerXMin));
    c.scanTop = static_cast<std::int16_t>(std::max<int>(top - g.unit, g.outerYMin));
    c.scanRight = static_cast<std::int16_t>(std::min<int>(right + g.unit, g.outerXMax));
    c.scanBottom = static_cast<std::int16_t>(std::min<int>(bottom + g.unit, g.outerYMax));
    c.left = static_cast<std::int16_t>(left);
    c.top = static_cast<std::int16_t>(top);
    c.right = static_cast<std::int16_t>(right);
    c.bottom = static_cast<std::int16_t>(bottom);
    cells.push_back(c);
  }
  return cells;
}

namespace layout {

void AddStaircases(SeriesDescription& d, std::uint8_t axis, std::uint8_t straightKind, Side one, Side two,
                   const std::vector<int>& slants, const StaircaseRule& rule) {
  const std::vector<Walk> walks = Walks(d, rule, one, two);
  if (walks.empty()) return;
  std::size_t mid = 0;
  for (std::size_t k = 1; k < walks.size(); ++k)
    if (std::abs(walks[k].meanOffset) < std::abs(walks[mid].meanOffset)) mid = k;
  AddWalkGroup(d, axis, straightKind, one, two, walks[mid]);
  const int grain = rule.receiverPeriod;
  std::vector<int> steps = {grain, 2 * grain, 3 * grain};
  steps.insert(steps.end(), slants.begin(), slants.end());
  std::vector<std::size_t> used;
  for (int s : steps) {
    const std::size_t j = static_cast<std::size_t>(std::max(1, (std::abs(s) + grain - 1) / grain));
    if (std::find(used.begin(), used.end(), j) != used.end()) continue;
    used.push_back(j);
    if (mid + j < walks.size())
      AddWalkGroup(d, axis, static_cast<std::uint8_t>(straightKind + 1), one, two, walks[mid + j]);
    if (mid >= j) AddWalkGroup(d, axis, static_cast<std::uint8_t>(straightKind + 2), one, two, walks[mid - j]);
  }
}

void SetGeometry(SeriesDescription& d, std::uint8_t zoneColumns, std::uint8_t zoneRows) {
  SimGeometry& g = d.geometry;
  const std::int32_t u = Pitch(d);
  const std::int32_t lenX = d.x * u - g.gap;
  const std::int32_t lenY = d.y * u - g.gap;
  g.rowsXMin = static_cast<std::int16_t>(-(lenX / 2));
  g.rowsXMax = static_cast<std::int16_t>(g.rowsXMin + lenX);
  g.rowsYMin = static_cast<std::int16_t>(-(lenY / 2));
  g.rowsYMax = static_cast<std::int16_t>(g.rowsYMin + lenY);
  g.outerXMin = static_cast<std::int16_t>(g.rowsXMin - u);
  g.outerXMax = static_cast<std::int16_t>(g.rowsXMax + u);
  g.outerYMin = static_cast<std::int16_t>(g.rowsYMin - u);
  g.outerYMax = static_cast<std::int16_t>(g.rowsYMax + u);
  g.activeX = g.rowsXMin;
  g.activeY = g.rowsYMin;
  g.activeWidth = static_cast<std::int16_t>(lenX);
  g.activeHeight = static_cast<std::int16_t>(lenY);
  g.zoneColumns = zoneColumns;
  g.zoneRows = zoneRows;
}

SeriesDescription Build(const Wiring& w, const FrameShape& shape) {
  SeriesDescription d;
  d.name = w.name;
  d.seriesType = w.seriesType;
  d.sides = (shape.sides == 2 || shape.sides == 3) ? shape.sides : 4;
  d.x = shape.x;
  d.y = shape.y;
  d.geometry.unit = shape.unit;
  d.geometry.gap = shape.gap;
  d.geometry.divisor = shape.divisor;
  d.elementGap = shape.gap;
  d.driveDefaults = {1, 2, 0, 3, 4, 8, 9, 12, 13};
  d.elementSize = 10;
  d.margins = {10, 10, 10, 10};
  d.readingBytes = w.readingBytes;
  const bool byAddress = w.emitsAt != nullptr;
  const int total = 2 * d.x + (d.sides >= 3 ? d.y : 0) + (d.sides == 4 ? d.y : 0);
  // Receivers fill the first part of the ring (C and A), emitters the rest;
  // where the address says the role, every element lies in the first part.
  d.firstPartCount = static_cast<std::uint16_t>(byAddress ? total : d.sides == 2 ? d.x : d.x + d.y);
  d.elements[SideIndex(Side::A)].resize(d.x);
  d.elements[SideIndex(Side::B)].resize(d.x);
  if (d.sides >= 3) d.elements[SideIndex(Side::C)].resize(d.y);
  if (d.sides == 4) d.elements[SideIndex(Side::D)].resize(d.y);
  SetGeometry(d, w.zoneColumns, w.zoneRows);

  const int boardSize = std::max<int>(1, w.boardSize != 0 ? w.boardSize : shape.boardSize);
  int walked = 0;
  int boardsInPart[2] = {0, 0};
  for (const RingRun& run : RingRuns(d.sides)) {
    const int n = d.SideLength(run.side);
    for (int startOnSide = 0; startOnSide < n; startOnSide += boardSize) {
      const int count = std::min(boardSize, n - startOnSide);
      const int part = walked < d.firstPartCount ? 0 : 1;
      const int k = boardsInPart[part]++;
      SimBoard board{static_cast<std::uint8_t>(k), w.boardNumber(k), static_cast<std::uint8_t>(count)};
      d.boards.push_back(board);
      for (int pos = 0; pos < count; ++pos) {
        const int along = startOnSide + pos;
        const int index = run.backwards ? n - 1 - along : along;
        SimElement& e = d.elements[SideIndex(run.side)][index];
        e.boardId = board.id;
        if (w.place != nullptr) {
          e.secondPart = part == 1;
          w.place(pos, count, board.number, e);
        } else {
          e.emitter = byAddress ? w.emitsAt(pos, board.number) : part == 1;
          e.secondPart = !byAddress && part == 1;
          w.address(e.emitter, pos, count, board.number, e.chip, e.channel);
        }
      }
      walked += count;
    }
  }

  if (w.groups != nullptr) {
    w.groups(d, shape);
    return d;
  }
  if (byAddress) {
    // Side 1 of kinds 1-3 is side B's line, of kinds 4-6 side D's.
    constexpr StaircaseRule kFacingBoard{false, 8};
    AddStaircases(d, 0, 1, Side::B, Side::A, shape.SlantsOf(0), kFacingBoard);
    if (d.sides == 4) AddStaircases(d, 1, 4, Side::D, Side::C, shape.SlantsOf(1), kFacingBoard);
    return d;
  }
  AddFacingGroups(d, 0, 1, Side::B, Side::A, d.x, shape.SlantsOf(0));
  if (d.sides == 4) {
    AddFacingGroups(d, 1, 4, Side::D, Side::C, d.y, shape.SlantsOf(1));
  } else if (d.sides == 3) {
    // No side faces C: its beams run to side B across the corner they share
    // (kind 7), both sides counting up from that corner.
    for (int m : {0, d.y / 2, d.y - 1}) {
      const int count = std::min<int>(d.x - m, d.y);
      AddGroup(d, 1, 7, Side::B, m, Side::C, 0, count);
    }
  }
  return d;
}

bool EighthReceives(int pos, int number) { return ((number + pos) & 7) != 0; }

void EighthReceivesAddress(bool emitter, int pos, int, int number, std::uint8_t& chip, std::uint8_t& channel) {
  const int a = number + pos;
  chip = static_cast<std::uint8_t>(emitter ? a >> 3 : 0);
  channel = static_cast<std::uint8_t>(emitter ? 1 << ((a & 7) - 1) : a >> 3);
}

std::uint8_t BoardZero(int) { return 0; }

void EightChannelAddress(bool emitter, int pos, int count, int number, std::uint8_t& chip, std::uint8_t& channel) {
  const int b = (emitter ? count - pos - 1 : pos) + number;
  chip = static_cast<std::uint8_t>(b >> 3);
  channel = static_cast<std::uint8_t>(b & 7);
}

}  // namespace layout

}  // namespace sim
