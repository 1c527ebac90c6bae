// Engine B's axis candidates on crafted Shadows: pairing,
// third-group pieces with the axis-1 twin's own height rule, splitting by a
// confirming group, pruning and the unpaired drop; and the ghost stage's
// rules on crafted Candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "EngineBGridFixture.h"
#include "engine/b/CandidatesB.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/AxisGhostsOf.h"
#include "support/CraftedCandidates.h"
#include "engine/b/ShadowsB.h"

namespace engineb_test {
namespace {

using engine::Box;
using engine::Candidate;
using engine::Polygon;
using engine::Ref;
using engine::Shadow;
using engine::ShadowCell;
using engine::b::ScanGroup;

// A zeroed record at a buffer offset the arena gave.
template <typename T>
T* Zeroed(engine::EngineArena& a, std::uint32_t off) {
  std::uint8_t* at = a.Base() + off;
  std::memset(at, 0, sizeof(T));
  return reinterpret_cast<T*>(at);
}

struct Edge {
  std::int16_t low1, low2, high1, high2;
  std::uint8_t flags = 0;  // kind bits not needed here
  std::uint16_t beams = 2;
};

struct Crafted : GridEngine {
  // Groups with no Shadows and empty shadowed-group lists.
  explicit Crafted(std::uint8_t u = 10) : GridEngine(u) {
    Shadows({});
    for (int axis = 0; axis < 2; ++axis) St().core.groupsProcessed[axis] = Ref<engine::ScanGroup>{};
  }
  engine::EngineStateCore& Core() { return St().core; }
  // The group's Shadows, replaced by these (contiguous at the low end).
  Shadow* Put(ScanGroup& g, std::initializer_list<Edge> edges) {
    engine::EngineArena& a = Arena();
    Shadow* first = nullptr;
    std::uint32_t last = 0;
    for (const Edge& e : edges) {
      const std::uint32_t off = engine::ArenaTakeLow(a, sizeof(Shadow));
      auto* sh = Zeroed<Shadow>(a, off);
      sh->low1 = e.low1, sh->low2 = e.low2, sh->high1 = e.high1, sh->high2 = e.high2;
      sh->flags = static_cast<std::uint8_t>(e.flags | g.kind);
      sh->blockedCount = e.beams;
      sh->firstBeam = static_cast<std::uint32_t>(g.firstRef);
      if (first == nullptr) first = sh;
      last = off;
    }
    g.firstShadow = Ref<Shadow>{a.RefOf(first).off};
    g.lastShadow = Ref<Shadow>{last};
    g.shadowCount = static_cast<std::uint16_t>(edges.size());
    return first;
  }
  std::vector<Candidate*> List(Ref<Candidate> head) {
    std::vector<Candidate*> out;
    for (Candidate* c = Arena().At(head); c != nullptr; c = Arena().At(Ref<Candidate>(c->next))) out.push_back(c);
    return out;
  }
  std::vector<Shadow*> ShadowsOf(const Candidate& c) {
    std::vector<Shadow*> out;
    for (ShadowCell* cell = Arena().At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
         cell = Arena().At(Ref<ShadowCell>(cell->next)))
      out.push_back(Arena().At(Ref<Shadow>(cell->shadow)));
    return out;
  }
  Box BoxOf(const Candidate& c) { return engine::LoadBox(Arena().At(Ref<Polygon>(c.polygon))); }
  Polygon* Rect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    return support::RectPolygon(Core(), x0, y0, x1, y1);
  }
  Candidate* Make(Polygon* poly, std::initializer_list<Shadow*> shadows, std::uint8_t misses, std::uint8_t closed) {
    return support::CandidateOver(Core(), poly, shadows, misses, closed);
  }
  void SetList(int axis, std::initializer_list<Candidate*> list) {
    Ref<Candidate> head{};
    std::vector<Candidate*> v(list);
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      (*it)->next = head;
      head = Arena().RefOf(*it);
    }
    Core().candidates[axis] = head;
  }
};

// ---- 7.106 -------------------------------------------------------------------

