/*
 * Turns a device head into a frame model: nodes around a rectangle, a drawing geometry, and beams
 * between emitters and receivers. BuildNodeRing must run first, since it cuts the element total
 * into sides and gives the nodes their roles, flags and neighbours. BuildGeometry works from the
 * head alone, and PlaceNodes then combines its row origins with the sides. AddBeam relies on the
 * node flags and ring positions, and threads each beam into two sorted lists whose cells share one
 * pool in the ScanPattern. DropUngroupedBeams comes last, once beams carry their group, and
 * returns the cells of the others to that pool.
 */
#include "sensor/SensorModel.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace sensor {

namespace {

// Keeps the low 16 bits and reads them as signed, so values out of range wrap instead of
// saturating: 40000 becomes -25536.
std::int16_t Trunc16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

void ClearSides(ScanPattern& m) {
  m.sideFirst = {kNoNode, kNoNode, kNoNode, kNoNode};
  m.sideLength = {};
}

void SetSide(ScanPattern& m, Side s, std::uint32_t first, std::uint32_t length) {
  m.sideFirst[s] = static_cast<std::uint16_t>(first);
  m.sideLength[s] = static_cast<std::uint16_t>(length);
}

// i is not checked against the side's length, and an absent side starts at kNoNode, so callers
// must bound i by sideLength first.
SensorNode& SideNode(ScanPattern& m, Side s, std::uint32_t i) { return m.nodes[m.sideFirst[s] + i]; }

// Disables the odd elements from index 3 up to count - 4 on one side.
void DisableOddElements(ScanPattern& m, Side s, std::uint32_t count) {
  // With count 10 this disables 3 and 5; 7 fails because 7 + 4 exceeds 10. Adding 4 to i instead
  // of subtracting it from count keeps short sides from wrapping below zero.
  for (std::uint32_t i = 3; i + 4 <= count && i < m.sideLength[s]; i += 2) SideNode(m, s, i).flags |= kNodeDisabled;
}

// Counts run inwards from both ends of the side and are capped at its length, so oversized counts
// flag the whole side and an absent side is left alone. The disabled and edge ranges start at the
// same end and may overlap, giving a node both flags.
void MarkEnds(ScanPattern& m, Side s, std::uint32_t startDisabled, std::uint32_t endDisabled, std::uint32_t startEdge,
              std::uint32_t endEdge) {
  const std::uint32_t n = m.sideLength[s];
  for (std::uint32_t i = 0; i < std::min(startDisabled, n); ++i) SideNode(m, s, i).flags |= kNodeDisabled;
  for (std::uint32_t i = 0; i < std::min(endDisabled, n); ++i) SideNode(m, s, n - 1 - i).flags |= kNodeDisabled;
  for (std::uint32_t i = 0; i < std::min(startEdge, n); ++i) SideNode(m, s, i).flags |= kNodeEdge;
  for (std::uint32_t i = 0; i < std::min(endEdge, n); ++i) SideNode(m, s, n - 1 - i).flags |= kNodeEdge;
}

// Reuses the most recently freed cell before growing the pool. Growth can move the vector, so hold
// cell indexes, not references, across this call. A reused cell still has its old link, which the
// caller must overwrite.
std::uint32_t AllocCell(ScanPattern& m) {
  if (m.freeCell != kNone) {
    const std::uint32_t c = m.freeCell;
    m.freeCell = m.cells[c].next;
    return c;
  }
  m.cells.push_back({});
  return static_cast<std::uint32_t>(m.cells.size() - 1);
}

// Where a node lies in the ring BuildNodeRing makes: C last to first, A first
// to last, D first to last, B last to first.
std::uint32_t RingPosition(const ScanPattern& m, std::uint16_t node) {
  std::uint32_t pos = 0;
  static constexpr Side kRing[4] = {SideC, SideA, SideD, SideB};
  for (Side s : kRing) {
    const std::uint32_t first = m.sideFirst[s];
    const std::uint32_t len = m.sideLength[s];
    if (len != 0 && node >= first && node < first + len) {
      const std::uint32_t i = node - first;
      // C and B run backwards on the ring. With y = 3 and x = 4 on three sides, node 2 (last of C)
      // is at 0, node 0 at 2, and node 3 (first of A) at 3.
      return pos + ((s == SideC || s == SideB) ? len - 1 - i : i);
    }
    pos += len;
  }
  return kNone;
}

// Signed ring steps from a's opposite to b: backwards (negative) when b comes
// before a does on that walk, else forwards; 0x7FFF when a has no opposite.
std::int32_t RingDistance(const ScanPattern& m, std::uint16_t a, std::uint16_t b) {
  const std::uint16_t o = m.nodes[a].opposite;
  if (o == b) return 0;
  const std::uint32_t t = static_cast<std::uint32_t>(m.nodes.size());
  if (o >= t) return 0x7FFF;
  const std::uint32_t pa = RingPosition(m, a);
  const std::uint32_t pb = RingPosition(m, b);
  const std::uint32_t po = RingPosition(m, o);
  if (pa == kNone || pb == kNone || po == kNone) return 0x7FFF;
  // Steps to reach a node walking from o; o itself is reached after t steps.
  auto back = [&](std::uint32_t p) { return (po + t - p) % t == 0 ? t : (po + t - p) % t; };
  auto forward = [&](std::uint32_t p) { return (p + t - po) % t == 0 ? t : (p + t - po) % t; };
  if (back(pb) < back(pa)) return -static_cast<std::int32_t>(back(pb));
  if (forward(pb) < forward(pa)) return static_cast<std::int32_t>(forward(pb));
  return 0x7FFF;
}

// A node's beam list is sorted by key, then distance, equal ones in insertion
// order. Ranks of the distances in that order (the key is |distance|, or the
// distance itself where the series keys by sign); side D lists the reverse.
constexpr std::uint32_t kRankCount = 2 * 32768 + 1;
std::uint32_t AbsRank(std::int32_t d) {
  // Gives 0, -1, 1, -2, 2 the ranks 0, 1, 2, 3, 4, so a negative distance comes just before its
  // positive twin. The highest rank, for -32768, is 65535 and stays below kRankCount.
  return d == 0 ? 0 : 2 * static_cast<std::uint32_t>(std::abs(d)) - (d < 0 ? 1 : 0);
}
std::uint32_t SignedRank(std::int32_t d) { return static_cast<std::uint32_t>(d + 32768); }

}  // namespace

