// The candidate stage's templates over an engine's policy, for the engine
// folders that instantiate them (Candidates.h says what each does).
#pragma once
#include "engine/stages/CandidateList.h"
#include "engine/stages/Candidates.h"

#include "drawing/DisplayList.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/Ghosts.h"

namespace engine {
namespace {

constexpr std::uint8_t kFlagOpen = 0x40;    // a flag byte at or above: open at one end
constexpr std::uint8_t kFlagLinked = 0x20;  // at or above: pair by intersection
// Any non-null value: a piece offset never lies inside the header.
constexpr Ref<CandidatePiece> kCrossed{1};

// The flag byte is compared unsigned, as bands: below 0x40 is closed, from 0x40 up to kOpenHigh is
// open at the low end, and kOpenHigh or more is open at the high end. OpenLow has to rule out
// OpenHigh first because the upper band also passes its own test.
inline bool OpenHigh(const Shadow& sh) { return static_cast<std::uint8_t>(sh.flags) >= shadowflag::kOpenHigh; }
inline bool OpenLow(const Shadow& sh) { return !OpenHigh(sh) && static_cast<std::uint8_t>(sh.flags) >= kFlagOpen; }
inline bool Closed(const Shadow& sh) { return static_cast<std::uint8_t>(sh.flags) < kFlagOpen; }
// One Shadow of the two at 0x20 or above is enough. Open Shadows qualify too, since their band
// starts at 0x40, so the crossing form is left for two Shadows both below 0x20.
inline bool PairsByIntersection(const Shadow& a, const Shadow& b) {
  return static_cast<std::uint8_t>(a.flags) >= kFlagLinked || static_cast<std::uint8_t>(b.flags) >= kFlagLinked;
}
// The count and the consumed mark share one 16-bit field. The mark must stay outside the low 15
// bits: ClearConsumed writes back just those bits, so 0x8003 reads as a count of 3 and is stored
// as 3.
inline std::uint16_t Blocked(const Shadow& sh) { return static_cast<std::uint16_t>(sh.blockedCount & 0x7FFF); }
inline bool Consumed(const Shadow& sh) { return (sh.blockedCount & kShadowConsumed) != 0; }
inline void SetConsumed(Shadow& sh) { sh.blockedCount = static_cast<std::uint16_t>(sh.blockedCount | kShadowConsumed); }
inline void ClearConsumed(Shadow& sh) { sh.blockedCount = Blocked(sh); }

inline std::int16_t I16(const Le<std::int16_t>& v) { return v; }
inline std::int16_t Min16(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
inline std::int16_t Max16(std::int16_t a, std::int16_t b) { return a > b ? a : b; }

// Shadow p lies wholly below / above q on both sides.
inline bool WhollyBelow(const Shadow& p, const Shadow& q) { return p.high1 <= q.low1 && p.high2 <= q.low2; }
// Both comparisons include equality, so Shadows that merely touch count as apart. Both sides must
// agree: Shadows that swap order between side 1 and side 2 are neither below nor above, and can
// still be paired.
inline bool WhollyAbove(const Shadow& p, const Shadow& q) { return p.low1 >= q.high1 && p.low2 >= q.high2; }

using candlist::Cand;
using candlist::InsertAfter;
using candlist::InsertAscending;
using candlist::InsertBefore;
using candlist::InsertDescending;
using candlist::PolyOf;
using candlist::PushFront;
using candlist::Unlink;

// The position of a box along the axis and across it.
inline std::int16_t BoxMin(int axis, const Box& b) { return axis == 0 ? b.minX : b.minY; }
inline std::int16_t BoxMax(int axis, const Box& b) { return axis == 0 ? b.maxX : b.maxY; }
inline std::int16_t CrossMin(int axis, const Box& b) { return axis == 0 ? b.minY : b.minX; }
inline std::int16_t CrossMax(int axis, const Box& b) { return axis == 0 ? b.maxY : b.maxX; }

inline ScanGroup* ProcessedHead(EngineStateCore& s, int axis) {
  return StateArena(s).At(Ref<ScanGroup>(s.groupsProcessed[axis]));
}
inline ScanGroup* ProcessedNext(EngineStateCore& s, const ScanGroup& g) {
  return StateArena(s).At(Ref<ScanGroup>(g.processedNext));
}
// The group's outline record doubles as the scratch quad. Each fill overwrites the last one, so a
// caller must finish clipping with one Shadow of a group before it fills the quad for the next.
inline ShadowQuad& QuadOf(ScanGroup& g) { return g.outlineRecord; }

inline void Draw(ScanGroup& g, EngineStateCore& s, drawing::DisplayList* list) {
  if (list != nullptr) DrawShadowQuads(g, s, *list);
}

// Use is the capacity less the gap between the low and top marks: capacity 1000, low 300 and top
// 900 give 400. The figure is only raised here, so the call has to come before a stage puts its
// low mark back.
inline void RecordPeak(EngineStateCore& s, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  const EngineArena& a = StateArena(s);
  const std::int64_t use = static_cast<std::int64_t>(static_cast<std::int32_t>(a.capacity)) -
                           (static_cast<std::int64_t>(static_cast<std::uint32_t>(a.top)) -
                            static_cast<std::uint32_t>(a.low));
  if (use > list->arenaInUse) list->arenaInUse = static_cast<std::int32_t>(use);
}

// The other axis's first group vetoes a region that none of its Shadows
// reaches, when this axis's first group saw enough solid Shadows.
inline bool Vetoed(int axis, const Box& box, EngineStateCore& s) {
  ScanGroup* own = ProcessedHead(s, axis);
  ScanGroup* other = ProcessedHead(s, 1 - axis);
  // Without a first group on both axes, or with fewer than 4 solid Shadows in this axis's group,
  // there is too little to go on and the region stays.
  if (own == nullptr || other == nullptr || static_cast<std::uint16_t>(own->solidCount) < 4) return false;
  // The veto also needs the other axis's first group to be of one exact kind: 4 when axis is 0, 1
  // when axis is 1.
  if (static_cast<std::uint8_t>(other->kind) != (axis == 0 ? 4 : 1)) return false;
  return !HasShadowInRange(CrossMin(axis, box), CrossMax(axis, box), *other, s);
}

// The moving coordinate of quad point i.
inline void SetMoving(int axis, ShadowQuad& q, int i, std::int16_t v) {
  // Points 1 and 0 are the ends of the low edge, on side 1 and side 2; points 2 and 3 are the same
  // ends of the high edge. The callers rely on this numbering.
  Le<std::int16_t>* xs[4] = {&q.p0x, &q.p1x, &q.p2x, &q.p3x};
  Le<std::int16_t>* ys[4] = {&q.p0y, &q.p1y, &q.p2y, &q.p3y};
  *(axis == 0 ? xs[i] : ys[i]) = v;
}

// The cutting form of a group's quad: both edges with min, max and the edge
// vectors, from the Shadow's own positions.
inline void FillCutQuad(int axis, std::uint8_t kind, ShadowQuad& q, const Shadow& sh, const EngineStateCore& s) {
  const std::int16_t l1 = sh.low1, l2 = sh.low2, h1 = sh.high1, h2 = sh.high2;
  // For kinds 9 and 10 the two sides lie on different axes, so low1 and low2 are not both x. The
  // low edge runs from (l1, T) to (R, l2), which gives the vector R - l1, l2 - T. Only the
  // coordinates that depend on the Shadow are written; the fixed ones stay as the quad holds them.
  if (axis == 0 && kind == 9) {  // side y = T to side x = R
    const std::int32_t T = s.outerYa, R = s.outerXb;
    q.p1x = l1;
    q.p2x = h1;
    q.min = l1;
    q.dx1 = Low16(R - l1);
    q.dy1 = Low16(l2 - T);
    q.p0y = l2;
    q.dx2 = Low16(R - h1);
    q.dy2 = Low16(h2 - T);
    q.p3y = h2;
    return;
  }
  // Here side 1 is a y on x = L and side 2 an x on y = B, so the low edge runs from (L, l1) to
  // (l2, B). This form sets max from h2 and leaves min alone, the reverse of kind 9.
  if (axis == 0 && kind == 10) {  // side x = L to side y = B
    const std::int32_t L = s.outerXa, B = s.outerYb;
    q.p1y = l1;
    q.p2y = h1;
    q.dx1 = Low16(l2 - L);
    q.dy1 = Low16(B - l1);
    q.p0x = l2;
    q.max = h2;
    q.dx2 = Low16(h2 - L);
    q.dy2 = Low16(B - h1);
    q.p3x = h2;
    return;
  }
  SetMoving(axis, q, 1, l1);
  SetMoving(axis, q, 2, h1);
  SetMoving(axis, q, 0, l2);
  SetMoving(axis, q, 3, h2);
  // Min and max span both sides, so a slanting Shadow is covered whole. With l1 = 10, l2 = 14, h1
  // = 20 and h2 = 26 they are 10 and 26, and the edge vectors move by 4 and 6.
  q.min = Min16(l1, l2);
  q.max = Max16(h1, h2);
  (axis == 0 ? q.dx1 : q.dy1) = Low16(l2 - l1);
  (axis == 0 ? q.dx2 : q.dy2) = Low16(h2 - h1);
}

// Open ends reach the row bound plus the group's widening.
inline std::int16_t OpenHighEnd(int axis, const ScanGroup& g, const EngineStateCore& s) {
  return Low16((axis == 0 ? s.rowXMax : s.rowYMax) + g.highWidening);
}
inline std::int16_t OpenLowEnd(int axis, const ScanGroup& g, const EngineStateCore& s) {
  return Low16((axis == 0 ? s.rowXMin : s.rowYMin) - g.lowWidening);
}

// The cut quad with the open end moved out as MakeShadowQuad places it.
inline void FillBuildQuad(int axis, ScanGroup& g, const Shadow& t, const EngineStateCore& s) {
  ShadowQuad& q = QuadOf(g);
  // Kind 1 is passed whatever the group's kind, which keeps the fill out of the two corner forms.
  // Afterwards only the points of an open end move; min, max and the edge vectors keep the
  // Shadow's own values.
  FillCutQuad(axis, 1, q, t, s);
  if (OpenHigh(t)) {
    SetMoving(axis, q, 2, OpenHighEnd(axis, g, s));
    SetMoving(axis, q, 3, OpenHighEnd(axis, g, s));
  } else if (OpenLow(t)) {
    SetMoving(axis, q, 1, OpenLowEnd(axis, g, s));
    SetMoving(axis, q, 0, OpenLowEnd(axis, g, s));
  }
}

// The walks below read the result codes of these tests alike: 1 means the box has to be clipped, 2
// ends a walk towards higher Shadows and 3 ends a walk towards lower ones.
inline std::uint8_t TestFirst(int axis, const Box& b, const ShadowQuad& q) {
  return axis == 0 ? TestBoxFirstEdgeX(b, q) : TestBoxFirstEdgeY(b, q);
}
inline std::uint8_t TestSecond(int axis, const Box& b, const ShadowQuad& q) {
  return axis == 0 ? TestBoxSecondEdgeX(b, q) : TestBoxSecondEdgeY(b, q);
}
inline std::uint8_t Classify(int axis, const Box& b, const ShadowQuad& q) {
  return axis == 0 ? ClassifyBoxVsShadowX(b, q) : ClassifyBoxVsShadowY(b, q);
}


// Gives the polygon back and sets it to none.
inline void DropPolygon(Polygon* p, EngineStateCore& s) {
  // The pointer is a copy, so a caller that keeps a Ref to the polygon must clear or replace it
  // itself, as ApplyPieces does. Null is accepted.
  if (p != nullptr) FreePolygon(p, StateClip(s));
}

// The Candidate of a polygon from a pair of Shadows, or the polygon freed.
inline Candidate* PairCandidate(Polygon* poly, Shadow& first, Shadow& second, std::uint8_t misses, int axis,
                                EngineStateCore& s) {
  // Ownership of the polygon passes in here: it ends up in the returned Candidate or is freed on
  // each failing path, so callers must not touch it after a null result.
  if (poly == nullptr) return nullptr;
  // The veto is asked before a record is taken, so a refused region has just its polygon to give
  // back.
  if (Vetoed(axis, LoadBox(poly), s)) {
    DropPolygon(poly, s);
    return nullptr;
  }
  EngineArena& a = StateArena(s);
  Candidate* c = NewCandidatePair(first, second, a);
  if (c == nullptr) {
    DropPolygon(poly, s);
    return nullptr;
  }
  c->misses = misses;
  c->polygon = a.RefOf(poly);
  c->area = static_cast<std::uint32_t>(PolygonArea(*poly, StateClip(s)));
  return c;
}

// Pairs p of the first group with q of the second (whose quad is filled).
inline Candidate* PairShadows(int axis, ScanGroup& g1, Shadow& p, ScanGroup& g2, Shadow& q, EngineStateCore& s) {
  // Fills the first group's quad only. The caller must have filled g2's quad for q beforehand, and
  // can then run many p against the same q without filling it again.
  MakeShadowQuad(axis, QuadOf(g1), p, g1, s);
  ClipContext& ctx = StateClip(s);
  Polygon* poly = PairsByIntersection(p, q) ? IntersectShadows(QuadOf(g2), QuadOf(g1), ctx)
                                            : CrossShadows(QuadOf(g2), QuadOf(g1), ctx);
  return PairCandidate(poly, p, q, 0, axis, s);
}

inline std::uint8_t CountExclusive(EngineArena& a, const Candidate& c) {
  std::uint8_t n = 0;
  for (ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr; cell = a.At(Ref<ShadowCell>(cell->next))) {
    const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
    // A use count of 1 means that this Candidate is the Shadow's sole user, so dropping the
    // Candidate would leave the Shadow unexplained. Weak Shadows do not count.
    if (sh.useCount == 1 && !IsWeak(sh)) ++n;
  }
  return n;
}

// The pruning order: x comes before y.
inline bool PicksBefore(const Candidate& x, const Candidate& y) {
  // The first difference decides: fewer exclusive Shadows, then the crossed mark, more misses,
  // less support and smaller area. A Candidate with 0 exclusive Shadows thus comes before one with
  // 1, however large its area.
  if (x.exclusive != y.exclusive) return x.exclusive < y.exclusive;
  // The pieces field serves as a mark here. kCrossed is offset 1 and no real piece, so it must be
  // compared and not followed.
  const bool cx = Ref<CandidatePiece>(x.pieces) == kCrossed, cy = Ref<CandidatePiece>(y.pieces) == kCrossed;
  if (cx != cy) return cx;
  if (x.misses != y.misses) return x.misses > y.misses;
  if (x.support != y.support) return x.support < y.support;
  return static_cast<std::uint32_t>(x.area) < static_cast<std::uint32_t>(y.area);
}

inline Candidate* PickPending(EngineArena& a, Ref<Candidate> head, std::uint8_t pending) {
  Candidate* best = nullptr;
  // PicksBefore is strict, so on a full tie the Candidate nearer the head stays picked. The result
  // is null when no Candidate has the wanted settled value.
  for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next))
    if (c->settled == pending && (best == nullptr || PicksBefore(*c, *best))) best = c;
  return best;
}

inline void DropCandidate(EngineStateCore& s, Ref<Candidate>& head, Candidate& c) {
  // Unlinking comes first because it needs the record's links, which can't be relied on once the
  // record has been given back.
  Unlink(StateArena(s), head, c);
  FreeCandidate(c, s);
}

template <typename P>
void SupportRule(Candidate& c, const Shadow& sh) {
  // The use count must already include this Candidate, so 1 means no other shares the Shadow. A
  // closed Shadow with a count of 2 adds support but no exclusive under the every-closed policy,
  // and adds neither under the other.
  const bool exclusive = !IsWeak(sh) && sh.useCount == 1;
  if (exclusive) c.exclusive = static_cast<std::uint8_t>(c.exclusive + 1);
  if constexpr (P::kSupportFromEveryClosedShadow) {
    if (Closed(sh)) c.support = static_cast<std::uint8_t>(c.support + 1);
  } else {
    if (exclusive) c.support = static_cast<std::uint8_t>(c.support + 1);
  }
}

// A piece that will never be applied: its polygon back, its count off the Shadow.
inline void DropPiece(EngineArena& a, CandidatePiece& p, EngineStateCore& s) {
  Shadow& sh = *a.At(Ref<Shadow>(p.shadow));
  sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
  DropPolygon(a.At(Ref<Polygon>(p.polygon)), s);
}

// The leftovers of one earlier group against t; `made` counts them.
inline void Leftovers(int axis, ScanGroup& g, std::int32_t& cursor, ScanGroup& g3, Shadow& t, EngineStateCore& s,
                      Ref<Candidate>& out, std::uint32_t& made, FrameSteps& steps) {
  const ShadowSpan sp = ShadowsOf(s, g);
  // An empty group has no marks to clear and leaves the cursor where it was.
  if (sp.count == 0) return;
  EngineArena& a = StateArena(s);
  auto make = [&](Shadow& sh) {
    // At least one of the two Shadows must have a blocked count above zero. Once the steps are
    // spent nothing more is made, but the walks still run, so the consumed marks get cleared for
    // the next t.
    if (steps.Spent() || (Blocked(t) == 0 && Blocked(sh) == 0)) return;
    steps.Spend(kClipSteps);
    MakeShadowQuad(axis, QuadOf(g), sh, g, s);
    ClipContext& ctx = StateClip(s);
    Polygon* poly = PairsByIntersection(t, sh) ? IntersectShadows(QuadOf(g3), QuadOf(g), ctx)
                                               : CrossShadows(QuadOf(g3), QuadOf(g), ctx);
    // A leftover starts with one miss because it joins two of the three groups. That equals what
    // ApplyPieces adds to a pair that got no piece from the third group.
    if (Candidate* c = PairCandidate(poly, sh, t, 1, axis, s)) {
      PushFront(a, out, *c);
      ++made;
    }
  };
  // The walks cost a step a Shadow (their clearing included).
  std::uint32_t looked = 0;
  // The walk down from the cursor and the walk up from it together cover the group. Stopping early
  // relies on the Shadows being in ascending order along the axis.
  for (std::int32_t i = cursor - 1; i >= 0; --i) {
    ++looked;
    Shadow& sh = sp[i];
    // The mark says that a pair using this Shadow already met t, so no leftover is made from it.
    // It holds for this t alone and is cleared in passing.
    if (Consumed(sh)) {
      ClearConsumed(sh);
      continue;
    }
    if (WhollyBelow(sh, t)) {
      looked += static_cast<std::uint32_t>(i);
      // The Shadows further down can't meet t either, but may still carry marks, which would
      // wrongly hold them back for the next t. They are cleared without a test.
      for (std::int32_t j = 0; j < i; ++j) ClearConsumed(sp[j]);
      break;
    }
    if (!WhollyAbove(sh, t)) make(sh);
  }
  for (std::int32_t i = cursor; i < sp.count; ++i) {
    ++looked;
    Shadow& sh = sp[i];
    if (Consumed(sh)) {
      ClearConsumed(sh);
      continue;
    }
    if (WhollyAbove(sh, t)) {
      // The next t starts at the first Shadow wholly above this one. If there is none, the cursor
      // stays; it only sets the starting point, as the downward walk looks at what lies before it.
      cursor = i;
      looked += static_cast<std::uint32_t>(sp.count - i);
      for (std::int32_t j = i + 1; j < sp.count; ++j) ClearConsumed(sp[j]);
      break;
    }
    if (!WhollyBelow(sh, t)) make(sh);
  }
  steps.Spend(looked);
}

// Group g cuts every Candidate of the list into pieces; out of steps, no
// further piece is cut.
inline void CutByGroup(int axis, ScanGroup& g, Ref<Candidate> list, EngineStateCore& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  const ShadowSpan sp = ShadowsOf(s, g);
  const std::uint8_t kind = g.kind;
  ShadowQuad& q = QuadOf(g);
  // k is where the downward walk of the previous Candidate ended. It starts at the last Shadow, so
  // the first Candidate is tested by the downward walk alone. Later, with k = 5 of 8 Shadows, the
  // upward walk tests 6 and 7 and the downward walk 5 to 0.
  std::int32_t k = sp.count - 1;
  for (Candidate* b = Cand(a, list); b != nullptr && !steps.Spent(); b = Cand(a, b->next)) {
    // The Candidate's polygon stays whole during both walks. Pieces are only hung on the
    // Candidate, so each Shadow clips the same uncut region.
    const Polygon& poly = PolyOf(a, *b);
    const Box box = LoadBox(&poly);
    std::uint32_t looked = 0;
    auto piece = [&](Shadow& sh, Polygon* p) {
      // The clip is charged even when it yields no polygon, since the work has been done.
      looked += kClipSteps;
      if (p != nullptr) AddPiece(axis, sh, p, *b, s);
    };
    for (std::int32_t i = k + 1; i < sp.count; ++i) {
      ++looked;
      Shadow& sh = sp[i];
      FillCutQuad(axis, kind, q, sh, s);
      if (!Closed(sh)) {
        const std::uint8_t r = TestFirst(axis, box, q);
        if (r == 2) break;
        if (r == 1) piece(sh, ClipPolygonByFirstEdge(q, poly, ctx));
      } else {
        const std::uint8_t r = Classify(axis, box, q);
        if (r == 2) break;
        if (r == 1) piece(sh, ClipPolygonByShadow(q, poly, ctx));
      }
    }
    for (std::int32_t i = k; i >= 0; --i) {
      ++looked;
      Shadow& sh = sp[i];
      FillCutQuad(axis, kind, q, sh, s);
      if (OpenHigh(sh)) {
        // A Shadow open at the high end has one edge to test and doesn't end this walk, whatever
        // the result; lower Shadows are still looked at.
        if (TestFirst(axis, box, q) == 1) piece(sh, ClipPolygonByFirstEdge(q, poly, ctx));
      } else if (OpenLow(sh)) {
        const std::uint8_t r = TestSecond(axis, box, q);
        if (r == 3) {
          // The box lies past this Shadow, so the lower ones are skipped and the next Candidate
          // starts here. When the walk runs out at 0 instead, k keeps its old value.
          k = i;
          break;
        }
        if (r == 1) piece(sh, ClipPolygonBySecondEdge(q, poly, ctx));
      } else {
        const std::uint8_t r = Classify(axis, box, q);
        if (r == 3) {
          k = i;
          break;
        }
        if (r == 1) piece(sh, ClipPolygonByShadow(q, poly, ctx));
      }
    }
    // Steps are charged after each Candidate and checked before the next, so the budget can be
    // overrun by the work of one Candidate.
    steps.Spend(looked);
  }
}

inline void DrawCandidates(EngineStateCore& s, Ref<Candidate> head, drawing::DisplayList& list) {
  EngineArena& a = StateArena(s);
  for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
    const Polygon* p = a.At(Ref<Polygon>(c->polygon));
    if (p == nullptr) continue;
    // The ring is handed over as vertex offsets: one function follows the next links and the other
    // reads the point at an offset.
    list.AddPolygon(
        Ref<PolygonVertex>(p->ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
        [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, kCandidateColour);
  }
}
}  // namespace

template <typename P>
Ref<Candidate> BuildThreeGroupCandidates(int axis, ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineStateCore& s,
                                         drawing::DisplayList* list, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  Ref<Candidate> pairs = BuildTwoGroupCandidates(axis, g1, g2, s, list, steps);
  Draw(g3, s, list);
  RecordPeak(s, list);
  const ShadowSpan ts = ShadowsOf(s, g3);
  // With no Shadows in the third group the pairs go back as they are. ApplyPieces is not run, so
  // they take no miss for it.
  if (ts.count == 0) return pairs;
  const std::uint32_t lowMark = a.low;
  std::int32_t c2 = 0, c1 = 0;
  Ref<Candidate> leftovers{};
  // Each Shadow of g3 walks the pairs (the list does not change until the
  // pieces are applied) and clips those it meets.
  std::uint32_t paired = 0, left = 0;
  for (Candidate* u = Cand(a, pairs); u != nullptr; u = Cand(a, u->next)) ++paired;
  ShadowQuad& q = QuadOf(g3);
  // Out of steps, no further piece is cut and no further leftover made.
  for (std::int32_t j = 0; j < ts.count && !steps.Spent(); ++j) {
    Shadow& t = ts[j];
    // This one fill serves the whole round: the clips of the pairs below and both Leftovers calls
    // read g3's quad for t.
    FillBuildQuad(axis, g3, t, s);
    std::uint32_t clips = 0;
    for (Candidate* u = Cand(a, pairs); u != nullptr; u = Cand(a, u->next)) {
      const Polygon& poly = PolyOf(a, *u);
      const Box box = LoadBox(&poly);
      const bool meets = OpenHigh(t)  ? TestFirst(axis, box, q) == 1
                         : OpenLow(t) ? TestSecond(axis, box, q) == 1
                                      : Classify(axis, box, q) == 1;
      if (!meets) continue;
      ++clips;
      // The Shadows are marked as soon as the pair meets t, before the clip. Even if the piece
      // turns out empty or is dropped, they make no leftover with this t.
      for (ShadowCell* cell = a.At(Ref<ShadowCell>(u->shadows)); cell != nullptr;
           cell = a.At(Ref<ShadowCell>(cell->next)))
        SetConsumed(*a.At(Ref<Shadow>(cell->shadow)));
      Polygon* piece = OpenHigh(t)  ? ClipPolygonByFirstEdge(q, poly, ctx)
                       : OpenLow(t) ? ClipPolygonBySecondEdge(q, poly, ctx)
                                    : ClipPolygonByShadow(q, poly, ctx);
      if (piece == nullptr) continue;
      const Box pb = LoadBox(piece);
      // A piece narrower than half a unit along the axis is dropped: with halfUnit 10, one from
      // 100 to 109 goes and one from 100 to 110 stays. The veto is asked only for pairs with
      // support below 2.
      if (BoxMax(axis, pb) - BoxMin(axis, pb) < static_cast<std::int16_t>(s.halfUnit) ||
          (u->support < 2 && Vetoed(axis, pb, s)))
        DropPolygon(piece, s);
      else AddPiece(axis, t, piece, *u, s);
    }
    steps.Spend(paired + kClipSteps * clips);
    // Each earlier group keeps its own cursor across the Shadows of g3. These calls must follow
    // the pair walk, which sets the marks they read and clear.
    Leftovers(axis, g2, c2, g3, t, s, leftovers, left, steps);
    Leftovers(axis, g1, c1, g3, t, s, leftovers, left, steps);
  }
  // Whatever the walks left marked goes unmarked.
  for (ScanGroup* g : {&g1, &g2}) {
    const ShadowSpan sp = ShadowsOf(s, *g);
    for (std::int32_t i = 0; i < sp.count; ++i) ClearConsumed(sp[i]);
  }
  // Pieces are applied before the leftovers join the list, because a leftover has no piece and
  // would be given a second miss.
  pairs = ApplyPieces<P>(pairs, s);
  // Each leftover walks the list it joins (its pieces and the leftovers before it).
  steps.Spend(left * (paired + left));
  while (leftovers) {
    Candidate& n = *Cand(a, leftovers);
    // The next leftover is read out first, since inserting the Candidate into the other list
    // changes its links.
    leftovers = n.next;
    InsertDescending(axis, a, pairs, n);
  }
  RecordPeak(s, list);
  // Gives up what was taken from the low end since the mark. By now ApplyPieces has cleared the
  // pairs' references to their pieces.
  a.low = lowMark;
  return pairs;
}

template <typename P>
ScanGroup* BuildAxisCandidates(int axis, EngineStateCore& s, drawing::DisplayList* list, FrameSteps& steps) {
  s.candidates[axis] = Ref<Candidate>{};
  ScanGroup* g1 = ProcessedHead(s, axis);
  auto fits = [&](const ScanGroup* g) {
    // Axis 1 builds from a group of any kind, axis 0 only from kinds up to 3. The first group that
    // does not fit ends the building, even if a later one would fit.
    return g != nullptr && (axis == 1 || static_cast<std::uint8_t>(g->kind) <= 3);
  };
  if (!fits(g1)) return nullptr;
  ScanGroup* g2 = ProcessedNext(s, *g1);
  if (!fits(g2)) {
    s.candidates[axis] = BuildOneGroupCandidates(axis, *g1, s, list);
    // The result is the first group not used for building, which is where ConfirmCandidates takes
    // over. It may be null, or a group that did not fit here.
    return g2;
  }
  ScanGroup* g3 = ProcessedNext(s, *g2);
  if (!fits(g3)) {
    s.candidates[axis] = BuildTwoGroupCandidates(axis, *g1, *g2, s, list, steps);
    return g3;
  }
  s.candidates[axis] = BuildThreeGroupCandidates<P>(axis, *g1, *g2, *g3, s, list, steps);
  return ProcessedNext(s, *g3);
}

template <typename P>
Ref<Candidate> ApplyPieces(Ref<Candidate> list, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (Candidate* c = Cand(a, list); c != nullptr;) {
    // The follower is saved before new Candidates go in behind c. Visiting those in this pass
    // would find them without pieces and count a miss against them.
    Candidate* follow = Cand(a, c->next);
    CandidatePiece* piece = a.At(Ref<CandidatePiece>(c->pieces));
    if (piece == nullptr) {
      c->misses = static_cast<std::uint8_t>(c->misses + 1);
      c = follow;
      continue;
    }
    c->pieces = Ref<CandidatePiece>{};
    DropPolygon(a.At(Ref<Polygon>(c->polygon)), s);
    c->polygon = Ref<Polygon>{};
    // With several pieces the Shadows of c become shared, so its exclusive count no longer holds.
    // It is reset before the new Candidates copy it; a single piece keeps the old values.
    if (Ref<CandidatePiece>(piece->next)) {
      c->exclusive = 0;
      c->settled = 0;
    }
    Candidate* prev = c;
    // Every piece but the last becomes a Candidate of its own after c.
    while (Ref<CandidatePiece>(piece->next)) {
      Shadow& sh = *a.At(Ref<Shadow>(piece->shadow));
      // A new Candidate needs both a record and a cell for its own Shadow. Both are taken before
      // anything is filled in, so a shortage leaves no half-made Candidate in the list.
      const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
      const std::uint32_t cell = rec == 0 ? 0 : ArenaTake(a, FreeList::TopCell);
      if (cell == 0) {
        // Out of records: c takes this piece; the later ones are given back.
        if (rec != 0) ArenaFree(a, FreeList::TopRecord24, rec);
        for (CandidatePiece* rest = a.At(Ref<CandidatePiece>(piece->next)); rest != nullptr;
             rest = a.At(Ref<CandidatePiece>(rest->next)))
          DropPiece(a, *rest, s);
        // Cutting the chain makes this piece the last one, so the code after the loop gives it to
        // c as usual.
        piece->next = Ref<CandidatePiece>{};
        break;
      }
      Candidate& n = *a.At(Ref<Candidate>{rec});
      n.misses = static_cast<std::uint8_t>(c->misses);
      n.support = static_cast<std::uint8_t>(c->support);
      n.exclusive = static_cast<std::uint8_t>(c->exclusive);
      n.settled = static_cast<std::uint8_t>(c->settled);
      n.polygon = Ref<Polygon>(piece->polygon);
      n.area = static_cast<std::uint32_t>(piece->area);
      n.pieces = Ref<CandidatePiece>{};
      auto& own = *a.At(Ref<ShadowCell>{cell});
      // The use count is not raised for the piece's own Shadow, because the piece already holds
      // one use, which passes to the Candidate. DropPiece takes back that same use.
      own.shadow = Ref<Shadow>(piece->shadow);
      own.next = Ref<ShadowCell>{};
      n.shadows = Ref<ShadowCell>{cell};
      for (ShadowCell* from = a.At(Ref<ShadowCell>(c->shadows)); from != nullptr;
           from = a.At(Ref<ShadowCell>(from->next))) {
        const std::uint32_t copy = ArenaTake(a, FreeList::TopCell);
        // When the cells run out, n keeps the Shadows copied so far. The count is raised after a
        // successful copy, so it still matches the cells that exist.
        if (copy == 0) break;
        auto& cc = *a.At(Ref<ShadowCell>{copy});
        cc.shadow = Ref<Shadow>(from->shadow);
        cc.next = Ref<ShadowCell>(n.shadows);
        n.shadows = Ref<ShadowCell>{copy};
        Shadow& copied = *a.At(Ref<Shadow>(from->shadow));
        copied.useCount = static_cast<std::uint8_t>(copied.useCount + 1);
      }
      // New Candidates follow c in piece order while c takes the last piece: pieces A, B, C leave
      // the list as c with C, then A, then B.
      InsertAfter(a, *prev, n);
      prev = &n;
      SupportRule<P>(n, sh);
      piece = a.At(Ref<CandidatePiece>(piece->next));
    }
    Shadow& sh = *a.At(Ref<Shadow>(piece->shadow));
    SupportRule<P>(*c, sh);
    c->polygon = Ref<Polygon>(piece->polygon);
    c->area = static_cast<std::uint32_t>(piece->area);
    if (const std::uint32_t cell = ArenaTake(a, FreeList::TopCell)) {
      auto& own = *a.At(Ref<ShadowCell>{cell});
      own.shadow = Ref<Shadow>(piece->shadow);
      own.next = Ref<ShadowCell>(c->shadows);
      c->shadows = Ref<ShadowCell>{cell};
    } else {
      // No cell holds the piece's Shadow: its count goes back.
      sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1);
    }
    c = follow;
  }
  // The head is unchanged, as new Candidates are inserted behind an existing one and none is
  // removed.
  return list;
}

