// The candidate stage of the second family (engine B's, which engine E runs
// with its differences): the Shadows of the
// first two or three listed groups of an axis cross into Candidates, further
// groups of the axis confirm them by cutting them into pieces, weak ones are
// pruned, Candidates without a partner on the other axis are dropped, and the
// ghost stage (AxisGhostsOf.h) crosses the two lists.
//
// The templates run over a layout L, one per copy, whose members name what
// the copies do differently:
//   Group                        the copy's ScanGroup record (start positions,
//                                kind, Shadows, frame quad, list links)
//   Head(s, axis), Next(s, g)    the axis's shadowed-group list
//   Quad(g)                      the group's frame ShadowQuad
//   LowWidening(g, side), HighWidening(g, side)
//                                what widened a Shadow open at that end, per
//                                side (engine B has one value for both sides)
//   Draw(g, s, list)             the copy's DrawGroupShadows
//   kEarlyExit                   no work at all while an axis has no listed group
//   kDropsLoneOpenWeakPiece      ApplyPieces' extra first case of engine E
//   PruneDrops(c)                the pruning's decision on a weakest Candidate
//                                with misses and a closed Shadow
// and the ghost stage's members (AxisGhostsOf.h).
// Axis 1 is axis 0's twin with x and y exchanged, and where the twins differ (the height of a third-group piece)
// the code says so.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/CandidateList.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/FrameSteps.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/ShadowExtract.h"