// At most 128 boards of 255 elements give 32640, so a node index fits 16 bits and cannot collide
// with kNoNode.
std::uint32_t ElementTotal(const DeviceHead& head) {
  std::uint32_t t = 0;
  for (const BoardTriplet& b : head.boards) {
    if (b.count == 0) break;
    t += b.count;
  }
  return t;
}

// BuildNodeRing sets the side flags only after addressing and thinning, so code run from those
// steps gets 0xFF here.
std::uint8_t NodeSide(const SensorNode& node) {
  if (node.flags & kNodeSideA) return SideA;
  if (node.flags & kNodeSideB) return SideB;
  if (node.flags & kNodeSideC) return SideC;
  if (node.flags & kNodeSideD) return SideD;
  return 0xFF;
}

// Returns false with all sides empty when there are no elements, x is 0, or the total fits none of
// the three layouts. For x = 32 and y = 18 the accepted totals are 64, 82 and 100.
bool BuildNodeRing(ScanPattern& m) {
  const DeviceHead& h = m.head;
  const std::uint32_t t = ElementTotal(h);
  const std::uint32_t x = h.x;
  const std::uint32_t y = h.y;
  ClearSides(m);
  m.ringStart = kNoNode;
  if (t == 0 || x == 0) return false;
  m.nodes.assign(t, SensorNode{});
  for (std::uint32_t j = 0; j < t; ++j) m.nodes[j].index = static_cast<std::uint16_t>(j);

  // The layout follows from the element total alone; node indexes run C, D, A, B, leaving out
  // absent sides.
  if (t == 2 * x) {
    SetSide(m, SideA, 0, x);
    SetSide(m, SideB, x, x);
  } else if (y != 0 && t == 2 * x + y) {
    SetSide(m, SideC, 0, y);
    SetSide(m, SideA, y, x);
    SetSide(m, SideB, y + x, x);
  } else if (y != 0 && t == 2 * x + 2 * y) {
    SetSide(m, SideC, 0, y);
    SetSide(m, SideD, y, y);
    SetSide(m, SideA, 2 * y, x);
    SetSide(m, SideB, 2 * y + x, x);
  } else {
    ClearSides(m);
    return false;
  }
  const std::uint8_t sides = m.SideCount();

  // Ring order: C last to first, A first to last, D first to last, B last to first.
  std::vector<std::uint16_t> ring;
  ring.reserve(t);
  for (std::uint32_t k = m.sideLength[SideC]; k-- > 0;) ring.push_back(SideNode(m, SideC, k).index);
  for (std::uint32_t i = 0; i < x; ++i) ring.push_back(SideNode(m, SideA, i).index);
  for (std::uint32_t k = 0; k < m.sideLength[SideD]; ++k) ring.push_back(SideNode(m, SideD, k).index);
  for (std::uint32_t i = x; i-- > 0;) ring.push_back(SideNode(m, SideB, i).index);
  // The modulo closes the ring both ways: the last entry's next is the first, and the first's
  // previous is the last.
  for (std::uint32_t r = 0; r < t; ++r) {
    m.nodes[ring[r]].next = ring[(r + 1) % t];
    m.nodes[ring[r]].previous = ring[(r + t - 1) % t];
  }

  for (std::uint32_t i = 0; i < x; ++i) {
    SideNode(m, SideA, i).opposite = SideNode(m, SideB, i).index;
    SideNode(m, SideB, i).opposite = SideNode(m, SideA, i).index;
  }
  if (sides == 4) {
    for (std::uint32_t k = 0; k < y; ++k) {
      SideNode(m, SideC, k).opposite = SideNode(m, SideD, k).index;
      SideNode(m, SideD, k).opposite = SideNode(m, SideC, k).index;
    }
  } else if (sides == 3) {
    // Without a D side, all C nodes share the last A node as opposite. The link is one-way, since
    // that A node keeps its B partner.
    for (std::uint32_t k = 0; k < y; ++k) SideNode(m, SideC, k).opposite = SideNode(m, SideA, x - 1).index;
  }

  // A zero first-part count takes the layout's default. On three sides the first part runs from
  // the start to the end of A: with x = 4, y = 3 and 11 elements, start 2 gives 5 and start 9
  // gives 9, wrapping past the ring's end.
  const std::uint32_t s = h.ringStart;
  std::uint32_t f = h.firstPartCount;
  if (f == 0) {
    if (sides == 2) f = x;
    else if (sides == 4) f = t / 2;
    else f = s < x + y ? (x + y) - s : (x + y) + (t - s);
  }

  m.ringStart = ring[s % t];

  // Boards are laid along the ring from ringStart in head order, so a board may continue round a
  // corner onto the next side.
  std::uint32_t walked = 0;
  std::array<std::uint8_t, 2> boardCounter{};
  std::uint16_t node = m.ringStart;
  for (const BoardTriplet& b : h.boards) {
    if (b.count == 0) break;
    for (std::uint32_t e = 0; e < b.count && walked < t; ++e) {
      SensorNode& n = m.nodes[node];
      const bool second = walked >= f;
      n.boardPosition = static_cast<std::uint8_t>(e);
      n.boardId = b.id;
      n.boardNumber = b.number;
      n.boardSize = b.count;
      // This assignment resets the flags, so it must precede SetNodeAddress, which reads the
      // second-part flag and the board fields and then ORs in the role.
      n.flags = second ? kNodeSecondPart : 0;
      n.boardOrdinal = boardCounter[second ? 1 : 0];
      SetNodeAddress(m, n);
      ++walked;
      node = n.next;
    }
    // Ordinals count boards separately in each part. With f = 10 and two boards of 8, elements 8
    // and 9 have ordinal 1 of the first part and 10 to 15 ordinal 0 of the second; that straddling
    // board then counts towards the second part.
    ++boardCounter[walked > f ? 1 : 0];
  }

  const SeriesTraits& series = m.Traits();
  // Thinning needs the roles set above. It runs before the head's end counts are applied, so
  // elements that MarkEnds will disable still count as live receivers here; swapping the steps
  // changes which ones are dropped.
  if (series.thinsReceivers) ThinReceivers(m);
  if (series.oddElementFlags) {
    // Only the value 1 in a two-bit field turns this on. Head flags 0x0A set both fields to 1, but
    // the C and D sides follow only in the four-sided layout.
    if (((h.flags >> 1) & 3) == 1) {
      DisableOddElements(m, SideA, x);
      DisableOddElements(m, SideB, x);
    }
    if (((h.flags >> 3) & 3) == 1 && sides == 4) {
      DisableOddElements(m, SideC, y);
      DisableOddElements(m, SideD, y);
    }
  }

  static constexpr std::uint8_t kSideFlag[4] = {kNodeSideA, kNodeSideB, kNodeSideC, kNodeSideD};
  for (std::uint8_t sd = SideA; sd <= SideD; ++sd)
    for (std::uint32_t i = 0; i < m.sideLength[sd]; ++i) SideNode(m, static_cast<Side>(sd), i).flags |= kSideFlag[sd];
  MarkEnds(m, SideA, h.xStartDisabled, h.xEndDisabled, h.xStartEdge, h.xEndEdge);
  MarkEnds(m, SideB, h.xStartDisabled, h.xEndDisabled, h.xStartEdge, h.xEndEdge);
  MarkEnds(m, SideC, h.yStartDisabled, h.yEndDisabled, h.yStartEdge, h.yEndEdge);
  MarkEnds(m, SideD, h.yStartDisabled, h.yEndDisabled, h.yStartEdge, h.yEndEdge);
  return true;
}

