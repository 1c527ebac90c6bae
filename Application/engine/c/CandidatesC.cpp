#include "engine/c/CandidatesC.h"

#include "engine/kernel/ScanPatternImage.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/c/ShadowsC.h"

namespace engine::c {

namespace {

using family2::Cand;
using family2::Weak;

// Overlap at either end.
bool Overlaps(const Shadow& p, const Shadow& q) {
  return (p.low1 < q.high1 && p.high1 > q.low1) || (p.low2 < q.high2 && p.high2 > q.low2);
}

void PushFront(EngineArena& a, Ref<Candidate>& head, Candidate& c) { family2::PushFront(a, head, c); }

// A lone Shadow that no pair used, with the misses its group's partner gave it.
void AddLone(int axis, Shadow& sh, std::uint8_t misses, Ref<Candidate>& head, EngineState& st, const std::uint8_t* image) {
  if (sh.useCount != 0 || Weak(sh)) return;
  if (Candidate* c = NewShadowCandidate(axis, sh, st, image)) {
    c->misses = misses;
    c->exclusive = 1;
    PushFront(StateArena(st.core), head, *c);
  }
}

void RaiseMisses(EngineArena& a, Ref<Candidate> head) {
  for (Candidate* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) c->misses = static_cast<std::uint8_t>(c->misses + 1);
}

// The crossing of p and q as a pair Candidate, or nothing.
Candidate* Pair(int axis, LongScanGroup& g1, Shadow& p, LongScanGroup& g2, Shadow& q, EngineState& st,
                const std::uint8_t* image) {
  ShadowQuad qp{}, qq{};
  MakeShadowQuad(axis, qp, p, g1, st);
  MakeShadowQuad(axis, qq, q, g2, st);
  EngineStateCore& s = st.core;
  Polygon* region = IntersectShadows(qp, qq, StateClip(s));
  if (region == nullptr) return nullptr;
  if (!IsInScannedArea(LoadBox(region), st, image)) {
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

bool BoxesMeet(const Box& a, const Box& b) {
  return a.minX <= b.maxX && a.maxX >= b.minX && a.minY <= b.maxY && a.maxY >= b.minY;
}

// Kept by its exclusive Shadows, recounted when the count is 0.
bool Exclusive(EngineArena& a, Candidate& c) {
  if (c.exclusive == 0) c.exclusive = family2::CountExclusive(a, c);
  return c.exclusive != 0;
}

}  // namespace

Candidate* NewCandidatePair(Shadow& a, Shadow& b, EngineArena& arena) {
  return NewCandidatePairOf<PairCountsNotDark>(a, b, arena);
}

bool IsInScannedArea(const Box& box, EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneCellsFirst).off, end = Ref<std::uint8_t>(s.zoneCellsEnd).off;
  if (first == 0) return family2::InActiveArea(box, s);
  const EngineArena& a = StateArena(s);
  for (std::uint32_t at = first; at + sizeof(ZoneCellC) <= end; at += sizeof(ZoneCellC)) {
    const auto& cell = *reinterpret_cast<const ZoneCellC*>(a.Base() + at);
    // The reader checked that every cell's record lies inside the table block.
    const auto& rec = *reinterpret_cast<const scanimage::ZoneCellRecord*>(image + static_cast<std::uint32_t>(cell.record));
    bool scanned = false;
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
  c->support = Weak(sh) ? 0 : 1;
  c->area = 0;
  return c;
}

Ref<Candidate> SingleGroupCandidates(int axis, LongScanGroup& g, EngineState& st, const std::uint8_t* image) {
  Ref<Candidate> head{};
  const family2::Span sp = family2::ShadowsOfGroup(st.core, g);
  for (std::int32_t i = 0; i < sp.count; ++i)
    if (Candidate* c = NewShadowCandidate(axis, sp[i], st, image)) PushFront(StateArena(st.core), head, *c);
  return head;
}

Ref<Candidate> TwoGroupCandidates(int axis, LongScanGroup& g1, LongScanGroup& g2, EngineState& st,
                                  const std::uint8_t* image) {
  EngineArena& a = StateArena(st.core);
  const family2::Span p = family2::ShadowsOfGroup(st.core, g1), q = family2::ShadowsOfGroup(st.core, g2);
  if (p.count == 0 || q.count == 0) {
    if (p.count == 0 && q.count == 0) return {};
    const Ref<Candidate> head = SingleGroupCandidates(axis, p.count != 0 ? g1 : g2, st, image);
    RaiseMisses(a, head);
    return head;
  }
  Ref<Candidate> head{};
  std::int32_t at = 0;  // the scan position in g1
  for (std::int32_t j = 0; j < q.count; ++j) {
    Shadow& qs = q[j];
    for (std::int32_t i = at - 1; i >= 0 && !family2::WhollyBefore(p[i], qs); --i)
      if (Overlaps(p[i], qs))
        if (Candidate* c = Pair(axis, g1, p[i], g2, qs, st, image)) family2::InsertAscending(axis, a, head, *c);
    std::int32_t i = at;
    for (; i < p.count && !family2::WhollyAfter(p[i], qs); ++i)
      if (Overlaps(p[i], qs))
        if (Candidate* c = Pair(axis, g1, p[i], g2, qs, st, image)) family2::InsertDescending(axis, a, head, *c);
    at = i < p.count ? i : p.count;
    AddLone(axis, qs, 1, head, st, image);
  }
  for (std::int32_t i = 0; i < p.count; ++i) AddLone(axis, p[i], 1, head, st, image);
  return head;
}

LongScanGroup* FirstGroupCandidates(int axis, EngineState& st, const std::uint8_t* image) {
  Ref<Candidate> out{};
  auto leads = [axis](const LongScanGroup& g) { return axis == 1 || g.kind <= 3; };
  LongScanGroup* used[3] = {};
  int n = 0;
  LongScanGroup* g = ShadowedHead(st, axis);
  for (; g != nullptr && n < 3 && leads(*g); g = ShadowedNext(st, *g)) used[n++] = g;
  if (n == 1) out = SingleGroupCandidates(axis, *used[0], st, image);
  // Three leading groups: the third's clipping is not built yet; the pairs of the first two stand.
  else if (n >= 2) out = TwoGroupCandidates(axis, *used[0], *used[1], st, image);
  st.core.candidates[axis] = out;
  return g;
}

void PairAxes(EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::int16_t reach = s.fiveHalfUnit;
  for (Candidate* c = Cand(a, s.candidates[0]); c != nullptr;) {
    Candidate* next = Cand(a, c->next);
    Box b = family2::BoxOf(a, *c);
    b.minX = Low16(b.minX - reach), b.minY = Low16(b.minY - reach);
    b.maxX = Low16(b.maxX + reach), b.maxY = Low16(b.maxY + reach);
    bool partnered = false;
    for (Candidate* d = Cand(a, s.candidates[1]); d != nullptr; d = Cand(a, d->next))
      if (BoxesMeet(b, family2::BoxOf(a, *d))) {
        d->pieces = Ref<CandidatePiece>{a.RefOf(c).off};  // the partner link
        partnered = true;
      }
    Ref<Candidate> head = s.candidates[0];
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

}  // namespace engine::c