namespace engine {

namespace family2 {

inline constexpr std::uint8_t kOpen = 0x40;  // a flags byte at or above: open at one end
inline constexpr std::uint16_t kScanMark = 0x8000;
inline constexpr std::uint16_t kBeamCount = 0x7FFF;

inline constexpr std::uint32_t kAxis0Colour = 0x9F00FFFFu;
inline constexpr std::uint32_t kAxis1Colour = 0x9F0000FFu;
inline constexpr std::uint32_t kConfirmed0Colour = 0x9FFFFF00u;
inline constexpr std::uint32_t kConfirmed1Colour = 0x9F00FF00u;
inline constexpr std::uint32_t kTouchColour = 0xFFFFFFFFu;

// What the stage's work costs in a frame's steps (FrameSteps.h): two Shadows'
// quads intersected and the region kept, a region cut by a Shadow, a box
// tested against a Shadow's edges, a Candidate looked at by a walk.
inline constexpr std::uint32_t kCrossShadowsSteps = 280;
inline constexpr std::uint32_t kCutSteps = 145;
inline constexpr std::uint32_t kBoxSteps = 3;

inline bool Closed(const Shadow& sh) { return static_cast<std::uint8_t>(sh.flags) < kOpen; }
inline bool OpenHigh(const Shadow& sh) { return static_cast<std::uint8_t>(sh.flags) >= shadowflag::kOpenHigh; }
inline bool OpenLow(const Shadow& sh) { return !Closed(sh) && !OpenHigh(sh); }
inline bool Weak(const Shadow& sh) { return (sh.flags & shadowflag::kWeak) != 0; }
inline std::uint16_t Beams(const Shadow& sh) { return static_cast<std::uint16_t>(sh.blockedCount & kBeamCount); }
inline bool Marked(const Shadow& sh) { return (sh.blockedCount & kScanMark) != 0; }
inline void Mark(Shadow& sh) { sh.blockedCount = static_cast<std::uint16_t>(sh.blockedCount | kScanMark); }
inline void Unmark(Shadow& sh) { sh.blockedCount = Beams(sh); }

// Wholly before: the second edge at or below the other's first edge on both
// sides; wholly after: the first edge at or above the other's second edge.
inline bool WhollyBefore(const Shadow& p, const Shadow& q) { return p.high1 <= q.low1 && p.high2 <= q.low2; }
inline bool WhollyAfter(const Shadow& p, const Shadow& q) { return p.low1 >= q.high1 && p.low2 >= q.high2; }

// The pair's second count byte: the closed Shadows of the two.
struct PairCountsClosed : PlainPairRecords {
  static bool Counts(const Shadow& sh) { return Closed(sh); }
};

using candlist::Cand;
using candlist::InsertAfter;
using candlist::InsertAscending;
using candlist::InsertBefore;
using candlist::InsertDescending;
using candlist::PolyOf;
using candlist::PushFront;
using candlist::Unlink;
inline Box BoxOf(EngineArena& a, const Candidate& c) { return LoadBox(&PolyOf(a, c)); }
inline std::int16_t AlongMin(int axis, const Box& b) { return axis == 0 ? b.minX : b.minY; }
inline std::int16_t AlongMax(int axis, const Box& b) { return axis == 0 ? b.maxX : b.maxY; }
inline std::int16_t AcrossMin(int axis, const Box& b) { return axis == 0 ? b.minY : b.minX; }
inline std::int16_t AcrossMax(int axis, const Box& b) { return axis == 0 ? b.maxY : b.maxX; }
inline std::int32_t ActiveLow(int axis, const EngineStateCore& s) { return axis == 0 ? s.rowXMin : s.rowYMin; }
inline std::int32_t ActiveHigh(int axis, const EngineStateCore& s) { return axis == 0 ? s.rowXMax : s.rowYMax; }

// The box overlaps the active rectangle, strictly on all four sides.
inline bool InActiveArea(const Box& b, const EngineStateCore& s) {
  return b.minX < s.rowXMax && b.maxX > s.rowXMin && b.minY < s.rowYMax && b.maxY > s.rowYMin;
}

inline void Discard(Polygon* p, EngineStateCore& s) {
  if (p != nullptr) FreePolygon(p, StateClip(s));
}

inline std::uint8_t CountExclusive(EngineArena& a, const Candidate& c) {
  std::uint8_t n = 0;
  for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
       cell = a.At(Ref<ShadowCell>(cell->next))) {
    const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
    if (sh.useCount == 1 && !Weak(sh)) n = static_cast<std::uint8_t>(n + 1);
  }
  return n;
}

// A group's Shadows as an array (they are contiguous).
struct Span {
  Shadow* first = nullptr;
  std::int32_t count = 0;
  Shadow& operator[](std::int32_t i) const { return first[i]; }
};
template <typename G>
Span ShadowsOfGroup(EngineStateCore& s, const G& g) {
  const std::uint32_t f = Ref<Shadow>(g.firstShadow).off, l = Ref<Shadow>(g.lastShadow).off;
  if (l == 0 || f == 0 || l < f) return {};
  return {StateArena(s).At(Ref<Shadow>{f}), static_cast<std::int32_t>((l - f) / sizeof(Shadow) + 1)};
}

// The group's quad from one Shadow: the moving coordinates of the four
// corners (x on axis 0, y on axis 1; P1 and P2 on side 1), the strip's extent
// (min of the first edge, max of the second) and both edge deltas. With
// `extend`, an open end reaches the active rectangle's edge plus the group's
// widening of each side. Sh is the copy's Shadow record (engine::Shadow's
// edges and flags).
template <typename L, typename Sh = Shadow>
[[gnu::always_inline]] inline void FillQuad(int axis, typename L::Group& g, const Sh& sh, bool extend,
                                            const EngineStateCore& s) {
  ShadowQuad& q = L::Quad(g);
  std::int32_t p1 = sh.low1, p0 = sh.low2, p2 = sh.high1, p3 = sh.high2;
  const std::uint8_t flags = sh.flags;
  const bool openHigh = flags >= shadowflag::kOpenHigh, openLow = !openHigh && flags >= kOpen;
  if (extend && openHigh) {
    p2 = ActiveHigh(axis, s) + L::HighWidening(g, 1);
    p3 = ActiveHigh(axis, s) + L::HighWidening(g, 2);
  } else if (extend && openLow) {
    p1 = ActiveLow(axis, s) - L::LowWidening(g, 1);
    p0 = ActiveLow(axis, s) - L::LowWidening(g, 2);
  }
  if (axis == 0) {
    q.p0x = Low16(p0), q.p1x = Low16(p1), q.p2x = Low16(p2), q.p3x = Low16(p3);
    q.dx1 = Low16(p0 - p1), q.dx2 = Low16(p3 - p2);
  } else {
    q.p0y = Low16(p0), q.p1y = Low16(p1), q.p2y = Low16(p2), q.p3y = Low16(p3);
    q.dy1 = Low16(p0 - p1), q.dy2 = Low16(p3 - p2);
  }
  q.min = Low16(p1 < p0 ? p1 : p0);
  q.max = Low16(p2 > p3 ? p2 : p3);
}

// Polygon discarded, the Shadows' use counts lowered, cells and record freed.
inline void Drop(EngineStateCore& s, Ref<Candidate>& head, Candidate& c) {
  Unlink(StateArena(s), head, c);
  FreeCandidate(c, s);
}

// Every region of the list, at any level.
inline void DrawCandidateRegions(EngineStateCore& s, Ref<Candidate> head, std::uint32_t colour,
                                 drawing::DisplayList& list) {
  EngineArena& a = StateArena(s);
  for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
    const Polygon* p = a.At(Ref<Polygon>(c->polygon));
    if (p == nullptr) continue;
    list.AddPolygon(
        Ref<PolygonVertex>(p->ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
        [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, colour);
  }
}
inline void DrawCandidateList(EngineStateCore& s, Ref<Candidate> head, std::uint32_t colour,
                              drawing::DisplayList* list) {
  if (list != nullptr && list->detailLevel == 4) DrawCandidateRegions(s, head, colour, *list);
}

// Level 3 or more: every TouchCandidate's region.
inline void DrawTouchRegions(EngineStateCore& s, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel < 3) return;
  EngineArena& a = StateArena(s);
  for (const TouchCandidate* t = a.At(Ref<TouchCandidate>(s.touchCandidates)); t != nullptr;
       t = a.At(Ref<TouchCandidate>(t->next)))
    if (const Polygon* p = a.At(Ref<Polygon>(t->polygon)))
      list->AddPolygon(
          Ref<PolygonVertex>(p->ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
          [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, kTouchColour);
}

// The DisplayList's third statistic: the arena's use now, when larger (level 4).
inline void RaiseUse(EngineStateCore& s, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  const EngineArena& a = StateArena(s);
  const std::int64_t use = static_cast<std::int64_t>(static_cast<std::int32_t>(a.capacity)) -
                           (static_cast<std::int64_t>(static_cast<std::uint32_t>(a.top)) -
                            static_cast<std::uint32_t>(a.low));
  if (use > list->arenaInUse) list->arenaInUse = static_cast<std::int32_t>(use);
}

// The Candidate of Shadows a and b over a polygon, or the polygon discarded:
// outside the active area, or no record.
inline Candidate* CandidateOver(Polygon* poly, Shadow& a, Shadow& b, std::uint8_t misses, EngineStateCore& s) {
  if (poly == nullptr) return nullptr;
  if (!InActiveArea(LoadBox(poly), s)) {
    Discard(poly, s);
    return nullptr;
  }
  EngineArena& arena = StateArena(s);
  Candidate* c = NewCandidatePairOf<PairCountsClosed>(a, b, arena);
  if (c == nullptr) {
    Discard(poly, s);
    return nullptr;
  }
  c->misses = misses;
  c->polygon = arena.RefOf(poly);
  c->area = static_cast<std::uint32_t>(PolygonArea(*poly, StateClip(s)));
  return c;
}

// The third group's strip against a Candidate's box: a closed Shadow by its
// strip, one open at the high end by its first edge, one open at the low end
// by its second (the kernel's corner tests).
inline bool ReachesStrip(int axis, const Box& box, const ShadowQuad& q, const Shadow& sh) {
  if (OpenHigh(sh)) return (axis == 0 ? TestBoxFirstEdgeX(box, q) : TestBoxFirstEdgeY(box, q)) == 1;
  if (OpenLow(sh)) return (axis == 0 ? TestBoxSecondEdgeX(box, q) : TestBoxSecondEdgeY(box, q)) == 1;
  return (axis == 0 ? ClassifyBoxVsShadowX(box, q) : ClassifyBoxVsShadowY(box, q)) == 1;
}
// The region cut by the strip's closed edges.
inline Polygon* ClipByStrip(const ShadowQuad& q, const Polygon& poly, const Shadow& sh, ClipContext& ctx) {
  return OpenHigh(sh)  ? ClipPolygonByFirstEdge(q, poly, ctx)
         : OpenLow(sh) ? ClipPolygonBySecondEdge(q, poly, ctx)
                       : ClipPolygonByShadow(q, poly, ctx);
}
inline void MarkShadows(EngineArena& a, const Candidate& c) {
  for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
       cell = a.At(Ref<ShadowCell>(cell->next)))
    Mark(*a.At(Ref<Shadow>(cell->shadow)));
}

// The walk of an earlier group's Shadows around its carried start c for one
// Shadow s3 of the third group: backwards from the Shadow before c, then
// forwards from c. A marked Shadow is unmarked and passed over; where a walk
// stops (wholly before, wholly after) the Shadows beyond are unmarked, and
// the forward stop becomes the new c. pairs(w) says whether w is crossed
// with s3 (make(w)).
template <typename Pairs, typename Make>
void ScanMarkedAround(const Span& sp, std::int32_t& c, const Shadow& s3, Pairs pairs, Make make) {
  for (std::int32_t i = c - 1; i >= 0; --i) {
    Shadow& w = sp[i];
    if (Marked(w)) {
      Unmark(w);
      continue;
    }
    if (WhollyBefore(w, s3)) {
      for (std::int32_t k = 0; k < i; ++k) Unmark(sp[k]);
      break;
    }
    if (pairs(w)) make(w);
  }
  for (std::int32_t i = c; i < sp.count; ++i) {
    Shadow& w = sp[i];
    if (Marked(w)) {
      Unmark(w);
      continue;
    }
    if (WhollyAfter(w, s3)) {
      for (std::int32_t k = i + 1; k < sp.count; ++k) Unmark(sp[k]);
      c = i;
      break;
    }
    if (pairs(w)) make(w);
  }
}


}  // namespace family2

// The ghost stage (AxisGhostsOf.h), the last step of BuildCandidatesOf2.
template <typename L>
void ResolveGhostsOf(EngineStateCore& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);

// ---- Pairing ---------------------------------------------------------------

// PairAxis0Groups / PairAxis1Groups: the Candidates where the Shadows of g1
// and g2 cross.
template <typename L>
Ref<Candidate> PairGroupsOf(int axis, typename L::Group& g1, typename L::Group& g2, EngineStateCore& s,
                            drawing::DisplayList* list, FrameSteps& steps) {
  using namespace family2;
  L::Draw(g1, s, list);
  L::Draw(g2, s, list);
  EngineArena& a = StateArena(s);
  Ref<Candidate> head{};
  const Span p = ShadowsOfGroup(s, g1), q = ShadowsOfGroup(s, g2);
  if (p.count == 0 || q.count == 0) return head;
  // Spent steps make no further pair, as a full arena does.
  auto pair = [&](Shadow& s1, Shadow& s2) -> Candidate* {
    if (steps.Spent()) return nullptr;
    steps.Spend(kCrossShadowsSteps);
    FillQuad<L>(axis, g1, s1, true, s);
    Polygon* poly = IntersectShadows(L::Quad(g2), L::Quad(g1), StateClip(s));
    return CandidateOver(poly, s1, s2, 0, s);
  };
  std::int32_t c = 0;
  for (std::int32_t j = 0; j < q.count && !steps.Spent(); ++j) {
    Shadow& s2 = q[j];
    FillQuad<L>(axis, g2, s2, true, s);
    for (std::int32_t i = c - 1; i >= 0; --i) {
      if (WhollyBefore(p[i], s2)) break;
      if (WhollyAfter(p[i], s2)) continue;
      if (Candidate* made = pair(p[i], s2)) InsertAscending(axis, a, head, *made);
    }
    for (std::int32_t i = c; i < p.count; ++i) {
      if (WhollyAfter(p[i], s2)) {
        c = i;
        break;
      }
      if (WhollyBefore(p[i], s2)) continue;
      if (Candidate* made = pair(p[i], s2)) InsertDescending(axis, a, head, *made);
    }
  }
  return head;
}
template <typename L>
Ref<Candidate> PairGroupsOf(int axis, typename L::Group& g1, typename L::Group& g2, EngineStateCore& s,
                            drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  return PairGroupsOf<L>(axis, g1, g2, s, list, steps);
}

// ---- Pieces ------------------------------------------------------------------

// AcceptAxis0Piece / AcceptAxis1Piece: piece of x cut by Shadow sh, kept as
// a piece record (low end) or discarded.
template <typename L>
void AcceptPieceOf(int axis, Shadow& sh, Polygon* piece, Candidate& x, EngineStateCore& s) {
  using namespace family2;
  EngineArena& a = StateArena(s);
  const std::uint32_t area = static_cast<std::uint32_t>(PolygonArea(*piece, StateClip(s)));
  const Box pb = LoadBox(piece), xb = BoxOf(a, x);
  const bool inner = AcrossMin(axis, pb) != AcrossMin(axis, xb) && AcrossMax(axis, pb) != AcrossMax(axis, xb);
  const std::uint64_t twoUnitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.twoUnitSq));
  const bool accepted = InActiveArea(pb, s) &&
                        (inner || area >= twoUnitSq || static_cast<std::uint32_t>(x.area) <= 4ull * area);
  const std::uint32_t off = accepted ? ArenaTakeLow(a, sizeof(CandidatePiece)) : 0;
  if (off == 0) {
    Discard(piece, s);
    return;
  }
  LinkPiece(x, sh, piece, area, off, a);
}