// A series that thins its receivers keeps them at least six elements apart
// where it can: each side is walked against the ring's direction.
void ThinReceivers(ScanPattern& m) {
  static constexpr Side kOrder[4] = {SideA, SideB, SideD, SideC};
  for (Side side : kOrder) {
    const int n = m.sideLength[side];
    if (n == 0) continue;
    const bool forward = side == SideB || side == SideC;
    // w counts steps of the walk and idx turns it into an element index: upwards on B and C,
    // downwards on A and D.
    auto idx = [&](int w) { return forward ? w : n - 1 - w; };
    auto flags = [&](int i) -> std::uint8_t& { return SideNode(m, side, static_cast<std::uint32_t>(i)).flags; };
    auto live = [&](int i) { return (flags(i) & (kNodeEmitter | kNodeDisabled)) == 0; };
    auto disabled = [&](int i) { return (flags(i) & kNodeDisabled) != 0; };

    int w = 0;
    while (w < n && !live(idx(w))) ++w;
    if (w == n) continue;
    int p = idx(w);
    // The first live receiver has no predecessor; this large gap makes the test below prefer
    // dropping its successor over dropping it.
    int prevGap = 0xFFFF;
    ++w;
    while (w < n) {
      const int j = idx(w);
      if (!live(j)) {
        ++w;
        continue;
      }
      if (std::abs(j - p) >= 6) {
        prevGap = std::abs(j - p);
        p = j;
        ++w;
        continue;
      }
      // j is closer than six to p, so the next live receiver q decides which one goes. Without a q
      // the side is finished and the close pair stays.
      int qw = w + 1;
      while (qw < n && !live(idx(qw))) ++qw;
      if (qw >= n) break;
      const int q = idx(qw);
      const int nextGap = std::abs(q - j);
      // Drops j when the gap behind p is at least the gap ahead, provided j is not at a side's end
      // and both its neighbours are enabled. Receivers at 0, 4 and 8 on B thus lose 4. The end
      // tests also keep j - 1 and j + 1 in range.
      if (prevGap >= nextGap && j != 0 && j != n - 1 && !disabled(j - 1) && !disabled(j + 1)) {
        flags(j) |= kNodeDisabled;
      } else if (p != 0 && !disabled(p) && p + 1 < n && !disabled(p + 1)) {
        flags(p) |= kNodeDisabled;
        prevGap = std::abs(q - p);
        p = j;
      } else {
        prevGap = std::abs(q - p);
        p = q;
      }
      w = qw + 1;
    }
  }
}

