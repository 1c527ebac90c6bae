/*
 * Turns the Shadows of long scan groups into Candidates, polygons where a touch may lie, and thins
 * them out group by group. On each axis up to three leading groups are crossed into a first list,
 * kept in the core state, and the first group not used is returned as the starting point for
 * confirmation. PairAxes needs the lists of both axes, because it drops Candidates that have
 * neither a partner on the other axis nor an exclusive Shadow. Confirmation then cuts the
 * remaining regions by each further group's Shadows, splits them and prunes the weak ones. Hits
 * sit at the arena's low end only until the split has used them, and a step budget limits the work
 * of the crossing and cutting loops.
 */
#include "engine/c/CandidatesC.h"

#include "engine/kernel/ScanPatternImage.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/ZoneLines.h"
#include "engine/c/ShadowsC.h"
#include "engine/c/StepsC.h"

namespace engine::c {

namespace {

using family2::Cand;
using family2::Span;
using family2::Weak;
using L = CandidateLayoutC;

// Valid only while the core lies at the very start of EngineState. Stays needs it because it is
// handed the core alone but reads the inner rectangle.
EngineState& Full(EngineStateCore& s) { return *reinterpret_cast<EngineState*>(&s); }
std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

// Overlap at either end.
bool Overlaps(const Shadow& p, const Shadow& q) {
  // Strict comparisons: Shadows that only share an edge do not overlap. At one end, 10 to 20
  // against 20 to 30 fails, while 10 to 21 passes.
  return (p.low1 < q.high1 && p.high1 > q.low1) || (p.low2 < q.high2 && p.high2 > q.low2);
}

// The leading pair's strips meet inside the frame: they overlap at either
// end, or they change order between the ends and cross in between, which a
// finger's two strips often do where the first group's strips lean too. Two
// end markers that cross hold no blocked beam between them: no pair.
bool Cross(const Shadow& p, const Shadow& q) {
  if (Overlaps(p, q)) return true;
  return !family2::WhollyBefore(p, q) && !family2::WhollyAfter(p, q) &&
         (family2::Beams(p) != 0 || family2::Beams(q) != 0);
}

void PushFront(EngineArena& a, Ref<Candidate>& head, Candidate& c) { family2::PushFront(a, head, c); }

// A lone Shadow that no pair used, with the misses its group's partner gave it.
void AddLone(int axis, Shadow& sh, std::uint8_t misses, Ref<Candidate>& head, EngineState& st,
             const std::uint8_t* image) {
  // A use count above 0 means a Candidate already holds this Shadow. The count must be final for
  // the Shadow when this is called, or it would appear both in a pair and alone.
  if (sh.useCount != 0 || Weak(sh)) return;
  if (Candidate* c = NewShadowCandidate(axis, sh, st, image)) {
    c->misses = misses;
    // Set directly, so Exclusive accepts the Candidate without a recount and PairAxes keeps it
    // even without a partner.
    c->exclusive = 1;
    PushFront(StateArena(st.core), head, *c);
  }
}

// Adds one miss for a group that had no Shadows. A Candidate that AddLone gave 1 miss goes to 2
// when the third group turns out empty.
void RaiseMisses(EngineArena& a, Ref<Candidate> head) {
  for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next))
    c->misses = static_cast<std::uint8_t>(c->misses + 1);
}

// The crossing of p and q as a pair Candidate, or nothing (also once the
// frame's steps are spent).
Candidate* Pair(int axis, LongScanGroup& g1, Shadow& p, LongScanGroup& g2, Shadow& q, EngineState& st,
                const std::uint8_t* image, FrameSteps& steps) {
  if (steps.Spent()) return nullptr;
  // Charged before the outcome is known, so pairs that turn out not to cross also use up the
  // budget; kRegionSteps comes on top only when a region exists.
  steps.Spend(kPairSteps);
  ShadowQuad qp{}, qq{};
  MakeShadowQuad(axis, qp, p, g1, st);
  MakeShadowQuad(axis, qq, q, g2, st);
  EngineStateCore& s = st.core;
  Polygon* region = IntersectShadows(qp, qq, StateClip(s));
  if (region == nullptr) return nullptr;
  steps.Spend(kRegionSteps);
  if (!IsInScannedArea(LoadBox(region), st, image)) {
    // Until it is linked to a Candidate the region belongs to this function, so each failing exit
    // has to free it.
    FreePolygon(region, StateClip(s));
    return nullptr;
  }
  Candidate* c = engine::c::NewCandidatePair(p, q, StateArena(s));
  if (c == nullptr) {
    FreePolygon(region, StateClip(s));
    return nullptr;
  }
  c->polygon = StateArena(s).RefOf(region);
  return c;
}

