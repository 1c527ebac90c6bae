// Engine D's cross grid: the groups the device scanned give Shadows, the
// first group of each axis crosses into cells, the Tracks mark what they
// explain, and each further group cuts the cells' Candidates; a frame
// without a grid falls back to the Tracks' predictions and the leftovers.
#include "engine/d/CandidatesD.h"
#include "engine/d/GhostsD.h"

#include "engine/kernel/ListSort.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/AlignRefiningShadows.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/CandidateList.h"
#include "engine/stages/CandidatesOf.h"
#include "engine/stages/ZoneLines.h"

namespace engine::d {

namespace {

using family2::Closed;
using family2::OpenHigh;
using family2::OpenLow;
using family2::Weak;

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

ScanGroupD* GroupAt(EngineArena& a, std::uint32_t off) { return a.At(Ref<ScanGroupD>{off}); }

// How far (x, y) lies outside the box, summed over both axes; 0 inside.
std::int32_t OutsideDistance(std::int32_t x, std::int32_t y, std::int32_t minX, std::int32_t minY, std::int32_t maxX,
                             std::int32_t maxY) {
  const std::int32_t dx = x < minX ? minX - x : x > maxX ? x - maxX : 0;
  const std::int32_t dy = y < minY ? minY - y : y > maxY ? y - maxY : 0;
  return dx + dy;
}
std::int32_t OutsideDistance(std::int32_t x, std::int32_t y, const Box& b) {
  return OutsideDistance(x, y, b.minX, b.minY, b.maxX, b.maxY);
}
Box CellBox(const GridCellD& c) { return Box{c.minX, c.minY, c.maxX, c.maxY}; }

bool Live(const TrackD& t) { return t.state < 7 && (static_cast<std::uint32_t>(t.flags) & trackd::kDownFlag) != 0; }

std::uint16_t Count(const ScanGroupD& g) { return g.shadowCount; }

std::uint8_t Extract(ScanGroupD& g, EngineState& st, const std::uint8_t* image, drawing::DisplayList* list,
                     bool clear) {
  g.lastShadow = Ref<Shadow>{};
  g.shadowCount = 0;
  if ((g.level & st.scanModeIn) == 0) return 0;
  return g.kind == 10 ? ExtractKind10Shadows(g, st, image, list, clear)
                      : ExtractGroupShadows(g, st, image, list, clear);
}

class Chain {
 public:
  Chain(EngineState& st, drawing::DisplayList* list, bool clear)
      : st_(st), a_(StateArena(st.core)), list_(list), clear_(clear) {}
  void Append(ScanGroupD& g, int axis) {
    g.shadowedNext = Ref<ScanGroupD>{};
    if (tail_ == nullptr) st_.firstTaken = a_.RefOf(&g);
    else tail_->shadowedNext = a_.RefOf(&g);
    tail_ = &g;
    st_.groupsTaken[axis] = static_cast<std::uint8_t>(st_.groupsTaken[axis] + 1);
  }
  // One group extracted and, when taken, appended; the group after it.
  ScanGroupD* TakeOne(ScanGroupD* g, int axis, const std::uint8_t* image) {
    if (Extract(*g, st_, image, list_, clear_) == 1) Append(*g, axis);
    return a_.At(Ref<ScanGroupD>(g->next));
  }