bool BuildGeometry(ScanPattern& m) {
  const DeviceHead& h = m.head;
  SensorGeometry& g = m.geometry;
  const std::int64_t s = h.elementSize;
  const std::int64_t gap = h.elementGap;
  if (s == 0) return false;  // every scale below divides by it
  const std::int64_t x = h.x;
  const std::int64_t y = h.y;
  g.elementCount = static_cast<std::uint16_t>(ElementTotal(h));

  // x elements have only x - 1 gaps between them, hence the subtracted gap.
  const std::int64_t spanX = x * (s + gap) + h.marginXAfter + h.marginXBefore - gap;
  const std::int64_t spanY = y * (s + gap) + h.marginYAfter + h.marginYBefore - gap;
  const std::int64_t span = std::max(spanX, spanY);
  if (span <= 0) return false;
  // View units per element such that the longer span fills about a third of the 16-bit positive
  // range. With s = 5, gap 1, x = 32, y = 18 and no margins the span is 191 and p is 285.
  const std::int64_t p = ((s * 32767) / 3) / span;
  std::int64_t size = p;
  if (p > 64) size = 64;
  else if (p < 16) size = std::max<std::int64_t>(std::min<std::int64_t>(2 * p, 16), 3);
  g.elementSize = static_cast<std::uint8_t>(size);
  // The gap and the margins scale by the raw quotient p, not the clamped size.
  g.elementGap = static_cast<std::uint8_t>((p * gap / s) & 0xFF);
  const std::int64_t step = g.elementSize + g.elementGap;

  const std::int16_t lenX = Trunc16(x * step - g.elementGap);
  const std::int16_t lenY = Trunc16(y * step - g.elementGap);
  // Centres the rows on 0, an odd length leaving its extra unit on the positive side. In the
  // example above, size 64 and gap 57 give length 3815, from -1907 to 1908.
  g.rowsXMin = Trunc16(-(lenX / 2));
  g.rowsXMax = Trunc16(g.rowsXMin + lenX);
  g.rowsYMin = Trunc16(-(lenY / 2));
  g.rowsYMax = Trunc16(g.rowsYMin + lenY);

  g.outerYMin = Trunc16(g.rowsYMin - h.marginYBefore * p / s);
  g.outerYMax = Trunc16(g.rowsYMax + h.marginYAfter * p / s);
  g.outerXMin = Trunc16(g.rowsXMin - h.marginXBefore * p / s);
  g.outerXMax = Trunc16(g.rowsXMax + h.marginXAfter * p / s);

  // Disabled and edge elements are counted from the same end, so the larger count is skipped, not
  // the sum: 2 disabled and 3 edge elements move the start by 3 steps.
  g.activeX = Trunc16(g.rowsXMin + step * std::max(h.xStartDisabled, h.xStartEdge));
  g.activeY = Trunc16(g.rowsYMin + step * std::max(h.yStartDisabled, h.yStartEdge));
  g.activeWidth = Trunc16(g.rowsXMax - step * std::max(h.xEndDisabled, h.xEndEdge) - g.activeX);
  g.activeHeight = Trunc16(g.rowsYMax - step * std::max(h.yEndDisabled, h.yEndEdge) - g.activeY);
  // Converts back to head units through the clamped size, which is at least 3, so the division is
  // defined. With s = 5 and size 64, a width of 640 becomes 50.
  g.activeWidthHead = static_cast<std::int32_t>(std::int64_t{g.activeWidth} * s / size);
  g.activeHeightHead = static_cast<std::int32_t>(std::int64_t{g.activeHeight} * s / size);

  const int base = m.Traits().zoneCells;
  g.gridColumns = 0;
  g.gridRows = 0;
  if (base != 0) {
    int rows = 1;
    int cols = base;
    // Adds rows while a cell is no wider than it is high and at least two columns would remain. A
    // square active area with 16 cells ends at 5 rows of 3 columns; rounding down can leave the
    // grid with fewer cells than the base.
    while (g.activeWidth / cols <= g.activeHeight / rows && base / (rows + 1) > 1) {
      ++rows;
      cols = base / rows;
    }
    g.gridColumns = static_cast<std::uint8_t>(cols);
    g.gridRows = static_cast<std::uint8_t>(rows);
  }
  return true;
}

