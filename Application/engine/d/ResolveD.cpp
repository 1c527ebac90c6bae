// Engine D's ghost resolution: inside each cell and across cells overlapping
// Candidates merge into the larger, then crowded and ghost-like ones go one
// at a time from the weakest up, and the rest become TouchCandidates with a
// touch point each.
#include "engine/d/CandidatesD.h"
#include "engine/d/GhostsD.h"

#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/CandidatesOf.h"
#include "engine/stages/Ghosts.h"

namespace engine::d {

namespace {

using family2::BoxOf;
using family2::Closed;
using family2::Weak;

// Both bits are set when JudgeCell keeps a Candidate. Each pass picks only Candidates that still
// carry its bit and clears it once they are judged, so a Candidate is judged at most once per
// pass.
constexpr std::uint8_t kPassBits = 0xC0;  // bit 6: ghost pass, bit 7: crowding pass
constexpr std::uint8_t kCrowdBit = 0x80;
constexpr std::uint32_t kSurvivorColour = 0xFEFFFF00u;
constexpr std::uint32_t kFinishedColour = 0xFEFFFFFFu;

#pragma pack(push, 1)
// One pick of a pass, in the arena's free middle. The cell index travels with the Candidate
// because dropping it needs the head of the list it hangs in, and sorting by key loses the cell
// order.
struct CellPickD {
  Le<std::uint64_t> key;
  LeRef<Candidate> candidate;
  Le<std::uint32_t> cell;
};
#pragma pack(pop)

// Takes a four-vertex ring and overwrites its cells in order round the box. The vertices are
// written directly, so the polygon's own bounds are set by hand to match. Null when no polygon can
// be had; the caller then keeps its old outline.
Polygon* RectPolygon(const Box& b, EngineStateCore& s) {
  Polygon* poly = NewPolygon(4, StateClip(s));
  if (poly == nullptr) return nullptr;
  EngineArena& a = StateArena(s);
  const Point ring[4] = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}};
  Ref<PolygonVertex> v = poly->ring;
  for (const Point& p : ring) {
    PolygonVertex& cell = *a.At(v);
    cell.x = p.x;
    cell.y = p.y;
    v = cell.next;
  }
  poly->minX = b.minX;
  poly->minY = b.minY;
  poly->maxX = b.maxX;
  poly->maxY = b.maxY;
  return poly;
}

// Distance between two intervals on one axis, 0 when they overlap or touch. Example: 0 to 10
// against 14 to 20 gives 4, in either order.
std::int32_t Gap1(std::int32_t lmin, std::int32_t lmax, std::int32_t nmin, std::int32_t nmax) {
  return nmin > lmax ? nmin - lmax : lmin > nmax ? lmin - nmax : 0;
}
std::int32_t GapX(const Box& p, const Box& q) { return Gap1(p.minX, p.maxX, q.minX, q.maxX); }
std::int32_t GapY(const Box& p, const Box& q) { return Gap1(p.minY, p.maxY, q.minY, q.maxY); }
// The gaps of both axes added, not a straight-line distance: 3 across and 4 down give 7. Zero
// therefore means that the boxes meet on both axes.
std::int32_t BoxGap(const Box& p, const Box& q) { return GapX(p, q) + GapY(p, q); }

bool TrackMark(const Candidate& c) { return (c.settled & candmark::kTrack) != 0; }

