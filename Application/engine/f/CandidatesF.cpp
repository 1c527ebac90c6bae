// Engine F's candidate stage: every pair of listed groups crossed Shadow by
// Shadow, each crossing refined at once by every other group, split into
// its pieces and inserted into the sorted CandidateList, weak ones dropped.
#include "engine/f/CandidatesF.h"

#include "engine/f/ResolveF.h"
#include "engine/kernel/ClipLine.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/FrameSteps.h"

namespace engine::f {
namespace {

using namespace shadowf;

constexpr std::uint32_t kCandidateColour = 0xFFFFFFFFu;

// The second family's quad fill over F's groups: each side's own widening.
struct QuadLayoutF {
  using Group = ScanGroup;
  static ShadowQuad& Quad(Group& g) { return g.outlineRecord; }
  static std::int16_t LowWidening(const Group& g, int side) { return side == 1 ? g.lowWidening1 : g.lowWidening2; }
  static std::int16_t HighWidening(const Group& g, int side) { return side == 1 ? g.highWidening1 : g.highWidening2; }
};

// Kinds 0-3 lie along x, 4-6 along y.
int AxisOf(const ScanGroup& g) { return static_cast<std::uint8_t>(g.kind) <= 3 ? 0 : 1; }

void GiveBack(Polygon* p, EngineState& s) {
  if (p != nullptr) FreePolygon(p, StateClip(s.core));
}

// Wholly before: the far edges at or below the other's near edges on both
// sides; wholly after: the near edges at or beyond the other's far edges.
bool WhollyBefore(const ShadowF& p, const ShadowF& q) { return p.high1 <= q.low1 && p.high2 <= q.low2; }
bool WhollyAfter(const ShadowF& p, const ShadowF& q) { return p.low1 >= q.high1 && p.low2 >= q.high2; }

CandidateF* Cand(EngineArena& a, Ref<CandidateF> r) { return a.At(r); }

void Raise(ShadowF& sh) { sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1); }


// x comes after c in the CandidateList: more misses first, then fewer closed
// Shadows, then the smaller area; c goes after its equals.
bool GoesBefore(const CandidateF& c, const CandidateF& x) {
  if (x.misses != c.misses) return x.misses < c.misses;
  if (x.closed != c.closed) return x.closed > c.closed;
  return static_cast<std::uint32_t>(x.area) > static_cast<std::uint32_t>(c.area);
}

// The work one frame may spend crossing and refining, in steps of about ten
// instructions: a ring cell or a pair of Shadows looked at (1), a Candidate
// tested against a refining Shadow (3), a clip (100), a pass over the list
// (4 a Candidate), a listed Candidate passed by a sorted insertion (1). The
// simulated frames of up to ten fingers take at most about 1.4-1.6 million,
// twelve or more separate spots far more. A frame beyond the limit is
// handled as one whose records find no room: no further Candidate is made
// and no further piece is cut.
constexpr std::uint32_t kFrameSteps = 1u << 21;
constexpr std::uint32_t kTestSteps = 3;
constexpr std::uint32_t kClipSteps = 100;
constexpr std::uint32_t kListSteps = 4;

bool RingHolds(EngineArena& a, const CandidateF& c, Ref<ShadowF> sh, std::uint32_t& visited) {
  const RingCellF* head = a.At(Ref<RingCellF>(c.ring));
  for (const RingCellF* cell = head; cell != nullptr;) {
    ++visited;
    if (Ref<ShadowF>(cell->shadow) == sh) return true;
    cell = a.At(Ref<RingCellF>(cell->next));
    if (cell == head) break;
  }
  return false;
}

// The listed Candidates whose rings hold x, linked through their pieces
// fields in reverse list order (the last links to itself): a listed
// Candidate has no pieces (only those under refinement do), so the links
// cost no room, and asking whether a pair with x is new walks these rings
// alone. A listed Candidate's ring does not change while x is crossed, so
// the steps of a walk of the whole list asking for x (the charge after each
// refinement) are kept as the list changes rather than walked again.
struct Holders {
  Ref<CandidateF> head;
  std::uint32_t walk = 0;
  std::uint32_t listed = 0;
};
CandidateF* NextHolder(EngineArena& a, const CandidateF& c) {
  const Ref<CandidateF> next{Ref<PieceF>(c.pieces).off};
  return next == a.RefOf(&c) ? nullptr : a.At(next);
}
// The steps a list walk spends on c asking for sh.
std::uint32_t WalkSteps(EngineArena& a, const CandidateF& c, Ref<ShadowF> sh, bool& held) {
  std::uint32_t visited = kListSteps;
  held = RingHolds(a, c, sh, visited);
  return visited;
}
// The chain again from the marks (a non-zero pieces field) in list order.
void RelinkHolders(EngineState& s, Holders& h) {
  EngineArena& a = StateArena(s.core);
  h.head = Ref<CandidateF>{};
  for (CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    if (!Ref<PieceF>(c->pieces)) continue;
    const Ref<CandidateF> self = a.RefOf(c);
    c->pieces = Ref<PieceF>{(h.head ? h.head : self).off};
    h.head = self;
  }
}
Holders LinkHolders(EngineState& s, Ref<ShadowF> sh, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  Holders h;
  for (CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    bool held = false;
    h.walk += WalkSteps(a, *c, sh, held);
    ++h.listed;
    if (held) c->pieces = Ref<PieceF>{a.RefOf(c).off};
  }
  RelinkHolders(s, h);
  steps.Spend(h.walk);
  return h;
}
void UnlinkHolders(EngineArena& a, Holders& h) {
  for (CandidateF* c = Cand(a, h.head); c != nullptr;) {
    CandidateF* next = NextHolder(a, *c);
    c->pieces = Ref<PieceF>{};
    c = next;
  }
  h.head = Ref<CandidateF>{};
}
bool HolderHolds(EngineArena& a, const Holders& h, Ref<ShadowF> sh, FrameSteps& steps) {
  std::uint32_t walked = 0;
  bool held = false;
  for (const CandidateF* c = Cand(a, h.head); c != nullptr && !held; c = NextHolder(a, *c))
    held = RingHolds(a, *c, sh, walked);
  steps.Spend(walked);
  return held;
}

// The new Candidates inserted into the sorted CandidateList, then the weak
// pass; `inserted` sees each as it is linked, `dropped` each weak one before
// it goes. Returns how many listed entries the insertions passed.
template <typename Inserted, typename Dropped>
std::uint32_t InsertAndWeed(Ref<CandidateF> list, EngineState& s, Inserted inserted, Dropped dropped) {
  EngineArena& a = StateArena(s.core);
  LeRef<CandidateF>& head = CandidateListOf(s);
  std::uint32_t passed = 0;
  for (CandidateF* c = Cand(a, list); c != nullptr;) {
    CandidateF* next = Cand(a, c->next);
    LinkSorted(a, head, *c, [&](const CandidateF& x) {
      ++passed;
      return GoesBefore(*c, x);
    });
    inserted(*c);
    c = next;
  }
  // The weak pass: a Candidate with a miss and fewer than 3 exclusive
  // Shadows goes, unless it is the last.
  for (CandidateF* c = Cand(a, head); c != nullptr;) {
    CandidateF* next = Cand(a, c->next);
    if (c->misses != 0) {
      c->exclusive = CountExclusiveF(a, *c);
      if (c->exclusive < 3 && next != nullptr) {
        dropped(*c);
        UnlinkCandidate(a, head, *c);
        FreeCandidateF(*c, s);
      }
    }
    c = next;
  }
  return passed;
}

}  // namespace

