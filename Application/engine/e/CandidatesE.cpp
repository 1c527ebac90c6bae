/*
 * Binds the second family's candidate and ghost templates to engine E's layout and adds the search
 * that cuts a lone Candidate to a Shadow of the other axis. LoneTouch checks the counts, then
 * ClipToShadow asks FindNearShadow for the closest Shadow and cuts the Polygon to its strip. The
 * strip is built in the group's single quad, which each FillQuad overwrites, so it has to be
 * filled again for the Shadow finally chosen.
 */
#include "engine/e/CandidatesE.h"

#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/AxisGhostsOf.h"
#include "engine/e/EngineE.h"

namespace engine::e {
namespace {

using L = CandidateLayoutE;
using namespace family2;

// How far the box lies beyond the first edge line of a quad open at the high
// end, the line taken at the box corner nearest to it. A quad whose edge has
// no extent across the axis (a frame with equal side lines) measures at its
// first corner.
std::int32_t FirstEdgeGap(int axis, const Box& b, const ShadowQuad& q) {
  // Differences are kept to 16 bits, and the product is formed in 64 bits before the division.
  auto diff = [](std::int32_t x, std::int32_t y) { return static_cast<std::int32_t>(Low16(x - y)); };
  auto scale = [](std::int32_t d, std::int32_t num, std::int32_t den) {
    return Low32(DivTrunc(Low32(static_cast<std::int64_t>(d) * num), den));
  };
  if (axis == 0) {
    // For an edge from (100, 200) to (140, 0) and a box with maxY 50 and maxX 95, the line is at
    // 100 + (-150 * 40) / -200 = 130, a gap of 35. A box that reaches the line has gap 0.
    const std::int32_t y = q.p1x < q.p0x ? b.minY : b.maxY;
    const std::int32_t xe = Low16(q.p0x + scale(diff(y, q.p0y), diff(q.p1x, q.p0x), diff(q.p1y, q.p0y)));
    return xe > b.maxX ? xe - b.maxX : 0;
  }
  const std::int32_t x = q.p1y < q.p0y ? b.maxX : b.minX;
  const std::int32_t ye = Low16(q.p0y + scale(diff(x, q.p0x), diff(q.p1y, q.p0y), diff(q.p1x, q.p0x)));
  return ye > b.maxY ? ye - b.maxY : 0;
}

// Walks the group's Shadows in list order; the early breaks rely on them being sorted along the
// axis. On return the group's quad holds the last Shadow examined, which need not be the one
// returned.
Shadow* FindNearShadow(int axis, const Polygon& p, ScanGroup& g, EngineStateCore& s) {
  const Box b = LoadBox(&p);
  const std::int32_t reach = static_cast<std::int16_t>(s.threeHalfUnit);
  const std::int32_t lo = AlongMin(axis, b) - reach, hi = AlongMax(axis, b) + reach;
  const std::int32_t near = static_cast<std::int16_t>(s.threeUnit);
  // A reference, so the gap functions below read what FillQuad has just written.
  const ShadowQuad& q = L::Quad(g);
  const Span sp = ShadowsOfGroup(s, g);
  Shadow* best = nullptr;
  std::int32_t bestGap = 0;
  for (std::int32_t i = 0; i < sp.count; ++i) {
    Shadow& sh = sp[i];
    std::int32_t gap = 0;
    bool last = false;
    if (Closed(sh)) {
      // Both low ends must lie beyond the box: with hi 200, ends at 210 and 190 still count,
      // because a slanted strip may reach it.
      if (hi < sh.low1 && hi < sh.low2) break;
      if (lo > sh.high1 && lo > sh.high2) continue;
      FillQuad<L>(axis, g, sh, true, s);
      gap = axis == 0 ? ShadowBoxGapX(b, q) : ShadowBoxGapY(b, q);
    } else if (OpenLow(sh)) {
      // Unlike the closed case, an end that just meets the widened box is already out.
      if (lo >= sh.high1 && lo >= sh.high2) continue;
      FillQuad<L>(axis, g, sh, true, s);
      gap = axis == 0 ? ShadowBoxGapRight(b, q) : ShadowBoxGapBelow(b, q);
    } else {
      if (hi <= sh.low1 && hi <= sh.low2) break;
      FillQuad<L>(axis, g, sh, true, s);
      // An open high end runs on to the edge of the axis, so the search ends with this Shadow.
      gap = FirstEdgeGap(axis, b, q);
      last = true;
    }
    // A gap equal to near is too far. At equal gaps the earlier Shadow stays, unless it is weak
    // and the new one is not.
    if (gap < near && (best == nullptr || gap < bestGap || (gap == bestGap && Weak(*best) && !Weak(sh)))) {
      best = &sh;
      bestGap = gap;
    }
    if (last) break;
  }
  return best;
}

Polygon* ClipToShadow(int axis, const Polygon& p, EngineStateCore& s) {
  ScanGroup* g = L::Head(s, axis);
  if (g == nullptr) return nullptr;
  const Shadow* sh = FindNearShadow(axis, p, *g, s);
  // A rejected nearest Shadow ends the attempt; the next nearest is not tried.
  if (sh == nullptr || Weak(*sh) || (!Closed(*sh) && sh->useCount != 0)) return nullptr;
  // The search may have left another Shadow's strip in the quad.
  FillQuad<L>(axis, *g, *sh, true, s);
  return ClipPolygonByShadow(L::Quad(*g), p, StateClip(s));
}

}  // namespace

bool CandidateLayoutE::LoneTouch(int axis, Candidate& c, EngineStateCore& s) {
  const std::int32_t exclusive = c.exclusive, closed = c.support;
  // 3 exclusive with 5 closed go on; 4 with 3 make only 7 and fail.
  if (exclusive < 3 || closed < 3 || exclusive + closed < 8) return false;
  EngineArena& a = StateArena(s);
  Polygon& own = PolyOf(a, c);
  if (Polygon* cut = ClipToShadow(1 - axis, own, s)) {
    // The Candidate's old Polygon is given up and the cut one takes its place, so own must not be
    // used after this.
    Discard(&own, s);
    c.polygon = a.RefOf(cut);
    return true;
  }
  // Without a cut the bar is higher: 3 exclusive with 5 closed are refused here.
  return exclusive >= 5;
}

// The wrappers from here on fix the axis number and pass on just the shared core of the state.
Ref<Candidate> PairAxis0Groups(ScanGroup& g1, ScanGroup& g2, EngineState& s, drawing::DisplayList* list) {
  return PairGroupsOf<L>(0, g1, g2, s.core, list);
}
Ref<Candidate> PairAxis1Groups(ScanGroup& g1, ScanGroup& g2, EngineState& s, drawing::DisplayList* list) {
  return PairGroupsOf<L>(1, g1, g2, s.core, list);
}
Ref<Candidate> BuildAxis0Candidates(ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineState& s,
                                    drawing::DisplayList* list) {
  return BuildThreeGroupsOf<L>(0, g1, g2, g3, s.core, list);
}
Ref<Candidate> BuildAxis1Candidates(ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineState& s,
                                    drawing::DisplayList* list) {
  return BuildThreeGroupsOf<L>(1, g1, g2, g3, s.core, list);
}
void AcceptAxis0Piece(Shadow& sh, Polygon* piece, Candidate& x, EngineState& s) {
  AcceptPieceOf<L>(0, sh, piece, x, s.core);
}
void AcceptAxis1Piece(Shadow& sh, Polygon* piece, Candidate& x, EngineState& s) {
  AcceptPieceOf<L>(1, sh, piece, x, s.core);
}
Ref<Candidate> ApplyPieces(Ref<Candidate> list, EngineState& s) { return ApplyPiecesOf<L>(list, s.core); }
Ref<Candidate> PruneCandidates(Ref<Candidate> list, EngineState& s) { return PruneCandidatesOf<L>(list, s.core); }
void DropUnpairedCandidates(EngineState& s) { DropUnpairedCandidatesOf<L>(s.core); }
Ref<Candidate> ConfirmAxis0Candidates(ScanGroup* first, EngineState& s, drawing::DisplayList* list) {
  return ConfirmCandidatesOf<L>(0, first, s.core, list);
}
Ref<Candidate> ConfirmAxis1Candidates(ScanGroup* first, EngineState& s, drawing::DisplayList* list) {
  return ConfirmCandidatesOf<L>(1, first, s.core, list);
}

void ResolveGhosts(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  ResolveGhostsOf<L>(s.core, image, list);
}
Shadow* FindNearAxis0Shadow(const Polygon& p, ScanGroup& g, EngineStateCore& s) { return FindNearShadow(0, p, g, s); }
Shadow* FindNearAxis1Shadow(const Polygon& p, ScanGroup& g, EngineStateCore& s) { return FindNearShadow(1, p, g, s); }
// The number in the name is the Shadow's axis: a Candidate of axis 1 is cut with axis 0, as
// LoneTouch does with 1 - axis.
Polygon* ClipToAxis0Shadow(const Polygon& p, EngineStateCore& s) { return ClipToShadow(0, p, s); }
Polygon* ClipToAxis1Shadow(const Polygon& p, EngineStateCore& s) { return ClipToShadow(1, p, s); }

// Both axes every frame, the ghost stage last (its hold-off rule included).
void EngineE::BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  BuildCandidatesOf2<L>(s.core, image, list);
}

}  // namespace engine::e