void Draw(EngineStateCore& s, const Candidate& c, std::uint32_t colour, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  EngineArena& a = StateArena(s);
  if (const Polygon* p = a.At(Ref<Polygon>(c.polygon)))
    list->AddPolygon(
        Ref<PolygonVertex>(p->ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
        [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, colour);
}

// Unlinks c from the list at head and frees it.
void Drop(Ref<Candidate>& head, Candidate& c, EngineStateCore& s) { DropCandidate(s, head, c); }

// Into the list after the Candidates of equal or smaller area.
void InsertByArea(Ref<Candidate>& head, Candidate& c, EngineArena& a) {
  // Stepping past equal areas keeps the list ascending and leaves equals in the order they came
  // in.
  Ref<Candidate> at = head;
  Candidate* prev = nullptr;
  while (Candidate* q = a.At(at)) {
    if (q->area > c.area) break;
    prev = q;
    at = q->next;
  }
  c.next = at;
  if (prev == nullptr) head = a.RefOf(&c);
  else prev->next = a.RefOf(&c);
}

// Whether the overlap of the two outlines merges them.
bool Merges(const Candidate& p, const Candidate& q, EngineState& st, FrameSteps& steps) {
  // The clip is paid for before it runs, also when an outline turns out to be missing. A missing
  // outline or a null intersection counts as no merge.
  steps.Spend(kClipSteps);
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const Polygon* pp = a.At(Ref<Polygon>(p.polygon));
  const Polygon* qp = a.At(Ref<Polygon>(q.polygon));
  if (pp == nullptr || qp == nullptr) return false;
  ClipContext& ctx = StateClip(s);
  Polygon* x = IntersectPolygons(*pp, *qp, ctx);
  if (x == nullptr) return false;
  const std::uint32_t area = static_cast<std::uint32_t>(PolygonArea(*x, ctx));
  // The intersection is needed only for its area, so it is given back before the verdict.
  DropPolygon(x, s);
  // The last two tests catch one outline lying wholly inside the other. A piece of area 30 inside
  // one of 900 merges even when 30 is below unitSq.
  return area > st.unitSq || area >= p.area || area >= q.area;
}

// Whether o holds every strong Shadow of c. A TouchCandidate with no Shadow
// of its own against one that holds all its strong ones is that one's
// finger cut in two by a group's end (the part the group sees, and the part
// beyond its end marker), not a second touch.
bool HoldsStrongShadowsOf(const Candidate& o, const Candidate& c, EngineArena& a) {
  // Shadows are compared by arena reference, so two equal-looking but separate ones do not match.
  // Weak ones are skipped, which means a c with no strong Shadow at all gives true.
  for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
       cell = a.At(Ref<ShadowCell>(cell->next))) {
    if (Weak(*a.At(Ref<Shadow>(cell->shadow)))) continue;
    bool held = false;
    for (const ShadowCell* own = a.At(Ref<ShadowCell>(o.shadows)); own != nullptr && !held;
         own = a.At(Ref<ShadowCell>(own->next)))
      held = Ref<Shadow>(own->shadow) == Ref<Shadow>(cell->shadow);
    if (!held) return false;
  }
  return true;
}

// No exclusive Shadow and an area below unitSq count one each towards weakness, and a Track mark
// takes one off. A marked Candidate is thus weak only when both hold (1 - 1 + 1 = 1), an unmarked
// one when either does.
bool WeakForCrossing(const Candidate& c, const EngineState& st) {
  const std::int32_t w = (c.exclusive == 0 ? 1 : 0) - (TrackMark(c) ? 1 : 0) + (c.area < st.unitSq ? 1 : 0);
  return w > 0;
}

// The grid as one row-major array: with 4 columns, column 1 of row 2 is cell 9.
struct CellSpan {
  GridCellD* cells;
  std::int32_t count, columns;
  GridCellD& At(std::int32_t column, std::int32_t row) const { return cells[row * columns + column]; }
};

CellSpan Cells(EngineState& st) {
  const GridSpan g = Grid(st);
  // With no columns the width is taken as 1, so that the divisions and remainders by columns in
  // the callers stay defined.
  const std::int32_t columns = st.firstShadows[0];
  return {g.first, g.count, columns == 0 ? 1 : columns};
}

Box CellBox(const GridCellD& c) { return Box{c.minX, c.minY, c.maxX, c.maxY}; }

// 1. Each Candidate of a cell judged against the ones still waiting.
// Out of steps, a Candidate is judged against no further one.
void JudgeCell(GridCellD& cell, EngineState& st, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::int32_t halfU = s.u / 2;
  // The cell's list is taken apart here and its head is written back only at the end. Until then
  // cell.candidates may name a freed Candidate and must not be followed.
  Ref<Candidate> waiting = cell.candidates;
  Ref<Candidate> kept{};
  while (Candidate* c = a.At(waiting)) {
    // c leaves the waiting list before it is judged, so the inner loop meets only later
    // Candidates, each pair comes up once, and a drop can move the waiting head without touching
    // c.
    waiting = c->next;
    c->next = Ref<Candidate>{};
    // Too little support to be worth comparing: none at all, or a single one with no exclusive
    // Shadow.
    if (c->support == 0 || (c->support == 1 && c->exclusive == 0)) {
      FreeCandidate(*c, s);
      continue;
    }
    bool dropped = false;
    for (Candidate* e = a.At(waiting); e != nullptr && !dropped && !steps.Spent();) {
      steps.Spend(kTestSteps);
      // Read before the verdict, since e may be freed below.
      Candidate* next = a.At(Ref<Candidate>(e->next));
      const Box cb = BoxOf(a, *c), eb = BoxOf(a, *e);
      if (BoxGap(cb, eb) < halfU) {
        bool dropE = false;
        // Outlines can overlap only where the boxes meet, so the costly clip is left out for boxes
        // that are merely near.
        if (BoxGap(cb, eb) == 0 && Merges(*c, *e, st, steps)) {
          // The larger one survives, and on equal areas the one still waiting. It takes over the
          // loser's Shadows before the loser is freed, but keeps its own outline and area.
          if (e->area >= c->area) {
            AdoptShadows(a.At(Ref<ShadowCell>(c->shadows)), *e, a);
            dropped = true;
          } else {
            AdoptShadows(a.At(Ref<ShadowCell>(e->shadows)), *c, a);
            dropE = true;
          }
        } else if (2ull * e->area >= c->area) {
          // Near but not merged: the one below half the other's area goes, otherwise the one with
          // the lower settled value, and with equal values both stay. Example: areas 40 and 100
          // lose the 40 (80 < 100); 60 and 100 are decided by settled. The 64-bit factor keeps the
          // doubling from overflowing.
          if (2ull * c->area < e->area || e->settled > c->settled) dropped = true;
          else if (e->settled < c->settled) dropE = true;
        } else {
          dropE = true;
        }
        if (dropE) Drop(waiting, *e, s);
      }
      e = next;
    }
    if (dropped) {
      FreeCandidate(*c, s);
      continue;
    }
    Draw(s, *c, kSurvivorColour, list);
    // The bits go on after the comparisons above, which read settled as a rank, and they enter the
    // Candidate for both later passes.
    c->settled = static_cast<std::uint8_t>(c->settled | kPassBits);
    InsertByArea(kept, *c, a);
  }
  cell.candidates = kept;
}

// 2. Small Candidates of a shared cell need Shadows of their own.
void DropSmallInCell(GridCellD& cell, EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  Ref<Candidate> head = cell.candidates;
  const Candidate* first = a.At(head);
  // A Candidate alone in its cell has nothing to be small against and stays.
  if (first == nullptr || a.At(Ref<Candidate>(first->next)) == nullptr) return;
  std::uint32_t largest = 0;
  for (const Candidate* c = first; c != nullptr; c = a.At(Ref<Candidate>(c->next)))
    if (c->area > largest) largest = c->area;
  for (Candidate* c = a.At(head); c != nullptr;) {
    Candidate* next = a.At(Ref<Candidate>(c->next));
    if (2ull * c->area < largest) {
      // Counted afresh because earlier drops may have left a Shadow with a single user. The
      // largest Candidate is never below half of itself, so the cell cannot run empty here.
      c->exclusive = family2::CountExclusive(a, *c);
      if (c->exclusive == 0 || (c->exclusive == 1 && c->area < st.unitSq)) Drop(head, *c, s);
    }
    c = next;
  }
  cell.candidates = head;
}

// The cells around G whose boxes lie within 20u of G's, as a column and row range.
struct Neighbourhood {
  // Inclusive bounds, so a lone cell has c0 == c1 and r0 == r1.
  std::int32_t c0, c1, r0, r1;
};
// Walks outwards along the cell's own row and column and stops at the first cell out of reach. The
// result is the full rectangle of those ranges, so its corner cells are included without being
// measured themselves.
Neighbourhood Around(const CellSpan& g, std::int32_t column, std::int32_t row, EngineState& st) {
  const std::int32_t rows = g.count / g.columns, reach = 20 * static_cast<std::int32_t>(st.core.u);
  const Box b = CellBox(g.At(column, row));
  Neighbourhood n{column, column, row, row};
  while (n.c0 > 0 && GapX(CellBox(g.At(n.c0 - 1, row)), b) <= reach) --n.c0;
  while (n.c1 + 1 < g.columns && GapX(CellBox(g.At(n.c1 + 1, row)), b) <= reach) ++n.c1;
  while (n.r0 > 0 && GapY(CellBox(g.At(column, n.r0 - 1)), b) <= reach) --n.r0;
  while (n.r1 + 1 < rows && GapY(CellBox(g.At(column, n.r1 + 1)), b) <= reach) ++n.r1;
  return n;
}

}  // namespace