std::uint8_t CountExclusiveF(EngineArena& a, const CandidateF& c) {
  std::uint8_t n = 0;
  ForEachCell(a, c, [&](RingCellF& cell) {
    const ShadowF& sh = *a.At(Ref<ShadowF>(cell.shadow));
    if (!Hard(sh) && sh.useCount == 1) n = static_cast<std::uint8_t>(n + 1);
  });
  return n;
}

void FreeCandidateF(CandidateF& c, EngineState& s) { ringcand::FreeCandidate(c, s.core); }

std::uint8_t IsNewShadowPair(const ShadowF& x, const ShadowF& y, EngineState& s) {
  if (Hard(x) && Hard(y)) return 0;
  EngineArena& a = StateArena(s.core);
  const Ref<ShadowF> rx = a.RefOf(&x), ry = a.RefOf(&y);
  std::uint32_t visited = 0;
  for (const CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next))
    if (RingHolds(a, *c, rx, visited) && RingHolds(a, *c, ry, visited)) return 0;
  return 1;
}

PieceF* KeepPiece(Polygon* piece, std::int16_t depth, std::uint32_t candidateArea, EngineState& s) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  const Box b = LoadBox(piece);
  const std::int32_t half = static_cast<std::uint8_t>(core.u) / 2;
  bool keep = b.maxX - b.minX > half && b.maxY - b.minY > half;
  // The area only of a piece wide enough to keep.
  const std::int32_t area = keep ? PolygonArea(*piece, StateClip(core)) : 0;
  if (keep && depth != 0) {
    const auto a32 = static_cast<std::uint32_t>(area);
    const auto twoUnitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(core.twoUnitSq));
    keep = a32 > candidateArea / 4 || a32 > twoUnitSq;
  }
  const std::uint32_t off = keep ? ArenaTakeLow(a, sizeof(PieceF)) : 0;
  if (off == 0) {
    GiveBack(piece, s);
    return nullptr;
  }
  PieceF& p = *a.At(Ref<PieceF>{off});
  p.area = area;
  p.polygon = a.RefOf(piece);
  p.shadow = Ref<ShadowF>{};
  p.next = Ref<PieceF>{};
  return &p;
}

