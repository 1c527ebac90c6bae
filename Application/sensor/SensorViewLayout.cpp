// The sensors view's layout: bars, cells, board labels and beam links from
// the sensor model, placed in pixels. Float arithmetic throughout; this file
// is compiled without contracted multiply-adds so the pixel results are the
// same on every build.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "sensor/SensorView.h"

namespace sensor {
namespace {

// Truncation toward 0 that saturates instead of being undefined.
std::int32_t Trunc(float v) {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here and
  // not in the undefined cast below.
  if (!(v > -2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::int16_t To16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// Records 0..3 of the bars are model sides C, A, D, B.
constexpr Side kModelSideOf[4] = {SideC, SideA, SideD, SideB};
// Whether a bar's cells run along its model side backwards (C and B).
constexpr bool kBackwards[4] = {true, false, false, true};

std::uint16_t LoadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// `room` counts the terminator, and text that does not fit is cut. The returned index is that of
// the NUL, so a further call can continue from it.
std::size_t AppendAscii(char16_t* out, std::size_t at, std::size_t room, const char* text) {
  for (; *text != '\0' && at + 1 < room; ++text) out[at++] = static_cast<char16_t>(static_cast<unsigned char>(*text));
  out[at] = u'\0';
  return at;
}

}  // namespace

void AdjustCellAndGap(float& cell, float& gap) {
  if (cell >= 3.0f) return;
  const float step = cell + gap;
  if (step <= 3.0f) {
    cell = step;
    gap = 0.0f;
    return;
  }
  const float rest = step - 3.0f;
  // A gap of less than a pixel is not kept: cell 2 with gap 1.5 becomes 3.5 and 0.
  if (rest < 1.0f) {
    cell = step;
    gap = 0.0f;
  } else {
    cell = 3.0f;
    gap = rest;
  }
}

// 7.8 becomes 7 and 0.6 stays. A negative size, which a view smaller than the fixed margin
// produces, becomes 0.1, so the scale stays positive.
float ClampCellSize(float cell) {
  if (cell < 0.1f) return 0.1f;
  if (cell > 1.0f) return static_cast<float>(Trunc(cell));
  return cell;
}

// Uses the stored view size, which SetViewSize changes without calling this. The bottom band is a
// fifth of the height but at most 80 pixels: a height of 300 leaves 240 above it, a height of 600
// leaves 520.
void SensorView::LayoutView() {
  const std::int32_t w = v_.viewWidth;
  const std::int32_t h = v_.viewHeight;
  auto& r = v_.layout.viewRects;
  r[0] = {0, 0, w, h};
  r[1] = {0, 0, w, h};
  r[2] = {0, 0, w, h - std::min(h / 5, 80)};
  r[3] = {5, 5, w - 5, h - 5};
}

// Tells from the element total which sides carry cells. With x = 20 and y = 10, a total of 60
// means all four, 50 means left, top and bottom, and anything else top and bottom. False means
// that the model does not match or the arena ran out; bars may then be half filled, and
// BuildSideBars leaves the view unbuilt.
bool SensorView::MakeSideBars(const ScanPattern& m) {
  const DeviceHead& head = m.head;
  const std::uint32_t x = head.x;
  const std::uint32_t y = head.y;
  const std::uint32_t t = ElementTotal(head);
  bool hasCells[4] = {false, true, false, true};
  if (y != 0 && t == 2 * (x + y)) {
    hasCells[0] = hasCells[2] = true;
  } else if (y != 0 && t == 2 * x + y) {
    hasCells[0] = true;
  }
  for (int i = 0; i < 4; ++i) {
    SideBar& bar = v_.bars[i];
    bar.elementCount = static_cast<std::uint16_t>(i % 2 == 0 ? y : x);
    if (!hasCells[i]) continue;
    // The model's side must hold exactly the cells the bar shows.
    const Side side = kModelSideOf[i];
    if (m.sideLength[side] != bar.elementCount || m.sideFirst[side] == kNoNode ||
        std::size_t{m.sideFirst[side]} + bar.elementCount > m.nodes.size())
      return false;
    bar.cells = ArenaArray<SideCell>(bar.elementCount);
    if (bar.cells == nullptr) return false;
    for (std::uint32_t k = 0; k < bar.elementCount; ++k) {
      // The cells of the four bars run clockwise round the frame, starting at the bottom left.
      // Where the model side runs the other way the nodes are taken from its end: on a bar of 10,
      // cell 0 gets node 9 of the side.
      const std::uint32_t along = kBackwards[i] ? bar.elementCount - 1 - k : k;
      // Points into the model's node list, so the links hold only while that list is left alone.
      bar.cells[k].node = &m.nodes[m.sideFirst[side] + along];
    }
  }
  // Beam links, in the order of each node's beam list.
  for (SideBar& bar : v_.bars) {
    for (SideCell& cell : bar.Cells()) {
      std::uint16_t n = 0;
      // Counts first so the array has the exact size; the filling loop below must apply the same
      // test.
      for (std::uint32_t b : NodeBeams(m, *cell.node)) {
        if (b < v_.beamViewCount) ++n;
      }
      // Has to be skipped here: ArenaArray returns null for a count of 0, which would look like
      // exhausted memory.
      if (n == 0) continue;
      cell.links = ArenaArray<BeamView*>(n);
      if (cell.links == nullptr) return false;
      for (std::uint32_t b : NodeBeams(m, *cell.node)) {
        if (b < v_.beamViewCount) cell.links[cell.linkCount++] = &v_.beamViews[b];
      }
    }
  }
  return true;
}

// Walks the boards round the sides in the order 0, 1, 2, 3, with f as the element offset on side
// e. A board is labelled on the side where it starts. With cells on all sides, x = 20, y = 10 and
// ringStart 25, side 0 takes 10 off, so the first board starts at element 15 of side 1. If it has
// 8 elements, f becomes 23 and the next starts at element 3 of side 2.
void SensorView::MakeBoardLabels(const DeviceHead& head) {
  auto nextSide = [](int e) { return (e + 1) & 3; };
  BoardLabel* runFirst = nullptr;
  BoardLabel* runLast = nullptr;
  int lastRunSide = -1;
  BoardLabel* firstMade = nullptr;
  // A run of labels goes to the front of a side's list, keeping its order.
  auto closeRun = [&](int e) {
    if (runFirst == nullptr) return;
    // The ring may begin in the middle of a side and come back to it at the end. The later run
    // then lies at lower positions, so putting it in front keeps the list in position order.
    runLast->next = v_.bars[e].labels;
    v_.bars[e].labels = runFirst;
    lastRunSide = e;
    runFirst = runLast = nullptr;
  };

  int e = 0;
  std::uint32_t f = head.ringStart;
  for (const BoardTriplet& triplet : head.boards) {
    int tried = 0;
    while (v_.bars[e].cells == nullptr && tried < 4) {
      e = nextSide(e);
      ++tried;
    }
    if (tried == 4) break;
    // Sides 1 and 3 always have X > 0 elements, so this ends.
    while (f >= v_.bars[e].elementCount) {
      closeRun(e);
      f -= v_.bars[e].elementCount;
      e = nextSide(e);
    }
    // A triplet without elements ends the board list.
    if (triplet.count == 0) break;
    BoardLabel* label = ArenaArray<BoardLabel>(1);
    if (label == nullptr) break;
    label->id = triplet.id;
    label->number = triplet.number;
    label->count = triplet.count;
    if (firstMade == nullptr) firstMade = label;
    (runFirst == nullptr ? runFirst : runLast->next) = label;
    runLast = label;
    f += triplet.count;
  }
  // The last run is still open when the loop ends and would otherwise be on no side's list.
  closeRun(e);

  switch (TraitsOf(head.seriesType).usbLabel) {
    case UsbLabel::Last:
      // No run was closed when no label was made, and then there is nothing to mark.
      if (lastRunSide >= 0) {
        BoardLabel* last = v_.bars[lastRunSide].labels;
        while (last->next != nullptr) last = last->next;
        last->flags |= kLabelUsb;
      }
      break;
    case UsbLabel::First:
      if (firstMade != nullptr) firstMade->flags |= kLabelUsb;
      break;
    case UsbLabel::None: break;
  }
}

// Needs the links that MakeSideBars sets. A node without the emitter flag counts as a receiver.
void SensorView::FindEndCells() {
  // One pass in cell order: the first cell of each kind that links a beam view wins.
  for (SideBar& bar : v_.bars) {
    for (SideCell& cell : bar.Cells()) {
      const bool emitter = (cell.node->flags & kNodeEmitter) != 0;
      for (BeamView* bv : cell.Links()) {
        SideCell*& end = emitter ? bv->emitterCell : bv->receiverCell;
        if (end == nullptr) end = &cell;
      }
    }
  }
}

// built goes to 0 first and to 1 only at the very end, so each early return leaves the view
// unbuilt. The order matters: links point into the beam views, labels look at which bars have
// cells, and the end cells are found through the links.
void SensorView::BuildSideBars() {
  v_.built = 0;
  v_.frameCounter = 0;
  v_.returnedScanMode = 0xFF;
  v_.returnedStatus.fill(0xFF);
  const ScanPattern& m = host_.model();
  // ComputeViewScale divides by the element size, and the side walk in MakeBoardLabels relies on x
  // being above 0 to end.
  if (!m.hasHead || m.geometry.elementSize == 0 || m.head.x == 0) return;

  // One view per beam, in table order.
  v_.beamViewCount = 0;
  v_.beamViews = ArenaArray<BeamView>(m.beams.size());
  // Null is the normal result for a model without beams; otherwise the arena ran out.
  if (v_.beamViews == nullptr && !m.beams.empty()) return;
  // Set only once the records exist, so PushFrame cannot meet a count without an array.
  v_.beamViewCount = static_cast<std::uint32_t>(m.beams.size());
  for (std::uint32_t i = 0; i < v_.beamViewCount; ++i) {
    v_.beamViews[i].beam = &m.beams[i];
    v_.beamViews[i].next = i + 1 < v_.beamViewCount ? &v_.beamViews[i + 1] : nullptr;
  }

  // Without a handle the view is still built, and its beams keep a null beamState, which
  // UpdateElementLevels skips. With a handle, missing engine states stop the build.
  if (host_.handle() != nullptr) {
    const engine::BeamStates states = host_.beamStates();
    if (!host_.hasEngine() || !IsKnownSeries(m.Series()) || states.base == nullptr) return;
    const std::uint32_t stride = m.Traits().wideBeamStates ? 6 : 4;
    const std::uint32_t engineBeams = m.geometry.beamCount;
    for (std::uint32_t i = 0; i < v_.beamViewCount; ++i) {
      BeamView& bv = v_.beamViews[i];
      const std::uint32_t index = bv.beam->tableIndex;
      // Found by the beam's table index, not its place in this loop: index 10 lies at byte 40, or
      // 60 with wide states. An index past the engine's beams gets null rather than a pointer
      // beyond its table.
      bv.beamState = index < engineBeams ? states.base + std::size_t{index} * stride : nullptr;
      // Until a frame arrives there is no reading to compare, so no deviation is worked out.
      bv.level = kLevelMissing;
    }
  }

  // Undoes the side order left by an earlier rotation.
  v_.drawnAs = {0, 1, 2, 3};
  if (!MakeSideBars(m)) return;
  MakeBoardLabels(m.head);
  FindEndCells();
  v_.built = 1;
}

// Sets only the centre and the scale; LayoutSideBars must follow to move anything.
void SensorView::ComputeViewScale() {
  if (v_.built == 0) return;
  const SensorGeometry& g = host_.model().geometry;
  ViewLayout& l = v_.layout;
  const std::int32_t w = v_.viewWidth;
  const std::int32_t h = v_.viewHeight;
  l.centreX = w / 2;
  l.centreY = h / 2;
  // 64 bits, because the height times the extent below can exceed 32.
  const std::int64_t s = g.elementSize;
  const std::int64_t ex = std::int64_t{g.outerXMax} - g.outerXMin + 2 * s;
  const std::int64_t ey = std::int64_t{g.outerYMax} - g.outerYMin + 2 * s;
  // Sizes from the image: a zero here would divide by zero below.
  if (s == 0 || ex <= 0 || ey <= 0) {
    v_.built = 0;
    return;
  }
  // The second term is the height limit expressed as a width, so the tighter direction wins. For
  // extents 2000 x 1000 in a view of 874 x 684 the terms are 790 and 1200, which gives a scale of
  // 0.395.
  const std::int64_t m = std::min<std::int64_t>(std::int64_t{w} - 84, (std::int64_t{h} - 84) * ex / ey);
  const float scale = static_cast<float>(m) / static_cast<float>(ex);
  const float cell = ClampCellSize(static_cast<float>(s) * scale);
  // Derived back from the clamped cell so that cells are whole pixels: size 100 at 0.395 is 39.5,
  // clamped to 39, and the scale becomes 0.39.
  l.scale = cell / static_cast<float>(s);
}

// Computes every rectangle and cell point afresh from the scale, so it can be run again after
// LowerViewScale. Offsets are first taken relative to the centre, then moved to view pixels.
void SensorView::LayoutSideBars() {
  if (v_.built == 0) return;
  const ScanPattern& model = host_.model();
  const SensorGeometry& g = model.geometry;
  const DeviceHead& head = model.head;
  ViewLayout& l = v_.layout;
  // This size comes from the head, not from the geometry already checked, and is the divisor for
  // the margins below.
  if (head.elementSize == 0) {
    v_.built = 0;
    return;
  }
  float cell = static_cast<float>(g.elementSize) * l.scale;
  float gap = static_cast<float>(g.elementGap) * l.scale;
  AdjustCellAndGap(cell, gap);
  l.cellSize = cell;
  l.elementGap = gap;
  // Very small cells still get a bar 4 pixels deep.
  l.cellDepth = std::max(Trunc(cell), 4);

  const float x = head.x;
  const float y = head.y;
  const float rx = x * cell + (x - 1.0f) * gap;
  const float ry = y * cell + (y - 1.0f) * gap;
  // 20 cells of 5 pixels with gaps of 1 span 119 pixels. The start truncates from -59.5 to -59,
  // and the end is taken from that start, giving 60, so the length is kept.
  l.rowsX0 = Trunc(-rx / 2.0f);
  l.rowsX1 = Trunc(static_cast<float>(l.rowsX0) + rx);
  l.rowsY0 = Trunc(-ry / 2.0f);
  l.rowsY1 = Trunc(static_cast<float>(l.rowsY0) + ry);

  const float sh = head.elementSize;
  // Margins use the adjusted cell, not the scale: a margin of 30 with element size 10 and a 5
  // pixel cell is 15 pixels.
  l.leftBound = l.rowsX0 - Trunc(static_cast<float>(head.marginXBefore) * cell / sh);
  l.rightBound = l.rowsX1 + Trunc(static_cast<float>(head.marginXAfter) * cell / sh);
  l.topBound = l.rowsY0 - Trunc(static_cast<float>(head.marginYBefore) * cell / sh);
  l.bottomBound = l.rowsY1 + Trunc(static_cast<float>(head.marginYAfter) * cell / sh);

  const std::int32_t cx = l.centreX;
  const std::int32_t cy = l.centreY;
  const std::int32_t depth = l.cellDepth;
  auto& bars = v_.bars;
  ViewRect& top = bars[1].rect;
  // Each bar starts one pixel outside the frame bound. With the bound at 100 and a depth of 5, the
  // top bar runs from 93 to 99, and label room then moves 93 to 61.
  top.bottom = cy + l.topBound - 1;
  top.top = top.bottom - depth - 1;
  ViewRect& bottom = bars[3].rect;
  bottom.top = cy + l.bottomBound + 1;
  bottom.bottom = bottom.top + depth + 1;
  top.left = bottom.left = cx + l.rowsX0;
  top.right = bottom.right = cx + l.rowsX1;
  ViewRect& left = bars[0].rect;
  left.right = cx + l.leftBound - 1;
  left.left = left.right - depth - 1;
  ViewRect& right = bars[2].rect;
  right.left = cx + l.rightBound + 1;
  right.right = right.left + depth + 1;
  left.top = right.top = cy + l.rowsY0;
  left.bottom = right.bottom = cy + l.rowsY1;
  // Room for the labels, away from the frame.
  constexpr std::int32_t kLabelRoom = 32;
  if (bars[0].cells != nullptr) left.left -= kLabelRoom;
  if (bars[1].cells != nullptr) top.top -= kLabelRoom;
  if (bars[2].cells != nullptr) right.right += kLabelRoom;
  if (bars[3].cells != nullptr) bottom.bottom += kLabelRoom;

  const float step = cell + gap;
  const std::int16_t edgeTop = To16(cy + l.topBound);
  const std::int16_t edgeBottom = To16(cy + l.bottomBound);
  const std::int16_t edgeLeft = To16(cx + l.leftBound);
  const std::int16_t edgeRight = To16(cx + l.rightBound);
  for (int side = 0; side < 4; ++side) {
    std::span<SideCell> cells = bars[side].Cells();
    for (std::size_t k = 0; k < cells.size(); ++k) {
      SideCell& c = cells[k];
      // Multiplied from the index rather than summed cell by cell, so rounding errors do not build
      // up along the bar.
      const float along = static_cast<float>(k) * step;
      switch (side) {
        case 1:
          c.position = static_cast<float>(cx + l.rowsX0) + along;
          // On each side `second` is where the cell starts in clockwise direction and `first`
          // where it ends. A cell at 112 that is 5 wide gets 117 and 112 here.
          c.first = {To16(Trunc(c.position + cell)), edgeTop};
          c.second = {To16(Trunc(c.position)), edgeTop};
          break;
        case 3:
          // Bars 3 and 0 start at their far end and count down, matching the reversed node order
          // from MakeSideBars.
          c.position = static_cast<float>(cx + l.rowsX1) - along;
          c.first = {To16(Trunc(c.position - cell)), edgeBottom};
          c.second = {To16(Trunc(c.position)), edgeBottom};
          break;
        case 0:
          c.position = static_cast<float>(cy + l.rowsY1) - along;
          c.first = {edgeLeft, To16(Trunc(c.position - cell))};
          c.second = {edgeLeft, To16(Trunc(c.position))};
          break;
        default:
          c.position = static_cast<float>(cy + l.rowsY0) + along;
          c.first = {edgeRight, To16(Trunc(c.position + cell))};
          c.second = {edgeRight, To16(Trunc(c.position))};
          break;
      }
    }
    if (cells.empty()) continue;
    for (BoardLabel* label = bars[side].labels; label != nullptr; label = label->next)
      FormatBoardLabel(*label, side % 2 == 0);
  }
}

// Only the outer edge of each bar is extended by the reach, since marks are drawn away from the
// frame. An edge exactly on the view's border still fits.
bool SensorView::LayoutFits() const {
  if (v_.built == 0) return true;
  for (int side = 0; side < 4; ++side) {
    const SideBar& bar = v_.bars[side];
    if (bar.cells == nullptr) continue;
    ViewRect r = bar.rect;
    switch (side) {
      case 0: r.left -= v_.reachLeftRight; break;
      case 1: r.top -= v_.reachTopBottom; break;
      case 2: r.right += v_.reachLeftRight; break;
      default: r.bottom += v_.reachTopBottom; break;
    }
    if (r.left < 0 || r.top < 0 || r.right > v_.viewWidth || r.bottom > v_.viewHeight) return false;
  }
  return true;
}

// Changes the scale alone, so the caller has to run LayoutSideBars again.
bool SensorView::LowerViewScale() {
  if (v_.built == 0) return false;
  const float s = static_cast<float>(host_.model().geometry.elementSize);
  // Above one pixel the cell is whole (ClampCellSize); a fraction is left alone.
  const long cell = std::lround(v_.layout.scale * s);
  if (cell < 2) return false;
  v_.layout.scale = static_cast<float>(cell - 1) / s;
  return true;
}

// Number 2, count 30 and id 5 give "[2]30[5]", or the three parts on separate lines when vertical.
// A number of 0 is left out. All three values are 8-bit, so the text fits the label.
void SensorView::FormatBoardLabel(BoardLabel& label, bool vertical) const {
  char buf[kLabelUnits];
  std::size_t at = 0;
  if (label.number != 0) std::snprintf(buf, sizeof buf, vertical ? "[%d]\n%d" : "[%d]%d", label.number, label.count);
  else std::snprintf(buf, sizeof buf, "%d", label.count);
  at = AppendAscii(label.text, 0, kLabelUnits, buf);
  if (vertical) at = AppendAscii(label.text, at, kLabelUnits, "\n");
  // Ids above 15 are split into a letter and a number: 35 is 2 * 16 + 3 and becomes "[B3]". Lower
  // ids have no letter part and stay decimal.
  if (TraitsOf(seriesType()).numbering == Numbering::BoardVariant && label.id > 15)
    std::snprintf(buf, sizeof buf, "[%c%d]", static_cast<char>(0x40 + (label.id >> 4)), label.id & 15);
  else std::snprintf(buf, sizeof buf, "[%d]", label.id);
  AppendAscii(label.text, at, kLabelUnits, buf);
}

// Maps a point (x, y) to (h - y, w - x), so the result belongs to a view h wide and w high. In a
// view of 800 x 600 the left bar (10, 100, 50, 500) becomes (100, 750, 500, 790), at the bottom.
// Cell positions and points are not changed, nor is the stored view size.
void SensorView::RotateSideBars() {
  if (v_.built == 0) return;
  const std::int32_t w = v_.viewWidth;
  const std::int32_t h = v_.viewHeight;
  for (SideBar& bar : v_.bars) {
    const ViewRect r = bar.rect;
    bar.rect = {h - r.bottom, w - r.right, h - r.top, w - r.left};
  }
  const auto old = v_.drawnAs;
  // Matches the mapping above: left and bottom change places, as do top and right.
  v_.drawnAs = {old[3], old[2], old[1], old[0]};
}

// PushFrame stores raw levels but does not call this, so it has to run after a frame for the cells
// to follow. Each cell takes its values from the first linked beam that passes the checks; a cell
// with none keeps what it had.
void SensorView::UpdateElementLevels() {
  if (v_.built == 0) return;
  const ScanPattern& m = host_.model();
  const bool wide = m.Traits().wideBeamStates;
  for (SideBar& bar : v_.bars) {
    for (SideCell& cell : bar.Cells()) {
      for (const BeamView* bv : cell.Links()) {
        if (bv->beam == nullptr || bv->beamState == nullptr) continue;
        const std::uint32_t group = bv->beam->group;
        // The group index comes from the model's beam, so it is checked against the group list
        // before use.
        if (group >= m.groups.size()) continue;
        const std::uint8_t kind = m.groups[group].kind;
        if (kind != 1 && kind != 4) continue;
        if (wide) {
          const std::uint16_t reference = LoadU16(bv->beamState);
          // Wide references are reduced to 8 bits: 0x1234 gives level 0x12.
          cell.level = static_cast<std::uint8_t>(reference >> 8);
          if (bv->level != kLevelMissing) {
            const int d = std::abs(int{reference} - int{bv->level});
            // Brought to the same 8-bit range: reference 4660 against a reading of 4500 differs by
            // 160 and gives 10, and anything above 4095 is held at 255.
            cell.deviation = static_cast<std::uint16_t>(d > 4095 ? 255 : d / 16);
          }
        } else {
          const std::uint8_t reference = bv->beamState[0];
          cell.level = reference;
          // A missing reading leaves the previous deviation in place, while the level above still
          // follows the reference.
          if (bv->level != kLevelMissing)
            cell.deviation = static_cast<std::uint16_t>(std::abs(int{reference} - int{bv->level}));
        }
        // Later links of the cell must not overwrite the values just taken.
        break;
      }
    }
  }
}

}  // namespace sensor