// Adds to c the Shadows of the list that it does not hold yet, passing over those already used
// twice. Callers run this before they free the Candidate that owns the list, because the walk
// reads its cells.
void AdoptShadows(ShadowCell* from, Candidate& c, EngineArena& a) {
  for (; from != nullptr; from = a.At(Ref<ShadowCell>(from->next))) {
    Shadow& sh = *a.At(Ref<Shadow>(from->shadow));
    if (sh.useCount >= 2) continue;
    bool held = false;
    for (const ShadowCell* own = a.At(Ref<ShadowCell>(c.shadows)); own != nullptr && !held;
         own = a.At(Ref<ShadowCell>(own->next)))
      held = Ref<Shadow>(own->shadow) == Ref<Shadow>(from->shadow);
    if (held) continue;
    sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
    // Without room for another cell the use is taken back, so that useCount still matches the
    // cells held. The Shadows adopted so far stay with c.
    if (!AddShadowCell(c, sh, a)) {
      sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
      return;
    }
  }
}

// Weighs the larger Candidates in the cells around: 1 each, or 2 when more than twice as large.
// Three of the latter give 6 and crowd any Candidate; two give 4, which is enough only against one
// with neither a Track mark nor an exclusive Shadow.
bool IsCrowded(const Candidate& c, std::int32_t cellIndex, EngineState& st) {
  EngineArena& a = StateArena(st.core);
  const CellSpan g = Cells(st);
  const Neighbourhood n = Around(g, cellIndex % g.columns, cellIndex / g.columns, st);
  std::int32_t sum = 0;
  for (std::int32_t r = n.r0; r <= n.r1; ++r)
    for (std::int32_t k = n.c0; k <= n.c1; ++k)
      for (const Candidate* o = a.At(Ref<Candidate>(g.At(k, r).candidates)); o != nullptr;
           o = a.At(Ref<Candidate>(o->next))) {
        if (o == &c || o->area <= c.area) continue;
        sum += o->area > 2ull * c.area ? 2 : 1;
      }
  return sum > 5 || (sum > 3 && !TrackMark(c) && c.exclusive == 0);
}