// ApplyPieces: each Candidate's Polygon replaced by its pieces, one Candidate
// per piece; a Candidate without pieces counts a miss. The layout's piece
// record L::Piece (polygon, Shadow, next; an area with L::kPieceArea), the
// second count byte's rule L::Supports(shadow), and the order of a split
// copy's Shadow cells (L::kPieceShadowLeads: the piece's Shadow, then the
// Candidate's in order; else the Candidate's reversed, the piece's last).
template <typename L>
Ref<Candidate> ApplyPiecesOf(Ref<Candidate> list, EngineStateCore& s) {
  using namespace family2;
  using P = typename L::Piece;
  EngineArena& a = StateArena(s);
  auto givePieceBack = [&](P& p) {
    Shadow& sh = *a.At(Ref<Shadow>(p.shadow));
    sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
    Discard(a.At(Ref<Polygon>(p.polygon)), s);
  };
  auto exclusiveOf = [](const Shadow& sh) { return sh.useCount == 1 && !Weak(sh); };
  auto takeArea = [](Candidate& c, const P& p) {
    if constexpr (L::kPieceArea) c.area = static_cast<std::uint32_t>(p.area);
  };
  for (Candidate* x = Cand(a, list); x != nullptr;) {
    Candidate* follow = Cand(a, x->next);
    P* piece = a.At(Ref<P>{Ref<CandidatePiece>(x->pieces).off});
    if (piece == nullptr) {
      x->misses = static_cast<std::uint8_t>(x->misses + 1);
      x = follow;
      continue;
    }
    if constexpr (L::kDropsLoneOpenWeakPiece) {
      // Engine E: a lone piece of an open weak Shadow leaves the Candidate as
      // it was, without a miss (the piece's use of its Shadow is given back).
      const Shadow& ps = *a.At(Ref<Shadow>(piece->shadow));
      if (!Ref<P>(piece->next) && !Closed(ps) && Weak(ps)) {
        givePieceBack(*piece);
        x->pieces = Ref<CandidatePiece>{};
        x = follow;
        continue;
      }
    }
    x->pieces = Ref<CandidatePiece>{};
    Discard(a.At(Ref<Polygon>(x->polygon)), s);
    x->polygon = Ref<Polygon>{};
    const bool several = static_cast<bool>(Ref<P>(piece->next));
    if (several) {
      x->exclusive = 0;
      x->settled = 0;
    }
    Candidate* prev = x;
    while (Ref<P>(piece->next)) {
      Shadow& sh = *a.At(Ref<Shadow>(piece->shadow));
      const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
      const std::uint32_t cell = rec == 0 ? 0 : ArenaTake(a, FreeList::TopCell);
      if (cell == 0) {
        // x takes this piece as its last; the later ones are dropped.
        if (rec != 0) ArenaFree(a, FreeList::TopRecord24, rec);
        for (P* rest = a.At(Ref<P>(piece->next)); rest != nullptr; rest = a.At(Ref<P>(rest->next)))
          givePieceBack(*rest);
        piece->next = Ref<P>{};
        break;
      }
      Candidate& n = *a.At(Ref<Candidate>{rec});
      n.misses = static_cast<std::uint8_t>(x->misses);
      n.support = static_cast<std::uint8_t>(x->support);
      n.exclusive = static_cast<std::uint8_t>(x->exclusive);
      n.settled = static_cast<std::uint8_t>(x->settled);
      n.area = 0;
      auto& own = *a.At(Ref<ShadowCell>{cell});
      own.shadow = Ref<Shadow>(piece->shadow);
      own.next = Ref<ShadowCell>{};
      n.shadows = Ref<ShadowCell>{cell};
      ShadowCell* tail = &own;
      for (const ShadowCell* from = a.At(Ref<ShadowCell>(x->shadows)); from != nullptr;
           from = a.At(Ref<ShadowCell>(from->next))) {
        const std::uint32_t copy = ArenaTake(a, FreeList::TopCell);
        if (copy == 0) break;
        auto& cc = *a.At(Ref<ShadowCell>{copy});
        cc.shadow = Ref<Shadow>(from->shadow);
        if constexpr (L::kPieceShadowLeads) {
          cc.next = Ref<ShadowCell>{};
          tail->next = Ref<ShadowCell>{copy};
          tail = &cc;
        } else {
          // Pushed in front one by one: x's Shadows stand reversed, the piece's last.
          cc.next = Ref<ShadowCell>(n.shadows);
          n.shadows = Ref<ShadowCell>{copy};
        }
        Shadow& held = *a.At(Ref<Shadow>(from->shadow));
        held.useCount = static_cast<std::uint8_t>(held.useCount + 1);
      }
      n.polygon = Ref<Polygon>(piece->polygon);
      takeArea(n, *piece);
      if (exclusiveOf(sh)) n.exclusive = static_cast<std::uint8_t>(n.exclusive + 1);
      if (L::Supports(sh)) n.support = static_cast<std::uint8_t>(n.support + 1);
      n.pieces = Ref<CandidatePiece>{};
      InsertAfter(a, *prev, n);
      prev = &n;
      piece = a.At(Ref<P>(piece->next));
    }
    Shadow& sh = *a.At(Ref<Shadow>(piece->shadow));
    if (L::Supports(sh)) x->support = static_cast<std::uint8_t>(x->support + 1);
    x->polygon = Ref<Polygon>(piece->polygon);
    takeArea(*x, *piece);
    if (const std::uint32_t cell = ArenaTake(a, FreeList::TopCell)) {
      auto& own = *a.At(Ref<ShadowCell>{cell});
      own.shadow = Ref<Shadow>(piece->shadow);
      own.next = Ref<ShadowCell>(x->shadows);
      x->shadows = Ref<ShadowCell>{cell};
    } else {
      // No cell holds the piece's Shadow: its use goes back.
      sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
    }
    if (!several && exclusiveOf(sh)) x->exclusive = static_cast<std::uint8_t>(x->exclusive + 1);
    x = follow;
  }
  return list;
}

