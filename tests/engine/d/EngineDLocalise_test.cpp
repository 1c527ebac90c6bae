// Engine D's localisation on painted straight groups: the cross grid and
// its refinement, the Tracks' marks, the pruning, the single-axis path and
// the fallback to Track predictions and leftover Shadows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LocaliseBenchD.h"
#include "engine/d/GhostsD.h"
#include "engine/kernel/Polygon.h"

namespace {

using namespace engined_test;

TEST(EngineDLocalise, FingersGiveGridCandidatesHoldingTheirCentres) {
  const std::vector<std::vector<Finger>> scenes = {{{30, 10, 15}}, {{-80, -40, 12}, {60, 40, 12}}};
  for (const auto& fingers : scenes) {
    Bench b;
    b.Paint(fingers);
    b.Localise();
    EXPECT_EQ(b.St().groupsTaken[0], 2);
    EXPECT_EQ(b.St().groupsTaken[1], 2);
    const auto cands = b.GridCandidates();
    ASSERT_FALSE(cands.empty()) << fingers.size();
    for (const Finger& f : fingers) EXPECT_TRUE(b.AnyHolds(cands, f)) << f.x << "," << f.y;
    // One blocked run per finger in each first group.
    EXPECT_EQ(b.St().firstShadows[0], fingers.size());
    EXPECT_EQ(b.St().firstShadows[1], fingers.size());
    EXPECT_EQ(b.St().totalShadows, 4 * static_cast<int>(fingers.size()));
    EXPECT_TRUE(b.TouchList().empty());  // the grid's Candidates wait for the ghost stage
  }
}

}  // namespace