 private:
  EngineState& st_;
  EngineArena& a_;
  drawing::DisplayList* list_;
  const bool clear_;
  ScanGroupD* tail_ = nullptr;
};

// The first group of the axis whose extraction takes it; `rest` is where the
// walk stopped.
ScanGroupD* FirstGroup(int axis, EngineState& st, const std::uint8_t* image, drawing::DisplayList* list, bool clear,
                       ScanGroupD*& rest) {
  EngineArena& a = StateArena(st.core);
  rest = nullptr;
  for (ScanGroupD* g = GroupAt(a, st.core.firstGroup[axis].Off()); g != nullptr; g = a.At(Ref<ScanGroupD>(g->next)))
    if (Extract(*g, st, image, list, clear) == 1) {
      rest = a.At(Ref<ScanGroupD>(g->next));
      return g;
    }
  return nullptr;
}

void ClearGroups(EngineState& st) {
  EngineArena& a = StateArena(st.core);
  for (int axis = 0; axis < 2; ++axis)
    for (ScanGroupD* g = GroupAt(a, st.core.firstGroup[axis].Off()); g != nullptr; g = a.At(Ref<ScanGroupD>(g->next))) {
      g->lastShadow = Ref<Shadow>{};
      g->shadowCount = 0;
      g->shadowedNext = Ref<ScanGroupD>{};
    }
}

// Each of the chain's Shadows, less a weak one at either end.
std::int16_t TotalShadows(EngineState& st) {
  EngineArena& a = StateArena(st.core);
  std::int32_t total = 0;
  for (ScanGroupD* g = GroupAt(a, st.firstTaken.Off()); g != nullptr; g = a.At(Ref<ScanGroupD>(g->shadowedNext))) {
    const family2::Span sp = family2::ShadowsOfGroup(st.core, *g);
    if (sp.count == 0) continue;
    total += sp.count;
    if (Weak(sp[0])) --total;
    if (sp.count > 1 && Weak(sp[sp.count - 1])) --total;
  }
  return Low16(total);
}

void RaiseUse(EngineStateCore& s, drawing::DisplayList* list) { family2::RaiseUse(s, list); }

}  // namespace

GridSpan Grid(EngineState& st) {
  const std::uint32_t first = st.gridFirst.Off(), end = st.gridEnd.Off();
  if (first == 0 || end <= first) return {};
  return {StateArena(st.core).At(Ref<GridCellD>{first}), static_cast<std::int32_t>((end - first) / sizeof(GridCellD))};
}

// ---- Single axis -------------------------------------------------------------

Candidate* NewAxisCandidate(int axis, Shadow& sh, EngineState& st) {
  EngineStateCore& s = st.core;
  // The open ends lie on the active rectangle's border.
  Polygon* poly = SingleShadowRegion(axis, sh, s);
  if (poly == nullptr) return nullptr;
  EngineArena& a = StateArena(s);
  Candidate* c = NewCandidate(sh, a);
  if (c == nullptr) {
    DropPolygon(poly, s);
    return nullptr;
  }
  // Strong counts whether or not the Shadow is closed.
  c->support = Weak(sh) ? 0 : 1;
  c->polygon = a.RefOf(poly);
  c->area = static_cast<std::uint32_t>(PolygonArea(*poly, StateClip(s)));
  return c;
}

Ref<Candidate> BuildAxisCandidates(int axis, ScanGroupD& g, EngineState& st) {
  EngineArena& a = StateArena(st.core);
  Ref<Candidate> head{};
  const family2::Span sp = family2::ShadowsOfGroup(st.core, g);
  for (std::int32_t i = 0; i < sp.count; ++i)
    if (Candidate* c = NewAxisCandidate(axis, sp[i], st)) candlist::PushFront(a, head, *c);
  return head;
}

// ---- The grid ----------------------------------------------------------------

void BuildCrossGrid(ScanGroupD& ga, ScanGroupD& gb, EngineState& st, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  const family2::Span sa = family2::ShadowsOfGroup(s, ga), sb = family2::ShadowsOfGroup(s, gb);
  GridCellD* cell = Grid(st).first;
  for (std::int32_t j = 0; j < sb.count; ++j) {
    const ShadowQuad& qb = PlaceShadow(gb, sb[j], s);
    for (std::int32_t i = 0; i < sa.count; ++i, ++cell) {
      const ShadowQuad& qa = PlaceShadow(ga, sa[i], s);
      cell->column = Low16(i);
      cell->row = Low16(j);
      cell->tracks = Ref<TrackCellD>{};
      cell->candidates = Ref<Candidate>{};
      // Out of steps: as though the crossing found no room.
      Polygon* poly = nullptr;
      if (!steps.Spent()) {
        steps.Spend(kClipSteps);
        poly = CrossShadows(qa, qb, ctx);
      }
      if (poly == nullptr) {
        cell->minX = qa.min;
        cell->maxX = qa.max;
        cell->minY = qb.min;
        cell->maxY = qb.max;
        continue;
      }
      cell->minX = poly->minX;
      cell->minY = poly->minY;
      cell->maxX = poly->maxX;
      cell->maxY = poly->maxY;
      Candidate* c = NewCandidatePairOf<PairCountsNotWeak>(sa[i], sb[j], a);
      if (c == nullptr) {
        FreePolygon(poly, ctx);
        continue;
      }
      c->polygon = a.RefOf(poly);
      c->area = static_cast<std::uint32_t>(PolygonArea(*poly, ctx));
      cell->candidates = a.RefOf(c);
    }
  }
}

void AttachTracksToCells(EngineState& st, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const GridSpan grid = Grid(st);
  const std::int32_t reach = st.hundredUPerD;
  auto attach = [&](GridCellD& cell, TrackD& t) {
    const std::uint32_t off = ArenaTakeLow(a, sizeof(TrackCellD));
    if (off == 0) return false;
    TrackCellD& tc = *a.At(Ref<TrackCellD>{off});
    tc.track = a.RefOf(&t);
    tc.next = cell.tracks;
    cell.tracks = Ref<TrackCellD>{off};
    return true;
  };
  for (TrackD* t = a.At(Ref<TrackD>{s.tracks.Off()}); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    if (!Live(*t)) continue;
    // Out of steps: as though the Track's cells found no room.
    if (steps.Spent()) return;
    steps.Spend(kLookSteps * static_cast<std::uint32_t>(grid.count));
    const std::int32_t x = t->predictedX, y = t->predictedY;
    bool inside = false;
    GridCellD* nearest = nullptr;
    std::int32_t best = reach, second = reach;
    std::int32_t closer = 0;  // cells closer than the reach
    for (std::int32_t k = 0; k < grid.count; ++k) {
      GridCellD& cell = grid.first[k];
      const std::int32_t d = OutsideDistance(x, y, CellBox(cell));
      if (d == 0) {
        if (!attach(cell, *t)) return;
        inside = true;
        continue;
      }
      if (d >= reach) continue;
      ++closer;
      if (nearest == nullptr || d < best) {
        second = best;
        best = d;
        nearest = &cell;
      } else if (d < second) {
        second = d;
      }
    }
    if (inside || nearest == nullptr) continue;
    bool take = closer == 1 || static_cast<std::int64_t>(second) > 3 * static_cast<std::int64_t>(best);
    if (!take) {
      // Otherwise only where the outline the Track kept overlaps the cell.
      if (const Polygon* kept = a.At(Ref<Polygon>(t->keptPolygon))) {
        const Box k = LoadBox(kept);
        take = k.minX < nearest->maxX && k.maxX > nearest->minX && k.minY < nearest->maxY && k.maxY > nearest->minY;
      }
    }
    if (take && !attach(*nearest, *t)) return;
  }
}

void MarkTrackCandidates(EngineState& st) {
  EngineArena& a = StateArena(st.core);
  const GridSpan grid = Grid(st);
  const std::int32_t reach = st.hundredUPerD;
  for (std::int32_t k = 0; k < grid.count; ++k) {
    GridCellD& cell = grid.first[k];
    if (!Ref<Candidate>(cell.candidates)) continue;
    for (TrackCellD* tc = a.At(Ref<TrackCellD>(cell.tracks)); tc != nullptr; tc = a.At(Ref<TrackCellD>(tc->next))) {
      const TrackD& t = *a.At(Ref<TrackD>(tc->track));
      const std::int32_t x = t.predictedX, y = t.predictedY;
      bool held = false;
      Candidate* nearest = nullptr;
      std::int32_t best = reach;
      for (Candidate* c = a.At(Ref<Candidate>(cell.candidates)); c != nullptr; c = a.At(Ref<Candidate>(c->next))) {
        const Box b = family2::BoxOf(a, *c);
        const bool holds = held ? x > b.minX && x < b.maxX && y > b.minY && y < b.maxY
                                : x >= b.minX && x <= b.maxX && y >= b.minY && y <= b.maxY;
        if (holds) {
          held = true;
          c->settled = static_cast<std::uint8_t>(c->settled | candmark::kTrack);
          continue;
        }
        const std::int32_t d = OutsideDistance(x, y, b);
        if (!held && d > 0 && d < best) {
          best = d;
          nearest = c;
        }
      }
      if (!held && nearest != nullptr)
        nearest->settled = static_cast<std::uint8_t>(nearest->settled | candmark::kTrack);
    }
  }
}

void DrawGridCells(EngineState& st, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  const GridSpan grid = Grid(st);
  for (std::int32_t k = 0; k < grid.count; ++k) {
    const GridCellD& cell = grid.first[k];
    if (Ref<Candidate>(cell.candidates))
      family2::DrawCandidateRegions(st.core, cell.candidates, kGridCandidateColour, *list);
    else list->AddRect(cell.minX, cell.minY, cell.maxX, cell.maxY, kEmptyCellColour);
  }
}

// ---- Refinement --------------------------------------------------------------

namespace {

std::int16_t MeasureOutside(int axis, const Box& b, const ShadowQuad& q, const Shadow& sh, std::int16_t& depth) {
  if (OpenHigh(sh))
    return axis == 0 ? MeasureBoxOutsideFirstEdgeX(b, q, depth) : MeasureBoxOutsideFirstEdgeY(b, q, depth);
  if (OpenLow(sh))
    return axis == 0 ? MeasureBoxOutsideSecondEdgeX(b, q, depth) : MeasureBoxOutsideSecondEdgeY(b, q, depth);
  return axis == 0 ? MeasureBoxOutsideShadowX(b, q, depth) : MeasureBoxOutsideShadowY(b, q, depth);
}

Polygon* ClipByShadow(const ShadowQuad& q, const Polygon& poly, const Shadow& sh, ClipContext& ctx) {
  if (OpenHigh(sh)) return ClipPolygonByFirstEdge(q, poly, ctx);
  if (OpenLow(sh)) return ClipPolygonBySecondEdge(q, poly, ctx);
  return ClipPolygonByShadow(q, poly, ctx);
}

// A copy of c's counts and Shadow list (each Shadow one user more), or none.
Candidate* CopyCandidate(const Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
  if (rec == 0) return nullptr;
  Candidate& k = *a.At(Ref<Candidate>{rec});
  k = c;
  k.shadows = Ref<ShadowCell>{};
  k.polygon = Ref<Polygon>{};
  k.pieces = Ref<CandidatePiece>{};
  k.next = Ref<Candidate>{};
  // Cells in the original's order: built back to front through a tail.
  LeRef<ShadowCell>* tail = &k.shadows;
  for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
       cell = a.At(Ref<ShadowCell>(cell->next))) {
    const std::uint32_t off = ArenaTake(a, FreeList::TopCell);
    if (off == 0) {
      FreeCandidate(k, s);
      return nullptr;
    }
    ShadowCell& n = *a.At(Ref<ShadowCell>{off});
    n.shadow = cell->shadow;
    n.next = Ref<ShadowCell>{};
    Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
    sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
    *tail = Ref<ShadowCell>{off};
    tail = &n.next;
  }
  return &k;
}

}  // namespace