TEST(EngineBCandidates, TwoCrossingShadowsGiveOneClosedPair) {
  Crafted e;
  ScanGroup& g1 = e.G(0, 0);
  ScanGroup& g2 = e.G(0, 1);
  e.Put(g1, {{0, 0, 20, 20}});
  e.Put(g2, {{-40, 40, -20, 60}});  // slanted: x -40 at y -120, 40 at y 120
  const auto list = e.List(engine::b::PairAxis0Groups(g1, g2, e.St(), nullptr));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->misses, 0);
  EXPECT_EQ(list[0]->support, 2);
  const Box b = e.BoxOf(*list[0]);
  EXPECT_GE(b.minX, -1);
  EXPECT_LE(b.maxX, 21);
  // b's (the second group's) cell heads a's.
  const auto sh = e.ShadowsOf(*list[0]);
  ASSERT_EQ(sh.size(), 2u);
  EXPECT_EQ(sh[0], engine::b::FirstShadowOf(e.St(), g2));
  EXPECT_EQ(sh[1]->useCount, 1);
}

TEST(EngineBCandidates, OpenShadowCountsNotAsClosed) {
  Crafted e;
  ScanGroup& g1 = e.G(0, 0);
  ScanGroup& g2 = e.G(0, 1);
  e.Put(g1, {{0, 0, 20, 20}});
  e.Put(g2, {{-170, -170, 20, 20, 0x40}});
  const auto list = e.List(engine::b::PairAxis0Groups(g1, g2, e.St(), nullptr));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->support, 1);
}

TEST(EngineBCandidates, ActiveAreaIsStrict) {
  engine::EngineStateCore s{};
  s.rowXMin = -160, s.rowXMax = 160, s.rowYMin = -80, s.rowYMax = 80;
  using engine::family2::InActiveArea;
  EXPECT_FALSE(InActiveArea(Box{-180, -10, -160, 10}, s));
  EXPECT_TRUE(InActiveArea(Box{-180, -10, -159, 10}, s));
  EXPECT_FALSE(InActiveArea(Box{160, -10, 170, 10}, s));
  EXPECT_FALSE(InActiveArea(Box{0, 80, 10, 90}, s));
  EXPECT_FALSE(InActiveArea(Box{0, -90, 10, -80}, s));
  EXPECT_TRUE(InActiveArea(Box{0, 79, 10, 90}, s));
}

TEST(EngineBCandidates, PairOutsideTheActiveAreaIsDropped) {
  Crafted e;
  ScanGroup& g1 = e.G(0, 0);
  ScanGroup& g2 = e.G(0, 1);
  e.Put(g1, {{-190, -190, -160, -160}});
  e.Put(g2, {{-190, -190, -160, -160}});
  EXPECT_TRUE(e.List(engine::b::PairAxis0Groups(g1, g2, e.St(), nullptr)).empty());
  EXPECT_EQ(engine::b::FirstShadowOf(e.St(), g1)->useCount, 0);
}

// A third group's piece narrower than u/2 is discarded: the Candidate has a
// miss; one of 8 units is kept.
TEST(EngineBCandidates, NarrowThirdGroupPieceCountsAMiss) {
  for (const auto& [cut, misses] : {std::pair<std::int16_t, int>{18, 1}, {12, 0}}) {
    Crafted e;
    ScanGroup& g1 = e.G(0, 0);
    ScanGroup& g2 = e.G(0, 1);
    ScanGroup& g3 = e.G(0, 2);
    e.Put(g1, {{0, 0, 20, 20}});
    e.Put(g2, {{0, 0, 20, 20}});
    e.Put(g3, {{cut, cut, 40, 40}});
    const auto list = e.List(engine::b::BuildAxis0Candidates(g1, g2, g3, e.St(), nullptr));
    ASSERT_EQ(list.size(), 1u) << cut;
    EXPECT_EQ(list[0]->misses, misses) << cut;
    if (misses == 0) {
      EXPECT_EQ(e.BoxOf(*list[0]).minX, cut);
    }
  }
}