namespace {

using namespace engined_test;

// Every Shadow of the taken groups free again and no TouchCandidate: one
// fallback step can then run alone on the frame's Shadows.
void ForgetUsers(Bench& b) {
  for (int axis = 0; axis < 2; ++axis)
    for (int gi = 0; gi < 2; ++gi) {
      ScanGroupD& g = b.Group(axis, gi);
      if (!Ref<Shadow>(g.lastShadow)) continue;
      Shadow* sh = b.Arena().At(Ref<Shadow>(g.firstShadow));
      for (int i = 0; i < static_cast<std::uint16_t>(g.shadowCount); ++i) sh[i].useCount = 0;
    }
  b.St().touchList = Ref<Candidate>{};
}

// The first axis-1 group sees nothing: no grid, and the touch is found
// from the Track's prediction, and without a Track from the leftovers.
TEST(EngineDLocalise, WithoutAGridPredictionsAndLeftoversFindTheTouch) {
  const Finger f{30, 10, 15};
  {
    Bench b;
    b.Paint({f}, {{1, 0}});
    b.NewTrack(3, 32, 12);
    b.Localise();
    EXPECT_EQ(b.St().firstShadows[1], 0);
    EXPECT_EQ(engine::d::Grid(b.St()).count, 0);
    ForgetUsers(b);
    engine::d::BuildPredictedCandidates(b.St(), nullptr);
    const auto touches = b.TouchList();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_TRUE(b.AnyHolds(touches, f));
    EXPECT_GE(touches[0]->support, 3);
  }
  {
    Bench b;
    b.Paint({f}, {{1, 0}});
    b.Localise();
    const auto touches = b.TouchList();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_TRUE(b.AnyHolds(touches, f));
  }
}

TEST(EngineDLocalise, OnlyLiveDownTracksArePredicted) {
  struct Case {
    std::uint8_t state;
    std::uint32_t flags;
    bool built;
  };
  const Case cases[] = {{0, 1, false}, {1, 1, true}, {6, 1, true}, {7, 1, false}, {3, 0, false}};
  for (const Case& c : cases) {
    Bench b;
    b.Paint({{30, 10, 15}}, {{1, 0}});
    b.NewTrack(c.state, 32, 12, c.flags);
    b.Localise();
    ForgetUsers(b);
    engine::d::BuildPredictedCandidates(b.St(), nullptr);
    EXPECT_EQ(!b.TouchList().empty(), c.built) << int(c.state) << " " << c.flags;
  }
}

// Two groups can give two strong Shadows only: never kept.
TEST(EngineDLocalise, APredictionWithTwoStrongShadowsIsNotKept) {
  Bench b;
  b.Paint({{30, 10, 15}}, {{1, 0}, {1, 1}});
  b.NewTrack(3, 32, 12);
  b.Localise();
  ForgetUsers(b);
  engine::d::BuildPredictedCandidates(b.St(), nullptr);
  EXPECT_TRUE(b.TouchList().empty());
}

TEST(EngineDLocalise, ScanModeSelectsTheGroups) {
  // Nothing selected: no Candidate at all.
  {
    Bench b(GridLayout(), {2, 2, 2, 2});
    b.Paint({{30, 10, 15}});
    b.Localise();
    EXPECT_TRUE(b.GridCandidates().empty());
    EXPECT_TRUE(b.TouchList().empty());
    EXPECT_EQ(b.St().groupsTaken[0] + b.St().groupsTaken[1], 0);
  }
  // One axis-0 group alone: a TouchCandidate per Shadow, the last Shadow's first.
  {
    Bench b(GridLayout(), {1, 2, 2, 2});
    const std::vector<Finger> fingers = {{-80, -40, 12}, {60, 40, 12}};
    b.Paint(fingers);
    b.Localise();
    const auto touches = b.TouchList();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_GT(b.BoxOf(*touches[0]).minX, b.BoxOf(*touches[1]).maxX);
    for (const Finger& f : fingers) EXPECT_TRUE(b.AnyHolds(touches, f));
    for (Candidate* c : touches) EXPECT_EQ(c->support, 1);
  }
}

// Three fingers in a row and two apart: 3 x 2 cells; two Tracks predicted in
// one cell both attach to it, a released one to none, and the cell's
// Candidate carries the Track mark.
TEST(EngineDLocalise, TracksAttachToTheCellsHoldingTheirPredictions) {
  Bench b;
  b.Paint({{-100, -40, 12}, {0, 40, 12}, {100, -40, 12}});
  TrackD& t1 = b.NewTrack(3, -102, -42);
  TrackD& t2 = b.NewTrack(2, -98, -38);
  b.NewTrack(8, 0, 40);
  b.Localise();
  const engine::d::GridSpan g = engine::d::Grid(b.St());
  ASSERT_EQ(g.count, 6);
  int attached = 0;
  for (int k = 0; k < g.count; ++k) {
    std::vector<TrackD*> ts;
    for (auto* tc = b.Arena().At(Ref<engine::d::TrackCellD>(g.first[k].tracks)); tc != nullptr;
         tc = b.Arena().At(Ref<engine::d::TrackCellD>(tc->next)))
      ts.push_back(b.Arena().At(Ref<TrackD>(tc->track)));
    attached += static_cast<int>(ts.size());
    if (ts.empty()) continue;
    EXPECT_EQ(g.first[k].column, 0);
    EXPECT_EQ(g.first[k].row, 0);
    EXPECT_EQ(ts.size(), 2u);
    EXPECT_TRUE((ts[0] == &t1 && ts[1] == &t2) || (ts[0] == &t2 && ts[1] == &t1));
    const Candidate* c = b.Arena().At(Ref<Candidate>(g.first[k].candidates));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->settled & engine::d::candmark::kTrack, engine::d::candmark::kTrack);
  }
  EXPECT_EQ(attached, 2);
}

