// The ghost stage's work on whole Candidates, on hand-built records in a real
// engine's arena: the pruning's keep rules of engines A and H, the alignment
// of single pairs, the beams held behind the Shadows still in use, and the
// TouchCandidates the whole stage makes of crossings and lone Candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CandidateFixture.h"
#include "GhostFixture.h"
#include "engine/stages/GhostPasses.h"
#include "engine/stages/TrackRecord.h"

using namespace engine;
using ghostfix::Fixture;
using ghostfix::FixtureH;

namespace {

// The pruning's decision on the Candidate it has just taken (c, with o still
// to be taken). Engine A keeps one with misses up to its exclusive count
// (so every Candidate without misses);
// engine H drops every Candidate below support 3 and, with nothing exclusive,
// one inside a remaining Candidate of more than 1.5 times its area.
template <typename F>
bool Kept(std::uint8_t misses, std::uint8_t exclusive, std::uint8_t support, int ownShadows, bool linked, int cw,
          int ch, int oh, std::uint8_t otherSupport, int ox0) {
  F f;
  const int U = f.u, h = U / 2;
  Shadow& shared = f.NewShadow();
  std::vector<Shadow*> shadows{&shared};
  for (int i = 0; i < ownShadows; ++i) shadows.push_back(&f.NewShadow());
  Candidate& c = f.Cand(0, 0, 0, cw * h, ch * h, shadows, misses, support);
  Candidate& o = f.Cand(0, ox0 * h, 0, ox0 * h + cw * h, oh * h, {&shared}, 0, otherSupport);
  f.MeasureArea(c);
  f.MeasureArea(o);
  c.exclusive = exclusive;
  if (linked) {
    Candidate& b = f.Cand(1, 0, 0, 10 * U, 10 * U, {&shared});
    f.Link(c, b);
  }
  return KeepsTaken<typename F::Policy>(c, f.a.RefOf(&o), f.s);
}

TEST(GhostPrune, TakenCandidatesAreKeptByTheirEnginesRules) {
  struct Case {
    const char* name;
    std::uint8_t misses, exclusive, support;
    int own;  // exclusive Shadows it really holds (found by a recount)
    bool linked;
    int cw, ch;  // its box in u/2
    int oh;      // the other's height in u/2 (same width)
    std::uint8_t otherSupport;
    int ox0;  // the other's left edge in u/2
    bool keptA, keptH;
  } cases[] = {
      {"linked", 3, 0, 1, 0, true, 4, 4, 4, 3, 40, true, true},
      {"misses 1, exclusive 1, support 2", 1, 1, 2, 1, false, 4, 4, 4, 3, 40, true, false},
      {"misses 2, exclusive 1, support 2", 2, 1, 2, 1, false, 4, 4, 4, 3, 40, false, false},
      {"misses 1, support 3, three exclusive found", 1, 0, 3, 3, false, 4, 4, 4, 3, 40, true, true},
      {"misses 1, support 3, two exclusive found", 1, 0, 3, 2, false, 4, 4, 4, 3, 40, false, false},
      {"no misses, one exclusive found", 0, 0, 3, 1, false, 4, 4, 4, 3, 40, true, true},
      {"no misses, nothing exclusive, alone", 0, 0, 3, 0, false, 4, 4, 4, 3, 40, true, true},
      {"no misses, nothing exclusive, under u high", 0, 0, 3, 0, false, 4, 1, 4, 3, 40, true, false},
      {"inside a Candidate of 1.5 times its area", 0, 0, 3, 0, false, 4, 4, 6, 3, 0, true, true},
      {"inside a Candidate of twice its area", 0, 0, 3, 0, false, 4, 4, 8, 3, 0, true, false},
      {"inside a weaker Candidate of twice its area", 0, 0, 3, 0, false, 4, 4, 8, 2, 0, true, true},
      {"touching a Candidate of twice its area", 0, 0, 3, 0, false, 4, 4, 8, 3, 4, true, false},
      {"apart from a Candidate of twice its area", 0, 0, 3, 0, false, 4, 4, 8, 3, 5, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Kept<Fixture>(k.misses, k.exclusive, k.support, k.own, k.linked, k.cw, k.ch, k.oh, k.otherSupport, k.ox0),
              k.keptA);
    EXPECT_EQ(
        Kept<FixtureH>(k.misses, k.exclusive, k.support, k.own, k.linked, k.cw, k.ch, k.oh, k.otherSupport, k.ox0),
        k.keptH);
  }
}

// The whole pruning on one linkless Candidate whose Shadows' run has the
// given degree: it has to pass the selection and then have a deep beam (above
// 55 in A, 83 in H) and an exclusive Shadow; a dropped one gives its Shadows back.
template <typename F>
bool Survives(std::uint8_t misses, std::uint8_t support, int own, std::uint8_t degree) {
  F f;
  const int U = f.u;
  const ScanGroup& g = *f.sc.Groups()[0];
  const std::uint16_t beam = ReferenceAt(f.sc.Image(), g, 0) & kReferenceIndex;
  f.a.At(Ref<std::uint8_t>(f.s.frameData))[beam] = degree;
  std::vector<Shadow*> shadows;
  for (int i = 0; i < own; ++i) {
    Shadow& sh = f.NewShadow();
    sh.firstBeam = g.firstRef;
    sh.blockedCount = 1;
    shadows.push_back(&sh);
  }
  Candidate& c = f.Cand(0, 0, 0, 4 * U, 4 * U, shadows, misses, support);
  f.MeasureArea(c);
  c.exclusive = static_cast<std::uint8_t>(own);
  PruneCandidates<typename F::Policy>(f.s, f.sc.Image());
  const bool kept = f.s.candidates[0] == f.a.RefOf(&c);
  for (Shadow* sh : shadows) EXPECT_EQ(sh->useCount, kept ? 1 : 0);
  return kept;
}

TEST(GhostPrune, LinklessCandidatesNeedTheSelectionADeepBeamAndAnExclusiveShadow) {
  struct Case {
    const char* name;
    std::uint8_t misses, support;
    int own;
    std::uint8_t degree;
    bool keptA, keptH;
  } cases[] = {
      {"misses 1, exclusive 1, support 2", 1, 2, 1, 128, true, false},
      {"misses 1, exclusive 1, support 2, faint", 1, 2, 1, 50, false, false},
      {"three exclusive, degree 70", 0, 3, 3, 70, true, false},
      {"three exclusive, degree 90", 0, 3, 3, 90, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Survives<Fixture>(k.misses, k.support, k.own, k.degree), k.keptA);
    EXPECT_EQ(Survives<FixtureH>(k.misses, k.support, k.own, k.degree), k.keptH);
  }
}

// ---- Alignment ------------------------------------------------------------

struct Moved {
  int cdx, cdy, bdx, bdy;
  bool operator==(const Moved& o) const { return cdx == o.cdx && cdy == o.cdy && bdx == o.bdx && bdy == o.bdy; }
};
std::ostream& operator<<(std::ostream& os, const Moved& m) {
  return os << "c(" << m.cdx << "," << m.cdy << ") b(" << m.bdx << "," << m.bdy << ")";
}

// c (axis 0) spans x 0..150, y 100..200; b (axis 1) x 120..200, y 150..400.
// Between them: overhang x 15, overhang y 12, overlap x 50, overlap y 50.
// byY: AlignPairY on b instead of AlignPairX on c; cLinks: c's links (the
// second one to another axis-1 Candidate); crowded: c carries the mark.
Moved Align(std::uint8_t supportC, std::uint8_t supportB, bool byY, int cLinks, bool crowded) {
  Fixture f;
  Shadow& sh = f.NewShadow();
  Candidate& c = f.Cand(0, 0, 100, 150, 200, {&sh}, 0, supportC);
  Candidate& b = f.Cand(1, 120, 150, 200, 400, {&sh}, 0, supportB);
  f.Link(c, b);
  if (cLinks > 1) f.Link(c, f.Cand(1, 1000, 0, 1100, 100, {&sh}));
  if (crowded) c.settled = static_cast<std::uint8_t>(c.settled | kMark);
  c.exclusive = 1;
  b.exclusive = 1;
  Polygon& pc = *f.a.At(Ref<Polygon>(c.polygon));
  Polygon& pb = *f.a.At(Ref<Polygon>(b.polygon));
  const Box c0 = LoadBox(&pc), b0 = LoadBox(&pb);
  const PolygonVertex v0 = *f.a.At(Ref<PolygonVertex>(pc.ring));
  if (byY) AlignPairY(b, f.s, nullptr);
  else AlignPairX(c, f.s, nullptr);
  const Box c1 = LoadBox(&pc), b1 = LoadBox(&pb);
  const Moved m{c1.minX - c0.minX, c1.minY - c0.minY, b1.minX - b0.minX, b1.minY - b0.minY};
  // The whole polygon moves: the other box edges and the vertices too.
  EXPECT_EQ(c1.maxX - c0.maxX, m.cdx);
  EXPECT_EQ(b1.maxY - b0.maxY, m.bdy);
  const PolygonVertex v1 = *f.a.At(Ref<PolygonVertex>(pc.ring));
  EXPECT_EQ(v1.x - v0.x, m.cdx);
  EXPECT_EQ(v1.y - v0.y, m.cdy);
  return m;
}

TEST(GhostAlign, SinglePairsMoveTowardEachOtherByTheirSupports) {
  struct Case {
    const char* name;
    std::uint8_t supportC, supportB;
    bool byY;
    int cLinks;
    bool crowded;
    Moved moved;
  } cases[] = {
      {"only partners, supports 4 and 4", 4, 4, false, 1, false, {15, 12, -15, -12}},
      {"only partners, supports 3 and 2", 3, 2, false, 1, false, {0, 12, 0, 0}},
      {"only partners, supports 2 and 3", 2, 3, false, 1, false, {0, 0, -15, 0}},
      {"only partners, supports 2 and 2", 2, 2, false, 1, false, {0, 50, -50, 0}},
      {"c has two links", 4, 4, false, 2, false, {0, 0, 0, 0}},
      {"from b: only partners, left to c", 4, 4, true, 1, false, {0, 0, 0, 0}},
      {"from b: c has two links", 3, 3, true, 2, false, {15, 12, -15, -12}},
      {"from b: c has two links, supports 2 and 2", 2, 2, true, 2, false, {0, 0, -50, 0}},
      {"from b: c crowded", 4, 4, true, 2, true, {0, 0, -50, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Align(k.supportC, k.supportB, k.byY, k.cLinks, k.crowded), k.moved);
  }
}

// ---- Beam holds -----------------------------------------------------------

// One Shadow in a group of axis 0: the beams of the references held (by
// index in the group) get the hold bit and lose byte 2; no other beam word
// changes.
TEST(GhostHolds, HeldBeamsAreTheRunWithThreeEachSideOrTheEndMarkersReach) {
  struct Case {
    const char* name;
    int first;           // the run's first reference; -1 for an end marker, -2: from the last reference
    int run;             // blocked-beam count
    std::uint8_t flags;  // the Shadow's
    std::uint8_t group;  // group flag bits 0x02 / 0x04
    std::uint8_t useCount;
    int lo, hi;  // references held, [lo, hi); hi < 0 counts from the end
  } cases[] = {
      {"run in the middle", 5, 2, 0, 0, 1, 2, 10},
      {"run at the first reference", 0, 2, 0, 0, 1, 0, 5},
      {"run at the last references", -2, 2, 0, 0, 1, -5, 0},
      {"unused Shadow", 5, 2, 0, 0, 0, 0, 0},
      {"low end marker", -1, 0, shadowflag::kWeak, 0, 1, 0, 3},
      {"low end marker, group flag 2", -1, 0, 0x40, 0x02, 1, 0, 6},
      {"low end marker, group flag 4", -1, 0, 0x80, 0x06, 1, 0, 9},
      {"high end marker", -1, 0, 0x90, 0x02, 1, -6, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    candfix::Fixture f;
    ScanGroup& g = f.List(0, f.Kind(1), {{0, 0, 100, 100}});
    g.flags = static_cast<std::uint8_t>((g.flags & ~0x06) | k.group);
    const std::int32_t refs = ReferenceCount(g);
    ASSERT_GE(refs, 12);
    Shadow& sh = f.Sh(g, 0);
    sh.useCount = k.useCount;
    sh.flags = k.flags;
    sh.blockedCount = static_cast<std::uint16_t>(k.run);
    const int first = k.first == -2 ? refs - k.run : k.first;
    sh.firstBeam = first >= 0 ? static_cast<std::uint32_t>(g.firstRef) + 2u * static_cast<std::uint32_t>(first) : 0u;
    std::uint8_t* words = reinterpret_cast<std::uint8_t*>(f.a.At(Ref<std::uint32_t>(f.s.beamWordsFirst)));
    const int beams = f.s.frameBeams;
    for (int i = 0; i < beams; ++i) dev::StoreU32(words + 4 * i, 0x00130005u);
    HoldShadowBeams(f.s, f.sc.Image());
    const int lo = k.lo < 0 ? refs + k.lo : k.lo, hi = k.hi <= 0 && k.lo < 0 ? refs + k.hi : k.hi;
    std::set<int> held;
    for (int r = lo; r < hi; ++r) held.insert(ReferenceAt(f.sc.Image(), g, r) & kReferenceIndex);
    for (int i = 0; i < beams; ++i)
      EXPECT_EQ(dev::LoadU32(words + 4 * i), held.count(i) ? 0x08000005u : 0x00130005u) << "beam " << i;
  }
}

// ---- TouchCandidates ------------------------------------------------------

// The whole stage on hand-made Candidates. Every Shadow's run holds a fully
// blocked beam, so no Candidate is faint; the shared ones count as held by
// another Candidate too. The active area is 10u..20u on both axes.
struct Stage : Fixture {
  std::uint32_t deepRef = 0;
  Stage() {
    const ScanGroup& g = *sc.Groups()[0];
    a.At(Ref<std::uint8_t>(s.frameData))[ReferenceAt(sc.Image(), g, 0) & kReferenceIndex] = 128;
    deepRef = g.firstRef;
    st.activeLeft = Low16(10 * u);
    st.activeRight = Low16(20 * u);
    st.activeTop = Low16(10 * u);
    st.activeBottom = Low16(20 * u);
  }
  std::vector<Shadow*> Shadows(int exclusive, int shared = 0) {
    std::vector<Shadow*> out;
    for (int i = 0; i < exclusive + shared; ++i) {
      Shadow& sh = NewShadow();
      sh.firstBeam = deepRef;
      sh.blockedCount = 1;
      sh.useCount = i < exclusive ? 0 : 1;  // Cand adds this Candidate
      out.push_back(&sh);
    }
    return out;
  }
  // A Track of the tracker's record, put at the front of the Track list.
  void AddTrack(std::uint8_t state, int x, int y) {
    const std::uint32_t off = ArenaTake(a, FreeList::LowTrack);
    ASSERT_NE(off, 0u);
    std::memset(a.Base() + off, 0, sizeof(TrackA));
    TrackA& t = *a.At(Ref<TrackA>{off});
    t.head.state = state;
    t.head.predictedX = Low16(x);
    t.head.predictedY = Low16(y);
    t.next = Ref<TrackA>{Ref<Track>(s.tracks).off};
    s.tracks = Ref<Track>{off};
  }
  void Resolve() { ResolveGhosts<GhostPolicyA>(s, sc.Image(), nullptr); }
  std::vector<TouchCandidate*> Touches() {
    std::vector<TouchCandidate*> out;
    for (TouchCandidate* t = a.At(Ref<TouchCandidate>(s.touchCandidates)); t != nullptr && out.size() < 100;
         t = a.At(Ref<TouchCandidate>(t->next)))
      out.push_back(t);
    return out;
  }
  TouchCandidate* AsTouch(Candidate& c) { return reinterpret_cast<TouchCandidate*>(&c); }
};

void ExpectBox(const TouchBox& b, int cx, int cy, int w, int h, std::uint32_t area) {
  EXPECT_EQ(b.centreX, cx);
  EXPECT_EQ(b.centreY, cy);
  EXPECT_EQ(b.width, w);
  EXPECT_EQ(b.height, h);
  EXPECT_EQ(static_cast<std::uint32_t>(b.area), area);
}

TEST(GhostTouches, NoCandidatesGiveAnEmptyListAndTheLevelIsStillUpdated) {
  Stage f;
  Candidate& junk = f.Cand(0, 0, 0, 10, 10, {});
  f.s.candidates[0] = Ref<Candidate>{};
  f.s.touchCandidates = Ref<TouchCandidate>{f.a.RefOf(&junk).off};  // last frame's
  f.s.touchCandidateCount = 5;
  f.s.scanLevelSwitch = 0;
  f.st.requestedScanLevel = 0;
  f.Resolve();
  EXPECT_FALSE(Ref<TouchCandidate>(f.s.touchCandidates));
  EXPECT_EQ(f.s.touchCandidateCount, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(f.st.requestedScanLevel), kLevelAll);
  // Switched on and idle, the request alternates frame by frame.
  f.s.scanLevelSwitch = 255;
  f.st.levelHoldOff = 0;
  f.Resolve();
  const std::uint32_t first = f.st.requestedScanLevel;
  f.Resolve();
  EXPECT_NE(static_cast<std::uint32_t>(f.st.requestedScanLevel), first);
}

// One axis-0 Candidate across three axis-1 Candidates that each see only it
// (three touches in a row): each alive link gives a TouchCandidate, the last
// one on the axis-0 Candidate's list the Candidate itself, which ends up first.
TEST(GhostTouches, EveryAliveLinkOfAnAxis0CandidateGivesATouchCandidate) {
  Stage f;
  const int U = f.u;
  Candidate& c = f.Cand(0, 0, 10 * U, 12 * U, 12 * U, f.Shadows(2), 1, 3);
  f.MeasureArea(c);
  struct Partner {
    std::uint8_t misses, support;
    int exclusive;
  } partners[] = {{0, 3, 3}, {1, 4, 2}, {0, 5, 1}};
  std::vector<Candidate*> bs;
  for (int i = 0; i < 3; ++i) {
    const Partner& p = partners[i];
    // minY 8u, 8u+1, 8u+2: the links lie on c's list in this order.
    Candidate& b = f.Cand(1, 5 * i * U, 8 * U + i, 5 * i * U + 2 * U, 14 * U + i, f.Shadows(p.exclusive), p.misses,
                          p.support);
    f.MeasureArea(b);
    bs.push_back(&b);
  }
  const Ref<Polygon> cPolygon = c.polygon;
  f.s.touchCandidateCount = 9;
  f.Resolve();
  const std::vector<TouchCandidate*> t = f.Touches();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(f.s.touchCandidateCount, 3);
  EXPECT_EQ(t[0], f.AsTouch(c));
  // c's polygon record became its box.
  EXPECT_EQ(Ref<TouchBox>(t[0]->box).off, cPolygon.off);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const int i = 2 - k;  // the newest in front
    const Partner& p = partners[i];
    const TouchCandidate& tc = *t[k];
    EXPECT_EQ(tc.misses, 1 + p.misses);
    EXPECT_EQ(tc.support, 3 + p.support);
    EXPECT_EQ(tc.exclusive, p.exclusive);  // c has more than one link: counts 0
    EXPECT_EQ(tc.settled, 0);
    EXPECT_FALSE(Ref<ShadowCell>(tc.shadows));
    EXPECT_FALSE(Ref<Track>(tc.track));
    const Polygon* crossing = f.a.At(Ref<Polygon>(tc.polygon));
    ASSERT_NE(crossing, nullptr);
    const Box cb = LoadBox(crossing);
    EXPECT_EQ(cb.minX, 5 * i * U);
    EXPECT_EQ(cb.maxX, 5 * i * U + 2 * U);
    EXPECT_EQ(cb.minY, 10 * U);
    EXPECT_EQ(cb.maxY, 12 * U);
    ExpectBox(*f.a.At(Ref<TouchBox>(tc.box)), 5 * i * U + U, 11 * U, 2 * U, 2 * U, 4u * U * U);
  }
}

// A lone axis-1 Candidate too weak to pair (misses 1 + 2 against supports
// 3 + 4) is linked to its partner by the lone step; their TouchCandidate sums
// the four bytes.
TEST(GhostTouches, ACrossingSumsMissesSupportsAndExclusiveCounts) {
  Stage f;
  const int U = f.u;
  Candidate& c = f.Cand(0, 0, 0, 4 * U, 2 * U, f.Shadows(2, 1), 1, 3);
  Candidate& b = f.Cand(1, U, -U, 3 * U, 3 * U, f.Shadows(2), 2, 4);
  f.MeasureArea(c);
  f.MeasureArea(b);
  c.exclusive = 2;  // as the Candidate stage counted them
  b.exclusive = 2;
  f.Resolve();
  const std::vector<TouchCandidate*> t = f.Touches();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], f.AsTouch(c));
  EXPECT_EQ(f.s.touchCandidateCount, 1);
  EXPECT_EQ(t[0]->misses, 3);
  EXPECT_EQ(t[0]->support, 7);
  EXPECT_EQ(t[0]->exclusive, 4);
  EXPECT_EQ(t[0]->settled, 0);
  ExpectBox(*f.a.At(Ref<TouchBox>(t[0]->box)), 2 * U, U, 2 * U, 2 * U, 4u * U * U);
}