// Finds the nearest neighbour along each axis, then decides from relative areas, Track marks,
// exclusive Shadows and closeness. With neighbours on both axes c is judged as a possible crossing
// of the two; with one, by its shape alone; with none it is no ghost.
bool IsGhostCandidate(const Candidate& c, std::int32_t cellIndex, EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const CellSpan g = Cells(st);
  const std::int32_t reach = 20 * static_cast<std::int32_t>(s.u), u = s.u;
  const Box cb = BoxOf(a, c);
  const std::int32_t cx = (cb.minX + cb.maxX) / 2, cy = (cb.minY + cb.maxY) / 2;
  // V is the nearest neighbour above or below, H the nearest to the left or right. On equal gaps
  // the first one offered stays.
  struct Near {
    const Candidate* c = nullptr;
    std::int32_t gap = 0;
  } V, H;
  auto offer = [](Near& n, const Candidate* o, std::int32_t gap) {
    if (n.c == nullptr || gap < n.gap) n = {o, gap};
  };
  // Sorts a neighbour by the axis on which it lies apart. One apart on both axes, a diagonal one,
  // is offered to neither side. Overlapping boxes have no gap to go by, so the centre of c
  // decides: within the other's x range it counts as V, else within its y range as H.
  auto byGaps = [&](const Candidate* o, bool touchList) {
    const Box ob = BoxOf(a, *o);
    const std::int32_t ox = GapX(cb, ob), oy = GapY(cb, ob);
    if (oy > ox) {
      if (ox == 0 && oy < reach) offer(V, o, oy);
    } else if (oy < ox) {
      if (oy == 0 && ox < reach) offer(H, o, ox);
    } else if (!touchList || ox < reach) {
      const bool inX = cx >= ob.minX && cx <= ob.maxX, inY = cy >= ob.minY && cy <= ob.maxY;
      if (!inX && inY) offer(H, o, ox);
      else if (inX) offer(V, o, oy);
    }
  };
  const std::int32_t column = cellIndex % g.columns, row = cellIndex / g.columns;
  for (const Candidate* o = a.At(Ref<Candidate>(g.cells[cellIndex].candidates)); o != nullptr;
       o = a.At(Ref<Candidate>(o->next)))
    if (o != &c) byGaps(o, false);
  for (const Candidate* o = a.At(Ref<Candidate>(st.touchList)); o != nullptr; o = a.At(Ref<Candidate>(o->next)))
    byGaps(o, true);
  // In the other cells the grid decides the side: the same column feeds V and the same row H,
  // whatever the boxes themselves would say. The own cell is left out because it was sorted above.
  const Neighbourhood n = Around(g, column, row, st);
  for (std::int32_t r = n.r0; r <= n.r1; ++r)
    if (r != row)
      for (const Candidate* o = a.At(Ref<Candidate>(g.At(column, r).candidates)); o != nullptr;
           o = a.At(Ref<Candidate>(o->next)))
        offer(V, o, BoxGap(cb, BoxOf(a, *o)));
  for (std::int32_t k = n.c0; k <= n.c1; ++k)
    if (k != column)
      for (const Candidate* o = a.At(Ref<Candidate>(g.At(k, row).candidates)); o != nullptr;
           o = a.At(Ref<Candidate>(o->next)))
        offer(H, o, BoxGap(cb, BoxOf(a, *o)));

  // Held in 64 bits so that the multiples up to 8 * A cannot overflow.
  const std::uint64_t A = c.area;
  const bool m = TrackMark(c);
  if (V.c != nullptr && H.c != nullptr) {
    const std::uint64_t aV = V.c->area, aH = H.c->area;
    const bool mV = TrackMark(*V.c), mH = TrackMark(*H.c);
    const bool xV = V.c->exclusive > 0, xH = H.c->exclusive > 0;
    // Smaller than both neighbours: a marked Candidate needs a neighbour over four times its size
    // to fall, an unmarked one falls when both neighbours have a Track mark or an exclusive
    // Shadow.
    if (A < aH && A < aV) {
      if (m) {
        if (4 * A < aH || 4 * A < aV) return true;
      } else if ((mH || xH) && (mV || xV)) {
        return true;
      }
    } else {
      const std::int32_t need = m ? 1 : 0;
      const bool hOk = H.c->exclusive + (mH ? 1 : 0) >= need, vOk = V.c->exclusive + (mV ? 1 : 0) >= need;
      // At least one neighbour is no larger than c here, so aN is the larger one if there is one.
      // Example: A = 10, aH = 100, aV = 5 compares 80 with 100. When c is the largest, the test 8
      // * A < aN cannot hold.
      const std::uint64_t aN = A < aH ? aH : aV;
      if (8 * A < aN && aN > st.sixteenUnitSq && hOk && vOk) return true;
    }
    const bool closeV = V.gap < u, closeH = H.gap < u;
    // From here on closeness is required: with both neighbours at u or more, c stays.
    if (!closeV && !closeH) return false;
    if (closeV != closeH) {
      // One close neighbour N, the other F.
      const Near& N = closeV ? V : H;
      const std::uint64_t aN = closeV ? aV : aH;
      const bool mN = TrackMark(*N.c);
      if (m) {
        if (!mN) return A < aN;
        if (2 * A < aH && 2 * A < aV) return true;
        // A marked c beside a marked close neighbour stays if the two do not touch, or if c is
        // about twice as large as either neighbour; otherwise its support decides.
        if (N.gap > 0 || A / 2 >= aV || A / 2 >= aH) return false;
        return c.support < 6;
      }
      if (2 * A < aH && 2 * A < aV) return true;
      // Points for a ghost: touching N, each neighbour's Track mark, each larger neighbour; a
      // point off for each neighbour without an exclusive Shadow. Touching, one mark, one larger
      // neighbour and one without exclusive Shadows make 1 + 1 + 1 - 1 = 2, a ghost.
      const std::int32_t E = (N.gap <= 0 ? 1 : 0) + (mV ? 1 : 0) + (mH ? 1 : 0) + (A < aV ? 1 : 0) + (A < aH ? 1 : 0) -
                             (xV ? 0 : 1) - (xH ? 0 : 1);
      return E > 1;
    }
    // Both neighbours are close: below half of either is enough. Otherwise a marked c falls only
    // between two marked ones, at least one of them larger, and an unmarked c when each neighbour
    // is larger or marked.
    if (2 * A < aV || 2 * A < aH) return true;
    if (m) return mV && mH && (A < aH || A < aV);
    return (A < aH || mH) && (A < aV || mV);
  }
  const Near& N = V.c != nullptr ? V : H;
  if (N.c == nullptr) return false;
  if (m && !TrackMark(*N.c)) return false;
  const std::int32_t w = cb.maxX - cb.minX, h = cb.maxY - cb.minY;
  // Only thin shapes fall beside a single neighbour: narrower than u, or longer than three to one.
  // A box of 40 by 12 falls, since 40 > 36.
  return w < u || h < u || w > 3 * h || h > 3 * w;
}