// Needs both the sides from BuildNodeRing and the origins from BuildGeometry. The position is the
// element's low edge, so A and B nodes with equal index line up.
void PlaceNodes(ScanPattern& m) {
  const SensorGeometry& g = m.geometry;
  const std::int64_t step = g.elementSize + g.elementGap;
  for (std::uint8_t sd = SideA; sd <= SideD; ++sd) {
    const std::int64_t origin = sd <= SideB ? g.rowsXMin : g.rowsYMin;
    for (std::uint32_t i = 0; i < m.sideLength[sd]; ++i)
      SideNode(m, static_cast<Side>(sd), i).position = Trunc16(origin + std::int64_t{i} * step);
  }
}

std::uint32_t AddBeam(ScanPattern& m, std::uint16_t a, std::uint16_t b, BeamLink link) {
  const std::size_t t = m.nodes.size();
  if (a >= t || b >= t) return kNone;
  {
    const std::uint8_t fa = m.nodes[a].flags;
    const std::uint8_t fb = m.nodes[b].flags;
    // A beam needs two enabled nodes, not both edge nodes, and exactly one emitter; the XOR leaves
    // the emitter bit set only when the roles differ.
    if ((fa | fb) & kNodeDisabled) return kNone;
    if ((fa & kNodeEdge) && (fb & kNodeEdge)) return kNone;
    if (((fa ^ fb) & kNodeEmitter) == 0) return kNone;
  }
  const std::uint8_t sa = NodeSide(m.nodes[a]);
  const std::uint8_t sb = NodeSide(m.nodes[b]);
  // Puts A first, B second, and D before C, so a pair on two different sides has one order
  // whichever end emits. The sign of RingDistance depends on that order.
  if (sa == SideB || sb == SideA || (sa == SideC && sb == SideD)) std::swap(a, b);

  Beam beam;
  beam.first = a;
  beam.second = b;
  beam.distance = static_cast<std::int16_t>(RingDistance(m, a, b));
  beam.tableIndex = static_cast<std::uint16_t>(m.beams.size());
  m.beams.push_back(beam);
  const auto id = static_cast<std::uint32_t>(m.beams.size() - 1);
  // With BeamLink::Later the beam is in the table but in neither node's list until LinkBeams runs.
  if (link == BeamLink::Now) {
    LinkBeamToNode(m, a, id);
    LinkBeamToNode(m, b, id);
  }
  m.geometry.beamCount = static_cast<std::uint16_t>(m.geometry.beamCount + 1);
  SetBeamDrive(m, m.beams[id]);
  return id;
}