void SplitCandidates(Ref<CandidateF> list, EngineState& s) { ringcand::SplitCandidates(list, s.core); }

void InsertCandidates(Ref<CandidateF> list, EngineState& s) {
  InsertAndWeed(
      list, s, [](CandidateF&) {}, [](CandidateF&) {});
}

namespace {

void Refine(Ref<CandidateF> list, const ScanGroup* skipA, const ScanGroup* skipB, EngineState& s,
            drawing::DisplayList* dl, FrameSteps& steps, std::uint32_t listed) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  ClipContext& ctx = StateClip(core);
  std::uint32_t reserved = 0;
  for (ScanGroup* g = ShadowGroupHead(s); g != nullptr; g = NextShadowGroup(s, *g)) {
    if (g == skipA || g == skipB || ShadowCountOf(*g) == 0) continue;
    const std::uint32_t low = a.low;
    const int axis = AxisOf(*g);
    const ShadowQuad& q = g->outlineRecord;
    ShadowF* first = FirstShadowOf(s, *g);
    const std::int32_t n = ShadowCountOf(*g);
    // Out of steps: as though no further piece found room.
    for (std::int32_t i = 0; i < n && !steps.Spent(); ++i) {
      ShadowF& sh = first[i];
      family2::FillQuad<QuadLayoutF>(axis, *g, sh, false, core);
      for (CandidateF* c = Cand(a, list); c != nullptr && !steps.Spent(); c = Cand(a, c->next)) {
        steps.Spend(kTestSteps);
        const Polygon& poly = *a.At(Ref<Polygon>(c->polygon));
        const Box box = LoadBox(&poly);
        std::int16_t depth = 0;
        Polygon* piece = nullptr;
        if (OpenHigh(sh)) {
          if ((axis == 0 ? MeasureBoxOutsideFirstEdgeX(box, q, depth) : MeasureBoxOutsideFirstEdgeY(box, q, depth)) > 0)
            continue;
          steps.Spend(kClipSteps);
          piece = ClipPolygonByFirstEdge(q, poly, ctx);
        } else if (OpenLow(sh)) {
          if ((axis == 0 ? MeasureBoxOutsideSecondEdgeX(box, q, depth) : MeasureBoxOutsideSecondEdgeY(box, q, depth)) >
              0)
            continue;
          steps.Spend(kClipSteps);
          piece = ClipPolygonBySecondEdge(q, poly, ctx);
        } else {
          if ((axis == 0 ? MeasureBoxOutsideShadowX(box, q, depth) : MeasureBoxOutsideShadowY(box, q, depth)) > 0)
            continue;
          steps.Spend(kClipSteps);
          piece = ClipPolygonByShadow(q, poly, ctx);
        }
        if (piece == nullptr) continue;
        PieceF* kept = KeepPiece(piece, depth, c->area, s);
        if (kept == nullptr) continue;
        // Its Candidate's sorted insertion, charged once inserted, may pass
        // every listed one: a refinement splitting into hundreds of pieces
        // over a list of hundreds stops once the steps left may not cover
        // their insertions.
        reserved += listed;
        if (reserved >= steps.Left()) steps.Spend(steps.Left());
        kept->shadow = a.RefOf(&sh);
        Raise(sh);
        kept->next = Ref<PieceF>(c->pieces);
        c->pieces = a.RefOf(kept);
      }
    }
    SplitCandidates(list, s);
    family2::RaiseUse(core, dl);
    a.low = low;
  }
}