// The order matters: each cell is thinned before Candidates are compared across cells, the ghost
// pass runs on what those comparisons leave, and the cells are emptied into touchList last,
// because the ghost test reads both the cells and that list.
void ResolveGhosts(EngineState& st, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const CellSpan g = Cells(st);
  for (std::int32_t i = 0; i < g.count; ++i) JudgeCell(g.cells[i], st, list, steps);
  for (std::int32_t i = 0; i < g.count; ++i) DropSmallInCell(g.cells[i], st);
  BuildPredictedCandidates(st, list, steps);
  CrossLeftoverShadows(st, steps);
  DropWeakLeftovers(st, steps);
  for (std::int32_t i = 0; i < g.count; ++i)
    for (Candidate* c = a.At(Ref<Candidate>(g.cells[i].candidates)); c != nullptr; c = a.At(Ref<Candidate>(c->next)))
      c->exclusive = family2::CountExclusive(a, *c);

  // The weakest first under the pass's key, in cell and list order among
  // equals. Judging one changes only its own count and bits, no other's key,
  // so the picks are one stable sort of them, in two arrays in the free
  // middle, which the judging leaves alone (it only frees); without the
  // room, a walk over the cells for each pick. Out of steps, the picks left
  // stay unjudged.
  auto pass = [&](std::uint8_t bit, auto keyOf, auto drops) {
    auto judge = [&](Candidate& pick, std::int32_t at) {
      steps.Spend(kClipSteps);
      // The drops earlier in the pass may have left this one sole user of a Shadow, so its count
      // is renewed before the verdict. That is how removing the weakest can save a stronger one.
      pick.exclusive = family2::CountExclusive(a, pick);
      if (drops(pick, at)) {
        Ref<Candidate> head = g.cells[at].candidates;
        Drop(head, pick, s);
        g.cells[at].candidates = head;
      } else {
        // The crowding pass clears its own bit alone, so the ghost pass still finds the Candidate;
        // the ghost pass clears both. A settled of 0xC1 becomes 0x41 and then 0x01.
        pick.settled = static_cast<std::uint8_t>(pick.settled & ~(bit == kCrowdBit ? kCrowdBit : kPassBits));
      }
    };
    auto marked = [bit](const Candidate& c) { return (c.settled & bit) != 0; };
    std::int32_t n = 0;
    auto fill = [&](CellPickD& p, const Candidate& c, std::int32_t cell) {
      p.key = keyOf(c);
      p.cell = static_cast<std::uint32_t>(cell);
    };
    if (CellPickD* picks = PlacePicks<CellPickD>(a, g.cells, g.count, marked, fill, n)) {
      const CellPickD* sorted = SortPicks(picks, picks + n, n);
      for (std::int32_t k = 0; k < n && !steps.Spent(); ++k)
        judge(*a.At(Ref<Candidate>(sorted[k].candidate)), static_cast<std::int32_t>(sorted[k].cell));
      return;
    }
    while (!steps.Spent()) {
      Candidate* pick = nullptr;
      std::int32_t at = 0;
      steps.Spend(kLookSteps * static_cast<std::uint32_t>(g.count));
      for (std::int32_t i = 0; i < g.count; ++i)
        for (Candidate* c = a.At(Ref<Candidate>(g.cells[i].candidates)); c != nullptr;
             c = a.At(Ref<Candidate>(c->next))) {
          steps.Spend(kLookSteps);
          // The strict comparison keeps the first among equal keys, which gives the same order as
          // the stable sort. The walk ends because each judged pick is either dropped or loses its
          // bit.
          if (marked(*c) && (pick == nullptr || keyOf(*c) < keyOf(*pick))) {
            pick = c;
            at = i;
          }
        }
      if (pick == nullptr) return;
      judge(*pick, at);
    }
  };
  pass(
      kCrowdBit, [](const Candidate& c) -> std::uint64_t { return c.area; },
      [&](const Candidate& c, std::int32_t at) {
        // The cheap tests come first, so the walk over the neighbouring cells runs only for
        // Candidates that could fall.
        return c.exclusive < 2 && WeakForCrossing(c, st) && IsCrowded(c, at, st);
      });

  // 6. Across cells; out of steps, no further pair is judged.
  const std::int32_t halfU = s.u / 2;
  for (std::int32_t i = 0; i < g.count; ++i) {
    Ref<Candidate> heads = g.cells[i].candidates;
    for (Candidate* p = a.At(heads); p != nullptr && !steps.Spent();) {
      // Stays valid while p is judged: the inner loops drop Candidates from later cells only,
      // never from p's own.
      Candidate* pNext = a.At(Ref<Candidate>(p->next));
      bool pDropped = false;
      steps.Spend(kLookSteps * static_cast<std::uint32_t>(g.count - i));
      for (std::int32_t j = i + 1; j < g.count && !pDropped && !steps.Spent(); ++j) {
        Ref<Candidate> headg = g.cells[j].candidates;
        for (Candidate* q = a.At(headg); q != nullptr && !pDropped && !steps.Spent();) {
          steps.Spend(kTestSteps);
          Candidate* qNext = a.At(Ref<Candidate>(q->next));
          const Box pb = BoxOf(a, *p), qb = BoxOf(a, *q);
          bool dropQ = false;
          if (BoxGap(pb, qb) < halfU) {
            if (BoxGap(pb, qb) == 0 && Merges(*p, *q, st, steps)) {
              if (q->area >= p->area) {
                AdoptShadows(a.At(Ref<ShadowCell>(p->shadows)), *q, a);
                pDropped = true;
              } else {
                AdoptShadows(a.At(Ref<ShadowCell>(q->shadows)), *p, a);
                dropQ = true;
              }
            } else if (WeakForCrossing(*p, st)) {
              if (2ull * q->area >= p->area) {
                // Unlike inside a cell, being near without merging costs only weak Candidates
                // their place, and nothing is dropped when p itself is not weak.
                if (2ull * p->area < q->area || q->settled > p->settled) pDropped = true;
                else if (q->settled < p->settled && WeakForCrossing(*q, st)) dropQ = true;
              } else if (WeakForCrossing(*q, st)) {
                dropQ = true;
              }
            }
          }
          if (dropQ) Drop(headg, *q, s);
          q = qNext;
        }
        g.cells[j].candidates = headg;
      }
      // p goes after the inner loops, since its box and Shadows are read there.
      if (pDropped) Drop(heads, *p, s);
      p = pNext;
    }
    g.cells[i].candidates = heads;
  }

  // Fewer exclusive, more misses, no Track mark, smaller.
  pass(
      0x40,
      [](const Candidate& c) {
        // The fields are packed from the top bits down, so one integer comparison ranks them in
        // turn. Misses are inverted to put more of them first: 3 misses give 252 in that byte and
        // sort ahead of none, which gives 255.
        return std::uint64_t{c.exclusive} << 48 | std::uint64_t{255u - c.misses} << 40 |
               std::uint64_t{TrackMark(c) ? 1u : 0u} << 32 | std::uint64_t{c.area};
      },
      [&](const Candidate& c, std::int32_t at) { return c.exclusive == 0 && IsGhostCandidate(c, at, st); });

  for (std::int32_t i = 0; i < g.count; ++i) {
    for (Candidate* c = a.At(Ref<Candidate>(g.cells[i].candidates)); c != nullptr;) {
      Candidate* next = a.At(Ref<Candidate>(c->next));
      // Each survivor is pushed on the front of touchList, ahead of what it already holds, and the
      // cell is emptied so that no Candidate hangs in two lists.
      c->next = st.touchList;
      st.touchList = a.RefOf(c);
      c = next;
    }
    g.cells[i].candidates = Ref<Candidate>{};
  }
}