void SetBeamDrive(ScanPattern& m, Beam& beam) {
  const bool useReceiver = (m.head.flags & 1) != 0;
  const SensorNode& n1 = m.nodes[beam.first];
  const SensorNode& n2 = m.nodes[beam.second];
  const bool firstIsEmitter = (n1.flags & kNodeEmitter) != 0;
  // Head flag bit 0 selects the receiver, otherwise the emitter, whichever of the two slots it
  // occupies. The chosen node's side then decides which drive bytes are copied.
  const SensorNode& pick = (firstIsEmitter != useReceiver) ? n1 : n2;
  const std::uint8_t side = NodeSide(pick);
  const auto& d = m.head.drive;
  if (side == SideA || side == SideB) beam.drive = {d[0], d[3], d[5], d[7]};
  else beam.drive = {d[1], d[4], d[6], d[8]};
}

// Walks to the first cell that sorts strictly after the new beam, so equal beams keep insertion
// order. Distances 2, -1, 1, 0 end up as 0, -1, 1, 2 by absolute key, and as 2, 1, -1, 0 on side
// D. Node and beam must be valid indexes.
void LinkBeamToNode(ScanPattern& m, std::uint16_t node, std::uint32_t beam) {
  SensorNode& n = m.nodes[node];
  const bool signedKey = m.Traits().signedBeamKey;
  const bool descending = NodeSide(n) == SideD;
  auto key = [&](const Beam& b) -> std::int32_t { return signedKey ? b.distance : std::abs(std::int32_t{b.distance}); };
  const Beam& nb = m.beams[beam];
  const std::int32_t kn = key(nb);
  const std::int32_t dn = nb.distance;

  std::uint32_t prev = kNone;
  std::uint32_t cur = n.firstCell;
  while (cur != kNone) {
    const Beam& ob = m.beams[m.cells[cur].beam];
    const std::int32_t ko = key(ob);
    const std::int32_t dw = ob.distance;
    const bool after = descending ? (ko < kn || (ko == kn && dw < dn)) : (ko > kn || (ko == kn && dw > dn));
    if (after) break;
    prev = cur;
    cur = m.cells[cur].next;
  }
  const std::uint32_t c = AllocCell(m);
  m.cells[c] = {beam, cur};
  if (prev == kNone) m.nodes[node].firstCell = c;
  else m.cells[prev].next = c;
}