// Whether dropping c can change another's exclusive count: only a Shadow it
// shares with one other use becomes exclusive (a Shadow held twice by c, or
// more cells than the walk keeps, count as a change).
inline bool DropChangesCounts(EngineArena& a, const Candidate& c) {
  constexpr int kHeld = 16;
  std::uint32_t held[kHeld];
  int n = 0;
  for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
       cell = a.At(Ref<ShadowCell>(cell->next))) {
    const std::uint32_t sh = Ref<Shadow>(cell->shadow).off;
    for (int i = 0; i < n; ++i)
      if (held[i] == sh) return true;
    if (n == kHeld) return true;
    held[n++] = sh;
    const Shadow& shadow = *a.At(Ref<Shadow>{sh});
    if (shadow.useCount == 2 && !family2::Weak(shadow)) return true;
  }
  return false;
}

// PruneCandidates: the weakest undecided Candidate first (fewest exclusive
// Shadows, then fewest counted by the second byte, then most misses; the
// first found on full ties), kept when L::Stays(c, s) says so, else dropped,
// until none is left undecided.
//
// Spent steps end the picks: the Candidates still undecided stay.
template <typename L>
Ref<Candidate> PruneCandidatesOf(Ref<Candidate> list, EngineStateCore& s, FrameSteps& frameSteps) {
  using namespace family2;
  EngineArena& a = StateArena(s);
  FrameSteps steps = frameSteps;  // a local, kept in a register
  std::uint32_t listed = 0;       // the list's length, for the steps of its walks
  // True when an undecided Candidate's count fell (a byte that wrapped).
  auto recount = [&] {
    bool fell = false;
    for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) {
      const std::uint8_t n = CountExclusive(a, *c);
      fell = fell || (c->settled == 1 && n < c->exclusive);
      c->exclusive = n;
    }
    steps.Spend(listed * kBoxSteps);
    return fell;
  };
  for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) {
    c->settled = 1;
    c->exclusive = CountExclusive(a, *c);
    ++listed;
  }
  // Only a drop changes keys, and only upward (a Shadow it shared may become
  // another's exclusive): the picks come in key order and list order on
  // ties, so the Candidates of the weakest key are judged in one walk from
  // the first of them, a new pick only after a key that fell.
  for (;;) {
    Candidate* w = nullptr;
    for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) {
      if (c->settled != 1) continue;
      if (w == nullptr || c->exclusive < w->exclusive ||
          (c->exclusive == w->exclusive &&
           (c->support < w->support || (c->support == w->support && c->misses > w->misses))))
        w = c;
    }
    if (w == nullptr) break;
    steps.Spend(listed);
    if (steps.Spent()) {
      for (Candidate* c = Cand(a, list); c != nullptr; c = Cand(a, c->next)) c->settled = 0;
      break;
    }
    const std::uint8_t exclusive = w->exclusive, support = w->support, misses = w->misses;
    for (Candidate* c = w; c != nullptr;) {
      Candidate* next = Cand(a, c->next);
      if (c->settled == 1 && c->exclusive == exclusive && c->support == support && c->misses == misses) {
        if (L::Stays(*c, s)) {
          c->settled = 0;
        } else if (DropChangesCounts(a, *c)) {
          Drop(s, list, *c);
          --listed;
          if (recount()) break;
        } else {
          Drop(s, list, *c);
          --listed;
        }
      }
      c = next;
    }
  }
  frameSteps = steps;
  return list;
}
template <typename L>
Ref<Candidate> PruneCandidatesOf(Ref<Candidate> list, EngineStateCore& s) {
  FrameSteps steps{kNoStepLimit};
  return PruneCandidatesOf<L>(list, s, steps);
}

