// Engine G's resolve stage on crafted Shadows, Candidates and Tracks (u = 10,
// d = 1, the frame lines at y = -120 / 120 and x = -200 / 200): the centre
// from the rays worked by hand, the edge correction, the three open pairs,
// the sharing budget, the beams held beside a used Shadow, the merged areas
// and the ghost removal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineGFixture.h"
#include "device/ByteOrder.h"
#include "engine/g/ResolveG.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "support/CraftedCandidates.h"

namespace engineg_test {
namespace {

using engine::g::CandidateG;
using engine::g::CentreOf;
using engine::g::PairG;
using engine::g::ShadowG;
using engine::g::TrackG;

struct Resolve : Engine {
  Resolve() {
    EXPECT_EQ(Create(), 0);
    engine::EngineStateCore& c = St().core;
    c.frameData = Ref<std::uint8_t>(h.current->data);
    c.u = 10, c.d = 1, c.halfUnit = 5;
    c.outerYa = -120, c.outerYb = 120, c.outerXa = -200, c.outerXb = 200;
    // No edge correction unless a case asks for one.
    c.rowXMin = -1000, c.rowXMax = 1000, c.rowYMin = -1000, c.rowYMax = 1000;
    St().innerX0 = -900, St().innerX1 = 900, St().innerY0 = -900, St().innerY1 = 900;
    St().splitArea = 15 * 30;
    St().clusterGate = 200 * 200;
    St().pairGate = 800 * 800;
    St().clusterReach = 50;
  }
  engine::EngineStateCore& Core() { return St().core; }
  engine::FrameSteps steps{engine::g::kFrameSteps};
  // A Shadow (low end) whose side midpoints are m1 and m2.
  ShadowG& NewShadow(std::int16_t m1, std::int16_t m2, std::uint8_t flags) {
    auto& a = Arena();
    auto* sh = reinterpret_cast<ShadowG*>(a.Base() + engine::ArenaTakeLow(a, sizeof(ShadowG)));
    std::memset(static_cast<void*>(sh), 0, sizeof(ShadowG));
    sh->low1 = static_cast<std::int16_t>(m1 - 4), sh->high1 = static_cast<std::int16_t>(m1 + 4);
    sh->low2 = static_cast<std::int16_t>(m2 - 4), sh->high2 = static_cast<std::int16_t>(m2 + 4);
    sh->flags = flags;
    sh->blockedCount = 2;
    return *sh;
  }
  CandidateG* Make(ShadowG& x, ShadowG& y, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1,
                   std::uint8_t misses = 0) {
    CandidateG* c = engine::ringcand::NewCandidatePair(x, y, Arena());
    engine::Polygon* p = support::RectPolygon(Core(), x0, y0, x1, y1);
    c->polygon = Arena().RefOf(p);
    c->area = static_cast<std::uint32_t>(engine::PolygonArea(*p, engine::StateClip(Core())));
    c->misses = misses;
    return c;
  }
  // A located Candidate of two Shadows of its own over a box, appended to the list.
  CandidateG* Placed(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    CandidateG* c = Make(NewShadow(x0, x0, 0x01), NewShadow(y0, y0, 0x14), x0, y0, x1, y1);
    EXPECT_TRUE(engine::g::LocateCandidate(*c, St(), h.image));
    Append(*c);
    return c;
  }
  void Append(CandidateG& c) {
    auto* at = &engine::g::CandidateListOf(St());
    while (CandidateG* x = Arena().At(Ref<CandidateG>(*at))) at = &x->next;
    *at = Arena().RefOf(&c);
  }
  TrackG& NewTrack(std::int16_t x, std::int16_t y, std::uint32_t size, std::int16_t x0, std::int16_t y0,
                   std::int16_t x1, std::int16_t y1) {
    auto& a = Arena();
    auto* t = reinterpret_cast<TrackG*>(a.Base() + engine::ArenaTakeLow(a, sizeof(TrackG)));
    std::memset(static_cast<void*>(t), 0, sizeof(TrackG));
    t->state = engine::g::track_g::kDown;
    t->predictedX = x, t->predictedY = y;
    t->area = size;
    t->keptPolygon = a.RefOf(support::RectPolygon(Core(), x0, y0, x1, y1));
    // Appended to the Track list.
    auto* at = &Core().tracks;
    while (auto* o = a.At(Ref<TrackG>{Ref<engine::Track>(*at).off})) at = reinterpret_cast<decltype(at)>(&o->next);
    *at = Ref<engine::Track>{a.RefOf(t).off};
    return *t;
  }
  std::vector<CandidateG*> List() {
    std::vector<CandidateG*> out;
    for (CandidateG* c = Arena().At(Ref<CandidateG>(engine::g::CandidateListOf(St()))); c != nullptr;
         c = Arena().At(Ref<CandidateG>(c->next)))
      out.push_back(c);
    return out;
  }
  std::vector<std::uint32_t> OpenKeys(TrackG& t) {
    std::vector<std::uint32_t> out;
    for (PairG* p = Arena().At(Ref<PairG>{static_cast<std::uint32_t>(t.listOrRects)}); p != nullptr;
         p = Arena().At(Ref<PairG>(p->nextOfTrack)))
      out.push_back(p->key);
    return out;
  }
};

// A kind-1 Shadow's ray x = 8 (270 degrees) against a kind-4 ray y = n:
// crossing at (8, 30) at 90 degrees gives (15 x 20 + 90 x 8) / 105 = 9,
// (15 x 20 + 90 x 30) / 105 = 28; at (8, 55) it lies beyond the box (0..40)
// widened by u, so the box middle stays, and a miss rejects the Candidate.
// A weak second Shadow leaves one ray: the box middle, or, with a miss,
// rejected (the weight stays 15 there as well).
TEST(EngineGResolve, LocateWeighsTheRaysCrossings) {
  struct Case {
    const char* what;
    std::int16_t n;
    std::uint8_t yFlags, misses;
    bool kept;
    std::int16_t x, y;
  };
  const Case cases[] = {
      {"two rays at 90 degrees", 30, 0x04, 0, true, 9, 28},
      {"crossing beyond the widened box", 55, 0x04, 0, true, 20, 20},
      {"crossing beyond the widened box, a miss", 55, 0x04, 1, false, 0, 0},
      {"one ray", 30, 0x14, 0, true, 20, 20},
      {"one ray and a miss", 30, 0x14, 1, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Resolve r;
    CandidateG* c = r.Make(r.NewShadow(8, 8, 0x01), r.NewShadow(k.n, k.n, k.yFlags), 0, 0, 40, 40, k.misses);
    const std::uint32_t low = r.Arena().low, top = r.Arena().top;
    ASSERT_EQ(engine::g::LocateCandidate(*c, r.St(), r.h.image), k.kept);
    EXPECT_EQ(r.Arena().low, low) << "the rays are given back";
    if (!k.kept) {
      EXPECT_EQ(r.Arena().top, top) << "nothing is left at the top end";
      continue;
    }
    const engine::g::CentreF& centre = *CentreOf(r.Arena(), *c);
    EXPECT_EQ(centre.x, k.x);
    EXPECT_EQ(centre.y, k.y);
    EXPECT_EQ(centre.width, 40);
    EXPECT_EQ(centre.height, 40);
    EXPECT_EQ(centre.area, 1600);
    const auto& head = *r.Arena().At(engine::g::PairHeadRef(*c));
    EXPECT_FALSE(Ref<PairG>(head.assigned));
    EXPECT_FALSE(Ref<PairG>(head.open));
  }
}

// Active area from x = 0, inner from 20, u = 10, u/2 = 5; one ray, so the
// centre starts at the box middle.
TEST(EngineGResolve, TheEdgeCorrectionPullsTowardTheEdge) {
  struct Case {
    const char* what;
    std::int16_t x0, x1;
    std::int16_t halfUnit;
    std::int16_t x;
  };
  const Case cases[] = {
      {"past the active edge: (x1 + 2 x0) / 3", -5, 19, 5, (19 - 10) / 3},
      {"past the active edge: at least (x0 + x1 - u) / 2", -5, 40, 5, (35 - 10) / 2},
      // m = (20 - 2) x 100 / 5 = 360: (2 x 460 + 12 x 100) / 560 = 3
      {"between the active and inner edges", 2, 12, 5, 3},
      // m = 18 x 100 / 1 = 1800: (2 x 1900 + 1200) / 2000 = 2
      {"u/2 of 0 divides by 1", 2, 12, 0, 2},
      {"inside the inner area: the centre", 30, 50, 5, 40},
      // (381 + 2 x 405) / 3 = 397, at most (786 + 10) / 2 = 398
      {"past the high active edge", 381, 405, 5, 397},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Resolve r;
    r.Core().rowXMin = 0, r.Core().rowXMax = 400;
    r.St().innerX0 = 20, r.St().innerX1 = 380;
    r.Core().halfUnit = k.halfUnit;
    CandidateG* c = r.Make(r.NewShadow(8, 8, 0x01), r.NewShadow(30, 30, 0x14), k.x0, 0, k.x1, 40);
    ASSERT_TRUE(engine::g::LocateCandidate(*c, r.St(), r.h.image));
    EXPECT_EQ(CentreOf(r.Arena(), *c)->x, k.x);
    EXPECT_EQ(CentreOf(r.Arena(), *c)->y, 20);
  }
}

// Four Candidates within PairGate of one Track: three open pairs, by key; the
// fourth takes over the farthest pair only when it lies nearer. The pairs
// come from the frame's data bytes first.
TEST(EngineGResolve, ATrackKeepsItsThreeNearestPairs) {
  struct Case {
    const char* what;
    std::int16_t fourth;
    std::vector<std::uint32_t> keys;
  };
  const Case cases[] = {
      {"a nearer fourth", 10, {100, 400, 900}},
      {"a farther fourth", 50, {400, 900, 1600}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Resolve r;
    for (int x : {30, 20, 40, int{k.fourth}})
      r.Placed(static_cast<std::int16_t>(x - 2), -2, static_cast<std::int16_t>(x + 2), 2);
    TrackG& t = r.NewTrack(0, 0, 100, -5, -5, 5, 5);
    // Frame data with room for two pairs: the third comes from the top end.
    const std::uint32_t data = engine::ArenaTakeLow(r.Arena(), 64);
    r.Core().frameData = Ref<std::uint8_t>{data};
    r.Core().frameBeams = 50;
    const std::uint32_t length = engine::FrameDataLength<EngineG>(r.Core());
    ASSERT_GE(length, 48u);
    ASSERT_LT(length, 72u);
    engine::g::GateTracks(r.St(), r.steps);
    EXPECT_EQ(r.OpenKeys(t).size() + (t.acceptedPairs != 0 ? 1 : 0), 3u);
    // The nearest one is accepted, the others stay open.
    const PairG* accepted = r.Arena().At(Ref<PairG>{static_cast<std::uint32_t>(t.acceptedPairs)});
    ASSERT_NE(accepted, nullptr);
    std::vector<std::uint32_t> keys{accepted->key};
    for (std::uint32_t key : r.OpenKeys(t)) keys.push_back(key);
    EXPECT_EQ(keys, k.keys);
    EXPECT_EQ(static_cast<std::uint8_t>(t.accepted), 1);
    // The first two Candidates offered (30 and 20) took the frame's data bytes.
    std::vector<std::uint32_t> carved;
    for (const CandidateG* c : r.List()) {
      const PairG* p = r.Arena().At(Ref<PairG>(r.Arena().At(engine::g::PairHeadRef(*c))->assigned));
      if (p == nullptr) p = r.Arena().At(Ref<PairG>(r.Arena().At(engine::g::PairHeadRef(*c))->open));
      carved.push_back(p != nullptr ? r.Arena().RefOf(p).off : 0u);
    }
    EXPECT_EQ(carved[0], data);
    EXPECT_EQ(carved[1], data + 24);
  }
}

// A Candidate two Tracks want: shared when large enough and the Tracks'
// joined boxes stay within its box plus u, both then 2 | 128; otherwise the
// second is refused (128) and its pair goes back to the Candidate's open list.
TEST(EngineGResolve, ALargeCandidateIsSharedWithinItsBudget) {
  struct Case {
    const char* what;
    std::int16_t cx1, cy1;  // the Candidate's box from (0, 0)
    std::int16_t t2x1;      // the second Track's box from x = 30
    std::uint32_t t2size;
    std::uint8_t first, second, match;
  };
  const Case cases[] = {
      {"shared", 60, 30, 60, 400, 130, 130, 2},
      {"the joined boxes too wide", 60, 30, 80, 400, 1, 128, 1},
      {"beyond the budget (1800 / 4 x 5 - 500)", 60, 30, 60, 1750, 1, 128, 1},
      {"a small Candidate", 20, 20, 60, 400, 1, 128, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Resolve r;
    CandidateG* c = r.Placed(0, 0, k.cx1, k.cy1);
    TrackG& t1 = r.NewTrack(25, 15, 500, 0, 0, 30, 30);
    TrackG& t2 = r.NewTrack(40, 10, k.t2size, 30, 0, k.t2x1, 30);
    engine::g::GateTracks(r.St(), r.steps);
    // One cluster (reach boxes overlap, velocities alike); the nearer Track is first.
    EXPECT_EQ(static_cast<std::uint8_t>(t1.accepted), k.first);
    EXPECT_EQ(static_cast<std::uint8_t>(t2.accepted), k.second);
    EXPECT_EQ(static_cast<std::uint8_t>(c->match), k.match);
    const auto& head = *r.Arena().At(engine::g::PairHeadRef(*c));
    const PairG* open = r.Arena().At(Ref<PairG>(head.open));
    if (k.second == 128) {
      ASSERT_NE(open, nullptr);
      EXPECT_EQ(r.Arena().At(Ref<TrackG>(open->track)), &t2);
    } else {
      EXPECT_EQ(open, nullptr);
    }
  }
}

// A used Shadow holds its run and n beams on each side: 3, 6 with flag bit
// 1, 9 with bit 2; unused Shadows hold nothing and every first-beam pointer
// is cleared.
TEST(EngineGResolve, UsedShadowsHoldTheirBeamsAndNBeside) {
  for (const auto& [flags, n] : {std::pair{0u, 3u}, std::pair{2u, 6u}, std::pair{4u, 9u}, std::pair{6u, 9u}}) {
    SCOPED_TRACE(flags);
    Resolve r;
    auto& g = const_cast<engine::g::ScanGroupG&>(r.Group(0));
    // A list of 30 references (beams 0..29, their words in a scratch block).
    constexpr std::uint32_t entries = 30;
    std::vector<std::uint8_t> list(2 + 2 * entries);
    for (std::uint32_t k = 0; k < entries; ++k) dev::StoreU16(list.data() + 2 + 2 * k, static_cast<std::uint16_t>(k));
    g.firstRef = 2, g.lastRef = 2 + 2 * (entries - 1);
    r.Core().beamWordsFirst = Ref<std::uint32_t>{engine::ArenaTakeLow(r.Arena(), 4 * entries)};
    g.flags = static_cast<std::uint8_t>(flags);
    auto* sh = reinterpret_cast<ShadowG*>(r.Arena().Base() + engine::ArenaTakeLow(r.Arena(), 2 * sizeof(ShadowG)));
    std::memset(static_cast<void*>(sh), 0, 2 * sizeof(ShadowG));
    sh[0].firstBeam = g.firstRef + 2 * 11, sh[0].blockedCount = 2, sh[0].useCount = 1, sh[0].flags = 1;
    sh[1].firstBeam = g.firstRef + 2 * 22, sh[1].blockedCount = 1, sh[1].flags = 1;
    g.firstShadow = Ref<engine::Shadow>{r.Arena().RefOf(sh).off};
    g.lastShadow = Ref<engine::Shadow>{r.Arena().RefOf(sh + 1).off};
    g.shadowCount = 2;
    g.shadowedNext = Ref<engine::g::ScanGroupG>{};
    r.Core().groupsProcessed[0] = Ref<engine::ScanGroup>{r.Arena().RefOf(&g).off};
    std::uint8_t* words = r.Arena().Base() + Ref<std::uint32_t>(r.Core().beamWordsFirst).off;
    auto beam = [&](std::uint32_t k) { return k; };
    for (std::uint32_t k = 0; k < entries; ++k) dev::StoreU32(words + 4 * beam(k), 0x00050000u);
    engine::g::MarkCandidateBeams(r.St(), list.data());
    for (std::uint32_t k = 0; k < entries; ++k) {
      const std::uint32_t w = dev::LoadU32(words + 4 * beam(k));
      const bool held = k + n >= 11 && k < 13 + n;
      EXPECT_EQ((w & engine::beamword::kHold) != 0, held) << "entry " << k;
      EXPECT_EQ((w & engine::beamword::kCounter) == 0, held) << "entry " << k;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(sh[0].firstBeam), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(sh[1].firstBeam), 0u);
  }
}

// Boxes 70 apart widened by 50 chain into one area even when the middle one
// comes last (it joins the first area, which then absorbs the second); a box
// far off makes an area of its own.
TEST(EngineGResolve, ThreeCandidatesInOneWidenedAreaCount3) {
  Resolve r;
  for (int x : {0, 160, 80, 1000}) r.Placed(static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + 10), 10);
  engine::g::MarkZones(r.St(), r.h.image, r.steps);
  EXPECT_EQ(static_cast<std::uint16_t>(r.St().candidateClusterMax), 3);
  engine::g::CandidateListOf(r.St()) = Ref<CandidateG>{};
  engine::g::MarkZones(r.St(), r.h.image, r.steps);
  EXPECT_EQ(static_cast<std::uint16_t>(r.St().candidateClusterMax), 0);
}

// The image's cell k spans x 8k+4..8k+6 and y 8k+5..8k+7 (7 columns, 4
// rows). Columns from the first axis-0 group's Shadows: 15 when a strong
// unused Shadow meets the range (also one after a used or weak one that
// decides), 1 when only used or weak ones do, 0 when none; rows 31 while
// the first axis-1 group is above the device's level, 0 when it is scanned
// and has no Shadow. A Candidate's box hits the cells it overlaps.
TEST(EngineGResolve, ZoneFlagsAndHitsFromShadowsAndCandidates) {
  for (const bool rowsScanned : {false, true}) {
    SCOPED_TRACE(rowsScanned);
    Resolve r;
    auto& g0 = const_cast<engine::g::ScanGroupG&>(r.Group(0, 0));
    auto& g1 = const_cast<engine::g::ScanGroupG&>(r.Group(1, 0));
    struct Run {
      std::int16_t lo, hi;
      std::uint8_t flags, users;
    };
    const Run runs[] = {{3, 7, 0x01, 0}, {11, 15, 0x01, 1}, {19, 23, 0x11, 0}, {21, 30, 0x01, 0}, {45, 50, 0x01, 0}};
    auto* sh = reinterpret_cast<ShadowG*>(r.Arena().Base() + engine::ArenaTakeLow(r.Arena(), 5 * sizeof(ShadowG)));
    std::memset(static_cast<void*>(sh), 0, 5 * sizeof(ShadowG));
    for (int i = 0; i < 5; ++i) {
      sh[i].low1 = sh[i].low2 = runs[i].lo, sh[i].high1 = sh[i].high2 = runs[i].hi;
      sh[i].flags = runs[i].flags, sh[i].useCount = runs[i].users;
    }
    g0.firstShadow = Ref<engine::Shadow>{r.Arena().RefOf(sh).off};
    g0.lastShadow = Ref<engine::Shadow>{r.Arena().RefOf(sh + 4).off};
    g0.shadowCount = 5;
    g1.shadowCount = 0, g1.lastShadow = Ref<engine::Shadow>{};
    g1.levelWord = rowsScanned ? 0u : 1u << 29;
    r.St().deviceLevel = 0;
    r.Placed(27, 28, 31, 32);
    engine::g::MarkZones(r.St(), r.h.image, r.steps);
    auto& a = r.Arena();
    const std::uint32_t cells = Ref<std::uint8_t>(r.Core().zoneCellsFirst).off;
    auto cell = [&](int k) -> engine::g::ZoneCellG& {
      return *a.At(Ref<engine::g::ZoneCellG>{cells + 16u * static_cast<std::uint32_t>(k)});
    };
    std::vector<int> columns, rows;
    for (int i = 0; i < 7; ++i) columns.push_back(*a.At(Ref<std::uint8_t>(cell(i).columnFlag)));
    for (int i = 0; i < 4; ++i) rows.push_back(*a.At(Ref<std::uint8_t>(cell(7 * i).rowFlag)));
    EXPECT_EQ(columns, (std::vector<int>{15, 1, 15, 15, 0, 15, 0}));
    EXPECT_EQ(rows, (std::vector<int>(4, rowsScanned ? 0 : 31)));
    for (int k = 0; k < 28; ++k) EXPECT_EQ(static_cast<std::uint16_t>(cell(k).hits), k == 3 ? 1 : 0) << "cell " << k;
    EXPECT_EQ(static_cast<std::uint16_t>(r.St().candidateClusterMax), 1);
  }
}

// Two x Shadows a, b and two y Shadows p, q cross four times; the crossings
// a-p and b-q have Tracks. The ghosts a-q and b-p go one after the other,
// the true pair stays with two exclusive Shadows each.
TEST(EngineGResolve, GhostsGoAndTheTruePairStays) {
  Resolve r;
  ShadowG& a = r.NewShadow(0, 0, 0x01);
  ShadowG& b = r.NewShadow(100, 100, 0x01);
  ShadowG& p = r.NewShadow(0, 0, 0x04);
  ShadowG& q = r.NewShadow(100, 100, 0x04);
  CandidateG* ghost1 = r.Make(a, q, -5, 95, 5, 105);
  CandidateG* real1 = r.Make(a, p, -5, -5, 5, 5);
  CandidateG* ghost2 = r.Make(b, p, 95, -5, 105, 5);
  CandidateG* real2 = r.Make(b, q, 95, 95, 105, 105);
  for (CandidateG* c : {ghost1, real1, ghost2, real2}) {
    ASSERT_TRUE(engine::g::LocateCandidate(*c, r.St(), r.h.image));
    r.Append(*c);
  }
  real1->match = 1, real2->match = 1;
  engine::g::EliminateGhosts(r.St());
  EXPECT_EQ(r.List(), (std::vector<CandidateG*>{real1, real2}));
  for (CandidateG* c : r.List()) EXPECT_EQ(static_cast<std::uint8_t>(c->exclusive), 2);
  EXPECT_EQ(static_cast<std::uint8_t>(a.useCount), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(q.useCount), 1);
}

// Four corners whose every Shadow two Candidates share and none has a Track:
// all score 16, so the earliest goes; its row and column partners then hold
// its Shadows alone, and the last corner, scored against them, goes too. What
// is left is one diagonal: the Shadows cannot tell four fingers from two.
TEST(EngineGResolve, FourCornersSharingEveryShadowKeepOneDiagonal) {
  Resolve r;
  ShadowG& a = r.NewShadow(0, 0, 0x01);
  ShadowG& b = r.NewShadow(100, 100, 0x01);
  ShadowG& p = r.NewShadow(0, 0, 0x04);
  ShadowG& q = r.NewShadow(100, 100, 0x04);
  CandidateG* ap = r.Make(a, p, -5, -5, 5, 5);
  CandidateG* aq = r.Make(a, q, -5, 95, 5, 105);
  CandidateG* bq = r.Make(b, q, 95, 95, 105, 105);
  CandidateG* bp = r.Make(b, p, 95, -5, 105, 5);
  for (CandidateG* c : {ap, aq, bq, bp}) {
    ASSERT_TRUE(engine::g::LocateCandidate(*c, r.St(), r.h.image));
    r.Append(*c);
  }
  engine::g::EliminateGhosts(r.St());
  EXPECT_EQ(r.List(), (std::vector<CandidateG*>{aq, bp}));
  for (ShadowG* sh : {&a, &b, &p, &q}) EXPECT_EQ(static_cast<std::uint8_t>(sh->useCount), 1);
}

}  // namespace
}  // namespace engineg_test