void LinkBeams(ScanPattern& m, std::uint32_t from) {
  const auto count = static_cast<std::uint32_t>(m.beams.size());
  if (from >= count) return;
  // The bulk path below numbers cells from 0 and overwrites list heads, so it is valid only while
  // no cell exists; otherwise the beams are inserted one at a time.
  if (!m.cells.empty() || m.freeCell != kNone) {
    for (std::uint32_t i = from; i < count; ++i) {
      LinkBeamToNode(m, m.beams[i].first, i);
      LinkBeamToNode(m, m.beams[i].second, i);
    }
    return;
  }
  // With no cell made yet, beam i's links are cells 2(i - from) and the one
  // after, in the order one-by-one inserts would make them. Each node's list
  // is those cells stably sorted by the node's key: one counting sort by key
  // rank, then one by node, both stable, give every list at once.
  const std::uint32_t links = 2 * (count - from);
  const std::size_t t = m.nodes.size();
  const bool signedKey = m.Traits().signedBeamKey;
  std::vector<std::uint32_t> rank(links);
  std::vector<std::uint16_t> nodeOf(links);
  m.cells.resize(links);
  for (std::uint32_t c = 0; c < links; ++c) {
    const std::uint32_t beam = from + c / 2;
    const Beam& b = m.beams[beam];
    const std::uint16_t node = (c & 1) ? b.second : b.first;
    m.cells[c] = {beam, kNone};
    nodeOf[c] = node;
    std::uint32_t r = signedKey ? SignedRank(b.distance) : AbsRank(b.distance);
    // Mirroring the rank reverses side D's order, while stability still keeps equal distances in
    // insertion order. Mirrored ranks run from 1 to 65536, which is why kRankCount has one slot
    // more than the 16-bit range.
    if (node < t && NodeSide(m.nodes[node]) == SideD) r = kRankCount - 1 - r;
    rank[c] = r;
  }
  std::vector<std::uint32_t> byRank(links);
  {
    std::vector<std::uint32_t> start(kRankCount + 1, 0);
    // Counting one slot higher makes the running sum turn start[r] into the first output place for
    // rank r.
    for (std::uint32_t c = 0; c < links; ++c) ++start[rank[c] + 1];
    for (std::uint32_t r = 0; r < kRankCount; ++r) start[r + 1] += start[r];
    for (std::uint32_t c = 0; c < links; ++c) byRank[start[rank[c]]++] = c;
  }
  std::vector<std::uint32_t> byNode(links);
  {
    // One bucket per node, one extra for indexes at or beyond t, and one more slot for the shifted
    // counts.
    std::vector<std::uint32_t> start(t + 2, 0);
    for (std::uint32_t c = 0; c < links; ++c) ++start[std::min<std::size_t>(nodeOf[c], t) + 1];
    for (std::size_t n = 0; n <= t; ++n) start[n + 1] += start[n];
    for (std::uint32_t c : byRank) byNode[start[std::min<std::size_t>(nodeOf[c], t)]++] = c;
  }
  // A link to a node that is not there (index >= t) sorts last and stays out of
  // every list, as an insert into it would fail.
  std::uint32_t prev = kNone;
  std::uint16_t prevNode = kNoNode;
  for (std::uint32_t c : byNode) {
    const std::uint16_t node = nodeOf[c];
    if (node >= t) break;
    // The first cell of a node's run becomes its list head and later ones are chained on; the last
    // keeps the kNone it was created with.
    if (node != prevNode) m.nodes[node].firstCell = c;
    else m.cells[prev].next = c;
    prev = c;
    prevNode = node;
  }
}