// Engine B's piece and pruning rules (engine E runs them too): the 16-byte
// piece with its area, closed Shadows counted, the split copy's Shadows
// reversed; no closed Shadow drops, no miss keeps, else Self::PruneDrops.
template <typename Self>
struct PieceRulesB {
  using Piece = CandidatePiece;
  static constexpr bool kPieceArea = true;
  static constexpr bool kPieceShadowLeads = false;
  static bool Supports(const Shadow& sh) { return family2::Closed(sh); }
  static bool Stays(const Candidate& c, const EngineStateCore&) {
    return c.support != 0 && (c.misses == 0 || !Self::PruneDrops(c));
  }
};

// ---- Three groups ----------------------------------------------------------

// BuildAxis0Candidates / BuildAxis1Candidates: the pairs of g1 and g2 cut by
// the Shadows of g3, and the leftovers of g2 and g1 paired with g3's Shadows.
template <typename L>
Ref<Candidate> BuildThreeGroupsOf(int axis, typename L::Group& g1, typename L::Group& g2, typename L::Group& g3,
                                  EngineStateCore& s, drawing::DisplayList* list, FrameSteps& steps) {
  using namespace family2;
  using G = typename L::Group;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  Ref<Candidate> pairs = PairGroupsOf<L>(axis, g1, g2, s, list, steps);
  L::Draw(g3, s, list);
  RaiseUse(s, list);
  const Span ts = ShadowsOfGroup(s, g3);
  if (ts.count == 0) return pairs;
  const std::uint32_t lowMark = a.low;
  Ref<Candidate> leftovers{};
  std::int32_t c2 = 0, c1 = 0;
  const ShadowQuad& q3 = L::Quad(g3);
  const std::int32_t half = static_cast<std::int16_t>(s.halfUnit);
  const std::int32_t unit = static_cast<std::uint8_t>(s.u);
  // g's Shadows against s3 from its carried start c.
  auto scan = [&](G& g, std::int32_t& c, Shadow& s3) {
    const Span sp = ShadowsOfGroup(s, g);
    if (sp.count == 0) return;
    auto pairs = [&](const Shadow& w) {
      return !WhollyBefore(w, s3) && !WhollyAfter(w, s3) && (Beams(w) != 0 || Beams(s3) != 0);
    };
    auto pair = [&](Shadow& w) {
      if (steps.Spent()) return;
      steps.Spend(kCrossShadowsSteps);
      FillQuad<L>(axis, g, w, true, s);
      Polygon* poly = IntersectShadows(q3, L::Quad(g), ctx);
      if (Candidate* made = CandidateOver(poly, w, s3, 1, s)) PushFront(a, leftovers, *made);
    };
    ScanMarkedAround(sp, c, s3, pairs, pair);
  };
  for (std::int32_t j = 0; j < ts.count; ++j) {
    Shadow& s3 = ts[j];
    FillQuad<L>(axis, g3, s3, true, s);
    // Spent steps cut no further piece, as a full arena keeps none; the
    // Shadows marked so far are unmarked by the walks below.
    for (Candidate* x = Cand(a, pairs); x != nullptr && !steps.Spent(); x = Cand(a, x->next)) {
      const Polygon& poly = PolyOf(a, *x);
      steps.Spend(kBoxSteps);
      if (!ReachesStrip(axis, LoadBox(&poly), q3, s3)) continue;
      steps.Spend(kCutSteps);
      MarkShadows(a, *x);
      Polygon* piece = ClipByStrip(q3, poly, s3, ctx);
      if (piece == nullptr) continue;
      const Box pb = LoadBox(piece);
      // Axis 1 differs from its twin: a piece cut by a closed Shadow needs u.
      const std::int32_t least = axis == 1 && Closed(s3) ? unit : half;
      if (AlongMax(axis, pb) - AlongMin(axis, pb) < least) Discard(piece, s);
      else AcceptPieceOf<L>(axis, s3, piece, *x, s);
    }
    scan(g2, c2, s3);
    scan(g1, c1, s3);
  }
  Ref<Candidate> result = ApplyPiecesOf<L>(pairs, s);
  while (leftovers) {
    Candidate& n = *Cand(a, leftovers);
    leftovers = n.next;
    InsertDescending(axis, a, result, n);
  }
  RaiseUse(s, list);
  a.low = lowMark;
  return result;
}
template <typename L>
Ref<Candidate> BuildThreeGroupsOf(int axis, typename L::Group& g1, typename L::Group& g2, typename L::Group& g3,
                                  EngineStateCore& s, drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  return BuildThreeGroupsOf<L>(axis, g1, g2, g3, s, list, steps);
}