bool AddShadowCell(Candidate& c, Shadow& sh, EngineArena& a) {
  const std::uint32_t off = ArenaTake(a, FreeList::TopCell);
  if (off == 0) return false;
  ShadowCell& cell = *a.At(Ref<ShadowCell>{off});
  cell.shadow = a.RefOf(&sh);
  cell.next = c.shadows;
  c.shadows = Ref<ShadowCell>{off};
  if (!Weak(sh)) {
    if (sh.useCount == 1) c.exclusive = static_cast<std::uint8_t>(c.exclusive + 1);
    if (Closed(sh)) c.support = static_cast<std::uint8_t>(c.support + 1);
  }
  return true;
}

bool AcceptPiece(const Polygon& piece, std::uint32_t area, std::int16_t overhang, const Candidate& c, EngineState& st) {
  const std::int32_t half = st.core.u / 2;
  if (piece.maxX - piece.minX <= half || piece.maxY - piece.minY <= half) return false;
  return overhang == 0 || area > st.unitSq || 4ull * area > static_cast<std::uint32_t>(c.area);
}

namespace {

// A grid whose cells rise along each row in x and along each column in y on
// both edges lets a Shadow find the cells it overlaps by binary search.
struct GridShape {
  std::int32_t columns = 0, rows = 0;
  bool ordered = false;
};

GridShape ShapeOf(const GridSpan& grid, std::int32_t columns) {
  if (columns <= 0 || grid.count % columns != 0) return {};
  GridShape shape{columns, grid.count / columns, false};
  for (std::int32_t k = 0; k < grid.count; ++k) {
    const GridCellD& c = grid.first[k];
    if (I16(c.column) != k % columns || I16(c.row) != k / columns) return shape;
    if (k % columns != 0) {
      const GridCellD& left = grid.first[k - 1];
      if (I16(c.minX) < I16(left.minX) || I16(c.maxX) < I16(left.maxX)) return shape;
    }
    if (k >= columns) {
      const GridCellD& below = grid.first[k - columns];
      if (I16(c.minY) < I16(below.minY) || I16(c.maxY) < I16(below.maxY)) return shape;
    }
  }
  shape.ordered = true;
  return shape;
}

GridShape ShapeOf(EngineState& st) { return ShapeOf(Grid(st), st.firstShadows[0]); }

// In an ordered grid the cells' reach along an axis, taken over each column
// (axis 0) or row (axis 1), rises at both ends with the column or row, so one
// binary search finds the lines a Shadow can overlap instead of one search
// per row or column. The cells' boxes stay as the grid was built, so both
// axes' reaches are taken once a frame, on the stack; an axis with more
// lines than that holds goes by the per-line walk.
class ReachIndex {
 public:
  ReachIndex(const GridSpan& grid, const GridShape& shape) {
    if (!shape.ordered) return;
    const std::int32_t count[2] = {shape.columns, shape.rows};
    for (int axis = 0; axis < 2; ++axis) {
      if (count[axis] > kMaxLines) continue;
      lines_[axis] = count[axis];
      for (std::int32_t k = 0; k < count[axis]; ++k) reach_[axis][k] = Reach{0x7FFF, -0x8000};
    }
    const GridCellD* c = grid.first;
    for (std::int32_t j = 0; j < shape.rows; ++j)
      for (std::int32_t i = 0; i < shape.columns; ++i, ++c) {
        if (lines_[0] != 0) Widen(reach_[0][i], I16(c->minX), I16(c->maxX));
        if (lines_[1] != 0) Widen(reach_[1][j], I16(c->minY), I16(c->maxY));
      }
  }
  bool Ready(int axis) const { return lines_[axis] != 0; }
  // [first, end): the lines that reach past qmin and start at or before qmax.
  void Lines(int axis, std::int32_t qmin, std::int32_t qmax, std::int32_t& first, std::int32_t& end) const {
    const Reach* reach = reach_[axis];
    std::int32_t lo = 0, hi = lines_[axis];
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      if (reach[mid].to <= qmin) lo = mid + 1;
      else hi = mid;
    }
    first = lo;
    hi = lines_[axis];
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      if (reach[mid].from <= qmax) lo = mid + 1;
      else hi = mid;
    }
    end = lo;
  }

 private:
  static constexpr std::int32_t kMaxLines = 512;
  struct Reach {
    std::int32_t from, to;
  };
  static void Widen(Reach& r, std::int32_t from, std::int32_t to) {
    if (from < r.from) r.from = from;
    if (to > r.to) r.to = to;
  }
  Reach reach_[2][kMaxLines];
  std::int32_t lines_[2] = {0, 0};
};