// A Candidate left without a partner: kept as a single-axis TouchCandidate
// when it has three exclusive Shadows, or a box of at least u by u and either
// one exclusive Shadow or a state-3 Track within 3u (Manhattan) of its centre;
// listed only when its centre lies in the active span of its axis.
TEST(GhostTouches, LoneCandidatesBecomeSingleAxisTouchCandidatesOnlyWhenStrongEnough) {
  const Stage probe;
  const int U = probe.u, T = probe.s.threeUnit, A = 10 * U, B = 20 * U;
  struct Case {
    std::string name;
    int axis;
    int x0, y0, w, h;
    int exclusive, shared;
    std::uint8_t stale;  // the exclusive count the Candidate stage left
    std::uint8_t misses;
    std::uint8_t trackState;  // 0: no Track
    int tdx, tdy;             // the Track from the box centre
    bool kept, listed;
  };
  const int x = 14 * U, y = 14 * U;
  const std::vector<Case> cases = {
      {"axis 1, three exclusive, small box", 1, x, y, U / 2, U / 2, 3, 0, 0, 0, 0, 0, 0, true, true},
      {"axis 1, misses kept under the flag", 1, x, y, U / 2, U / 2, 3, 0, 3, 1, 0, 0, 0, true, true},
      {"axis 1, two exclusive, small box", 1, x, y, U / 2, 4 * U, 2, 0, 0, 0, 0, 0, 0, false, false},
      {"axis 1, one exclusive, u by u", 1, x, y, U, U, 1, 1, 0, 0, 0, 0, 0, true, true},
      {"axis 1, one exclusive, under u high", 1, x, y, 4 * U, U - 1, 1, 1, 0, 0, 0, 0, 0, false, false},
      {"axis 1, one exclusive, under u wide", 1, x, y, U - 1, 4 * U, 1, 1, 0, 0, 0, 0, 0, false, false},
      {"axis 1, shared only, no Track", 1, x, y, 2 * U, 2 * U, 0, 2, 1, 0, 0, 0, 0, false, false},
      {"axis 1, shared only, Track just within 3u", 1, x, y, 2 * U, 2 * U, 0, 2, 1, 0, 3, T - 1, 0, true, true},
      {"axis 1, shared only, Track within 3u diagonally", 1, x, y, 2 * U, 2 * U, 0, 2, 1, 0, 3, T / 2, T - T / 2 - 1,
       true, true},
      {"axis 1, shared only, Track at 3u", 1, x, y, 2 * U, 2 * U, 0, 2, 1, 0, 3, T, 0, false, false},
      {"axis 1, shared only, Track past 3u diagonally", 1, x, y, 2 * U, 2 * U, 0, 2, 1, 0, 3, T / 2 + 1, T - T / 2,
       false, false},
      {"axis 1, shared only, Track not in state 3", 1, x, y, 2 * U, 2 * U, 0, 2, 1, 0, 2, 0, 0, false, false},
      {"axis 1, shared only, Track near, under u high", 1, x, y, 2 * U, U - 1, 0, 2, 1, 0, 3, 0, 0, false, false},
      {"axis 1, centre on the active left", 1, A - U, y, 2 * U, 2 * U, 3, 0, 0, 0, 0, 0, 0, true, true},
      {"axis 1, centre left of the active area", 1, A - U - 1, y, 2 * U, 2 * U, 3, 0, 0, 0, 0, 0, 0, true, false},
      {"axis 1, centre on the active right", 1, B - U, y, 2 * U, 2 * U, 3, 0, 0, 0, 0, 0, 0, true, true},
      {"axis 1, centre right of the active area", 1, B - U + 1, y, 2 * U, 2 * U, 3, 0, 0, 0, 0, 0, 0, true, false},
      {"axis 1, centre y outside does not matter", 1, x, B + U, 2 * U, 2 * U, 3, 0, 0, 0, 0, 0, 0, true, true},
      {"axis 0, three exclusive", 0, x, y, U / 2, U / 2, 3, 0, 0, 0, 0, 0, 0, true, true},
      {"axis 0, one exclusive, u by u", 0, x, y, U, U, 1, 0, 0, 0, 0, 0, 0, true, true},
      {"axis 0, shared only, Track near", 0, x, y, 2 * U, 2 * U, 0, 2, 1, 0, 3, 1, 1, true, true},
      {"axis 0, centre on the active bottom", 0, x, B - U, 2 * U, 2 * U, 3, 0, 0, 0, 0, 0, 0, true, true},
      {"axis 0, centre below the active area", 0, x, B - U + 1, 2 * U, 2 * U, 3, 0, 0, 0, 0, 0, 0, true, false},
      {"axis 0, centre above the active area", 0, x, A - U - 1, 2 * U, 2 * U, 3, 0, 0, 0, 0, 0, 0, true, false},
      {"axis 0, negative odd centre x, outside in x", 0, -2 * U - 1, y, 2 * U + 1, 2 * U, 3, 0, 0, 0, 0, 0, 0, true,
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Stage f;
    const std::vector<Shadow*> shadows = f.Shadows(k.exclusive, k.shared);
    Candidate& c = f.Cand(k.axis, k.x0, k.y0, k.x0 + k.w, k.y0 + k.h, shadows, k.misses, 3);
    f.MeasureArea(c);
    c.exclusive = k.stale;
    const int cx = (2 * k.x0 + k.w) / 2, cy = (2 * k.y0 + k.h) / 2;
    if (k.trackState != 0) f.AddTrack(k.trackState, cx + k.tdx, cy + k.tdy);
    const Ref<Polygon> polygon = c.polygon;
    f.Resolve();
    const std::vector<TouchCandidate*> t = f.Touches();
    EXPECT_EQ(f.s.touchCandidateCount, 0);  // single-axis ones are not counted
    EXPECT_FALSE(f.Listed(c, k.axis));
    // A kept Candidate leaves its Shadows seen; a dropped one gives them back.
    for (std::size_t i = 0; i < shadows.size(); ++i)
      EXPECT_EQ(shadows[i]->useCount, (k.kept ? 1 : 0) + (static_cast<int>(i) >= k.exclusive ? 1 : 0)) << i;
    ASSERT_EQ(t.size(), k.listed ? 1u : 0u);
    if (!k.kept) continue;
    const TouchCandidate& tc = *f.AsTouch(c);
    EXPECT_EQ(tc.misses, k.misses | (k.axis == 1 ? 0x40 : 0x80));
    EXPECT_EQ(tc.support, 3);
    EXPECT_EQ(tc.exclusive, k.exclusive);
    EXPECT_EQ(tc.settled, 0);
    EXPECT_EQ(Ref<Polygon>(tc.polygon), polygon);
    EXPECT_FALSE(Ref<ShadowCell>(tc.shadows));
    ASSERT_NE(f.a.At(Ref<TouchBox>(tc.box)), nullptr);
    ExpectBox(*f.a.At(Ref<TouchBox>(tc.box)), cx, cy, k.w, k.h, static_cast<std::uint32_t>(k.w * k.h));
    if (k.listed) {
      EXPECT_EQ(t[0], &tc);
    }
  }
}

// A ghost among the links: c crosses b0, b1 and b2, and b1's touch lies on
// c' instead. The ghost crossing is the smallest, first or in the middle of
// c's list; released, it gives no TouchCandidate, and c still gives one for
// each of its two alive links, itself for the last.
TEST(GhostTouches, AReleasedLinkGivesNoTouchCandidate) {
  for (const int ghostKey : {-1, 1}) {  // b1's top against b0's (8u) and b2's (8u + 2)
    SCOPED_TRACE(ghostKey < 0 ? "ghost first" : "ghost in the middle");
    Stage f;
    const int U = f.u;
    Candidate& c = f.Cand(0, 0, 10 * U, 12 * U, 12 * U, f.Shadows(2));
    Candidate& other = f.Cand(0, 4 * U, 20 * U, 8 * U, 23 * U, f.Shadows(2));
    Candidate& b0 = f.Cand(1, 0, 8 * U, 2 * U, 14 * U, f.Shadows(3));
    Candidate& b1 = f.Cand(1, 5 * U, 8 * U + ghostKey, 5 * U + 3 * U / 2, 24 * U, f.Shadows(3));
    Candidate& b2 = f.Cand(1, 10 * U, 8 * U + 2, 12 * U, 14 * U, f.Shadows(3));
    for (Candidate* x : {&c, &other, &b0, &b1, &b2}) f.MeasureArea(*x);
    f.Resolve();
    std::vector<std::pair<int, int>> at;  // crossing box minX, minY
    for (TouchCandidate* t : f.Touches()) {
      const Box b = LoadBox(f.a.At(Ref<Polygon>(t->polygon)));
      at.emplace_back(b.minX, b.minY);
      EXPECT_LT(t->misses, 0x40);
    }
    std::sort(at.begin(), at.end());
    const std::vector<std::pair<int, int>> want = {{0, 10 * U}, {5 * U, 20 * U}, {10 * U, 10 * U}};
    EXPECT_EQ(at, want);
    EXPECT_EQ(f.s.touchCandidateCount, 3);
    // c itself carries the crossing with b2, the last alive link on its list.
    EXPECT_EQ(LoadBox(f.a.At(Ref<Polygon>(f.AsTouch(c)->polygon))).minX, 10 * U);
  }
}

}  // namespace
