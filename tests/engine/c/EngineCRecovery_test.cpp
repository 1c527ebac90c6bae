// Engine C's second chances (u = 40): a one-to-one crossing aligned before it
// is made again, strong lone Candidates forced to cross, touches recovered
// from a lone Candidate and from Shadows nobody used, and unmatched Tracks
// re-found in the raw Shadows.
#include <gtest/gtest.h>

#include <vector>

#include "CraftedC.h"
#include "engine/c/GhostsC.h"
#include "engine/c/RebuildC.h"
#include "engine/c/ShadowsC.h"
#include "engine/c/TrackerC.h"
#include "support/FakeSections.h"

namespace enginec_test {
namespace {

using engine::LongScanGroup;
using engine::c::ResolveGhosts;

struct Strip {
  int lo, hi;  // the same at both side lines
};

// Crafted Shadows in the image's groups: per axis, one Shadow list a group,
// the groups listed in their order.
struct WithShadows : Crafted {
  explicit WithShadows(const imagec::Layout& l = {}) : Crafted(l) {
    Core().groupsProcessed[0] = Ref<engine::ScanGroup>{};
    Core().groupsProcessed[1] = Ref<engine::ScanGroup>{};
  }
  std::vector<Shadow*> Groups(int axis, const std::vector<std::vector<Strip>>& perGroup) {
    engine::EngineArena& a = A();
    std::vector<Shadow*> made;
    LongScanGroup* g = a.At(Ref<LongScanGroup>{Core().firstGroup[axis].Off()});
    LongScanGroup* prev = nullptr;
    for (const auto& strips : perGroup) {
      EXPECT_NE(g, nullptr);
      if (g == nullptr) break;
      g->firstShadow = Ref<Shadow>{};
      for (const Strip& st : strips) {
        Shadow& sh = NewShadow();
        sh.low1 = sh.low2 = engine::Low16(st.lo);
        sh.high1 = sh.high2 = engine::Low16(st.hi);
        if (!Ref<Shadow>(g->firstShadow)) g->firstShadow = a.RefOf(&sh);
        g->lastShadow = a.RefOf(&sh);
        made.push_back(&sh);
      }
      g->shadowCount = static_cast<std::uint16_t>(strips.size());
      g->shadowedNext = Ref<LongScanGroup>{};
      if (prev != nullptr) prev->shadowedNext = a.RefOf(g);
      else Core().groupsProcessed[axis] = Ref<engine::ScanGroup>{a.RefOf(g).off};
      prev = g;
      g = a.At(Ref<LongScanGroup>(g->next));
    }
    return made;
  }
  const engine::TouchCandidate* FirstTouch() { return A().At(Ref<engine::TouchCandidate>(Core().touchCandidates)); }
};

// One link: B's x range sticks out of A's on one side only, or A's y range
// out of B's; the one that moves holds three exclusive Shadows.
TEST(EngineCRecovery, OneToOneCrossingIsAlignedBeforeItIsMadeAgain) {
  struct Row {
    const char* what;
    int a[4], b[4], ownA, ownB;
    Crafted::Touch touch;
  };
  const Row rows[] = {
      {"B moves right by the room left", {0, 0, 40, 200}, {-30, 80, 30, 120}, 3, 3, {20, 100, 40, 40, 1600}},
      {"B weak stays", {0, 0, 40, 200}, {-30, 80, 30, 120}, 3, 2, {15, 100, 30, 40, 1200}},
      {"A moves down by the room left", {0, 90, 40, 200}, {-100, 80, 100, 120}, 3, 3, {20, 100, 40, 40, 1600}},
      {"A weak stays", {0, 90, 40, 200}, {-100, 80, 100, 120}, 2, 3, {20, 105, 40, 30, 1200}},
      {"out on both sides: no move", {0, 0, 40, 200}, {-30, 80, 50, 120}, 3, 3, {20, 100, 40, 40, 1600}},
  };
  for (const Row& r : rows) {
    Crafted f;
    f.Cand(0, r.a[0], r.a[1], r.a[2], r.a[3], r.ownA, 3 - r.ownA);
    f.Cand(1, r.b[0], r.b[1], r.b[2], r.b[3], r.ownB, 3 - r.ownB);
    ResolveGhosts(f.e.St(), f.e.image.data(), nullptr);
    const auto t = f.Touches();
    ASSERT_EQ(t.size(), 1u) << r.what;
    EXPECT_EQ(t[0].x, r.touch.x) << r.what;
    EXPECT_EQ(t[0].y, r.touch.y) << r.what;
    EXPECT_EQ(t[0].width, r.touch.width) << r.what;
    EXPECT_EQ(t[0].height, r.touch.height) << r.what;
    EXPECT_EQ(t[0].area, r.touch.area) << r.what;
  }
}

// A and B do not meet, but once B is moved into A's x range they do: the
// forced link becomes the touch. Weak, or farther than 5u/2: nothing.
TEST(EngineCRecovery, StrongLoneCandidatesAreForcedToCross) {
  struct Row {
    const char* what;
    int bx0, bx1, ownB;
    std::size_t touches;
  };
  const Row rows[] = {
      {"near and strong", 50, 150, 3, 1},
      {"B with two exclusive Shadows", 50, 150, 2, 0},
      {"B beyond 5u/2", 141, 240, 3, 0},
  };
  for (const Row& r : rows) {
    Crafted f;
    f.Cand(0, 0, 0, 40, 60, 3);
    f.Cand(1, r.bx0, 20, r.bx1, 50, r.ownB, 3 - r.ownB);
    ResolveGhosts(f.e.St(), f.e.image.data(), nullptr);
    const auto t = f.Touches();
    ASSERT_EQ(t.size(), r.touches) << r.what;
    if (r.touches == 1) {
      // B moved by 50 to [0, 100]: the crossing [0, 40] x [20, 50].
      EXPECT_EQ(t[0].x, 20) << r.what;
      EXPECT_EQ(t[0].y, 35) << r.what;
      EXPECT_EQ(t[0].area, 1200u) << r.what;
    }
  }
}

// A lone axis-0 Candidate with three exclusive Shadows: axis 1 is rebuilt
// around it from the two groups' Shadows (a strip y 0 to 40 across the
// frame), A is moved 10 down into it, and the crossing is the touch with
// both head words added.
TEST(EngineCRecovery, LoneCandidateGetsItsPartnerRebuilt) {
  for (const int own : {3, 2}) {
    WithShadows f;
    f.Groups(1, {{{0, 40}}, {{0, 40}}});
    f.Cand(0, -40, -20, 0, 30, own, 3 - own);
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections);
    list.detailLevel = 4;
    ResolveGhosts(f.e.St(), f.e.image.data(), &list);
    const auto t = f.Touches();
    if (own == 2) {
      EXPECT_TRUE(t.empty());
      continue;
    }
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].x, -20);
    EXPECT_EQ(t[0].y, 20);
    EXPECT_EQ(t[0].width, 40);
    EXPECT_EQ(t[0].height, 40);
    const engine::TouchCandidate& tc = *f.FirstTouch();
    EXPECT_EQ(tc.misses, 0);
    EXPECT_EQ(tc.support, 3 + 2);
    EXPECT_EQ(tc.exclusive, 3 + 2);
  }
}