// Beams must have their group set before this runs. Ungrouped beams leave only the node lists;
// they stay in m.beams, so table indexes remain valid.
void DropUngroupedBeams(ScanPattern& m) {
  // One walk of every list gives each listed cell its predecessor and each
  // beam its first cell in its first and second node's lists, so every
  // unlink below is constant time; the free list gets the cells in the
  // order one-by-one unlinks (beams newest first, first node first) give.
  const std::size_t beams = m.beams.size();
  std::vector<std::uint32_t> prev(m.cells.size(), kNone);
  std::vector<std::uint32_t> atFirst(beams, kNone);
  std::vector<std::uint32_t> atSecond(beams, kNone);
  for (std::size_t n = 0; n < m.nodes.size(); ++n) {
    std::uint32_t p = kNone;
    for (std::uint32_t cur = m.nodes[n].firstCell; cur != kNone; p = cur, cur = m.cells[cur].next) {
      prev[cur] = p;
      const std::uint32_t beam = m.cells[cur].beam;
      if (beam >= beams) continue;
      const Beam& b = m.beams[beam];
      if (b.first == n && atFirst[beam] == kNone) atFirst[beam] = cur;
      else if (b.second == n && atSecond[beam] == kNone) atSecond[beam] = cur;
    }
  }
  auto unlink = [&](std::uint32_t cell, std::uint16_t node) {
    if (cell == kNone) return;
    const std::uint32_t p = prev[cell];
    const std::uint32_t next = m.cells[cell].next;
    if (p == kNone) m.nodes[node].firstCell = next;
    else m.cells[p].next = next;
    // The successor's predecessor must be updated, because a later unlink of that neighbour relies
    // on it.
    if (next != kNone) prev[next] = p;
    // The freed cell becomes the head of the free list, so AllocCell hands out the last one
    // unlinked first. Its old link was read above, before being overwritten.
    m.cells[cell] = {kNone, m.freeCell};
    m.freeCell = cell;
  };
  for (std::size_t i = beams; i-- > 0;) {
    const Beam& b = m.beams[i];
    if (b.group != kNone) continue;
    unlink(atFirst[i], b.first);
    unlink(atSecond[i], b.second);
  }
}

}  // namespace sensor
