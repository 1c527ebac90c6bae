// Engine G's candidate stage: the first one or two listed groups make the
// Candidates (one region per Shadow, or every crossing of two groups' Shadows),
// and every further group cuts them into pieces after its Shadows are
// aligned on them; Candidates that too many groups missed are pruned.
#include "engine/g/CandidatesG.h"

#include <algorithm>

#include "engine/kernel/ClipLine.h"
#include "engine/stages/AlignRefiningShadows.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/Candidates.h"
#include "engine/g/ResolveG.h"

namespace engine::g {
namespace {

using namespace ringcand::shadowf;

constexpr std::uint32_t kCrossedColour = 0xFFFF0000u;
constexpr std::uint32_t kRefinedColour = 0xFFFFFF00u;

struct QuadLayoutG {
  using Group = ScanGroupG;
  static ShadowQuad& Quad(Group& g) { return g.outlineRecord; }
  static std::int16_t LowWidening(const Group& g, int side) { return side == 1 ? g.lowWidening1 : g.lowWidening2; }
  static std::int16_t HighWidening(const Group& g, int side) { return side == 1 ? g.highWidening1 : g.highWidening2; }
};

// Kinds 1-3 lie along x, 4-6 along y; others make and refine nothing.
int AxisOf(const ScanGroupG& g) {
  const std::uint8_t k = g.kind;
  return k <= 3 ? 0 : k <= 6 ? 1 : -1;
}

CandidateG* Cand(EngineArena& a, Ref<CandidateG> r) { return a.At(r); }
void GiveBack(Polygon* p, EngineState& s) {
  if (p != nullptr) FreePolygon(p, StateClip(s.core));
}
void Raise(ShadowG& sh) { sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1); }

// The region of one Shadow between the side lines is engine A's.
CandidateG* NewAxisCandidate(int axis, ShadowG& sh, EngineState& s) {
  EngineArena& a = StateArena(s.core);
  Polygon* poly = SingleShadowRegion(axis, *a.At(Ref<Shadow>{a.RefOf(&sh).off}), s.core);
  if (poly == nullptr) return nullptr;
  CandidateG* c = NewCandidate(sh, a);
  if (c == nullptr) {
    GiveBack(poly, s);
    return nullptr;
  }
  c->polygon = a.RefOf(poly);
  c->area = static_cast<std::uint32_t>(PolygonArea(*poly, StateClip(s.core)));
  return c;
}

void PushFront(EngineState& s, CandidateG& c) {
  LeRef<CandidateG>& head = CandidateListOf(s);
  c.next = Ref<CandidateG>(head);
  head = StateArena(s.core).RefOf(&c);
}

void Cross(ShadowG& r, ShadowG& q, ScanGroupG& first, ScanGroupG& second, int axisF, int axisS, EngineState& s) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  ClipContext& ctx = StateClip(core);
  family2::FillQuad<QuadLayoutG>(axisF, first, r, true, core);
  family2::FillQuad<QuadLayoutG>(axisS, second, q, true, core);
  Polygon* region = CrossShadows(first.outlineRecord, second.outlineRecord, ctx);
  if (region == nullptr) return;
  CandidateG* c = ringcand::NewCandidatePair(r, q, a);
  if (c == nullptr) {
    GiveBack(region, s);
    return;
  }
  c->polygon = a.RefOf(region);
  c->area = static_cast<std::uint32_t>(PolygonArea(*region, ctx));
  PushFront(s, *c);
}

// Where the Candidate's box lies against the Shadow's template: > 0 wholly
// outside, else its overhang in `v`, by the variant the Shadow's open end asks.
Edges EdgesOf(const ShadowG& sh) { return OpenHigh(sh) ? Edges::First : OpenLow(sh) ? Edges::Second : Edges::Both; }

std::int16_t Measure(int axis, Edges e, const Box& box, const ShadowQuad& q, std::int16_t& v) {
  switch (e) {
    case Edges::First:
      return axis == 0 ? MeasureBoxOutsideFirstEdgeX(box, q, v) : MeasureBoxOutsideFirstEdgeY(box, q, v);
    case Edges::Second:
      return axis == 0 ? MeasureBoxOutsideSecondEdgeX(box, q, v) : MeasureBoxOutsideSecondEdgeY(box, q, v);
    default: return axis == 0 ? MeasureBoxOutsideShadowX(box, q, v) : MeasureBoxOutsideShadowY(box, q, v);
  }
}