// The pruning of a lone grid Candidate whose four Shadows are made shared
// (not exclusive) as the case needs.
TEST(EngineDLocalise, PruningDropsWeakCandidatesWithMisses) {
  struct Case {
    int exclusive;
    std::uint8_t misses;
    bool marked;
    bool dropped;
  };
  const Case cases[] = {
      {2, 2, false, true},  {2, 2, true, false},  {2, 3, true, true},
      {4, 9, false, false}, {2, 0, false, false}, {3, 4, true, true},
  };
  for (const Case& c : cases) {
    Bench b;
    b.Paint({{30, 10, 15}});
    b.Localise();
    auto cands = b.GridCandidates();
    ASSERT_EQ(cands.size(), 1u);
    Candidate& x = *cands[0];
    int k = 0;
    for (auto* cell = b.Arena().At(Ref<engine::ShadowCell>(x.shadows)); cell != nullptr;
         cell = b.Arena().At(Ref<engine::ShadowCell>(cell->next)), ++k)
      b.Arena().At(Ref<Shadow>(cell->shadow))->useCount = k < c.exclusive ? 1 : 2;
    x.misses = c.misses;
    x.settled = static_cast<std::uint8_t>(engine::d::candmark::kUndecided | (c.marked ? 1 : 0));
    engine::d::PruneCandidates(b.St());
    EXPECT_EQ(b.GridCandidates().empty(), c.dropped) << c.exclusive << " " << int(c.misses) << " " << c.marked;
  }
}

// Two fingers in one row share their axis-1 Shadows, and their Candidates
// are equal in every key: the first in cell order is judged first and goes,
// which leaves the shared Shadows to the other. The same whether the picks
// are sorted in the free middle or, with no room there, through their list.
TEST(EngineDLocalise, PruningJudgesEqualsInCellOrderWithOrWithoutRoom) {
  for (const bool room : {true, false}) {
    Bench b;
    b.Paint({{-80, 0, 12}, {80, 0, 12}});
    b.Localise();
    const auto cands = b.GridCandidates();
    ASSERT_EQ(cands.size(), 2u);
    ASSERT_EQ(cands[0]->area, cands[1]->area);
    for (Candidate* c : cands) {
      c->misses = 2;
      c->settled = engine::d::candmark::kUndecided;
    }
    engine::EngineArena& a = b.Arena();
    const std::uint32_t top = a.top;
    if (!room) a.top = static_cast<std::uint32_t>(a.low);
    engine::d::PruneCandidates(b.St());
    a.top = top;
    const auto kept = b.GridCandidates();
    ASSERT_EQ(kept.size(), 1u) << room;
    EXPECT_TRUE(Bench::Holds(b.BoxOf(*kept[0]), 80, 0)) << room;
    EXPECT_EQ(kept[0]->exclusive, 4) << room;
  }
}

}  // namespace