// The cells' boxes stay as the grid was built, so one shape and one index
// serve every refining group of the frame.
void RefineWithShape(ScanGroupD& g, EngineState& st, const GridShape& shape, const ReachIndex& index,
                     FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  const int axis = AxisOfKind(g.kind);
  const GridSpan grid = Grid(st);
  const std::uint32_t mark = a.low;
  const family2::Span sp = family2::ShadowsOfGroup(s, g);
  RefineRecordD* last = nullptr;
  for (std::int32_t i = 0; i < sp.count; ++i) {
    Shadow& sh = sp[i];
    // Out of steps: as though the group's further records found no room.
    if (steps.Spent()) break;
    const std::uint32_t off = ArenaTakeLow(a, sizeof(RefineRecordD));
    if (off == 0) break;
    RefineRecordD& rec = *a.At(Ref<RefineRecordD>{off});
    rec.lowGap = kGapUnset;
    rec.highGap = kGapUnset;
    rec.hits = Ref<RefineHitD>{};
    rec.shadow = a.RefOf(&sh);
    rec.previous = a.RefOf(last);
    last = &rec;
    const ShadowQuad& q = PlaceShadow(g, sh, s);
    LeRef<RefineHitD>* tail = &rec.hits;
    const std::int32_t qmin = I16(q.min), qmax = I16(q.max);
    auto visit = [&](const GridCellD& cell) {
      const std::int32_t from = axis == 0 ? I16(cell.minX) : I16(cell.minY);
      const std::int32_t to = axis == 0 ? I16(cell.maxX) : I16(cell.maxY);
      steps.Spend(kLookSteps);
      if (to <= qmin || from > qmax) return;
      for (Candidate* c = a.At(Ref<Candidate>(cell.candidates)); c != nullptr; c = a.At(Ref<Candidate>(c->next))) {
        // Out of steps: as though the hit found no room.
        if (steps.Spent()) break;
        steps.Spend(kTestSteps);
        std::int16_t depth = 0;
        if (MeasureOutside(axis, family2::BoxOf(a, *c), q, sh, depth) >= 1) continue;
        if (depth < 0 && -depth < I16(rec.lowGap)) rec.lowGap = Low16(-depth);
        if (depth > 0 && depth < I16(rec.highGap)) rec.highGap = depth;
        if (depth == 0) rec.lowGap = rec.highGap = 0;
        const std::uint32_t hit = ArenaTakeLow(a, sizeof(RefineHitD));
        if (hit == 0) break;
        RefineHitD& h = *a.At(Ref<RefineHitD>{hit});
        h.overhang = depth;
        h.pad[0] = h.pad[1] = 0;
        h.candidate = a.RefOf(c);
        h.next = Ref<RefineHitD>{};
        *tail = Ref<RefineHitD>{hit};
        tail = &h.next;
      }
    };
    if (!shape.ordered) {
      for (std::int32_t k = 0; k < grid.count; ++k) visit(grid.first[k]);
    } else if (index.Ready(axis)) {
      // The cells of the lines found that miss the Shadow fail visit's test.
      std::int32_t first = 0, end = 0;
      index.Lines(axis, qmin, qmax, first, end);
      if (axis == 0) {
        for (std::int32_t j = 0; j < shape.rows; ++j)
          for (std::int32_t i = first; i < end; ++i) visit(grid.first[j * shape.columns + i]);
      } else {
        for (std::int32_t k = first * shape.columns; k < end * shape.columns; ++k) visit(grid.first[k]);
      }
    } else if (axis == 0) {
      // Per row, from the first cell that reaches past the Shadow's low end
      // to the last that starts within it.
      for (std::int32_t j = 0; j < shape.rows; ++j) {
        const GridCellD* row = grid.first + j * shape.columns;
        std::int32_t lo = 0, hi = shape.columns;
        while (lo < hi) {
          const std::int32_t mid = lo + (hi - lo) / 2;
          if (I16(row[mid].maxX) <= qmin) lo = mid + 1;
          else hi = mid;
        }
        for (std::int32_t i = lo; i < shape.columns && I16(row[i].minX) <= qmax; ++i) visit(row[i]);
      }
    } else {
      // The rows any column's cells overlap, each column by binary search.
      std::int32_t top = shape.rows, bottom = 0;
      for (std::int32_t i = 0; i < shape.columns; ++i) {
        auto at = [&](std::int32_t j) -> const GridCellD& { return grid.first[j * shape.columns + i]; };
        std::int32_t lo = 0, hi = shape.rows;
        while (lo < hi) {
          const std::int32_t mid = lo + (hi - lo) / 2;
          if (I16(at(mid).maxY) <= qmin) lo = mid + 1;
          else hi = mid;
        }
        std::int32_t end = lo, up = shape.rows;
        while (end < up) {
          const std::int32_t mid = end + (up - end) / 2;
          if (I16(at(mid).minY) <= qmax) end = mid + 1;
          else up = mid;
        }
        if (lo < end) {
          if (lo < top) top = lo;
          if (end > bottom) bottom = end;
        }
      }
      for (std::int32_t k = top * shape.columns; k < bottom * shape.columns; ++k) visit(grid.first[k]);
    }
  }
  AlignRefiningShadowsOf<AlignD>(last, a, AlignD::ClusterLimit(st));
  // Back from the last Shadow, each piece at the head: the pieces of a
  // Candidate end in Shadow order.
  for (RefineRecordD* rec = last; rec != nullptr; rec = a.At(Ref<RefineRecordD>(rec->previous))) {
    Shadow& sh = *a.At(Ref<Shadow>(rec->shadow));
    const ShadowQuad& q = PlaceShadow(g, sh, s);
    for (RefineHitD* h = a.At(Ref<RefineHitD>(rec->hits)); h != nullptr; h = a.At(Ref<RefineHitD>(h->next))) {
      Candidate& c = *a.At(Ref<Candidate>(h->candidate));
      // Out of steps: as though the piece found no room.
      if (steps.Spent()) continue;
      steps.Spend(kClipSteps);
      Polygon* piece = ClipByShadow(q, candlist::PolyOf(a, c), sh, ctx);
      if (piece == nullptr) continue;
      const std::uint32_t area = static_cast<std::uint32_t>(PolygonArea(*piece, ctx));
      const std::uint32_t off = AcceptPiece(*piece, area, h->overhang, c, st) ? ArenaTakeLow(a, sizeof(CandidatePiece))
                                                                              : 0;
      if (off == 0) {
        FreePolygon(piece, ctx);
        continue;
      }
      CandidatePiece& p = *a.At(Ref<CandidatePiece>{off});
      p.area = area;
      p.polygon = a.RefOf(piece);
      p.shadow = a.RefOf(&sh);
      p.next = c.pieces;
      c.pieces = Ref<CandidatePiece>{off};
      sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
    }
  }
  // Each refining group passes over every Candidate of the grid again.
  steps.Spend(kListSteps * ApplyPieces(st));
  MarkTrackCandidates(st);
  PruneCandidates(st);
  a.low = mark;  // the records, hits and pieces
}

}  // namespace