Polygon* Clip(Edges e, const ShadowQuad& q, const Polygon& poly, ClipContext& ctx) {
  switch (e) {
    case Edges::First: return ClipPolygonByFirstEdge(q, poly, ctx);
    case Edges::Second: return ClipPolygonBySecondEdge(q, poly, ctx);
    default: return ClipPolygonByShadow(q, poly, ctx);
  }
}

void UpdateGaps(RefineRecordG& r, Edges e, std::int32_t v) {
  std::int32_t low = static_cast<std::int16_t>(r.lowGap), high = static_cast<std::int16_t>(r.highGap);
  const bool both = v == 0 || (e == Edges::First && v >= 0) || (e == Edges::Second && v <= 0);
  if (both) {
    low = 0, high = 0;
  } else if (v < 0) {
    if (-v < low) low = -v;
  } else if (v < high) {
    high = v;
  }
  r.lowGap = Low16(low);
  r.highGap = Low16(high);
}

// A non-empty cut is kept as a piece when it is not a sliver (its box more
// than u/2 both ways) or the Shadow itself is narrow.
void AcceptPiece(Polygon* piece, CandidateG& c, ShadowG& sh, const RefineRecordG& r, EngineState& s) {
  EngineArena& a = StateArena(s.core);
  const Box b = LoadBox(piece);
  const std::int32_t w = b.maxX - b.minX, h = b.maxY - b.minY, gate = static_cast<std::int16_t>(s.halfUnitGate);
  const bool keep = (w < h ? w : h) > gate || static_cast<std::int16_t>(r.width) < 2 * gate;
  const std::uint32_t off = keep ? ArenaTakeLow(a, sizeof(PieceG)) : 0;
  if (off == 0) {
    GiveBack(piece, s);
    return;
  }
  PieceG& p = *a.At(Ref<PieceG>{off});
  p.area = PolygonArea(*piece, StateClip(s.core));
  p.polygon = a.RefOf(piece);
  p.shadow = a.RefOf(&sh);
  Raise(sh);
  p.next = Ref<PieceG>(c.pieces);
  c.pieces = Ref<PieceG>{off};
}

bool Within15(std::int32_t v) { return v >= -16384 && v <= 16383; }

#pragma pack(push, 1)
// One Candidate's box as a refining group's strips see it.
struct BoxEntryG {
  Le<std::int16_t> lo, hi, sLo, sHi;
  LeRef<CandidateG> candidate;
};
#pragma pack(pop)
static_assert(sizeof(BoxEntryG) == 12);

// The first entry from `x` that the bounds do not put outside the strip;
// kInSpan where the strip's span is known to hold every box.
template <bool kInSpan>
const BoxEntryG* NextNotOutside(const BoxEntryG* x, const BoxEntryG* end, const StripExtentG& strip) {
  for (; x != end; ++x) {
    const std::int32_t lo = x->lo, hi = x->hi;
    const bool outside = kInSpan ? hi < strip.low || lo > strip.high
                                 : OutsideStrip(AlongBoxG{x->lo, x->hi, x->sLo, x->sHi}, strip);
    if (!outside) return x;
  }
  return end;
}

// The Candidates' boxes of one refining group in list order, held at the
// top of the arena's free middle without claiming it: the group's low-end
// records may grow over it, and from then on the measures walk the list.
// No index when the middle cannot hold it.
class BoxIndexG {
 public:
  BoxIndexG(int axis, EngineArena& a, Ref<CandidateG> head) : a_(a) {
    std::uint32_t n = 0;
    for (CandidateG* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) ++n;
    const std::uint32_t low = a.low, top = a.top;
    if (n == 0 || top < low || (top - low) / sizeof(BoxEntryG) < n) return;
    first_ = top - n * static_cast<std::uint32_t>(sizeof(BoxEntryG));
    BoxEntryG* e = begin();
    for (CandidateG* c = Cand(a, head); c != nullptr; c = Cand(a, c->next), ++e) {
      const AlongBoxG b = AlongBoxOf(axis, LoadBox(a.At(Ref<Polygon>(c->polygon))));
      e->lo = b.lo, e->hi = b.hi, e->sLo = b.sLo, e->sHi = b.sHi;
      e->candidate = a.RefOf(c);
      sLow_ = std::min<std::int32_t>(sLow_, b.sLo);
      sHigh_ = std::max<std::int32_t>(sHigh_, b.sHi);
    }
    count_ = n;
  }
  // Whether the strip's span holds every box: then only the reach decides.
  bool InSpan(const StripExtentG& x) const { return sLow_ >= x.spanLow && sHigh_ <= x.spanHigh; }
  // Whole while nothing has grown over it.
  bool Whole() const { return count_ > 0 && static_cast<std::uint32_t>(a_.low) <= first_; }
  BoxEntryG* begin() const { return reinterpret_cast<BoxEntryG*>(a_.Base() + first_); }
  BoxEntryG* end() const { return begin() + count_; }