template <typename P>
Ref<Candidate> ConfirmCandidates(int axis, ScanGroup* first, EngineStateCore& s, drawing::DisplayList* list,
                                 FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  Ref<Candidate> head = s.candidates[axis];
  for (ScanGroup* g = first; g != nullptr; g = ProcessedNext(s, *g)) {
    Draw(*g, s, list);
    const std::uint32_t lowMark = a.low;
    const std::uint8_t kind = g->kind;
    // On axis 0 only kinds 1 to 3, 9 and 10 cut. A group of kind 5 there adds no pieces, yet
    // ApplyPieces still runs, so each Candidate takes a miss for it.
    const bool cuts = axis == 1 || (kind >= 1 && kind <= 3) || kind == 9 || kind == 10;
    if (cuts && ShadowsOf(s, *g).count != 0) CutByGroup(axis, *g, head, s, steps);
    head = ApplyPieces<P>(head, s);
    RecordPeak(s, list);
    a.low = lowMark;
  }
  // This also runs when there were no further groups. The head may change, so it is stored back in
  // the state afterwards.
  head = DropUnconfirmed(head, s, steps);
  s.candidates[axis] = head;
  return head;
}

template <typename Cell>
void MarkZoneCells(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneFlagsFirst).off, end = Ref<std::uint8_t>(s.zoneFlagsEnd).off;
  if (first == 0 || !Ref<std::uint8_t>(s.zoneCellsFirst)) return;
  // All flags are cleared first, since the loops below only ever set them to 255.
  for (std::uint32_t at = first; at < end; ++at) a.Base()[at] = 0;
  const auto* cells = reinterpret_cast<const Cell*>(a.Base() + Ref<std::uint8_t>(s.zoneCellsFirst).off);
  const std::int32_t columns = s.zoneColumns, rows = s.zoneRows;
  for (int axis = 0; axis < 2; ++axis) {
    const std::int32_t count = axis == 0 ? columns : rows;
    // One cell stands for each column or row: the first row's cells for axis 0, and the first cell
    // of each row for axis 1. With 4 columns the rows are read from cells 0, 4 and 8.
    auto cellOf = [&](std::int32_t i) -> const Cell& { return axis == 0 ? cells[i] : cells[i * columns]; };
    auto flagOf = [&](const Cell& c) -> std::uint8_t& {
      return *a.At(axis == 0 ? Ref<std::uint8_t>(c.columnFlag) : Ref<std::uint8_t>(c.rowFlag));
    };
    ScanGroup* g = ProcessedHead(s, axis);
    if (g == nullptr) {
      // Without a processed group nothing is known about this axis, so every column or row is
      // flagged.
      for (std::int32_t i = 0; i < count; ++i) flagOf(cellOf(i)) = 255;
      continue;
    }
    const ShadowSpan sp = ShadowsOf(s, *g);
    std::int32_t k = 0;
    // Cells and Shadows are walked together and k only moves forward, which needs both in
    // ascending order. A Shadow is kept after a hit, so one from 8 to 12 flags both the cell 0 to
    // 9 and the cell 10 to 19.
    for (std::int32_t i = 0; i < count && k < sp.count; ++i) {
      const Cell& c = cellOf(i);
      const std::int16_t lo = axis == 0 ? I16(c.left) : I16(c.top), hi = axis == 0 ? I16(c.right) : I16(c.bottom);
      while (k < sp.count && sp[k].high1 < lo) ++k;
      if (k < sp.count && sp[k].low1 <= hi) flagOf(c) = 255;
    }
  }
}