// Kept by its exclusive Shadows, recounted when the count is 0.
bool Exclusive(EngineArena& a, Candidate& c) {
  if (c.exclusive == 0) c.exclusive = family2::CountExclusive(a, c);
  return c.exclusive != 0;
}

// A hit of c at the head of its list, at the low end (the Shadow's users grow), or false without room.
bool AddHit(Candidate& c, Shadow& sh, Polygon* piece, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  // Takes over the piece in either case: without room it is freed here, so the caller must not
  // touch it after false.
  const std::uint32_t off = ArenaTakeLow(a, sizeof(HitC));
  if (off == 0) {
    FreePolygon(piece, StateClip(s));
    return false;
  }
  HitC& h = *a.At(Ref<HitC>{off});
  h.polygon = a.RefOf(piece);
  h.shadow = a.RefOf(&sh);
  // Hits are chained through the Candidate's pieces field, the same field PairAxes borrows for its
  // partner links. The two uses must not overlap in time.
  h.next = Ref<HitC>{Ref<CandidatePiece>(c.pieces).off};
  c.pieces = Ref<CandidatePiece>{off};
  sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
  return true;
}

// The axis-0 kinds that cut on confirmation: the x strips and the corners.
bool Confirms(int axis, const LongScanGroup& g) {
  const std::uint8_t kind = g.kind;
  return axis == 1 || kind <= 3 || kind == 7 || kind == 10;
}

// The quads of a group's first Shadows, each made once on first use: the
// confirmation meets a Shadow again for every Candidate near it. A Shadow
// past the room gets its quad made each time.
class QuadCache {
 public:
  // Clears only the flags this group can use, at most kRoom of them. The group and state are kept
  // by pointer and must outlive the use of the cache, and Start must run again for each group or
  // quads of the previous one would be returned.
  void Start(int axis, const Span& sp, const LongScanGroup& g, const EngineState& st) {
    axis_ = axis, sp_ = sp, g_ = &g, st_ = &st;
    const std::int32_t n = sp.count < kRoom ? sp.count : kRoom;
    for (std::int32_t i = 0; i < n; ++i) made_[i] = false;
  }
  const ShadowQuad& Of(std::int32_t i) {
    // Indexes from 512 on share one spare quad, so a reference returned for them holds only until
    // the next such call. Index 511 is still cached.
    if (i >= kRoom) {
      MakeShadowQuad(axis_, spare_, sp_[i], *g_, *st_);
      return spare_;
    }
    if (!made_[i]) {
      MakeShadowQuad(axis_, quad_[i], sp_[i], *g_, *st_);
      made_[i] = true;
    }
    return quad_[i];
  }

 private:
  static constexpr std::int32_t kRoom = 512;  // 14 KB of stack
  ShadowQuad quad_[kRoom];
  bool made_[kRoom];
  ShadowQuad spare_{};
  int axis_ = 0;
  Span sp_{};
  const LongScanGroup* g_ = nullptr;
  const EngineState* st_ = nullptr;
};

}  // namespace

void DrawGroupShadows(LongScanGroup& g, EngineState& s, drawing::DisplayList* list) {
  if (list == nullptr) return;
  ShadowDrawStyle style;
  style.outlineAtLevel3 = true;
  style.kindZeroAsTwo = true;
  style.onCopy = true;
  style.drawsKind7 = true;
  style.skipsCornerHighEnds = true;
  DrawGroupShadowsOf(g, style, s.core, *list);
}