 private:
  EngineArena& a_;
  std::uint32_t count_ = 0, first_ = 0;
  std::int32_t sLow_ = 32767, sHigh_ = -32768;
};

}  // namespace

// Each edge line runs from its start (P1, P2) by its delta; inside the span
// of both deltas' side coordinate an edge's truncated interpolation stays
// between its ends.
StripExtentG StripExtentOf(int axis, Edges e, const ShadowQuad& q) {
  const std::int32_t a1 = axis == 0 ? q.p1x : q.p1y, a2 = axis == 0 ? q.p2x : q.p2y;
  const std::int32_t da1 = axis == 0 ? q.dx1 : q.dy1, da2 = axis == 0 ? q.dx2 : q.dy2;
  const std::int32_t s1 = axis == 0 ? q.p1y : q.p1x, s2 = axis == 0 ? q.p2y : q.p2x;
  const std::int32_t ds1 = axis == 0 ? q.dy1 : q.dx1, ds2 = axis == 0 ? q.dy2 : q.dx2;
  const std::int32_t ends[] = {a1, a1 + da1, a2, a2 + da2, s1, s1 + ds1, s2, s2 + ds2};
  StripExtentG x;
  for (const std::int32_t v : ends)
    if (!Within15(v)) return x;
  // An open end measures by the other edge alone.
  x.low = e == Edges::Second ? -(1 << 20) : std::min({ends[0], ends[1], ends[2], ends[3]});
  x.high = e == Edges::First ? 1 << 20 : std::max({ends[0], ends[1], ends[2], ends[3]});
  x.spanLow = std::max(std::min(ends[4], ends[5]), std::min(ends[6], ends[7]));
  x.spanHigh = std::min(std::max(ends[4], ends[5]), std::max(ends[6], ends[7]));
  return x;
}

AlongBoxG AlongBoxOf(int axis, const Box& b) {
  AlongBoxG v;
  v.lo = axis == 0 ? b.minX : b.minY;
  v.hi = axis == 0 ? b.maxX : b.maxY;
  const std::int16_t sLo = axis == 0 ? b.minY : b.minX, sHi = axis == 0 ? b.maxY : b.maxX;
  if (v.lo <= v.hi && sLo <= sHi && Within15(v.lo) && Within15(v.hi)) v.sLo = sLo, v.sHi = sHi;
  return v;
}

CandidateG* NewCandidate(ShadowG& sh, EngineArena& a) {
  const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
  if (rec == 0) return nullptr;
  const std::uint32_t cell = ArenaTake(a, FreeList::TopCell);
  if (cell == 0) {
    ArenaFree(a, FreeList::TopRecord24, rec);
    return nullptr;
  }
  CandidateG& c = *a.At(Ref<CandidateG>{rec});
  c = CandidateG{};
  RingCellG& r = *a.At(Ref<RingCellG>{cell});
  r.shadow = a.RefOf(&sh);
  r.next = Ref<RingCellG>{cell};
  c.ring = Ref<RingCellG>{cell};
  c.closed = Closed(sh) ? 1 : 0;
  Raise(sh);
  return &c;
}

CandidateG* NewAxis0Candidate(ShadowG& sh, EngineState& s) { return NewAxisCandidate(0, sh, s); }
CandidateG* NewAxis1Candidate(ShadowG& sh, EngineState& s) { return NewAxisCandidate(1, sh, s); }

void BuildSingleGroupCandidates(ScanGroupG& g, EngineState& s) {
  const int axis = AxisOf(g);
  ShadowG* first = FirstShadowOf(s, g);
  if (axis < 0 || first == nullptr) return;
  const std::int32_t n = ShadowCountOf(g);
  for (std::int32_t i = 0; i < n; ++i)
    if (CandidateG* c = NewAxisCandidate(axis, first[i], s)) PushFront(s, *c);
}