// No Candidate at all: the first unused Shadow of each axis cross at
// [-40, 0] x [0, 40]; a Candidate rebuilt there on each axis from both
// groups (two exclusive Shadows each) gives the touch, and every Shadow is
// left unmarked and used.
TEST(EngineCRecovery, LeftoverShadowsGiveATouch) {
  WithShadows f;
  const auto s0 = f.Groups(0, {{{-40, 0}}, {{-40, 0}}});
  const auto s1 = f.Groups(1, {{{0, 40}}, {{0, 40}}});
  ResolveGhosts(f.e.St(), f.e.image.data(), nullptr);
  const auto t = f.Touches();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].x, -20);
  EXPECT_EQ(t[0].y, 20);
  EXPECT_EQ(t[0].area, 1600u);
  EXPECT_EQ(f.FirstTouch()->exclusive, 4);
  for (const auto* list : {&s0, &s1})
    for (const Shadow* sh : *list) {
      EXPECT_EQ(sh->blockedCount, 3);
      EXPECT_EQ(sh->useCount, 1);
    }
}

// Two exclusive Shadows between the two rebuilt Candidates are not enough.
TEST(EngineCRecovery, LeftoverShadowsNeedMoreThanThreeExclusive) {
  WithShadows f;
  f.Groups(0, {{{-40, 0}}});
  f.Groups(1, {{{0, 40}}});
  ResolveGhosts(f.e.St(), f.e.image.data(), nullptr);
  EXPECT_TRUE(f.Touches().empty());
}

// An unmatched Track finds a crossing rebuilt around its box on both axes;
// with one axis a single Candidate of three exclusive Shadows does, unless
// another unmatched Track lies within 4u of it; a lost Track is not looked for.
TEST(EngineCRecovery, UnmatchedTrackIsRelocatedInTheRawShadows) {
  imagec::Layout three;
  three.axis0.push_back(imagec::Group{0x80, 3, 0xFFFE, imagec::Beams({3}), true});
  struct Row {
    const char* what;
    bool axis1;
    std::uint8_t state;
    int otherX;  // another unmatched Track, 0 none
    bool found;
    std::uint8_t kind, exclusive;
  };
  const Row rows[] = {
      {"crossing", true, 3, 0, true, 0, 5},
      {"axis 0 alone", false, 3, 0, true, 0x40, 3},
      {"axis 0 alone, another Track near", false, 3, 150, false, 0, 0},
      {"axis 0 alone, another Track far", false, 3, 400, true, 0x40, 3},
      {"lost", true, 7, 0, false, 0, 0},
  };
  for (const Row& r : rows) {
    WithShadows f(three);
    f.Groups(0, {{{-40, 0}}, {{-40, 0}}, {{-40, 0}}});
    if (r.axis1) f.Groups(1, {{{0, 40}}, {{0, 40}}});
    TrackH& t = f.NewTrack(r.state, -20, 20, -20, 20);
    t.head.width = 40;
    t.head.height = 40;
    if (r.otherX != 0) f.NewTrack(1, r.otherX, 20, r.otherX, 20);
    engine::c::RelocateTracks(f.e.St(), f.e.image.data(), nullptr);
    const engine::TouchCandidate* c = f.FirstTouch();
    ASSERT_EQ(c != nullptr, r.found) << r.what;
    if (!r.found) continue;
    EXPECT_EQ(f.A().RefOf(c), Ref<engine::TouchCandidate>(t.tail.match)) << r.what;
    EXPECT_EQ(Ref<engine::Track>(c->track).off, f.A().RefOf(&t).off) << r.what;
    EXPECT_EQ(c->misses, r.kind) << r.what;
    EXPECT_EQ(c->exclusive, r.exclusive) << r.what;
    const engine::TouchBox& b = *f.A().At(Ref<engine::TouchBox>(c->box));
    EXPECT_EQ(b.centreX, -20) << r.what;
    if (r.axis1) {
      EXPECT_EQ(b.centreY, 20) << r.what;
    }
    EXPECT_FALSE(Ref<engine::TouchCandidate>(c->next)) << r.what;
  }
}

}  // namespace
}  // namespace enginec_test