// MakeAxis0Candidates / MakeAxis1Candidates: the axis's list from its first
// three (or two) listed groups; the first group left for confirmation.
template <typename L>
typename L::Group* MakeAxisCandidatesOf(int axis, EngineStateCore& s, drawing::DisplayList* list, FrameSteps& steps) {
  using G = typename L::Group;
  s.candidates[axis] = Ref<Candidate>{};
  G* g1 = L::Head(s, axis);
  G* g2 = g1 != nullptr ? L::Next(s, *g1) : nullptr;
  if (g2 == nullptr) return nullptr;
  G* g3 = L::Next(s, *g2);
  if (g3 == nullptr) {
    s.candidates[axis] = PairGroupsOf<L>(axis, *g1, *g2, s, list, steps);
    return nullptr;
  }
  s.candidates[axis] = BuildThreeGroupsOf<L>(axis, *g1, *g2, *g3, s, list, steps);
  return L::Next(s, *g3);
}
template <typename L>
typename L::Group* MakeAxisCandidatesOf(int axis, EngineStateCore& s, drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  return MakeAxisCandidatesOf<L>(axis, s, list, steps);
}

// ---- Confirmation ----------------------------------------------------------

// ConfirmAxis0Candidates / ConfirmAxis1Candidates: every further listed group
// of the axis cuts the Candidates into pieces; pruned after each group.
//
// Spent steps cut no further piece: the Candidates not yet cut count a miss,
// as when the arena holds no piece.
template <typename L>
Ref<Candidate> ConfirmCandidatesOf(int axis, typename L::Group* first, EngineStateCore& s, drawing::DisplayList* list,
                                   FrameSteps& frameSteps) {
  // Spent from a local, so that the loops keep it in a register.
  FrameSteps steps = frameSteps;
  using namespace family2;
  using G = typename L::Group;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  Ref<Candidate> head = s.candidates[axis];
  if (first == nullptr) {
    head = PruneCandidatesOf<L>(head, s, frameSteps);
    s.candidates[axis] = head;
    return head;
  }
  auto firstEdge = [&](const Box& b, const ShadowQuad& q) {
    return axis == 0 ? TestBoxFirstEdgeX(b, q) : TestBoxFirstEdgeY(b, q);
  };
  auto secondEdge = [&](const Box& b, const ShadowQuad& q) {
    return axis == 0 ? TestBoxSecondEdgeX(b, q) : TestBoxSecondEdgeY(b, q);
  };
  auto classify = [&](const Box& b, const ShadowQuad& q) {
    return axis == 0 ? ClassifyBoxVsShadowX(b, q) : ClassifyBoxVsShadowY(b, q);
  };
  for (G* g = first; g != nullptr; g = L::Next(s, *g)) {
    if (steps.Spent()) {
      // Each group left would cut nothing: every Candidate counts a miss per
      // group, and the pruning, out of steps, keeps them all. Once for all
      // groups, not a walk of the list per group.
      std::uint8_t left = 0;
      for (; g != nullptr; g = L::Next(s, *g), ++left) L::Draw(*g, s, list);
      for (Candidate* x = Cand(a, head); x != nullptr; x = Cand(a, x->next))
        x->misses = static_cast<std::uint8_t>(x->misses + left);
      RaiseUse(s, list);
      head = PruneCandidatesOf<L>(head, s, steps);
      break;
    }
    L::Draw(*g, s, list);
    const std::uint32_t lowMark = a.low;
    const Span sp = ShadowsOfGroup(s, *g);
    const ShadowQuad& q = L::Quad(*g);
    if (sp.count != 0) {
      std::int32_t c = sp.count - 1;
      for (Candidate* x = Cand(a, head); x != nullptr && !steps.Spent(); x = Cand(a, x->next)) {
        const Polygon& poly = PolyOf(a, *x);
        const Box box = LoadBox(&poly);
        // The walk of the Shadows slides along the sorted list: a box test
        // per Candidate, and each cut.
        steps.Spend(kBoxSteps);
        auto cut = [&](Shadow& sh, Polygon* piece) {
          steps.Spend(kCutSteps);
          if (piece != nullptr) AcceptPieceOf<L>(axis, sh, piece, *x, s);
        };
        for (std::int32_t i = c + 1; i < sp.count; ++i) {
          Shadow& sh = sp[i];
          FillQuad<L>(axis, *g, sh, false, s);
          if (Closed(sh)) {
            const std::uint8_t r = classify(box, q);
            if (r == 2) break;
            if (r == 1) cut(sh, ClipPolygonByShadow(q, poly, ctx));
          } else {
            const std::uint8_t r = firstEdge(box, q);
            if (r == 2) break;
            if (r == 1) cut(sh, ClipPolygonByFirstEdge(q, poly, ctx));
          }
        }
        for (std::int32_t i = c; i >= 0; --i) {
          Shadow& sh = sp[i];
          FillQuad<L>(axis, *g, sh, false, s);
          if (Closed(sh)) {
            const std::uint8_t r = classify(box, q);
            if (r == 3) {
              c = i;
              break;
            }
            if (r == 1) cut(sh, ClipPolygonByShadow(q, poly, ctx));
          } else if (OpenLow(sh)) {
            const std::uint8_t r = secondEdge(box, q);
            if (r == 3) {
              c = i;
              break;
            }
            if (r == 1) cut(sh, ClipPolygonBySecondEdge(q, poly, ctx));
          } else if (firstEdge(box, q) == 1) {
            cut(sh, ClipPolygonByFirstEdge(q, poly, ctx));
          }
        }
      }
    }
    head = ApplyPiecesOf<L>(head, s);
    RaiseUse(s, list);
    head = PruneCandidatesOf<L>(head, s, steps);
    a.low = lowMark;
  }
  s.candidates[axis] = head;
  frameSteps = steps;
  return head;
}
template <typename L>
Ref<Candidate> ConfirmCandidatesOf(int axis, typename L::Group* first, EngineStateCore& s, drawing::DisplayList* list) {
  FrameSteps steps{kNoStepLimit};
  return ConfirmCandidatesOf<L>(axis, first, s, list, steps);
}