void RefineWithGroup(ScanGroupD& g, EngineState& st) {
  const GridShape shape = ShapeOf(st);
  FrameSteps steps{kFrameSteps};
  RefineWithShape(g, st, shape, ReachIndex(Grid(st), shape), steps);
}

std::uint32_t ApplyPieces(EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  const GridSpan grid = Grid(st);
  std::uint32_t n = 0;
  for (std::int32_t k = 0; k < grid.count; ++k) {
    for (Candidate* c = a.At(Ref<Candidate>(grid.first[k].candidates)); c != nullptr; ++n) {
      CandidatePiece* p = a.At(Ref<CandidatePiece>(c->pieces));
      c->pieces = Ref<CandidatePiece>{};
      c->settled = candmark::kUndecided;
      if (p == nullptr) {
        c->misses = static_cast<std::uint8_t>(c->misses + 1);
        c = a.At(Ref<Candidate>(c->next));
        continue;
      }
      // The copies take the Candidate as it was before its first piece.
      Candidate* at = c;
      for (CandidatePiece* q = a.At(Ref<CandidatePiece>(p->next)); q != nullptr;
           q = a.At(Ref<CandidatePiece>(q->next))) {
        Shadow& sh = *a.At(Ref<Shadow>(q->shadow));
        Candidate* copy = CopyCandidate(*c, s);
        if (copy == nullptr || !AddShadowCell(*copy, sh, a)) {
          if (copy != nullptr) FreeCandidate(*copy, s);
          FreePolygon(a.At(Ref<Polygon>(q->polygon)), ctx);
          sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
          continue;
        }
        copy->polygon = q->polygon;
        copy->area = q->area;
        copy->settled = candmark::kUndecided;
        candlist::InsertAfter(a, *at, *copy);
        at = copy;
        ++n;
      }
      Shadow& sh = *a.At(Ref<Shadow>(p->shadow));
      FreePolygon(a.At(Ref<Polygon>(c->polygon)), ctx);
      c->polygon = p->polygon;
      c->area = p->area;
      if (!AddShadowCell(*c, sh, a)) sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
      c = a.At(Ref<Candidate>(at->next));
    }
  }
  return n;
}