// Decides whether a Candidate has enough evidence against its misses. More than 3 exclusive
// Shadows always suffice. With none, support must exceed twice the misses: 3 against 1 stays, 2
// against 1 does not. In between, exclusive plus support must reach the misses, or twice the
// misses when the box centre lies in the inner rectangle: 1 + 2 against 2 misses stays outside it
// but fails inside.
bool CandidateLayoutC::Stays(const Candidate& c, EngineStateCore& s) {
  const std::int32_t exclusive = c.exclusive, solid = c.support, misses = c.misses;
  if (exclusive > 3) return true;
  if (exclusive == 0) return solid != 0 && solid > 2 * misses;
  const EngineState& st = Full(s);
  const Box b = family2::BoxOf(StateArena(s), c);
  const std::int32_t cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
  const bool inner = cx >= st.innerX1 && cx <= st.innerX2 && cy >= st.innerY1 && cy <= st.innerY2;
  return exclusive + solid >= (inner ? 2 * misses : misses);
}

Candidate* NewCandidatePair(Shadow& a, Shadow& b, EngineArena& arena) {
  return NewCandidatePairOf<PairCountsNotDark>(a, b, arena);
}

bool IsInScannedArea(const Box& box, EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneCellsFirst).off, end = Ref<std::uint8_t>(s.zoneCellsEnd).off;
  // Without a zone cell list the active area decides instead, and the image is not read.
  if (first == 0) return family2::InActiveArea(box, s);
  const EngineArena& a = StateArena(s);
  // Cells are packed one after another, and the bound admits only whole cells before the end.
  for (std::uint32_t at = first; at + sizeof(ZoneCellC) <= end; at += sizeof(ZoneCellC)) {
    const auto& cell = *reinterpret_cast<const ZoneCellC*>(a.Base() + at);
    // The reader checked that every cell's record lies inside the table block.
    const auto& rec = *reinterpret_cast<const scanimage::ZoneCellRecord*>(image +
                                                                          static_cast<std::uint32_t>(cell.record));
    bool scanned = false;
    // One bit shared between the record's mask and the incoming mask, in any of the four words,
    // makes the cell count as scanned.
    for (int w = 0; w < 4; ++w) scanned = scanned || (rec.mask[w] & st.incomingZoneMask[w]) != 0;
    if (scanned && box.minX < rec.scanRight && box.maxX > rec.scanLeft && box.minY < rec.scanBottom &&
        box.maxY > rec.scanTop)
      return true;
  }
  return false;
}

Candidate* NewShadowCandidate(int axis, Shadow& sh, EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  Polygon* region = SingleShadowRegion(axis, sh, s);
  if (region == nullptr) return nullptr;
  if (!IsInScannedArea(LoadBox(region), st, image)) {
    FreePolygon(region, StateClip(s));
    return nullptr;
  }
  Candidate* c = NewCandidate(sh, StateArena(s));
  if (c == nullptr) {
    FreePolygon(region, StateClip(s));
    return nullptr;
  }
  c->polygon = StateArena(s).RefOf(region);
  // A weak Shadow still makes a Candidate here but brings no support. SingleGroupCandidates lets
  // such Shadows through, while AddLone turns them away beforehand.
  c->support = Weak(sh) ? 0 : 1;
  c->area = 0;
  return c;
}

Ref<Candidate> SingleGroupCandidates(int axis, LongScanGroup& g, EngineState& st, const std::uint8_t* image,
                                     drawing::DisplayList* list) {
  DrawGroupShadows(g, st, list);
  Ref<Candidate> head{};
  const Span sp = family2::ShadowsOfGroup(st.core, g);
  // Pushing to the front leaves the last Shadow's Candidate at the head. ConfirmCandidates counts
  // on this descending order when it starts at a group's last Shadow.
  for (std::int32_t i = 0; i < sp.count; ++i)
    if (Candidate* c = NewShadowCandidate(axis, sp[i], st, image)) PushFront(StateArena(st.core), head, *c);
  return head;
}