// Axis 1 is not a mechanical twin: a piece cut by a closed Shadow of the third
// group needs a height of u, one cut at an open Shadow u/2; on axis 0 the
// same 7-unit piece is kept.
TEST(EngineBCandidates, AxisOnePieceHeights) {
  struct Case {
    int axis;
    std::uint8_t flags;
    int misses;
  };
  for (const Case c : {Case{1, 0, 1}, Case{1, 0x40, 0}, Case{0, 0, 0}, Case{0, 0x40, 0}}) {
    Crafted e;
    ScanGroup& g1 = e.G(c.axis, 0);
    ScanGroup& g2 = e.G(c.axis, 1);
    ScanGroup& g3 = e.G(c.axis, 2);
    e.Put(g1, {{0, 0, 20, 20}});
    e.Put(g2, {{0, 0, 20, 20}});
    // Closed: 7 units of the strip 0..20; open at the low end: the same 7 units.
    e.Put(g3, {{static_cast<std::int16_t>(c.flags ? -200 : -20), static_cast<std::int16_t>(c.flags ? -200 : -20), 7, 7,
                c.flags}});
    const auto list = e.List(c.axis == 0 ? engine::b::BuildAxis0Candidates(g1, g2, g3, e.St(), nullptr)
                                         : engine::b::BuildAxis1Candidates(g1, g2, g3, e.St(), nullptr));
    ASSERT_EQ(list.size(), 1u) << c.axis << " " << int(c.flags);
    EXPECT_EQ(list[0]->misses, c.misses) << c.axis << " " << int(c.flags);
  }
}

TEST(EngineBCandidates, ConfirmingGroupSplitsACandidate) {
  Crafted e;
  ScanGroup& g1 = e.G(0, 0);
  ScanGroup& g2 = e.G(0, 1);
  ScanGroup& g3 = e.G(0, 2);
  e.Put(g1, {{0, 0, 40, 40}});
  e.Put(g2, {{0, 0, 40, 40}});
  Shadow* s3 = e.Put(g3, {{0, 0, 12, 12}, {24, 24, 40, 40}});
  e.Core().candidates[0] = engine::b::PairAxis0Groups(g1, g2, e.St(), nullptr);
  ASSERT_EQ(e.List(e.Core().candidates[0]).size(), 1u);
  const auto list = e.List(engine::b::ConfirmAxis0Candidates(&g3, e.St(), nullptr));
  ASSERT_EQ(list.size(), 2u);
  int withFirst = 0, withSecond = 0;
  for (Candidate* c : list) {
    const auto sh = e.ShadowsOf(*c);
    EXPECT_EQ(sh.size(), 3u);
    const bool a = std::find(sh.begin(), sh.end(), &s3[0]) != sh.end();
    const bool b = std::find(sh.begin(), sh.end(), &s3[1]) != sh.end();
    EXPECT_NE(a, b);
    withFirst += a, withSecond += b;
    EXPECT_EQ(c->misses, 0);
    EXPECT_EQ(c->support, 3);
  }
  EXPECT_EQ(withFirst, 1);
  EXPECT_EQ(withSecond, 1);
}

TEST(EngineBCandidates, PruneByMissesAndExclusiveShadows) {
  struct Case {
    int shadows;
    std::uint8_t misses, closed;
    bool stays;
  };
  for (const Case c :
       {Case{2, 2, 2, false}, Case{3, 2, 3, true}, Case{2, 0, 0, false}, Case{1, 0, 1, true}, Case{2, 1, 2, true}}) {
    Crafted e;
    ScanGroup& g = e.G(0, 0);
    Shadow* sh = e.Put(g, {{0, 0, 5, 5}, {10, 10, 15, 15}, {20, 20, 25, 25}});
    Candidate* x = nullptr;
    if (c.shadows == 1) x = e.Make(e.Rect(0, 0, 20, 20), {&sh[0]}, c.misses, c.closed);
    if (c.shadows == 2) x = e.Make(e.Rect(0, 0, 20, 20), {&sh[0], &sh[1]}, c.misses, c.closed);
    if (c.shadows == 3) x = e.Make(e.Rect(0, 0, 20, 20), {&sh[0], &sh[1], &sh[2]}, c.misses, c.closed);
    e.SetList(0, {x});
    const auto list = e.List(engine::b::PruneCandidates(e.Core().candidates[0], e.St()));
    EXPECT_EQ(list.size(), c.stays ? 1u : 0u) << c.shadows << " " << int(c.misses) << " " << int(c.closed);
    if (!c.stays) {
      EXPECT_EQ(sh[0].useCount, 0);
    }
  }
}