template <typename P>
void BuildCandidatesOf(EngineStateCore& s, drawing::DisplayList* list, const std::uint8_t* image, FrameSteps& steps) {
  if constexpr (P::kMarksZoneCells) MarkZoneCells<typename P::ZoneCell>(s);
  // Both axes must be built before PairAxes runs, and the groups left over are kept until after
  // it, when they confirm the lists.
  ScanGroup* rest0 = BuildAxisCandidates<P>(0, s, list, steps);
  ScanGroup* rest1 = BuildAxisCandidates<P>(1, s, list, steps);
  PairAxes(s, steps);
  ConfirmCandidates<P>(0, rest0, s, list, steps);
  ConfirmCandidates<P>(1, rest1, s, list, steps);
  if (list != nullptr && list->detailLevel == 4) {
    DrawCandidates(s, s.candidates[0], *list);
    DrawCandidates(s, s.candidates[1], *list);
  }
  // Without the image the Candidate lists are left as they are.
  if (image != nullptr) {
    ResolveGhosts<typename P::Ghosts>(s, image, list, steps);
    DrawTouchCandidates(s, list);
  }
  RecordPeak(s, list);
}

// Instantiated in each engine's folder.

#define ENGINE_CANDIDATE_POLICY(P)                                                                                     \
  template Ref<Candidate> BuildThreeGroupCandidates<P>(int, ScanGroup&, ScanGroup&, ScanGroup&, EngineStateCore&,      \
                                                       drawing::DisplayList*, FrameSteps&);                            \
  template ScanGroup* BuildAxisCandidates<P>(int, EngineStateCore&, drawing::DisplayList*, FrameSteps&);               \
  template Ref<Candidate> ApplyPieces<P>(Ref<Candidate>, EngineStateCore&);                                            \
  template Ref<Candidate> ConfirmCandidates<P>(int, ScanGroup*, EngineStateCore&, drawing::DisplayList*, FrameSteps&); \
  template void BuildCandidatesOf<P>(EngineStateCore&, drawing::DisplayList*, const std::uint8_t*, FrameSteps&);

}  // namespace engine