namespace {

using namespace engined_test;

// d = 80: the near distance 100u/d is 50.
imagec::Layout NearLayout() {
  imagec::Layout l = GridLayout();
  l.d = 80;
  return l;
}

// The first axis-1 group misses the second finger: the grid holds the first
// finger and a ghost in its row. A Track there is explained by the grid; one
// at the second finger gets its own Candidate from the later groups.
TEST(EngineDLocalise, PredictionsTheGridDoesNotExplain) {
  const Finger f1{-100, -50, 12}, f2{100, 50, 12};
  Bench b(NearLayout());
  b.Paint({f1, f2});
  b.Unblock(1, 0, f2);
  b.NewTrack(3, f1.x, f1.y);
  b.NewTrack(3, f2.x + 3, f2.y - 2);
  b.Localise();
  ASSERT_EQ(engine::d::Grid(b.St()).count, 2);
  EXPECT_FALSE(b.AnyHolds(b.GridCandidates(), f2));
  engine::d::BuildPredictedCandidates(b.St(), nullptr);
  const auto touches = b.TouchList();
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_TRUE(b.AnyHolds(touches, f2));
}

// The chain runs A, B, A2, B2, A3 (a third axis-0 group). The finger hidden
// from A and B: A2 gives the first Shadow, B2 the second, A3 confirms.
// Hidden from A2 too, the first three groups have nothing near the
// prediction, and nothing is built although B2 and A3 see the finger.
TEST(EngineDLocalise, APredictionNeedsAShadowInTheFirstThreeGroups) {
  const Finger f{30, 10, 15};
  for (const bool hiddenFromA2 : {false, true}) {
    imagec::Layout l = NearLayout();
    l.axis0.push_back(imagec::Group{0x80, 3, 0xFFFE, Straight(56, 8, -160, 40), true});
    Bench b(l, {1, 1, 1, 1, 1});
    b.Paint({f});
    b.Unblock(0, 0, f);
    b.Unblock(1, 0, f);
    if (hiddenFromA2) b.Unblock(0, 1, f);
    b.NewTrack(3, f.x, f.y);
    b.Localise();
    ForgetUsers(b);
    engine::d::BuildPredictedCandidates(b.St(), nullptr);
    EXPECT_EQ(b.TouchList().empty(), hiddenFromA2);
    if (!hiddenFromA2) {
      EXPECT_TRUE(b.AnyHolds(b.TouchList(), f));
    }
  }
}

// A leftover touching a grid box goes, though the grid Candidate is the
// Track's, unless it holds two exclusive strong Shadows.
TEST(EngineDLocalise, WeakLeftoversOnTheGridAreDropped) {
  for (const int users : {2, 1}) {
    Bench b;
    b.Paint({{30, 10, 15}});
    b.Localise();
    auto grid = b.GridCandidates();
    ASSERT_EQ(grid.size(), 1u);
    grid[0]->settled = engine::d::candmark::kTrack;
    ScanGroupD& g0 = b.Group(0, 1);
    ScanGroupD& g1 = b.Group(1, 1);
    Shadow& s0 = *b.Arena().At(Ref<Shadow>(g0.firstShadow));
    Shadow& s1 = *b.Arena().At(Ref<Shadow>(g1.firstShadow));
    engine::EngineStateCore& core = b.St().core;
    engine::Polygon* poly = engine::IntersectShadows(engine::d::PlaceShadow(g0, s0, core),
                                                     engine::d::PlaceShadow(g1, s1, core), engine::StateClip(core));
    ASSERT_NE(poly, nullptr);
    Candidate* c = engine::NewCandidatePairOf<engine::PairCountsNotWeak>(s0, s1, b.Arena());
    ASSERT_NE(c, nullptr);
    c->polygon = b.Arena().RefOf(poly);
    c->area = static_cast<std::uint32_t>(engine::PolygonArea(*poly, engine::StateClip(core)));
    s0.useCount = s1.useCount = static_cast<std::uint8_t>(users);
    b.St().touchList = b.Arena().RefOf(c);
    engine::d::DropWeakLeftovers(b.St());
    EXPECT_EQ(b.TouchList().size(), users == 1 ? 1u : 0u) << users;
  }
}

}  // namespace

namespace {

using namespace engined_test;

// After the two first groups the axes take turns group by group, a group
// the scan mode leaves out using up its axis's turn.
TEST(EngineDLocalise, TakenGroupsAlternateByAxis) {
  imagec::Layout l = GridLayout();
  l.axis0.push_back(imagec::Group{0x80, 3, 0xFFFE, Straight(56, 8, -160, 40), true});
  Bench b(l, {1, 2, 1, 1, 1});  // the second axis-0 group (kind 2) not scanned
  b.Paint({{30, 0, 15}});
  b.Localise();
  std::vector<int> kinds;
  for (auto* g = b.Arena().At(Ref<ScanGroupD>(b.St().firstTaken)); g != nullptr;
       g = b.Arena().At(Ref<ScanGroupD>(g->shadowedNext)))
    kinds.push_back(g->kind);
  EXPECT_EQ(kinds, (std::vector<int>{1, 4, 5, 3}));
}

}  // namespace