namespace {

// Weaker first: fewer exclusive, more misses, no Track mark, fewer strong,
// smaller; the counts ranked in the high word, the area in the low one.
std::uint64_t KeyOf(const Candidate& c) {
  const std::uint32_t rank = static_cast<std::uint32_t>(c.exclusive) << 24 |
                             static_cast<std::uint32_t>(255 - c.misses) << 16 |
                             static_cast<std::uint32_t>(c.settled & candmark::kTrack) << 8 |
                             static_cast<std::uint32_t>(c.support);
  return std::uint64_t{rank} << 32 | static_cast<std::uint32_t>(c.area);
}

}  // namespace

void PruneCandidates(EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const GridSpan grid = Grid(st);
  // Weaker: fewer exclusive, more misses, no Track mark, fewer strong, smaller.
  auto weaker = [](const Candidate& p, const Candidate& q) {
    if (p.exclusive != q.exclusive) return p.exclusive < q.exclusive;
    if (p.misses != q.misses) return p.misses > q.misses;
    const std::uint8_t mp = p.settled & candmark::kTrack, mq = q.settled & candmark::kTrack;
    if (mp != mq) return mp < mq;
    if (p.support != q.support) return p.support < q.support;
    return static_cast<std::uint32_t>(p.area) < static_cast<std::uint32_t>(q.area);
  };
  // Judging one Candidate changes no key of the others (only its own
  // exclusive count is recounted), so the weakest-first picks are one stable
  // sort of them, cell and list order among equals. The order runs through
  // the pieces words, empty since ApplyPieces; a dropped Candidate keeps its
  // drop's number there until it leaves its cell after the last pick.
  auto link = [](Candidate& c) -> LeRef<Candidate>& { return *reinterpret_cast<LeRef<Candidate>*>(&c.pieces); };
  auto dropNumber = [](Candidate& c) -> Le<std::uint32_t>& { return *reinterpret_cast<Le<std::uint32_t>*>(&c.pieces); };
  std::uint32_t drops = 0;
  auto judge = [&](Candidate& pick) {
    pick.settled = static_cast<std::uint8_t>(pick.settled & ~candmark::kUndecided);
    const std::uint8_t exclusive = family2::CountExclusive(a, pick);
    pick.exclusive = exclusive;
    const std::int32_t misses = pick.misses, track = pick.settled & candmark::kTrack;
    if (exclusive < 4 && misses >= 1 && misses >= track + exclusive) {
      FreeCandidate(pick, s);
      dropNumber(pick) = ++drops;
    }
  };
  auto undecided = [](const Candidate& c) { return (c.settled & candmark::kUndecided) != 0; };
  // The picks and their keys in two arrays in the free middle, which the
  // judging leaves alone (it only frees); without room, the list sort.
  std::int32_t n = 0;
  auto fill = [](PickD& p, const Candidate& c, std::int32_t) { p.key = KeyOf(c); };
  if (PickD* picks = PlacePicks<PickD>(a, grid.first, grid.count, undecided, fill, n)) {
    const PickD* sorted = SortPicks(picks, picks + n, n);
    for (std::int32_t i = 0; i < n; ++i) judge(*a.At(Ref<Candidate>(sorted[i].candidate)));
  } else {
    Ref<Candidate> order{};
    for (std::int32_t k = 0; k < grid.count; ++k)
      for (Candidate* c = a.At(Ref<Candidate>(grid.first[k].candidates)); c != nullptr;
           c = a.At(Ref<Candidate>(c->next)))
        if (undecided(*c)) {
          link(*c) = order;
          order = a.RefOf(c);
        }
    order = SortList(a, ReverseList(a, order, link), link, weaker);
    for (Ref<Candidate> r = order; r;) {
      Candidate& pick = *a.At(r);
      r = link(pick);
      link(pick) = Ref<Candidate>{};
      judge(pick);
    }
  }
  if (drops == 0) return;
  // Out of the cells. A dropped Candidate's own link stays as its unlinking
  // at its turn left it: the first later one of its cell still there then.
  for (std::int32_t k = 0; k < grid.count; ++k) {
    LeRef<Candidate>* kept = &grid.first[k].candidates;
    for (Ref<Candidate> r = *kept; r;) {
      Candidate& c = *a.At(r);
      const Ref<Candidate> after = c.next;
      if (const std::uint32_t turn = dropNumber(c); turn != 0) {
        Ref<Candidate> n = after;
        while (n) {
          const std::uint32_t t = dropNumber(*a.At(n));
          if (t == 0 || t > turn) break;
          n = a.At(n)->next;
        }
        c.next = n;
        dropNumber(c) = 0;
      } else {
        *kept = r;
        kept = &c.next;
      }
      r = after;
    }
    *kept = Ref<Candidate>{};
  }
}