// DropUnpairedCandidates: a Candidate with a miss or fewer than two closed
// Shadows goes when no Candidate of the other axis lies near it and it holds
// no exclusive Shadow. The near distance is 3u/2. Once the steps are spent
// no further Candidate goes: each not yet compared counts as near.
template <typename L>
void DropUnpairedCandidatesOf(EngineStateCore& s, FrameSteps& steps) {
  using namespace family2;
  EngineArena& a = StateArena(s);
  const std::int32_t n = static_cast<std::int16_t>(s.threeHalfUnit);
  auto weak = [](const Candidate& c) { return c.misses != 0 || c.support < 2; };
  auto holdsNone = [&](Candidate& c) {
    if (c.exclusive != 0) return false;
    c.exclusive = CountExclusive(a, c);
    return c.exclusive == 0;
  };
  Ref<Candidate> list0 = s.candidates[0], list1 = s.candidates[1];
  std::uint32_t count1 = 0;
  for (Candidate* B = Cand(a, list1); B != nullptr; B = Cand(a, B->next)) ++count1;
  bool cut = false;
  for (Candidate* A = Cand(a, list0); A != nullptr;) {
    if (steps.Spent()) {
      cut = true;
      break;
    }
    steps.Spend(count1 * kBoxSteps);
    Candidate* next = Cand(a, A->next);
    const Box ab = BoxOf(a, *A);
    bool near = false;
    for (Candidate* B = Cand(a, list1); B != nullptr; B = Cand(a, B->next)) {
      const Box bb = BoxOf(a, *B);
      if (bb.minX <= ab.maxX + n && bb.maxX >= ab.minX - n && bb.minY <= ab.maxY + n && bb.maxY >= ab.minY - n) {
        B->pieces = Ref<CandidatePiece>{a.RefOf(A).off};
        near = true;
      }
    }
    if (weak(*A) && !near && holdsNone(*A)) Drop(s, list0, *A);
    A = next;
  }
  for (Candidate* B = Cand(a, list1); B != nullptr;) {
    Candidate* next = Cand(a, B->next);
    const bool near = cut || static_cast<bool>(Ref<CandidatePiece>(B->pieces));
    if (weak(*B) && !near && holdsNone(*B)) {
      B->pieces = Ref<CandidatePiece>{};
      Drop(s, list1, *B);
    } else {
      B->pieces = Ref<CandidatePiece>{};
    }
    B = next;
  }
  s.candidates[0] = list0;
  s.candidates[1] = list1;
}
template <typename L>
void DropUnpairedCandidatesOf(EngineStateCore& s) {
  FrameSteps steps{kNoStepLimit};
  DropUnpairedCandidatesOf<L>(s, steps);
}