// The weakest first: of two sharing a Shadow, the one with fewer closed
// Shadows goes, and the other then holds the Shadow alone.
TEST(EngineBCandidates, PruneTakesTheWeakestFirst) {
  Crafted e;
  ScanGroup& g = e.G(0, 0);
  Shadow* sh = e.Put(g, {{0, 0, 5, 5}, {10, 10, 15, 15}, {20, 20, 25, 25}});
  Candidate* strong = e.Make(e.Rect(0, 0, 20, 20), {&sh[0], &sh[1]}, 1, 2);
  Candidate* weak = e.Make(e.Rect(0, 0, 20, 20), {&sh[0], &sh[2]}, 1, 1);
  e.SetList(0, {strong, weak});
  const auto list = e.List(engine::b::PruneCandidates(e.Core().candidates[0], e.St()));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], strong);
  EXPECT_EQ(strong->exclusive, 2);
}

TEST(EngineBCandidates, DropUnpaired) {
  Crafted e;
  ScanGroup& g = e.G(0, 0);
  Shadow* sh = e.Put(g, {{0, 0, 5, 5}, {10, 10, 15, 15}});
  // Two closed Shadows and no miss: stays without a partner.
  Candidate* kept = e.Make(e.Rect(0, 0, 20, 20), {&sh[0], &sh[1]}, 0, 2);
  // One closed Shadow, shared (not exclusive), no partner: goes.
  Candidate* lone = e.Make(e.Rect(50, 0, 70, 20), {&sh[0]}, 0, 1);
  // The same with an axis-1 Candidate within 3u/2 = 15: stays.
  Candidate* paired = e.Make(e.Rect(100, 0, 120, 20), {&sh[1]}, 0, 1);
  Candidate* partner = e.Make(e.Rect(135, 0, 150, 20), {&sh[0], &sh[1]}, 0, 2);
  e.SetList(0, {kept, lone, paired});
  e.SetList(1, {partner});
  engine::b::DropUnpairedCandidates(e.St());
  const auto list = e.List(e.Core().candidates[0]);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], kept);
  EXPECT_EQ(list[1], paired);
  EXPECT_FALSE(Ref<engine::CandidatePiece>(partner->pieces));
}

// ---- 7.104 on crafted Candidates ---------------------------------------------

// One axis-0 and one axis-1 Candidate, both closed, no misses: one link,
// one TouchCandidate of kind 0 at the crossing.
TEST(EngineBGhostRules, SingleCrossing) {
  Crafted e;
  Shadow* a = e.Put(e.G(0, 0), {{0, 0, 20, 20}, {0, 0, 20, 20}});
  Shadow* b = e.Put(e.G(1, 0), {{0, 0, 20, 20}, {0, 0, 20, 20}});
  e.SetList(0, {e.Make(e.Rect(0, -100, 20, 100), {&a[0], &a[1]}, 0, 2)});
  e.SetList(1, {e.Make(e.Rect(-100, 0, 100, 20), {&b[0], &b[1]}, 0, 2)});
  engine::b::ResolveGhosts(e.St(), e.image.data(), nullptr);
  const auto t = e.Touches();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].kind, 0);
  EXPECT_EQ(t[0].closed, 4);
  EXPECT_EQ(t[0].x, 10);
  EXPECT_EQ(t[0].y, 10);
  EXPECT_EQ(t[0].width, 20);
  EXPECT_EQ(t[0].area, 400u);
}