void FinishTouchCandidates(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list) {
  FrameSteps steps{kFrameSteps};
  FinishTouchCandidates(st, image, list, steps);
}

void FinishTouchCandidates(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  Ref<Candidate> head = st.touchList;
  // 1. Close TouchCandidates become one box.
  if (st.mergeClose != 0) {
    // The merge distance is 700 * u / d, rounded down; a d of 0 is taken as 1 to keep the division
    // defined.
    const std::int32_t limit = 700 * static_cast<std::int32_t>(s.u) / (s.d == 0 ? 1 : s.d);
    for (Candidate* c = a.At(head); c != nullptr && !steps.Spent(); c = a.At(Ref<Candidate>(c->next))) {
      for (Candidate* o = a.At(Ref<Candidate>(c->next)); o != nullptr && !steps.Spent();) {
        steps.Spend(kTestSteps);
        Candidate* next = a.At(Ref<Candidate>(o->next));
        const Box cb = BoxOf(a, *c), ob = BoxOf(a, *o);
        if (BoxGap(cb, ob) < limit) {
          AdoptShadows(a.At(Ref<ShadowCell>(o->shadows)), *c, a);
          const Box u{cb.minX < ob.minX ? cb.minX : ob.minX, cb.minY < ob.minY ? cb.minY : ob.minY,
                      cb.maxX > ob.maxX ? cb.maxX : ob.maxX, cb.maxY > ob.maxY ? cb.maxY : ob.maxY};
          // Without a new polygon c keeps its old outline and area, yet o is dropped all the same,
          // its Shadows already adopted.
          if (Polygon* r = RectPolygon(u, s)) {
            DropPolygon(a.At(Ref<Polygon>(c->polygon)), s);
            c->polygon = a.RefOf(r);
            c->area = static_cast<std::uint32_t>(PolygonArea(*r, StateClip(s)));
          }
          Drop(head, *o, s);
          // The grown box may now reach Candidates that were too far before. Each restart follows
          // a removal, so the scan ends.
          next = a.At(Ref<Candidate>(c->next));  // the scan restarts after c
        }
        o = next;
      }
    }
  }
  // Which axes had Shadows this frame.
  bool shadows[2] = {false, false};
  for (const ScanGroupD* g = a.At(Ref<ScanGroupD>(st.firstTaken)); g != nullptr;
       g = a.At(Ref<ScanGroupD>(g->shadowedNext)))
    if (g->shadowCount > 0) shadows[AxisOfKind(g->kind)] = true;

  Ref<Candidate> kept{};
  bool full = false;
  while (Candidate* c = a.At(head)) {
    // Read first, because c is either freed or linked into kept below.
    head = c->next;
    // Out of steps: as though the touch points found no further room.
    full = full || steps.Spent();
    if (full) {
      FreeCandidate(*c, s);
      continue;
    }
    steps.Spend(kClipSteps);
    bool keep = true;
    // A stored zero is counted again before it can cost the Candidate its place in the shape test.
    if (c->exclusive == 0) c->exclusive = family2::CountExclusive(a, *c);
    const Box b = BoxOf(a, *c);
    const std::int32_t w = b.maxX - b.minX, h = b.maxY - b.minY;
    if (c->exclusive == 0 && (w > 4 * h || h > 4 * w)) keep = false;
    if (keep && c->misses > 0) {
      // Misses reaching half of exclusive plus support, rounded down, end it: with 1 and 4 the
      // limit is 2.
      if (c->misses >= (c->exclusive + c->support) / 2) {
        keep = false;
      } else {
        std::uint8_t bits = static_cast<std::uint8_t>((shadows[0] ? 0x40 : 0) | (shadows[1] ? 0x80 : 0));
        for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c->shadows)); cell != nullptr;
             cell = a.At(Ref<ShadowCell>(cell->next))) {
          const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
          if (Weak(sh)) continue;
          bits = static_cast<std::uint8_t>(bits & ~(AxisOfKind(sh.flags & shadowflag::kKind) == 0 ? 0x80 : 0x40));
        }
        c->misses = static_cast<std::uint8_t>(c->misses | bits);
        if (c->support < 5) keep = bits == 0 && HasDeepBeam<DeepD>(*c, s, image);
      }
    }
    if (!keep) {
      FreeCandidate(*c, s);
      continue;
    }
    // Offset 0 means no room. This Candidate and those after it are then freed, and the ones
    // already finished are kept.
    const std::uint32_t off = ArenaTakeTop(a, sizeof(TouchPointD));
    if (off == 0) {
      full = true;
      FreeCandidate(*c, s);
      continue;
    }
    TouchPointD& p = *a.At(Ref<TouchPointD>{off});
    if (!ComputeTouchPoint(*c, p, st)) {
      // No touch point could be computed, so the box centre stands in, provided no other Candidate
      // covers this one.
      p.x = Low16((b.minX + b.maxX) / 2);
      p.y = Low16((b.minY + b.maxY) / 2);
      const std::int32_t reach = 20 * static_cast<std::int32_t>(s.u);
      bool covered = false;
      for (int list2 = 0; list2 < 2 && !covered; ++list2)
        for (const Candidate* o = a.At(list2 == 0 ? head : kept); o != nullptr && !covered;
             o = a.At(Ref<Candidate>(o->next))) {
          steps.Spend(kTestSteps);
          const std::int32_t gap = BoxGap(b, BoxOf(a, *o));
          // A kept one's area word holds its touch point, which holds the area.
          const std::uint64_t area = list2 == 0 ? o->area : a.At(Ref<TouchPointD>{o->area})->area;
          // Covered by one over eight times its area within 20u, or, when c has no exclusive
          // Shadow, by a touching one that has some and holds c's strong Shadows. Against an area
          // of 10 the first rule needs at least 81.
          covered = (area > 8ull * c->area && gap < reach) ||
                    (c->exclusive == 0 && o->exclusive != 0 && gap == 0 && HoldsStrongShadowsOf(*o, *c, a));
        }
      if (covered) {
        FreeCandidate(*c, s);
        continue;
      }
    }
    p.width = Low16(w);
    p.height = Low16(h);
    p.area = c->area;
    // From here the area word is the arena offset of the touch point, so the area had to be copied
    // into the point first. Code that reads area as a size must not run on a finished Candidate.
    c->area = off;
    c->next = kept;
    kept = a.RefOf(c);
    Draw(s, *c, kFinishedColour, list);
  }
  // The Shadow lists stay for the scan mode and the beam marks; the tracker
  // takes the two words over.
  for (Candidate* c = a.At(kept); c != nullptr; c = a.At(Ref<Candidate>(c->next)))
    c->exclusive = family2::CountExclusive(a, *c);
  st.touchList = kept;
  // The same list under the tracker's type: the offset is handed over and nothing is copied, so
  // both heads name the same records.
  s.touchCandidates = Ref<TouchCandidate>{kept.off};
}

}  // namespace engine::d