// Every new pair of x (of group ga, filled in ga's quad) with a Shadow of a
// later group, crossed and refined; false once the frame's steps are spent.
bool CrossShadow(ShadowF& x, ScanGroup* ga, EngineState& s, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  ClipContext& ctx = StateClip(core);
  const int axisA = AxisOf(*ga);
  // x is not hard, so a pair with x is new unless a Candidate holds both.
  const Ref<ShadowF> rx = a.RefOf(&x);
  Holders holders = LinkHolders(s, rx, steps);
  // A Candidate a refinement of x's pair makes holds x (its ring began as
  // the pair): it joins the holders as it is listed.
  auto inserted = [&](CandidateF& c) {
    bool held = false;
    holders.walk += WalkSteps(a, c, rx, held);
    ++holders.listed;
    if (held) c.pieces = Ref<PieceF>{a.RefOf(&c).off};
  };
  auto dropped = [&](CandidateF& c) {
    bool held = false;
    holders.walk -= WalkSteps(a, c, rx, held);
    --holders.listed;
  };
  bool within = true;
  for (ScanGroup* gb = NextShadowGroup(s, *ga); gb != nullptr && within; gb = NextShadowGroup(s, *gb)) {
    const std::int32_t nb = ShadowCountOf(*gb);
    if (nb == 0) continue;
    const int axisB = AxisOf(*gb);
    const bool same = axisA == axisB;
    ShadowF* sb = FirstShadowOf(s, *gb);
    for (std::int32_t j = 0; j < nb; ++j) {
      if (steps.Spent()) {
        within = false;
        break;
      }
      steps.Spend(1);
      ShadowF& y = sb[j];
      if (same) {
        if (WhollyBefore(y, x)) continue;
        if (WhollyAfter(y, x)) break;
      }
      if (HolderHolds(a, holders, a.RefOf(&y), steps)) continue;
      family2::FillQuad<QuadLayoutF>(axisB, *gb, y, false, core);
      steps.Spend(kClipSteps);
      Polygon* region = same ? IntersectShadows(gb->outlineRecord, ga->outlineRecord, ctx)
                             : CrossShadows(gb->outlineRecord, ga->outlineRecord, ctx);
      if (region == nullptr) continue;
      CandidateF* c = NewCandidatePair(x, y, a);
      if (c == nullptr) {
        GiveBack(region, s);
        continue;
      }
      c->polygon = a.RefOf(region);
      c->area = static_cast<std::uint32_t>(PolygonArea(*region, ctx));
      c->next = Ref<CandidateF>{};
      // The listed holders keep their links: the refinement reads only the
      // new Candidates' pieces fields.
      Refine(a.RefOf(c), ga, gb, s, list, steps, holders.listed);
      // The weak pass is charged as a walk of the list asking for x, each
      // insertion by the entries it passed.
      const std::uint32_t passed = InsertAndWeed(a.RefOf(c), s, inserted, dropped);
      RelinkHolders(s, holders);
      steps.Spend(holders.walk);
      steps.Spend(passed);
    }
  }
  UnlinkHolders(a, holders);
  return within;
}

}  // namespace

void RefineCandidates(Ref<CandidateF> list, const ScanGroup* skipA, const ScanGroup* skipB, EngineState& s,
                      drawing::DisplayList* dl) {
  FrameSteps steps{kFrameSteps};
  Refine(list, skipA, skipB, s, dl, steps, 0);
  InsertCandidates(list, s);
}

void CrossGroups(EngineState& s, drawing::DisplayList* list) {
  FrameSteps steps{kFrameSteps};
  CrossGroups(s, list, steps);
}

void CrossGroups(EngineState& s, drawing::DisplayList* list, FrameSteps& steps) {
  for (ScanGroup* ga = ShadowGroupHead(s); ga != nullptr; ga = NextShadowGroup(s, *ga)) {
    const std::int32_t na = ShadowCountOf(*ga);
    if (na == 0) continue;
    const int axisA = AxisOf(*ga);
    ShadowF* sa = FirstShadowOf(s, *ga);
    for (std::int32_t i = 0; i < na; ++i) {
      ShadowF& x = sa[i];
      if (Hard(x)) continue;
      family2::FillQuad<QuadLayoutF>(axisA, *ga, x, true, s.core);
      if (!CrossShadow(x, ga, s, list, steps)) return;
    }
  }
}

void DrawCandidates(EngineState& s, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel < 3) return;
  EngineArena& a = StateArena(s.core);
  for (const CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    const Polygon* p = a.At(Ref<Polygon>(c->polygon));
    if (p == nullptr) continue;
    list->AddPolygon(
        Ref<PolygonVertex>(p->ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
        [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, kCandidateColour);
  }
}

void BuildCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  CandidateListOf(s) = Ref<CandidateF>{};
  ClearEdgeCache(StateClip(core));
  a.shadowMark = static_cast<std::uint32_t>(a.low);
  ExtractShadows(s, image, list);
  CrossGroups(s, list);
  // The resolve stages (the track gating waits for F's Tracks).
  ResolveCandidates(s, image, list);
  family2::RaiseUse(core, list);
  a.low = static_cast<std::uint32_t>(a.shadowMark);
  DrawCandidates(s, list);
}

}  // namespace engine::f