// A crossing below u/2 in both directions never links; one narrow in one
// direction only links when one of its Candidates has an exclusive Shadow.
TEST(EngineBGhostRules, ExtentRules) {
  struct Case {
    std::int16_t width, height;
    bool exclusive;
    bool touch;
  };
  // u = 40: u/2 = 20 (the kernel does not cross polygons thinner than its
  // side band, so the narrow crossings are 12 units wide).
  for (const Case c : {Case{12, 12, true, false}, Case{12, 160, true, true}, Case{12, 160, false, false},
                       Case{160, 12, true, true}, Case{160, 12, false, false}, Case{80, 80, false, true}}) {
    Crafted e(40);
    Shadow* a = e.Put(e.G(0, 0), {{0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 20, 20}});
    Shadow* b = e.Put(e.G(1, 0), {{0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 20, 20}});
    Candidate* x = e.Make(e.Rect(0, -200, c.width, 200), {&a[0], &a[1], &a[2]}, 0, 3);
    Candidate* y = e.Make(e.Rect(-200, 0, 200, c.height), {&b[0], &b[1], &b[2]}, 0, 3);
    if (!c.exclusive)
      for (int i = 0; i < 3; ++i) a[i].useCount = 2, b[i].useCount = 2;
    e.SetList(0, {x});
    e.SetList(1, {y});
    engine::b::ResolveGhosts(e.St(), e.image.data(), nullptr);
    EXPECT_EQ(e.Touches().size(), c.touch ? 1u : 0u) << c.width << "x" << c.height << " " << c.exclusive;
  }
}

// The edge case of a lone axis-0 Candidate: 3 exclusive and 5 closed
// Shadows (sum 8) give a TouchCandidate of kind 0x80, 3 and 4 do not. The
// Candidate must first survive IsCandidateKept, whose limit for 5 closed
// Shadows is 3 exclusive ones: a Track predicting into it keeps it.
TEST(EngineBGhostRules, LoneAxisZeroCandidate) {
  for (const auto& [closed, touch] : {std::pair<std::uint8_t, bool>{5, true}, {4, false}}) {
    Crafted e;
    Shadow* a = e.Put(e.G(0, 0), {{0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 20, 20}});
    Candidate* x = e.Make(e.Rect(0, -20, 20, 20), {&a[0], &a[1], &a[2]}, 0, closed);
    e.SetList(0, {x});
    engine::EngineArena& arena = e.Arena();
    auto& track = *Zeroed<engine::TrackH>(arena, engine::ArenaTake(arena, engine::FreeList::LowTrack));
    track.head.state = engine::track_state::kDownWithId;
    track.head.predictedX = 10;
    track.head.predictedY = 0;
    e.Core().tracks = Ref<engine::Track>{arena.RefOf(&track).off};
    engine::b::ResolveGhosts(e.St(), e.image.data(), nullptr);
    const auto t = e.Touches();
    ASSERT_EQ(t.size(), touch ? 1u : 0u) << int(closed);
    if (touch) {
      EXPECT_EQ(t[0].kind, 0x80);
      EXPECT_EQ(t[0].x, 10);
    }
  }
}

// Without a Track the same Candidate needs more exclusive Shadows than the
// limit (3 for fewer than 6 closed ones).
TEST(EngineBGhostRules, CandidateKeptByExclusiveShadows) {
  for (const auto& [n, kept] : {std::pair<int, bool>{3, false}, {4, true}}) {
    Crafted e;
    Shadow* a = e.Put(e.G(0, 0), {{0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 20, 20}});
    Candidate* x = n == 3 ? e.Make(e.Rect(0, -20, 20, 20), {&a[0], &a[1], &a[2]}, 0, 5)
                          : e.Make(e.Rect(0, -20, 20, 20), {&a[0], &a[1], &a[2], &a[3]}, 0, 5);
    EXPECT_EQ(engine::b::IsCandidateKept(*x, e.St()), kept) << n;
  }
}

// A link with bigger links on two sides stays, with bigger links on three
// sides it is released (the final weight rules, step 10).
TEST(EngineBGhostRules, SurroundedOnThreeSides) {
  for (int sides : {2, 3}) {
    Crafted e;
    engine::EngineArena& a = e.Arena();
    // The links live in the arena: carved at the low end.
    std::vector<engine::CandidateLink*> in;
    const Box boxes[5] = {{0, 0, 30, 30}, {40, -5, 80, 35}, {-50, -5, -10, 35}, {-5, 40, 35, 80}, {-5, -60, 35, -10}};
    Ref<engine::CandidateLink> head{};
    for (int i = 0; i < 1 + sides; ++i) {
      auto* l = Zeroed<engine::CandidateLink>(a, engine::ArenaTakeLow(a, sizeof(engine::CandidateLink)));
      l->crossing = a.RefOf(e.Rect(boxes[i].minX, boxes[i].minY, boxes[i].maxX, boxes[i].maxY));
      l->area = static_cast<std::uint32_t>((boxes[i].maxX - boxes[i].minX) * (boxes[i].maxY - boxes[i].minY));
      l->weight = 1;
      head = engine::InsertByArea(a, *l, head);
      in.push_back(l);
    }
    EXPECT_EQ(engine::family2::Surrounded(*in[0], head, e.Core()), sides >= 3) << sides;
  }
}