void CrossFirstGroups(ScanGroupG& first, ScanGroupG& second, EngineState& s, FrameSteps& steps) {
  ShadowG* fs = FirstShadowOf(s, first);
  ShadowG* ss = FirstShadowOf(s, second);
  const int axisF = AxisOf(first), axisS = AxisOf(second);
  if (fs == nullptr || ss == nullptr || axisF < 0 || axisS < 0) return;
  const std::int32_t nf = ShadowCountOf(first), ns = ShadowCountOf(second);
  // Out of steps: as though no further Candidate found room.
  const auto cross = [&](ShadowG& r, ShadowG& q) {
    if (steps.Spent()) return false;
    steps.Spend(kClipSteps);
    Cross(r, q, first, second, axisF, axisS, s);
    return true;
  };
  if (axisF == 0 && axisS == 1) {
    for (std::int32_t i = 0; i < nf; ++i)
      for (std::int32_t j = 0; j < ns; ++j)
        if (!cross(fs[i], ss[j])) return;
    return;
  }
  if (axisF != axisS) return;
  // Same direction: walk both lists together.
  std::int32_t from = 0;
  for (std::int32_t j = 0; j < ns; ++j) {
    ShadowG& q = ss[j];
    while (from < nf && fs[from].high1 <= q.low1 && fs[from].high2 <= q.low2) ++from;
    for (std::int32_t i = from; i < nf; ++i) {
      ShadowG& r = fs[i];
      if (r.low1 >= q.high1 && r.low2 >= q.high2) break;
      steps.Spend(1);
      if ((r.low1 < q.high1 || r.low2 < q.high2) && !cross(r, q)) return;
    }
  }
}

std::uint8_t CountExclusiveG(EngineArena& a, const CandidateG& c) {
  std::uint8_t n = 0;
  ringcand::ForEachCell(a, c, [&](RingCellG& cell) {
    const ShadowG& sh = *a.At(Ref<ShadowG>(cell.shadow));
    if (Closed(sh) && sh.useCount == 1) n = static_cast<std::uint8_t>(n + 1);
  });
  return n;
}

void FreeCandidateG(CandidateG& c, EngineState& s) { ringcand::FreeCandidate(c, s.core); }

void PruneCandidates(EngineState& s) {
  EngineArena& a = StateArena(s.core);
  LeRef<CandidateG>& head = CandidateListOf(s);
  // Counted before any goes (a freed Candidate lowers its Shadows' use), and
  // only for a Candidate with misses: the rule reads no other, and every
  // later reader counts afresh.
  for (CandidateG* c = Cand(a, head); c != nullptr; c = Cand(a, c->next))
    if (c->misses > 0) c->exclusive = CountExclusiveG(a, *c);
  // Unlinked behind the walk, so the pass stays linear however many go.
  LeRef<CandidateG>* at = &head;
  for (CandidateG* c = Cand(a, head); c != nullptr;) {
    CandidateG* next = Cand(a, c->next);
    const std::uint8_t misses = c->misses, excl = c->exclusive, strong = c->closed;
    if (misses > 0 && excl < 3 && misses >= excl && (misses >= 2 || strong >= 3)) {
      *at = Ref<CandidateG>(c->next);
      FreeCandidateG(*c, s);
    } else {
      at = &c->next;
    }
    c = next;
  }
}