Ref<Candidate> TwoGroupCandidates(int axis, LongScanGroup& g1, LongScanGroup& g2, EngineState& st,
                                  const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  EngineArena& a = StateArena(st.core);
  const Span p = family2::ShadowsOfGroup(st.core, g1), q = family2::ShadowsOfGroup(st.core, g2);
  // With one group empty nothing can cross, so the other group's Shadows stand alone with one miss
  // added to each.
  if (p.count == 0 || q.count == 0) {
    if (p.count == 0 && q.count == 0) return {};
    const Ref<Candidate> head = SingleGroupCandidates(axis, p.count != 0 ? g1 : g2, st, image, list);
    RaiseMisses(a, head);
    return head;
  }
  DrawGroupShadows(g1, st, list);
  DrawGroupShadows(g2, st, list);
  Ref<Candidate> head{};
  std::int32_t at = 0;  // the scan position in g1
  // For each Shadow of g2 the walk goes back from the carried position until a g1 Shadow lies
  // wholly before it, then forward until one lies wholly after. The forward stop is carried on: if
  // p[2] ended it, the next Shadow looks back from p[1] and forward from p[2]. This needs the
  // Shadows of both groups in ascending order.
  for (std::int32_t j = 0; j < q.count; ++j) {
    Shadow& qs = q[j];
    for (std::int32_t i = at - 1; i >= 0 && !family2::WhollyBefore(p[i], qs); --i)
      if (Cross(p[i], qs))
        if (Candidate* c = Pair(axis, g1, p[i], g2, qs, st, image, steps)) family2::InsertAscending(axis, a, head, *c);
    std::int32_t i = at;
    for (; i < p.count && !family2::WhollyAfter(p[i], qs); ++i)
      if (Cross(p[i], qs))
        if (Candidate* c = Pair(axis, g1, p[i], g2, qs, st, image, steps)) family2::InsertDescending(axis, a, head, *c);
    at = i < p.count ? i : p.count;
    // By now this Shadow has met its possible partners in g1, so its use count can be trusted to
    // say whether it is alone.
    AddLone(axis, qs, 1, head, st, image);
  }
  // Left until after the whole loop, because a later Shadow of g2 may still pair with one of g1.
  for (std::int32_t i = 0; i < p.count; ++i) AddLone(axis, p[i], 1, head, st, image);
  return head;
}

Ref<Candidate> ThreeGroupCandidates(int axis, LongScanGroup& g1, LongScanGroup& g2, LongScanGroup& g3, EngineState& st,
                                    const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  Ref<Candidate> pairs = TwoGroupCandidates(axis, g1, g2, st, image, list, steps);
  DrawGroupShadows(g3, st, list);
  family2::RaiseUse(s, list);
  // Taken after the pairs are made; everything put at the low end from here on is hits, released
  // again before returning.
  const std::uint32_t lowMark = a.low;
  const Span rs = family2::ShadowsOfGroup(s, g3);
  if (rs.count == 0) {
    RaiseMisses(a, pairs);
    return pairs;
  }
  const std::int32_t half = static_cast<std::int16_t>(s.halfUnit);
  Ref<Candidate> fresh{};
  // Each earlier group keeps its own scan position, carried from one Shadow of g3 to the next.
  std::int32_t at2 = 0, at1 = 0;
  ShadowQuad q3{};
  // What the cuts left of g's Shadows, crossed with r where they overlap.
  auto cross = [&](LongScanGroup& g, std::int32_t& at, Shadow& r) {
    const Span sp = family2::ShadowsOfGroup(s, g);
    if (sp.count == 0) return;
    // Within this lambda the name pairs is a test on a single Shadow and hides the outer Candidate
    // list. A crossing needs blocked beams in at least one of the two Shadows.
    auto pairs = [&](const Shadow& p) { return Overlaps(p, r) && (family2::Beams(p) != 0 || family2::Beams(r) != 0); };
    auto make = [&](Shadow& p) {
      if (Candidate* c = Pair(axis, g, p, g3, r, st, image, steps)) {
        // A crossing of g3 with only one of the earlier groups lacks the other one, hence one
        // miss.
        c->misses = 1;
        PushFront(a, fresh, *c);
      }
    };
    family2::ScanMarkedAround(sp, at, r, pairs, make);
  };
  for (std::int32_t j = 0; j < rs.count; ++j) {
    Shadow& r = rs[j];
    MakeShadowQuad(axis, q3, r, g3, st);
    for (Candidate* c = Cand(a, pairs); c != nullptr; c = Cand(a, c->next)) {
      // Spent steps stop the cuts as a full arena does.
      if (steps.Spent()) break;
      steps.Spend(kTestSteps);
      const Polygon& region = family2::PolyOf(a, *c);
      // The box test comes first because it is charged kTestSteps only; a region the strip cannot
      // reach costs no clip and leaves its Shadows unmarked.
      if (!family2::ReachesStrip(axis, LoadBox(&region), q3, r)) continue;
      // Marked before the clip result is known, so the Shadows of a region the strip reaches are
      // marked even if the piece is then empty or too short.
      family2::MarkShadows(a, *c);
      steps.Spend(kClipSteps);
      Polygon* piece = family2::ClipByStrip(q3, region, r, ctx);
      if (piece == nullptr) continue;
      const Box pb = LoadBox(piece);
      // A piece shorter than the half unit along the axis is a sliver and is dropped. With a half
      // unit of 5, 100 to 104 goes and 100 to 105 stays.
      if (family2::AlongMax(axis, pb) - family2::AlongMin(axis, pb) < half || !IsInScannedArea(pb, st, image)) {
        FreePolygon(piece, ctx);
        continue;
      }
      if (!AddHit(*c, r, piece, s)) break;
    }
    cross(g2, at2, r);
    cross(g1, at1, r);
    // Neither a cut nor a crossing used this Shadow, so it stands alone with a miss for each of g1
    // and g2.
    if (r.useCount == 0 && !Weak(r))
      if (Candidate* c = NewShadowCandidate(axis, r, st, image)) {
        c->misses = 2;
        c->exclusive = 1;
        PushFront(a, fresh, *c);
      }
  }
  // Whatever the walks left marked goes unmarked.
  for (LongScanGroup* g : {&g1, &g2}) {
    const Span sp = family2::ShadowsOfGroup(s, *g);
    for (std::int32_t i = 0; i < sp.count; ++i) family2::Unmark(sp[i]);
  }
  // The split must read the hits before the low end is reset below. The fresh Candidates carry
  // their misses already and join the list only afterwards.
  Ref<Candidate> result = SplitConfirmedCandidates(pairs, st);
  while (fresh) {
    Candidate& n = *Cand(a, fresh);
    // The next link is read before the insertion relinks the Candidate.
    fresh = n.next;
    family2::InsertDescending(axis, a, result, n);
  }
  family2::RaiseUse(s, list);
  a.low = lowMark;
  return result;
}