// IsLinkKept: a link alone on both lists goes when its Candidates hold no
// exclusive Shadow and its width and height sum below 5u/2; a link between
// bigger neighbours on both lists goes when twice its area is below both.
TEST(EngineBGhostRules, LinkKeptRules) {
  Crafted e;
  engine::EngineArena& a = e.Arena();
  Shadow* sh = e.Put(e.G(0, 0), {{0, 0, 5, 5}, {10, 10, 15, 15}});
  sh[0].useCount = 1, sh[1].useCount = 1;  // Make raises them to 2: not exclusive
  Candidate* x = e.Make(e.Rect(0, -100, 20, 100), {&sh[0], &sh[1]}, 0, 2);
  Candidate* y = e.Make(e.Rect(-100, 0, 100, 20), {&sh[0], &sh[1]}, 0, 2);
  auto link = [&](std::uint32_t area, std::int16_t w, std::int16_t h) {
    auto* l = Zeroed<engine::CandidateLink>(a, engine::ArenaTakeLow(a, sizeof(engine::CandidateLink)));
    l->area = area;
    l->width = w;
    l->height = h;
    l->candidate[0] = a.RefOf(x);
    l->candidate[1] = a.RefOf(y);
    return l;
  };
  EXPECT_FALSE(engine::b::IsLinkKept(*link(100, 10, 14), e.St()));  // 24 < 25
  EXPECT_TRUE(engine::b::IsLinkKept(*link(100, 10, 15), e.St()));
  // Between bigger neighbours on both lists (u^2 = 100).
  auto between = [&](std::uint32_t area, std::uint32_t r, std::uint32_t q) {
    engine::CandidateLink* p = link(area, 20, 20);
    engine::CandidateLink* n0 = link(r, 20, 20);
    engine::CandidateLink* n1 = link(q, 20, 20);
    p->next0 = a.RefOf(n0), n0->previous0 = a.RefOf(p);
    p->previous1 = a.RefOf(n1), n1->next1 = a.RefOf(p);
    return engine::b::IsLinkKept(*p, e.St());
  };
  EXPECT_FALSE(between(60, 121, 121));  // 2a = 120 >= u^2, below both
  EXPECT_TRUE(between(60, 121, 120));
  EXPECT_FALSE(between(40, 81, 10));  // 2a = 80 < u^2, below one
  EXPECT_TRUE(between(40, 80, 80));
}

// Ghost pass 1 on four Candidates: X1 crosses Y1 (R1) and Y2 (the ghost G),
// X2 crosses Y2 (R2). R1 and R2 weigh 3, G weighs 1; G beside R1 on X1's list
// is released when its area is below that of R2, its larger neighbour on
// Y2's list. With an area as large as R2's it stays (and, being at least
// 4u^2 without bigger links around, survives the final rules).
TEST(EngineBGhostRules, GhostBesideAHeavierLinkIsReleased) {
  for (const auto& [x1Top, touches] : {std::pair<std::int16_t, std::size_t>{85, 2}, {100, 3}}) {
    Crafted e;
    Shadow* sh = e.Put(e.G(0, 0), {{0, 0, 5, 5},
                                   {10, 10, 15, 15},
                                   {20, 20, 25, 25},
                                   {30, 30, 35, 35},
                                   {40, 40, 45, 45},
                                   {50, 50, 55, 55},
                                   {60, 60, 65, 65},
                                   {70, 70, 75, 75}});
    Candidate* x1 = e.Make(e.Rect(0, -100, 20, x1Top), {&sh[0], &sh[1]}, 0, 2);
    Candidate* x2 = e.Make(e.Rect(60, 40, 80, 100), {&sh[2], &sh[3]}, 0, 2);
    Candidate* y1 = e.Make(e.Rect(-100, 0, 40, 20), {&sh[4], &sh[5]}, 0, 2);
    Candidate* y2 = e.Make(e.Rect(-100, 60, 100, 90), {&sh[6], &sh[7]}, 0, 2);
    e.SetList(0, {x1, x2});
    e.SetList(1, {y1, y2});
    engine::b::ResolveGhosts(e.St(), e.image.data(), nullptr);
    const auto t = e.Touches();
    ASSERT_EQ(t.size(), touches) << x1Top;
    int real = 0;
    for (const auto& c : t) real += (c.x == 10 && c.y == 10) || (c.x == 70 && c.y == 75);
    EXPECT_EQ(real, 2) << x1Top;
  }
}