void RefineWithGroup(ScanGroupG& g, EngineState& s, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  ClipContext& ctx = StateClip(core);
  const std::uint32_t low = a.low;
  const int axis = AxisOf(g);
  ShadowG* first = FirstShadowOf(s, g);
  const std::int32_t n = ShadowCountOf(g);
  const Ref<CandidateG> head = CandidateListOf(s);
  if (axis >= 0 && first != nullptr) {
    const BoxIndexG index(axis, a, head);
    RefineRecordG* last = nullptr;
    for (std::int32_t i = 0; i < n; ++i) {
      ShadowG& sh = first[i];
      // Out of steps: as though the records found no room.
      const std::uint32_t off = steps.Spent() ? 0 : ArenaTakeLow(a, sizeof(RefineRecordG));
      if (off == 0) break;
      RefineRecordG& r = *a.At(Ref<RefineRecordG>{off});
      r = RefineRecordG{};
      r.lowGap = Low16(kAlignGapUnset);
      r.highGap = Low16(kAlignGapUnset);
      r.width = Low16(Open(sh) ? kAlignGapUnset : sh.high1 - sh.low1);
      r.shadow = Ref<Shadow>{a.RefOf(&sh).off};
      r.previous = last != nullptr ? a.RefOf(last) : Ref<RefineRecordG>{};
      last = &r;
      const Edges e = EdgesOf(sh);
      family2::FillQuad<QuadLayoutG>(axis, g, sh, false, core);
      const StripExtentG extent = StripExtentOf(axis, e, g.outlineRecord);
      // A hit for each Candidate the measure does not find outside; false when the arena is full.
      const auto measure = [&](CandidateG& c) {
        if (steps.Spent()) return false;
        steps.Spend(kTestSteps);
        std::int16_t v = 0;
        if (Measure(axis, e, LoadBox(a.At(Ref<Polygon>(c.polygon))), g.outlineRecord, v) > 0) return true;
        UpdateGaps(r, e, v);
        const std::uint32_t hit = ArenaTakeLow(a, sizeof(RefineHitG));
        if (hit == 0) return false;
        RefineHitG& h = *a.At(Ref<RefineHitG>{hit});
        h = RefineHitG{};
        h.overhang = v;
        h.candidate = a.RefOf(&c);
        h.next = Ref<RefineHitG>(r.hits);
        r.hits = Ref<RefineHitG>{hit};
        return true;
      };
      const auto walkFrom = [&](CandidateG* c) {
        for (; c != nullptr; c = Cand(a, c->next)) {
          steps.Spend(kTestSteps);
          if (!OutsideStrip(AlongBoxOf(axis, LoadBox(a.At(Ref<Polygon>(c->polygon)))), extent) && !measure(*c)) return;
        }
      };
      if (!index.Whole()) {
        walkFrom(Cand(a, head));
        continue;
      }
      const BoxEntryG* const end = index.end();
      // The bounds look at every entry.
      steps.Spend(static_cast<std::uint32_t>(end - index.begin()));
      const auto next = [&, inSpan = index.InSpan(extent)](const BoxEntryG* x) {
        return inSpan ? NextNotOutside<true>(x, end, extent) : NextNotOutside<false>(x, end, extent);
      };
      for (const BoxEntryG* x = next(index.begin()); x != end; x = next(x + 1)) {
        CandidateG& c = *a.At(Ref<CandidateG>(x->candidate));
        if (!measure(c)) break;
        // Grown over: the rest of the list by its links.
        if (!index.Whole()) {
          walkFrom(Cand(a, c.next));
          break;
        }
      }
    }
    AlignRefiningShadowsOf<AlignG>(last, a, AlignG::ClusterLimit(s));
    for (RefineRecordG* r = last; r != nullptr; r = a.At(Ref<RefineRecordG>(r->previous))) {
      if (!Ref<RefineHitG>(r->hits)) continue;
      ShadowG& sh = *a.At(Ref<ShadowG>{Ref<Shadow>(r->shadow).off});
      const Edges e = EdgesOf(sh);
      family2::FillQuad<QuadLayoutG>(axis, g, sh, false, core);
      for (RefineHitG* h = a.At(Ref<RefineHitG>(r->hits)); h != nullptr; h = a.At(Ref<RefineHitG>(h->next))) {
        // Out of steps: no further piece is cut.
        if (steps.Spent()) break;
        steps.Spend(kClipSteps);
        CandidateG& c = *a.At(Ref<CandidateG>(h->candidate));
        if (Polygon* piece = Clip(e, g.outlineRecord, *a.At(Ref<Polygon>(c.polygon)), ctx))
          AcceptPiece(piece, c, sh, *r, s);
      }
    }
  }
  if (axis >= 0) {
    ringcand::SplitCandidates(head, core);
    PruneCandidates(s);
  }
  family2::RaiseUse(core, list);
  a.low = low;
}

void DrawCandidatePolygons(EngineState& s, std::uint32_t colour, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  family2::DrawCandidateRegions(s.core, Ref<Candidate>{Ref<CandidateG>(CandidateListOf(s)).off}, colour, *list);
}

void BuildCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  FrameSteps steps{kFrameSteps};
  BuildCandidates(s, image, list, steps);
}

void BuildCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  CandidateListOf(s) = Ref<CandidateG>{};
  ClearEdgeCache(StateClip(core));
  a.shadowMark = static_cast<std::uint32_t>(a.low);
  ExtractShadows(s, image, list);
  ScanGroupG* g = ShadowGroupHead(s);
  if (g != nullptr) {
    ScanGroupG* second = NextShadowGroup(s, *g);
    ScanGroupG* rest = second;
    if (second == nullptr || static_cast<std::uint8_t>(second->kind) > 6) {
      BuildSingleGroupCandidates(*g, s);
    } else {
      CrossFirstGroups(*g, *second, s, steps);
      DrawCandidatePolygons(s, kCrossedColour, list);
      rest = NextShadowGroup(s, *second);
    }
    for (; rest != nullptr; rest = NextShadowGroup(s, *rest)) RefineWithGroup(*rest, s, list, steps);
    DrawCandidatePolygons(s, kRefinedColour, list);
  }
  ResolveCandidates(s, image, list, steps);
  family2::RaiseUse(core, list);
  a.low = static_cast<std::uint32_t>(a.shadowMark);
  DrawCandidateMarks(s, list);
}

}  // namespace engine::g