LongScanGroup* FirstGroupCandidates(int axis, EngineState& st, const std::uint8_t* image, drawing::DisplayList* list,
                                    FrameSteps& steps) {
  Ref<Candidate> out{};
  auto leads = [axis](const LongScanGroup& g) { return axis == 1 || g.kind <= 3; };
  LongScanGroup* used[3] = {};
  int n = 0;
  LongScanGroup* g = ShadowedHead(st, axis);
  // Stops at the first group that may not lead, even if a later one could. That group, or the
  // fourth leading one, is returned for confirmation to go on from; null means the axis has no
  // more groups.
  for (; g != nullptr && n < 3 && leads(*g); g = ShadowedNext(st, *g)) used[n++] = g;
  if (n == 1) out = SingleGroupCandidates(axis, *used[0], st, image, list);
  else if (n == 2) out = TwoGroupCandidates(axis, *used[0], *used[1], st, image, list, steps);
  else if (n == 3) out = ThreeGroupCandidates(axis, *used[0], *used[1], *used[2], st, image, list, steps);
  // Stored even when no group led, so an empty axis gets an empty list and not the previous one.
  st.core.candidates[axis] = out;
  return g;
}

LongScanGroup* FirstGroupCandidates(int axis, EngineState& st, const std::uint8_t* image, drawing::DisplayList* list) {
  // This overload starts a full budget of its own. To share one limit between calls, pass the same
  // FrameSteps to the other overload.
  FrameSteps steps{kFrameSteps};
  return FirstGroupCandidates(axis, st, image, list, steps);
}