namespace {

using namespace engined_test;

Shadow& OnlyShadow(Bench& b, int axis, int group) {
  return *b.Arena().At(Ref<Shadow>(b.Group(axis, group).firstShadow));
}

// Without a grid (the first axis-1 group sees nothing) the chain is A, B,
// A2, B2 with one Shadow each in A, A2 and B2. A2's is made weak, so A's can
// only pair with B2's.
TEST(EngineDLocalise, LeftoverSearchStartsAndPairs) {
  using namespace engine::shadowflag;
  struct Case {
    const char* name;
    std::uint8_t aFlags, aUsers, b2Flags;
    bool found;
  };
  const Case cases[] = {
      {"Paired", 1, 0, 5, true},
      {"UsedStartsNone", 1, 1, 5, false},
      {"OpenStarts", 1 | kOpenHigh, 0, 5, true},
      {"OpenNeverSecond", 1, 0, 5 | kOpenHigh, false},
  };
  for (const Case& c : cases) {
    const Finger f{30, 0, 15};
    Bench b;
    b.Paint({f}, {{1, 0}});
    b.Localise();
    ForgetUsers(b);
    OnlyShadow(b, 0, 1).flags = 2 | kWeak;
    OnlyShadow(b, 0, 0).flags = c.aFlags;
    OnlyShadow(b, 0, 0).useCount = c.aUsers;
    OnlyShadow(b, 1, 1).flags = c.b2Flags;
    engine::d::CrossLeftoverShadows(b.St());
    const auto touches = b.TouchList();
    EXPECT_EQ(touches.size(), c.found ? 1u : 0u) << c.name;
    if (c.found && !touches.empty()) {
      EXPECT_TRUE(b.AnyHolds(touches, f)) << c.name;
      EXPECT_GE(OnlyShadow(b, 1, 1).useCount, 1) << c.name;
    }
  }
}

// TouchCandidates whose touch point cannot be made (fewer than two lines of
// their own Shadows), finished by hand: one with no Shadow of its own whose
// box meets one that holds all its strong Shadows is that one's finger cut
// apart and goes; a box apart keeps it. The eight-times rule compares areas,
// also against one already finished (whose area word holds its touch point).
// A cleared Candidate whose Polygon is the box (minX, minY)-(maxX, maxY).
Candidate& BoxCandidate(Bench& b, int minX, int minY, int maxX, int maxY) {
  engine::EngineArena& a = b.Arena();
  Candidate& c = *a.At(engine::Ref<Candidate>{engine::ArenaTake(a, engine::FreeList::TopRecord24)});
  std::memset(&c, 0, sizeof c);
  engine::Polygon* p = engine::NewPolygon(4, engine::StateClip(b.St().core));
  const auto x0 = static_cast<std::int16_t>(minX), y0 = static_cast<std::int16_t>(minY);
  const auto x1 = static_cast<std::int16_t>(maxX), y1 = static_cast<std::int16_t>(maxY);
  const engine::Point ring[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  engine::Ref<engine::PolygonVertex> v = p->ring;
  for (const engine::Point& q : ring) {
    engine::PolygonVertex& cell = *a.At(v);
    cell.x = q.x;
    cell.y = q.y;
    v = cell.next;
  }
  p->minX = x0, p->minY = y0, p->maxX = x1, p->maxY = y1;
  c.polygon = a.RefOf(p);
  return c;
}

TEST(EngineDLocalise, FinishingDropsAFingerCutApartAndComparesAreas) {
  struct Case {
    const char* what;
    int cMinX, cMaxX;  // c's box, y 0..100; o's box is 0..100 by 0..100
    bool cOwnShadow;   // c holds a strong Shadow that o lacks
    std::uint32_t oArea, cArea;
    std::size_t kept;
  };
  const Case cases[] = {
      {"cut apart: boxes meet, every strong Shadow of c in o", 100, 160, false, 10000, 6000, 1},
      {"boxes apart by one unit", 101, 160, false, 10000, 6000, 2},
      {"c holds a strong Shadow of its own", 100, 160, true, 10000, 6000, 2},
      {"finished one within 20u but not eight times c's area", 300, 350, true, 10000, 2000, 2},
      {"finished one within 20u and more than eight times c's area", 300, 350, true, 16001, 2000, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bench b;
    engine::d::EngineState& st = b.St();
    engine::EngineArena& a = b.Arena();
    auto shadow = [&](std::uint8_t kind, std::uint8_t uses, bool weak) {
      Shadow& sh = *a.At(engine::Ref<Shadow>{engine::ArenaTakeLow(a, sizeof(Shadow))});
      std::memset(&sh, 0, sizeof sh);
      sh.flags = static_cast<std::uint8_t>(kind | (weak ? engine::shadowflag::kWeak : 0));
      sh.useCount = uses;
      sh.blockedCount = weak ? 0 : 2;
      return &sh;
    };
    auto candidate = [&](int minX, int maxX, std::uint32_t area, std::vector<Shadow*> shadows) {
      Candidate& c = BoxCandidate(b, minX, 0, maxX, 100);
      c.area = area;
      for (Shadow* sh : shadows) EXPECT_TRUE(engine::d::AddShadowCell(c, *sh, a));
      return &c;
    };
    // o: one Shadow of its own (one line only) and one shared with c.
    Shadow* own = shadow(1, 1, false);
    Shadow* shared = shadow(4, 2, false);
    Shadow* marker = shadow(2, 1, true);
    std::vector<Shadow*> cs = {shared, marker};
    if (k.cOwnShadow) cs.push_back(shadow(5, 2, false));
    Candidate* o = candidate(0, 100, k.oArea, {own, shared});
    Candidate* c = candidate(k.cMinX, k.cMaxX, k.cArea, cs);
    c->exclusive = 0;
    // o first, so that it is already finished when c is judged.
    o->next = a.RefOf(c);
    st.touchList = a.RefOf(o);
    st.firstTaken = engine::Ref<ScanGroupD>{};
    engine::d::FinishTouchCandidates(st, b.image.data(), nullptr);
    std::size_t n = 0;
    for (const Candidate* t = a.At(engine::Ref<Candidate>(st.touchList)); t != nullptr;
         t = a.At(engine::Ref<Candidate>(t->next)))
      ++n;
    EXPECT_EQ(n, k.kept);
  }
}

}  // namespace

namespace {

using namespace engined_test;

// A TouchCandidate with a miss and few strong Shadows stays only over a beam
// darker than 76 under a closed, strong Shadow it alone holds. The Shadows
// name real entries of the groups, whose beam index sits at +14.
TEST(EngineDLocalise, FinishingWithAMissLooksUnderItsOwnShadowsBeams) {
  struct Case {
    const char* what;
    int deepUnder;        // 0: the first own Shadow, 1: the second, 2: the shared one, -1: none
    std::uint8_t degree;  // of that Shadow's beam
    std::size_t kept;
  };
  const Case cases[] = {
      {"an own axis-0 Shadow over a beam of 77", 0, 77, 1},
      {"an own axis-1 Shadow over a beam of 128", 1, 128, 1},
      {"a beam of 76 is not deep", 0, 76, 0},
      {"a deep beam under a shared Shadow does not count", 2, 128, 0},
      {"no deep beam", -1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bench b;
    engine::d::EngineState& st = b.St();
    engine::EngineArena& a = b.Arena();
    // The Shadow over one entry of a group: its beam index is that entry's.
    auto shadow = [&](int axis, int group, int entry, std::uint8_t uses) {
      const ScanGroupD& g = b.Group(axis, group);
      Shadow& sh = *a.At(engine::Ref<Shadow>{engine::ArenaTakeLow(a, sizeof(Shadow))});
      std::memset(&sh, 0, sizeof sh);
      sh.flags = g.kind;
      sh.useCount = uses;
      sh.blockedCount = 1;
      sh.firstBeam = static_cast<std::uint32_t>(g.firstEntry) + 16u * static_cast<std::uint32_t>(entry);
      return &sh;
    };
    // Entries 8 (beam 8) and 4 (beam 20) of the straight groups lie at 0,
    // entry 9 of the second axis-0 group is beam 41.
    Shadow* own0 = shadow(0, 0, 8, 1);
    Shadow* own1 = shadow(1, 0, 4, 1);
    Shadow* shared = shadow(0, 1, 9, 2);
    const std::uint32_t beams[3] = {8, 20, 41};
    if (k.deepUnder >= 0) b.Degrees()[beams[k.deepUnder]] = k.degree;

    Candidate& c = BoxCandidate(b, 0, 0, 40, 40);
    c.area = 1600;
    for (Shadow* sh : {own0, own1, shared}) ASSERT_TRUE(engine::d::AddShadowCell(c, *sh, a));
    // Two of its own and three strong: one miss is below (2 + 3) / 2.
    ASSERT_EQ(c.exclusive, 2);
    ASSERT_EQ(c.support, 3);
    c.misses = 1;
    st.touchList = a.RefOf(&c);
    st.firstTaken = engine::Ref<ScanGroupD>{};  // no group's Shadows set bit 6 or 7
    engine::d::FinishTouchCandidates(st, b.image.data(), nullptr);
    std::size_t n = 0;
    for (const Candidate* t = a.At(engine::Ref<Candidate>(st.touchList)); t != nullptr;
         t = a.At(engine::Ref<Candidate>(t->next)))
      ++n;
    EXPECT_EQ(n, k.kept);
  }
}

}  // namespace

namespace {

using namespace engined_test;

// Out of steps anywhere in the ghost stage or the finishing (every
// allowance from none to more than the frame needs), the frame ends soundly:
// every Shadow of the taken groups counts exactly the Candidates left that
// hold it, and the next frame of one finger finds it.
TEST(EngineDLocalise, AFrameOutOfStepsEndsWithItsShadowsCountedAndTheNextFrameRuns) {
  const std::vector<Finger> fingers = {{-80, -40, 12}, {60, 40, 12}, {-80, 40, 12}, {60, -40, 12}, {0, 0, 12}};
  bool uncut = false;
  for (std::uint32_t allowance = 0; allowance < 1500; allowance += 25) {
    SCOPED_TRACE(allowance);
    Bench b;
    engine::d::EngineState& st = b.St();
    engine::EngineArena& a = b.Arena();
    b.Paint(fingers);
    const std::uint32_t low = engine::d::Localise(st, b.image.data(), nullptr, engine::d::LocaliseUntil::kRefined);
    engine::FrameSteps steps{allowance};
    engine::d::ResolveGhosts(st, nullptr, steps);
    engine::d::FinishTouchCandidates(st, b.image.data(), nullptr, steps);
    std::vector<int> holders(a.capacity, 0);
    std::size_t touches = 0;
    for (const Candidate* c = a.At(Ref<Candidate>(st.touchList)); c != nullptr && touches <= 64;
         c = a.At(Ref<Candidate>(c->next)), ++touches)
      for (const engine::ShadowCell* cell = a.At(Ref<engine::ShadowCell>(c->shadows)); cell != nullptr;
           cell = a.At(Ref<engine::ShadowCell>(cell->next)))
        ++holders[Ref<Shadow>(cell->shadow).off];
    EXPECT_LE(touches, 64u);
    uncut = uncut || steps.Left() > 0;
    for (const ScanGroupD* g = a.At(Ref<ScanGroupD>(st.firstTaken)); g != nullptr;
         g = a.At(Ref<ScanGroupD>(g->shadowedNext))) {
      const Shadow* sh = a.At(Ref<Shadow>(g->firstShadow));
      for (int i = 0; i < static_cast<std::uint16_t>(g->shadowCount); ++i)
        EXPECT_EQ(sh[i].useCount, holders[a.RefOf(&sh[i]).off]);
    }
    a.low = low;
    b.Paint({{30, 10, 15}});
    b.LocaliseAll();
    const auto next = b.TouchList();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(Bench::Holds(b.BoxOf(*next[0]), 30, 10));
  }
  EXPECT_TRUE(uncut);
}

}  // namespace