// ---- The stage ---------------------------------------------------------------

// BuildCandidates: both axes, the unpaired dropped, both confirmed, and the
// ghost stage on the lists, all within the frame's allowance L::kFrameSteps.
template <typename L>
void BuildCandidatesOf2(EngineStateCore& s, const std::uint8_t* image, drawing::DisplayList* list) {
  using namespace family2;
  // The frame's top end was dropped before this stage: an edge list that the
  // kernel cached in an earlier frame would dangle. (Its records, when they
  // are still taken, go with the frame's top end.)
  ClearEdgeCache(StateClip(s));
  if constexpr (L::kEarlyExit) {
    if (!L::Head(s, 0) || !L::Head(s, 1)) {
      s.touchCandidates = Ref<TouchCandidate>{};
      s.candidates[0] = Ref<Candidate>{};
      s.candidates[1] = Ref<Candidate>{};
      return;
    }
  }
  FrameSteps steps{L::kFrameSteps};
  typename L::Group* rest0 = MakeAxisCandidatesOf<L>(0, s, list, steps);
  typename L::Group* rest1 = MakeAxisCandidatesOf<L>(1, s, list, steps);
  DropUnpairedCandidatesOf<L>(s, steps);
  DrawCandidateList(s, s.candidates[0], kAxis0Colour, list);
  DrawCandidateList(s, s.candidates[1], kAxis1Colour, list);
  ConfirmCandidatesOf<L>(0, rest0, s, list, steps);
  DrawCandidateList(s, s.candidates[0], kConfirmed0Colour, list);
  ConfirmCandidatesOf<L>(1, rest1, s, list, steps);
  DrawCandidateList(s, s.candidates[1], kConfirmed1Colour, list);
  ResolveGhostsOf<L>(s, image, list, steps);
  DrawTouchRegions(s, list);
}

}  // namespace engine