void PairAxes(EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::int16_t reach = s.fiveHalfUnit;
  // Dropping axis-0 Candidates leaves the axis-1 list and its boxes as they are.
  candlist::CandidateRow row;
  row.Build(a, s.candidates[1]);
  for (Candidate* c = Cand(a, s.candidates[0]); c != nullptr;) {
    Candidate* next = Cand(a, c->next);
    Box b = family2::BoxOf(a, *c);
    // Only this box is widened, so the reach is counted once between two Candidates. With a reach
    // of 25, an extent of 100 to 140 is tested as 75 to 165.
    b.minX = Low16(b.minX - reach), b.minY = Low16(b.minY - reach);
    b.maxX = Low16(b.maxX + reach), b.maxY = Low16(b.maxY + reach);
    bool partnered = false;
    auto partner = [&](Candidate& d) {
      // Only whether the link is set matters later. It marks the axis-1 Candidate as partnered for
      // the second loop, which clears it again so that it is not taken for a hit.
      d.pieces = Ref<CandidatePiece>{a.RefOf(c).off};  // the partner link
      partnered = true;
      return true;
    };
    row.ForEachMeeting(b, [&](std::uint32_t k) { return partner(*Cand(a, Ref<Candidate>{row.cand[k]})); });
    for (Candidate* d = row.rest; d != nullptr; d = Cand(a, d->next))
      if (candlist::CandidateRow::Meet(family2::BoxOf(a, *d), b)) partner(*d);
    Ref<Candidate> head = s.candidates[0];
    // Dropping can change the list head, so the head is copied out before and written back after.
    // The next Candidate was read earlier because this one may be gone.
    if (!partnered && !Exclusive(a, *c)) family2::Drop(s, head, *c);
    s.candidates[0] = head;
    c = next;
  }
  for (Candidate* d = Cand(a, s.candidates[1]); d != nullptr;) {
    Candidate* next = Cand(a, d->next);
    const bool partnered = static_cast<bool>(Ref<CandidatePiece>(d->pieces));
    d->pieces = Ref<CandidatePiece>{};
    Ref<Candidate> head = s.candidates[1];
    if (!partnered && !Exclusive(a, *d)) family2::Drop(s, head, *d);
    s.candidates[1] = head;
    d = next;
  }
}

Ref<Candidate> ConfirmCandidates(int axis, LongScanGroup* first, EngineState& st, drawing::DisplayList* list,
                                 FrameSteps& steps) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClipContext& ctx = StateClip(s);
  Ref<Candidate> head = s.candidates[axis];
  auto firstEdge = [&](const Box& b, const ShadowQuad& q) {
    return axis == 0 ? TestBoxFirstEdgeX(b, q) : TestBoxFirstEdgeY(b, q);
  };
  auto second = [&](const Box& b, const ShadowQuad& q) {
    return axis == 0 ? TestBoxSecondEdgeX(b, q) : TestBoxSecondEdgeY(b, q);
  };
  auto classify = [&](const Box& b, const ShadowQuad& q) {
    return axis == 0 ? ClassifyBoxVsShadowX(b, q) : ClassifyBoxVsShadowY(b, q);
  };
  // 1 the box meets the Shadow's closed edges, 2 it lies before them, 3 after.
  auto test = [&](const Box& b, const ShadowQuad& q, const Shadow& sh) -> std::uint8_t {
    // A Shadow open at one side has a single closed edge to test against; only one closed on both
    // sides gets the full classification.
    if (family2::OpenHigh(sh)) return firstEdge(b, q);
    if (family2::OpenLow(sh)) return second(b, q);
    return classify(b, q);
  };
  QuadCache quads;
  for (LongScanGroup* g = first; g != nullptr; g = ShadowedNext(st, *g)) {
    DrawGroupShadows(*g, st, list);
    const std::uint32_t lowMark = a.low;
    const Span sp = family2::ShadowsOfGroup(s, *g);
    if (sp.count != 0 && Confirms(axis, *g)) {
      quads.Start(axis, sp, *g, st);
      // The Candidates run in descending order, so the first one starts at the last Shadow and has
      // nothing to visit forwards.
      std::int32_t at = sp.count - 1;
      for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
        const Polygon& region = family2::PolyOf(a, *c);
        const Box box = LoadBox(&region);
        // Spent steps leave the Candidates without further hits, as a full arena does.
        bool room = !steps.Spent();
        auto cut = [&](const ShadowQuad& q, Shadow& sh) {
          steps.Spend(kClipSteps);
          // No piece simply means no hit. Only a failed AddHit or a spent budget ends the walks
          // for this Candidate.
          if (Polygon* piece = family2::ClipByStrip(q, region, sh, ctx)) room = AddHit(*c, sh, piece, s);
          room = room && !steps.Spent();
        };
        // Forwards: the Shadows above the carried one, until the box lies before one.
        for (std::int32_t i = at + 1; room && i < sp.count; ++i) {
          steps.Spend(kTestSteps);
          const ShadowQuad& q = quads.Of(i);
          const std::uint8_t r = test(box, q, sp[i]);
          if (r == 2) break;
          if (r == 1) cut(q, sp[i]);
        }
        // Backwards: until the box lies after one, which the next Candidate starts from.
        for (std::int32_t i = at; room && i >= 0; --i) {
          steps.Spend(kTestSteps);
          const ShadowQuad& q = quads.Of(i);
          const std::uint8_t r = test(box, q, sp[i]);
          if (r == 3) {
            // The next Candidate starts from here. If the box lies after Shadow 2, that one looks
            // forward from 3 and then back from 2. When the walk reaches no such Shadow the old
            // position stays.
            at = i;
            break;
          }
          if (r == 1) cut(q, sp[i]);
        }
      }
    }
    // Runs for each group, also for those that were empty or of a kind that does not cut. The list
    // head can change here, and the hits have to be used before the low end is reset.
    head = SplitConfirmedCandidates(head, st);
    family2::RaiseUse(s, list);
    a.low = lowMark;
  }
  // Pruning waits until the last group has been applied, so it judges the final counts. With no
  // group at all the list is still pruned.
  head = EliminateWeakCandidates(head, st);
  s.candidates[axis] = head;
  return head;
}