// ---- Zone flags ----------------------------------------------------------------

void MarkZoneFlags(ScanGroupD* first0, ScanGroupD* first1, EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  ZoneLinesOf<ZoneCellD> lines(s, image);
  if (!lines.Ready()) return;
  lines.ClearFlags();
  auto free = [](const Shadow& sh) { return !Weak(sh) && sh.useCount == 0; };
  auto lowOf = [](const Shadow& sh) { return I16(sh.low1) < I16(sh.low2) ? I16(sh.low1) : I16(sh.low2); };
  auto highOf = [](const Shadow& sh) { return I16(sh.high1) > I16(sh.high2) ? I16(sh.high1) : I16(sh.high2); };
  for (int axis = 0; axis < 2; ++axis) {
    const std::int32_t count = lines.Count(axis);
    ScanGroupD* g = axis == 0 ? first0 : first1;
    if (g == nullptr) {
      for (std::int32_t i = 0; i < count; ++i) lines.Flag(axis, i) = 31;
      continue;
    }
    const family2::Span sp = family2::ShadowsOfGroup(s, *g);
    std::int32_t k = 0;  // each line goes on from where the one before stopped
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t from = 0, to = 0;
      lines.Range(axis, i, from, to);
      while (k < sp.count && highOf(sp[k]) < from) ++k;
      if (k == sp.count || lowOf(sp[k]) > to) continue;
      std::uint8_t v = free(sp[k]) ? 15 : 1;
      for (std::int32_t j = k + 1; j < sp.count && v != 15 && lowOf(sp[j]) <= to; ++j)
        if (free(sp[j])) v = 15;
      lines.Flag(axis, i) = v;
    }
  }
}

