/*
 * Judges one frame of sensor readings. EvalInputOf gathers the drawn sides and layout from a built
 * view; SensorEvaluator::Evaluate walks each side's positions, finds the cell behind each, counts
 * its dark beams and fills one FrameEvaluation with flags, bad rectangles and level bars.
 * VerdictJudge turns that into PASS, CHECK or FAIL and remembers the last FAIL, and ResultMemory
 * keeps a current and an older result for the log. The evaluation is reused, so it must be read
 * before the next Evaluate.
 */
#include "pagelogic/SensorVerdict.h"

#include <algorithm>

#include "device/ByteOrder.h"

namespace ui {
namespace {

using sensor::SideBar;
using sensor::SideCell;
using sensor::ViewRect;

constexpr std::uint8_t kNodeEmitter = 0x10;
constexpr std::uint8_t kNodeSecondPart = 0x20;
constexpr std::uint8_t kNodeDisabled = 0x80;

// Pixel positions are computed in float and truncated, as C does.
std::int32_t Trunc(float v) { return static_cast<std::int32_t>(v); }

// Along the side the rectangle is the cell's span; across it, one pixel is left at the outer edge
// and one cell size at the inner edge, where the cells are. A top bar from 0 to 40 with cell size
// 10.5 gives 1 to 29.
ViewRect BarRect(int side, const ViewRect& bar, const EvalInput& in, std::int32_t k) {
  const float cs = in.cellSize;
  ViewRect r;
  if (side == 1 || side == 3) {
    const CellSpan span = CellSpanOf(in, bar.left, bar.right, k);
    r.left = span.from;
    r.right = span.to;
    r.top = side == 1 ? bar.top + 1 : Trunc(static_cast<float>(bar.top) + cs);
    r.bottom = side == 1 ? Trunc(static_cast<float>(bar.bottom) - cs) : bar.bottom - 1;
  } else {
    const CellSpan span = CellSpanOf(in, bar.top, bar.bottom, k);
    r.top = span.from;
    r.bottom = span.to;
    r.left = side == 0 ? bar.left + 1 : Trunc(static_cast<float>(bar.left) + cs + 1.0f);
    r.right = side == 0 ? Trunc(static_cast<float>(bar.right) - cs) : bar.right - 1;
  }
  return r;
}

// Two level bars of cells that share their pixels: the lower one stays.
bool SharePixels(int side, const ViewRect& a, const ViewRect& b) {
  return side == 1 || side == 3 ? a.left == b.left && a.right == b.right : a.top == b.top && a.bottom == b.bottom;
}

ViewRect Lower(int side, const ViewRect& a, const ViewRect& b) {
  const bool across = side == 1 || side == 3;
  const std::int32_t la = across ? a.bottom - a.top : a.right - a.left;
  const std::int32_t lb = across ? b.bottom - b.top : b.right - b.left;
  return lb < la ? b : a;
}

// The bar keeps length * (mean + 255) / 500 of its length, from the edge
// next to the cells; never more than the whole rectangle (16-bit levels
// would reach far past it).
ViewRect LevelBar(int side, ViewRect r, std::int32_t mean) {
  const bool across = side == 1 || side == 3;
  const std::int64_t length = across ? r.bottom - r.top : r.right - r.left;
  // For a length of 100, mean 0 keeps 51, mean 200 keeps 91, and mean 255 would keep 102, cut to
  // 100. A bar narrower than a cell has a negative length; the upper bound then becomes 0, as
  // clamp needs its bounds in order.
  const std::int64_t keep = std::clamp<std::int64_t>(length * (std::int64_t{mean} + 255) / 500, 0,
                                                     std::max<std::int64_t>(length, 0));
  const auto k = static_cast<std::int32_t>(keep);
  switch (side) {
    case 1: r.top = r.bottom - k; break;
    case 3: r.bottom = r.top + k; break;
    case 0: r.left = r.right - k; break;
    default: r.right = r.left + k; break;
  }
  return r;
}

// True for a non-emitter node at position 62 or 63, counted from the other end where the board is
// reversed. With board size 32, position 1 and board number 32, a reversed board gives 32 - 1 - 1
// + 32 = 62.
bool Excluded(const sensor::SensorNode& n, sensor::SeriesType seriesType) {
  const sensor::BoardOrder order = sensor::TraitsOf(seriesType).boardOrder;
  const bool reversed = order == sensor::BoardOrder::Reversed ||
                        (order == sensor::BoardOrder::SecondPartReversed && (n.flags & kNodeSecondPart) != 0);
  const std::uint32_t index = reversed ? std::uint32_t{n.boardSize} - n.boardPosition - 1 : n.boardPosition;
  const auto position = static_cast<std::uint8_t>(index + n.boardNumber);
  return (position == 62 || position == 63) && (n.flags & kNodeEmitter) == 0;
}

bool SameTwo(std::int16_t a1, std::int16_t a2, std::int16_t b1, std::int16_t b2) {
  return (a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1);
}

// The beam's two end cells lie straight across from each other. A beam
// without one of its end cells is not a pair.
bool StraightAcross(const sensor::BeamView& bv, bool horizontalFaces) {
  const SideCell* e = bv.emitterCell;
  const SideCell* r = bv.receiverCell;
  if (e == nullptr || r == nullptr) return false;
  return horizontalFaces ? SameTwo(e->first.x, e->second.x, r->first.x, r->second.x)
                         : SameTwo(e->first.y, e->second.y, r->first.y, r->second.y);
}

// The cell shown at position k, or the one before it in the side's order
// when that one is not in use or links no beam; none when there is no
// cell before it.
const SideCell* CellAt(const SideBar& bar, int side, bool rotated, std::size_t k) {
  const std::span<SideCell> cells = bar.Cells();
  const std::size_t n = cells.size();
  // Sides 1 and 2 show their cells in stored order, 0 and 3 backwards; a rotated window swaps
  // this.
  const bool forward = (side == 1 || side == 2) != rotated;
  const std::size_t i = forward ? k : n - 1 - k;
  const SideCell& c = cells[i];
  if ((c.node == nullptr || (c.node->flags & kNodeDisabled) == 0) && c.linkCount != 0) return &c;
  if (n < 2) return nullptr;
  // The neighbour is taken in stored order, not screen order: with 10 cells drawn backwards,
  // position 3 is index 6 and borrows index 5, shown at position 4. Index 0 borrows index 1.
  return &cells[i == 0 ? 1 : i - 1];
}

}  // namespace

CellSpan CellSpanOf(const EvalInput& in, std::int32_t start, std::int32_t end, std::int32_t k) {
  // With start 100 and step 6, position 0 covers pixels 101 to 105 and position 1 covers 107 to
  // 111; 106 is the grid line.
  if (HasGridPixels(in)) return {start + in.step * k + 1, std::min(end, start + in.step * (k + 1))};
  // With start 100 and pitch 0.5, positions 0 and 1 both get pixel 100 and position 2 gets 101.
  // The cap at end - 1 keeps a pixel for the last cells.
  const std::int32_t from = std::min(end - 1, start + Trunc(static_cast<float>(k) * in.pitch));
  const std::int32_t to = std::min(end, std::max(from + 1, start + Trunc(static_cast<float>(k + 1) * in.pitch)));
  return {from, to};
}

// The comparison needs both top bits: 0x80000000 or 0x40000000 alone is not dark, while bit 29
// alone is.
bool IsDarkBeam(std::uint32_t word) { return word >= 0xC0000000u || (word & 0x20000000u) != 0; }

EvalInput EvalInputOf(const sensor::SensorView& view, bool rotated) {
  EvalInput in;
  const sensor::ViewState& v = view.view();
  for (int i = 0; i < 4; ++i) {
    // The mask keeps the record within the four bars. Face direction follows the record, not the
    // screen side it is drawn on. The input points at the view's bars and must not outlive them.
    const std::uint8_t record = v.drawnAs[static_cast<std::size_t>(i)] & 3;
    in.sides[static_cast<std::size_t>(i)] = {&v.bars[record], record % 2 == 1};
  }
  in.cellSize = v.layout.cellSize;
  in.step = view.cellStep();
  in.pitch = v.layout.cellSize + v.layout.elementGap;
  in.seriesType = view.seriesType();
  in.frameCounter = view.frameCounter();
  in.rotated = rotated;
  return in;
}

SensorEvaluator::SensorEvaluator() { e_.badRects.reserve(kBadRectsRoom); }

void SensorEvaluator::AddBadRect(const ViewRect& r) {
  // Room grows 100, 200, 400; the clear() in Evaluate keeps it for later frames.
  if (e_.badRects.size() == e_.badRects.capacity())
    e_.badRects.reserve(std::max(kBadRectsRoom, 2 * e_.badRects.capacity()));
  e_.badRects.push_back(r);
}

const FrameEvaluation& SensorEvaluator::Evaluate(const EvalInput& in, const ErrorThresholds& t) {
  e_.badCells = e_.totalCells = 0;
  e_.runLength = 0;
  e_.runFlag = e_.endCellFlag = e_.pairFlag = false;
  e_.sideBits = 0;
  for (auto& ids : e_.badBoards) ids.clear();
  e_.sumX = e_.countX = e_.sumY = e_.countY = 0;
  e_.badRects.clear();
  e_.levelBars.clear();
  e_.frameCounter = in.frameCounter;

  for (int side : {1, 3, 0, 2}) {
    const EvalSide& s = in.sides[static_cast<std::size_t>(side)];
    if (s.bar == nullptr) continue;
    const std::size_t count = s.bar->Cells().size();  // a side without cells has no positions
    const bool pairX = side == 1 || side == 3;
    for (std::size_t k = 0; k < count; ++k) {
      ++e_.totalCells;
      const ViewRect r = BarRect(side, s.bar->rect, in, static_cast<std::int32_t>(k));
      // The first and last five positions. Adding 5 to k, not taking it from count, avoids
      // unsigned wrap on sides of fewer than five cells.
      const bool nearEnd = k < 5 || k + 5 >= count;
      const SideCell* cell = CellAt(*s.bar, side, in.rotated, k);
      const bool excluded = cell != nullptr && cell->node != nullptr && Excluded(*cell->node, in.seriesType);

      std::uint32_t sum = 0, measured = 0, dark = 0;
      bool pair = false;
      if (cell != nullptr) {
        for (const sensor::BeamView* bv : cell->Links()) {
          if (bv == nullptr || bv->level == sensor::kLevelMissing) continue;
          sum += bv->level;
          ++measured;
          (pairX ? e_.sumX : e_.sumY) += bv->level;
          ++(pairX ? e_.countX : e_.countY);
          const std::uint32_t word = bv->beamState != nullptr ? dev::LoadU32(bv->beamState) : 0;
          if (!IsDarkBeam(word)) continue;
          // An excluded cell's dark beams do not count, but a straight-across pair still makes it
          // bad.
          if (!excluded) ++dark;
          if (nearEnd && StraightAcross(*bv, s.horizontalFaces)) pair = true;
        }
      }
      const auto mean = static_cast<std::int32_t>(measured != 0 ? sum / measured : 0);

      // A cell is bad when all its measured beams are dark, 5 of 5 but not 4 of 5, or when none
      // was measured, as for a position without a cell. One dark straight-across beam near an end
      // is enough by itself.
      if (pair || measured == dark) {
        ++e_.runLength;
        if (e_.runLength >= t.errorRun) e_.runFlag = true;
        if (nearEnd) e_.endCellFlag = true;
        if (pair) e_.pairFlag = true;
        AddBadRect(r);
        e_.sideBits |= static_cast<std::uint8_t>(1u << side);
        if (cell != nullptr && cell->node != nullptr) {
          auto& ids = e_.badBoards[static_cast<std::size_t>(side)];
          if (std::find(ids.begin(), ids.end(), cell->node->boardId) == ids.end()) ids.push_back(cell->node->boardId);
        }
        ++e_.badCells;
      } else {
        e_.runLength = 0;
      }
      // 16-bit readings come in sixteenths of the 8-bit scale the bar's share is made for.
      const ViewRect bar = LevelBar(side, r, sensor::TraitsOf(in.seriesType).readingBytes == 2 ? mean / 16 : mean);
      // A dark cell among lit ones stays in sight where they share a pixel.
      if (k != 0 && !e_.levelBars.empty() && SharePixels(side, e_.levelBars.back(), bar))
        e_.levelBars.back() = Lower(side, e_.levelBars.back(), bar);
      else e_.levelBars.push_back(bar);
    }
  }
  return e_;
}

ViewResult VerdictJudge::Judge(const FrameEvaluation& e, const ErrorThresholds& t) {
  const std::uint32_t now = clock_.NowMs();
  if (e.Fails(t)) {
    failSeen_ = true;
    failTime_ = now;
    return kResultFail;
  }
  // Each FAIL renews failTime_. After one at 5,000 ms, CHECK lasts through 6,999 and 7,000 gives
  // PASS.
  if (failSeen_ && now - failTime_ < kCheckHoldMs) return kResultCheck;
  return kResultPass;
}

void ResultMemory::Record(ViewResult code) {
  const std::uint32_t now = clock_.NowMs();
  const std::uint32_t last = time_.load(std::memory_order_relaxed);
  if (last == 0) {
    time_.store(now, std::memory_order_relaxed);
    current_.store(code, std::memory_order_relaxed);
    return;
  }
  // After PASS at 5,000 ms, a FAIL at 5,400 is dropped; one at 6,000 is taken and PASS moves to
  // logged_.
  if (now - last < kResultDebounceMs) return;
  time_.store(now, std::memory_order_relaxed);
  logged_.store(current_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  current_.store(code, std::memory_order_relaxed);
}

void ResultMemory::Clear() {
  // Time 0 sends the next Record down its first-result path, so the previous device's last second
  // cannot hold it back.
  time_.store(0, std::memory_order_relaxed);
  current_.store(kResultNone, std::memory_order_relaxed);
  logged_.store(kResultNone, std::memory_order_relaxed);
}

}  // namespace ui