Ref<Candidate> ConfirmCandidates(int axis, LongScanGroup* first, EngineState& st, drawing::DisplayList* list) {
  FrameSteps steps{kFrameSteps};
  return ConfirmCandidates(axis, first, st, list, steps);
}

Ref<Candidate> SplitConfirmedCandidates(Ref<Candidate> list, EngineState& s) { return ApplyPiecesOf<L>(list, s.core); }

Ref<Candidate> EliminateWeakCandidates(Ref<Candidate> list, EngineState& s) {
  return PruneCandidatesOf<L>(list, s.core);
}

void MarkCrossedRowsColumns(LongScanGroup* axis0, LongScanGroup* axis1, EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  ZoneLinesOf<ZoneCellC> lines(s, image);
  if (!lines.Ready()) return;
  lines.ClearFlags();
  for (int axis = 0; axis < 2; ++axis) {
    const std::int32_t count = lines.Count(axis);
    LongScanGroup* g = axis == 0 ? axis0 : axis1;
    const Span sp = g != nullptr ? family2::ShadowsOfGroup(s, *g) : Span{};
    auto counts = [](const Shadow& sh) { return family2::Beams(sh) > 1 || !Weak(sh); };
    // An idle low-open group still holds its dark zero-width end marker:
    // were that taken for a Shadow, an idle frame would ask for no cell.
    bool any = false;
    for (std::int32_t k = 0; k < sp.count && !any; ++k) any = counts(sp[k]);
    // With no real Shadow on the axis, which includes a null group, all its lines are flagged so
    // that an idle frame still asks for cells.
    if (!any) {
      for (std::int32_t i = 0; i < count; ++i) lines.Flag(axis, i) = 255;
      continue;
    }
    for (std::int32_t k = 0; k < sp.count; ++k) {
      const Shadow& sh = sp[k];
      if (!counts(sh)) continue;
      // A slanted Shadow has different edges at its two ends, so the widest extent over both is
      // used.
      const std::int32_t lo = I16(sh.low1) < I16(sh.low2) ? I16(sh.low1) : I16(sh.low2);
      const std::int32_t hi = I16(sh.high1) > I16(sh.high2) ? I16(sh.high1) : I16(sh.high2);
      for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t from = 0, to = 0;
        lines.Range(axis, i, from, to);
        // Both bounds are inclusive: a Shadow reaching from 40 to 60 flags a line that begins at
        // 60 but not one that begins at 61.
        if (lo <= to && hi >= from) lines.Flag(axis, i) = 255;
      }
    }
  }
}