// The ghost tests of a link beside a stronger one (IsGhostAlong0).
TEST(EngineBGhostRules, GhostAlongRules) {
  Crafted e;
  engine::EngineArena& a = e.Arena();
  auto link = [&](std::uint32_t area, std::uint8_t weight, std::uint8_t near) {
    auto* l = Zeroed<engine::CandidateLink>(a, engine::ArenaTakeLow(a, sizeof(engine::CandidateLink)));
    l->area = area;
    l->weight = weight;
    l->nearTrack = near;
    return l;
  };
  // u^2 = 100, 4u^2 = 400. Without a neighbour on its other list:
  engine::CandidateLink* v = link(300, 3, 0);
  EXPECT_TRUE(engine::b::IsGhostAlong0(*link(149, 1, 0), *v, e.St()));  // 2 x 149 < 300
  EXPECT_FALSE(engine::b::IsGhostAlong0(*link(150, 1, 0), *v, e.St()));
  EXPECT_TRUE(engine::b::IsGhostAlong0(*link(74, 1, 1), *v, e.St()));  // near: 4 x 74 < 300
  EXPECT_FALSE(engine::b::IsGhostAlong0(*link(75, 1, 1), *v, e.St()));
  EXPECT_FALSE(engine::b::IsGhostAlong0(*link(400, 1, 0), *link(1000, 3, 0), e.St()));  // 4u^2 keeps
  // With a larger neighbour n on its axis-1 list.
  auto withNeighbour = [&](std::uint32_t area, std::uint8_t weight, std::uint8_t near, std::uint32_t na) {
    engine::CandidateLink* w = link(area, weight, near);
    engine::CandidateLink* n = link(na, 1, 0);
    w->next1 = a.RefOf(n);
    n->previous1 = a.RefOf(w);
    return w;
  };
  // Lighter than v, smaller than v: released when below n.
  EXPECT_TRUE(engine::b::IsGhostAlong0(*withNeighbour(200, 1, 0, 250), *v, e.St()));
  EXPECT_FALSE(engine::b::IsGhostAlong0(*withNeighbour(200, 1, 0, 200), *v, e.St()));
  // Lighter, not smaller than v: also area / 2 below v's.
  EXPECT_TRUE(engine::b::IsGhostAlong0(*withNeighbour(350, 1, 0, 400), *v, e.St()));
  // As heavy as v: kept when not smaller than v.
  EXPECT_FALSE(engine::b::IsGhostAlong0(*withNeighbour(350, 3, 0, 400), *v, e.St()));
  EXPECT_TRUE(engine::b::IsGhostAlong0(*withNeighbour(250, 3, 0, 400), *v, e.St()));
  // Near, lighter: released below both n and v; as heavy: twice the area below both.
  EXPECT_TRUE(engine::b::IsGhostAlong0(*withNeighbour(250, 1, 1, 260), *v, e.St()));
  EXPECT_FALSE(engine::b::IsGhostAlong0(*withNeighbour(250, 3, 1, 260), *v, e.St()));
  EXPECT_TRUE(engine::b::IsGhostAlong0(*withNeighbour(100, 3, 1, 260), *v, e.St()));
}

}  // namespace
}  // namespace engineb_test