// ---- The stage -----------------------------------------------------------------

std::uint32_t Localise(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list, LocaliseUntil until) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  st.totalShadows = 0;
  st.groupsTaken[0] = st.groupsTaken[1] = 0;
  st.firstShadows[0] = st.firstShadows[1] = 0;
  st.gridFirst = st.gridEnd = Ref<GridCellD>{};
  st.firstTaken = Ref<ScanGroupD>{};
  st.touchList = Ref<Candidate>{};
  s.touchCandidates = Ref<TouchCandidate>{};
  StateClip(s).edgeListPolygon = Ref<Polygon>{};
  const std::uint32_t saved = a.low;
  FrameSteps steps{kFrameSteps};
  ClearGroups(st);
  ScanGroupD* rest[2] = {nullptr, nullptr};
  // Taken once: the extraction writes no beam word, and in an idle frame no
  // group's walk then reads its beams.
  const bool idle = !AnyBeamBlocked(s, BestLanes());
  ScanGroupD* first0 = FirstGroup(0, st, image, list, idle, rest[0]);
  ScanGroupD* first1 = FirstGroup(1, st, image, list, idle, rest[1]);
  Chain chain(st, list, idle);
  if (first0 != nullptr) chain.Append(*first0, 0);
  if (first1 != nullptr) chain.Append(*first1, 1);
  bool zoneFlags = true;
  if (first0 != nullptr && first1 != nullptr) {
    while (rest[0] != nullptr || rest[1] != nullptr)
      for (int axis = 0; axis < 2; ++axis)
        if (rest[axis] != nullptr) rest[axis] = chain.TakeOne(rest[axis], axis, image);
    RaiseUse(s, list);
    const std::uint32_t m = Count(*first0), n = Count(*first1);
    st.firstShadows[0] = static_cast<std::uint16_t>(m);
    st.firstShadows[1] = static_cast<std::uint16_t>(n);
    if (m * n != 0) {
      const std::uint32_t off = ArenaTakeLow(a, static_cast<std::uint32_t>(sizeof(GridCellD)) * m * n);
      if (off != 0) {
        st.gridFirst = Ref<GridCellD>{off};
        st.gridEnd = Ref<GridCellD>{off + static_cast<std::uint32_t>(sizeof(GridCellD)) * m * n};
        BuildCrossGrid(*first0, *first1, st, steps);
        AttachTracksToCells(st, steps);
        MarkTrackCandidates(st);
        DrawGridCells(st, list);
        RaiseUse(s, list);
        const GridShape shape = ShapeOf(st);
        const ReachIndex index(Grid(st), shape);
        for (ScanGroupD* g = a.At(Ref<ScanGroupD>(first1->shadowedNext)); g != nullptr;
             g = a.At(Ref<ScanGroupD>(g->shadowedNext)))
          RefineWithShape(*g, st, shape, index, steps);
        if (until == LocaliseUntil::kFinished) ResolveGhosts(st, list, steps);
      } else {
        zoneFlags = false;
      }
    } else {
      BuildPredictedCandidates(st, list, steps);
      CrossLeftoverShadows(st, steps);
    }
  } else if (first0 != nullptr || first1 != nullptr) {
    const int axis = first0 != nullptr ? 0 : 1;
    while (rest[axis] != nullptr) rest[axis] = chain.TakeOne(rest[axis], axis, image);
    // The scan mode reads how busy the first group was on either path.
    st.firstShadows[axis] = Count(axis == 0 ? *first0 : *first1);
    if (st.groupsTaken[axis] == 1) {
      st.touchList = BuildAxisCandidates(axis, axis == 0 ? *first0 : *first1, st);
    } else {
      BuildPredictedCandidates(st, list, steps);
      CrossLeftoverShadows(st, steps);
    }
  }
  if (zoneFlags) {
    // A group refused for too many Shadows has set the total already.
    if (const std::int16_t chained = TotalShadows(st); chained != 0 || st.totalShadows == 0) st.totalShadows = chained;
    RaiseUse(s, list);
    const bool finish = until == LocaliseUntil::kFinished;
    if (finish) FinishTouchCandidates(st, image, list, steps);
    MarkZoneFlags(first0, first1, st, image);
    if (list != nullptr && list->detailLevel >= 3)
      family2::DrawCandidateRegions(s, st.touchList, family2::kTouchColour, *list);
    if (finish) {
      ChooseScanMode(st);
      MarkBeamsUsed(st, image);
    }
  }
  return saved;
}

}  // namespace engine::d