namespace {

// The x (axis 0) or y (axis 1) of the quad's first edge line at the other
// coordinate v; the edge's own position where the line runs along v.
std::int32_t FirstEdgeAt(int axis, const ShadowQuad& q, std::int32_t v) {
  // Linear interpolation, in 64 bits so the product cannot overflow. With p1 at (10, 0) and p0 at
  // (30, 100), axis 0 and v = 50 give 10 + 50 * 20 / 100 = 20. A v outside the edge extends the
  // line, and equal other coordinates are caught first to avoid dividing by zero.
  const std::int64_t a0 = axis == 0 ? I16(q.p1x) : I16(q.p1y), b0 = axis == 0 ? I16(q.p1y) : I16(q.p1x);
  const std::int64_t a1 = axis == 0 ? I16(q.p0x) : I16(q.p0y), b1 = axis == 0 ? I16(q.p0y) : I16(q.p0x);
  if (b1 == b0) return static_cast<std::int32_t>(a0);
  return static_cast<std::int32_t>(a0 + (v - b0) * (a1 - a0) / (b1 - b0));
}

NearestShadowC* NearestShadow(int axis, const Box& box, LongScanGroup& g, EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::int32_t reach = static_cast<std::int16_t>(s.fiveHalfUnit);
  // The box widened by the reach is a cheap filter on the Shadow's end positions; only those that
  // pass get a quad and a measured gap.
  const std::int32_t lo = family2::AlongMin(axis, box) - reach, hi = family2::AlongMax(axis, box) + reach;
  const std::int32_t limit = static_cast<std::int16_t>(st.fourUnit);
  const Span sp = family2::ShadowsOfGroup(s, g);
  Shadow* best = nullptr;
  std::int32_t bestGap = 0;
  ShadowQuad q{};
  auto measured = [&](Shadow& sh, std::int32_t gap) {
    if (gap >= limit) return;
    // On equal gaps a Shadow that is not weak replaces a weak one; otherwise the earlier one
    // stays.
    if (best == nullptr || gap < bestGap || (gap == bestGap && !Weak(sh) && Weak(*best))) best = &sh, bestGap = gap;
  };
  for (std::int32_t i = 0; i < sp.count; ++i) {
    Shadow& sh = sp[i];
    const std::int32_t l1 = I16(sh.low1), l2 = I16(sh.low2), h1 = I16(sh.high1), h2 = I16(sh.high2);
    if (family2::OpenHigh(sh)) {
      if (l1 < hi || l2 < hi) {
        MakeShadowQuad(axis, q, sh, g, st);
        // The low edge where it comes nearest the box's far side.
        const bool falls = axis == 0 ? I16(q.p1x) < I16(q.p0x) : I16(q.p1y) < I16(q.p0y);
        const std::int32_t across = axis == 0 ? (falls ? box.minY : box.maxY) : (falls ? box.maxX : box.minX);
        const std::int32_t gap = FirstEdgeAt(axis, q, across) - family2::AlongMax(axis, box);
        // A negative distance means the edge already lies within or before the box, which counts
        // as a gap of 0.
        measured(sh, gap > 0 ? gap : 0);
      }
      break;
    }
    if (family2::OpenLow(sh)) {
      if (h1 > lo || h2 > lo) {
        MakeShadowQuad(axis, q, sh, g, st);
        measured(sh, axis == 0 ? ShadowBoxGapRight(box, q) : ShadowBoxGapBelow(box, q));
      }
      continue;
    }
    // The Shadows ascend, so once both low ends lie beyond the window no later one can be near.
    if (l1 > hi && l2 > hi) break;
    if (h1 >= lo || h2 >= lo) {
      MakeShadowQuad(axis, q, sh, g, st);
      measured(sh, axis == 0 ? ShadowBoxGapX(box, q) : ShadowBoxGapY(box, q));
    }
  }
  if (best == nullptr) return nullptr;
  // The result lives in a cell from the TopPolygon free list. Null therefore means either that no
  // Shadow lies within the limit or that no cell was left.
  const std::uint32_t off = ArenaTake(a, FreeList::TopPolygon);
  if (off == 0) return nullptr;
  NearestShadowC& r = *a.At(Ref<NearestShadowC>{off});
  r.shadow = a.RefOf(best);
  r.group = a.RefOf(&g);
  r.gap = bestGap;
  return &r;
}

}  // namespace

NearestShadowC* NearestShadowX(const Box& box, LongScanGroup& g, EngineState& s) { return NearestShadow(0, box, g, s); }
NearestShadowC* NearestShadowY(const Box& box, LongScanGroup& g, EngineState& s) { return NearestShadow(1, box, g, s); }

}  // namespace engine::c
