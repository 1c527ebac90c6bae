// The ghost stage's rules on hand-built Candidates and links laid into a
// real engine's arena: link lists, pairing tests, lone partners, release and
// scoring, and the scan level requested for the next frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "GhostFixture.h"

using namespace engine;
using scene::Scene;

namespace {

using ghostfix::Fixture;

// Each partner is placed by its minimum y: b2 starts at 100 and goes first, while b1 and b3 both
// start at 300 and keep their insertion order. Sorting by minimum x would leave l1 ahead of l2,
// since both of their partners start at 0.
TEST(GhostRules, InsertLinkOrdersByThePartnersMinimumAndKeepsTiesInOrder) {
  Fixture f;
  Shadow& sh = f.NewShadow();
  Candidate& c0 = f.Cand(0, 0, 0, 1000, 100, {&sh});
  Candidate& b1 = f.Cand(1, 0, 300, 100, 400, {&sh});
  Candidate& b2 = f.Cand(1, 0, 100, 100, 200, {&sh});
  Candidate& b3 = f.Cand(1, 500, 300, 600, 400, {&sh});
  CandidateLink& l1 = f.Link(c0, b1);
  CandidateLink& l2 = f.Link(c0, b2);
  CandidateLink& l3 = f.Link(c0, b3);
  EXPECT_EQ(f.ListOf(c0, 0), (std::vector<CandidateLink*>{&l2, &l1, &l3}));
  // One link counts at both of its ends, so c0 reaches 3 while each partner stays at 1.
  EXPECT_EQ(c0.settled, 3);
  EXPECT_EQ(b1.settled, 1);
  // Area list: ascending, equal areas in insertion order.
  l1.area = 50;
  l2.area = 20;
  l3.area = 50;
  Ref<CandidateLink> head{};
  // The returned head must be kept, because l2 with area 20 goes in front of l1 and becomes the
  // new head.
  head = InsertByArea(f.a, l1, head);
  head = InsertByArea(f.a, l2, head);
  head = InsertByArea(f.a, l3, head);
  std::vector<CandidateLink*> order;
  // The area list runs through its own nextArea field, so a link can stand in it and in its
  // Candidates' lists at once.
  for (CandidateLink* l = f.a.At(head); l != nullptr; l = f.a.At(Ref<CandidateLink>(l->nextArea))) order.push_back(l);
  EXPECT_EQ(order, (std::vector<CandidateLink*>{&l2, &l1, &l3}));
}

TEST(GhostRules, PairingCountTestTouchingBoxesAndTheExtentTest) {
  const struct Case {
    const char* name;
    int bx0, by0, bx1, by1;
    // With M the sum of the misses and S the sum of the supports, a pair needs S / 2 > M in whole
    // numbers. Misses 1+0 with supports 2+1 give 3 / 2 = 1, which does not exceed 1; supports 2+2
    // give 2 and pass.
    std::uint8_t misses0, misses1, support0, support1;
    bool exclusive;
    bool linked;
  } cases[] = {
      {"overlap", 50, 50, 150, 150, 0, 0, 1, 1, false, true},
      {"shares only an edge", 100, 50, 200, 150, 0, 0, 3, 3, true, false},
      {"misses 1+0, supports 2+2", 50, 50, 150, 150, 1, 0, 2, 2, false, true},
      {"misses 1+0, supports 2+1", 50, 50, 150, 150, 1, 0, 2, 1, false, false},
      // S / 2 must exceed M: equal is not enough.
      {"S/2 > M: misses 1+1, supports 2+2 (S/2 = M)", 50, 50, 150, 150, 1, 1, 2, 2, false, false},
      {"S/2 > M: misses 1+1, supports 3+2 (S/2 = M)", 50, 50, 150, 150, 1, 1, 3, 2, false, false},
      {"S/2 > M: misses 1+1, supports 3+3", 50, 50, 150, 150, 1, 1, 3, 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Fixture per case keeps the Candidates and links of one case out of the next.
    Fixture f;
    Shadow& own = f.NewShadow();
    Shadow& shared = f.NewShadow();
    Candidate& a = f.Cand(0, 0, 0, 100, 100, {&shared}, c.misses0, c.support0);
    Candidate& b = f.Cand(1, c.bx0, c.by0, c.bx1, c.by1, {&shared}, c.misses1, c.support1);
    // The extra Candidate lies far from both boxes and holds a Shadow that neither of them uses,
    // so it cannot take part in their crossing.
    if (c.exclusive) f.Cand(0, 2000, 2000, 2100, 2100, {&own});
    PairCandidates<GhostPolicyA>(f.s);
    // A nonzero pieces offset is the sign of a link; both ends are checked because a link must
    // hang on each of them.
    EXPECT_EQ(Ref<CandidatePiece>(a.pieces).off != 0, c.linked);
    EXPECT_EQ(Ref<CandidatePiece>(b.pieces).off != 0, c.linked);
  }
  // A crossing 3u by u/4: linked only with an exclusive Shadow; u/4 by u/4 never.
  for (const bool exclusive : {false, true})
    for (const bool wide : {true, false}) {
      Fixture f;
      const int u = f.u, q = u / 4;
      Shadow& sh = f.NewShadow();
      Shadow& other = f.NewShadow();
      // This strip is 10u by u/4 and crosses an upright one that is 3u or u/4 wide, so the overlap
      // is 3u by u/4 or u/4 by u/4.
      Candidate& a = f.Cand(0, 0, 0, 10 * u, q, {&sh});
      // A second holder on the same axis, far from the crossing, is enough to end the exclusive
      // use of the Shadow.
      if (!exclusive) f.Cand(0, 20 * u, 20 * u, 21 * u, 21 * u, {&sh});
      Candidate& b = f.Cand(1, 0, 0, wide ? 3 * u : q, 10 * u, {&other});
      if (!exclusive) f.Cand(1, 30 * u, 30 * u, 31 * u, 31 * u, {&other});
      PairCandidates<GhostPolicyA>(f.s);
      EXPECT_EQ(Ref<CandidatePiece>(a.pieces).off != 0, exclusive && wide) << exclusive << wide;
      (void)b;
    }
}

TEST(GhostRules, LonePartnerIsTheNearestEarliestAndNeverOneWithTwoLinks) {
  Fixture f;
  const int u = f.u;
  Shadow& s1 = f.NewShadow();
  Shadow& s2 = f.NewShadow();
  Shadow& s3 = f.NewShadow();
  Shadow& s4 = f.NewShadow();
  Shadow& s5 = f.NewShadow();
  Candidate& busy = f.Cand(0, 0, 0, u, u, {&s1});
  // This box and the next mirror each other across the diagonal, so their distances to lone tie
  // and the order in the list has to decide.
  Candidate& first = f.Cand(0, 4 * u, 0, 5 * u, u, {&s2});
  Candidate& second = f.Cand(0, 0, 4 * u, u, 5 * u, {&s3});
  Candidate& lone = f.Cand(1, 2 * u, 2 * u, 3 * u, 3 * u, {&s4});
  Candidate& x = f.Cand(1, 100 * u, 0, 101 * u, u, {&s5});
  Candidate& y = f.Cand(1, 100 * u, 4 * u, 101 * u, 5 * u, {&s5});
  // x and y lie about 100u away and serve only to give busy its two links, which rule it out
  // although it was made before first.
  f.Link(busy, x);
  f.Link(busy, y);
  // No indexing pass runs in this test, so the exclusive counts are set by hand.
  for (Candidate* c : {&busy, &first, &second, &lone}) c->exclusive = 3;
  // first and second are both 2u away (x gap + y gap); busy is nearer but has two links.
  EXPECT_EQ(FindLonePartner<GhostPolicyA>(lone, f.s.candidates[0], f.s), &first);
  // Without support the limit has no value: no partner.
  for (Candidate* c : {&busy, &first, &second, &lone}) c->support = 0;
  // Only the supports changed since the call above, so the missing partner comes from them alone.
  EXPECT_EQ(FindLonePartner<GhostPolicyA>(lone, f.s.candidates[0], f.s), nullptr);
}

TEST(GhostRules, ReleasingALastLinkMakesTheOtherHoldersShadowExclusiveAndRaisesItsWeight) {
  Fixture f;
  Shadow& shared = f.NewShadow();
  Shadow& own0 = f.NewShadow();
  Shadow& own1 = f.NewShadow();
  Candidate& a = f.Cand(0, 0, 0, 100, 100, {&shared, &own0});
  Candidate& ghostA = f.Cand(0, 200, 0, 300, 100, {&shared});
  Candidate& b = f.Cand(1, 0, 0, 100, 100, {&own1});
  Candidate& b2 = f.Cand(1, 200, 0, 300, 100, {&own1});
  CandidateLink& keep = f.Link(a, b2);
  CandidateLink& ghost = f.Link(ghostA, b);
  // A reference, so that the list built here is the fixture's own.
  Ref<CandidateLink>& head = f.head;
  for (CandidateLink* l : {&keep, &ghost}) {
    l->weight = 1;
    l->crossing = Ref<Polygon>(a.polygon);
    head = InsertByArea(f.a, *l, head);
  }
  // Users are counted separately for each axis, and this must come before ScoreLinks, which reads
  // the exclusive counts. On axis 0 shared has two holders, a and ghostA, so only own0 counts for
  // a.
  IndexShadowUsers(f.s.candidates[0], f.s);
  IndexShadowUsers(f.s.candidates[1], f.s);
  EXPECT_EQ(a.exclusive, 1);  // own0 only
  ScoreLinks(head, f.s);
  EXPECT_EQ(keep.weight, 1 + 1 + 0);  // own1 is held twice
  EXPECT_EQ(f.CheckLinks(true), "");
  // This was the last link of both ghostA and b. Their Shadows are given back, which leaves shared
  // to a and own1 to b2.
  ReleaseLink(ghost, f.s);
  EXPECT_EQ(ghostA.misses, kDeadCandidate);
  EXPECT_EQ(shared.useCount, 1);
  EXPECT_EQ(a.exclusive, 2);
  EXPECT_EQ(b2.exclusive, 1);  // own1 is now b2's alone
  ScoreLinks(head, f.s);
  // The sum is 4 and not 2 + 3 = 5: scoring again does not add to the weight from the first pass.
  EXPECT_EQ(keep.weight, 1 + 2 + 1);
  EXPECT_EQ(f.CheckLinks(true), "");
}

TEST(GhostRules, MergingAContainedCrossingAddsTheMissingShadows) {
  Fixture f;
  Shadow& s1 = f.NewShadow();
  Shadow& s2 = f.NewShadow();
  Shadow& weak = f.NewShadow(shadowflag::kWeak);
  Candidate& c = f.Cand(0, 0, 0, 100, 100, {&s1});
  Candidate& src = f.Cand(0, 0, 0, 100, 100, {&s1, &s2, &weak});
  const std::uint8_t support = c.support;
  // s1 is already in c's list and must not be counted twice; s2 and weak are added, and each gains
  // a user.
  MergeIntoList(c, Ref<ShadowCell>(src.shadows), f.a);
  EXPECT_EQ(c.support, support + 1);  // s2; the weak one adds no support
  EXPECT_EQ(s1.useCount, 2);
  EXPECT_EQ(s2.useCount, 2);
  EXPECT_EQ(weak.useCount, 2);
}

TEST(GhostRules, UpdateScanLevelSequence) {
  Fixture f;
  EngineStateA& st = f.st;
  EngineArena& a = f.a;
  st.highestGroupLevel = 0x40000000u;
  st.deviceScanLevel = kLevelAll;
  // The inner area spans 100 to 900 on both axes. The box of outside starts at x = 50, so crossing
  // one border is enough to count as outside.
  st.innerXMin = 100;
  st.innerXMax = 900;
  st.innerYMin = 100;
  st.innerYMax = 900;
  st.sixtyUnitPerD = 60;
  st.hundredTwentyUnitPerD = 120;
  f.s.frameInterval = 10;
  // Track records with the fields the level reads.
  std::vector<std::uint8_t*> tracks;
  auto setTracks = [&](std::vector<int> speeds) {
    f.s.tracks = Ref<Track>{};
    for (int v : speeds) {
      // Records of earlier steps stay in the arena; only the list head is reset. Each new record
      // goes in front, so the list holds the speeds in reverse order.
      const std::uint32_t off = ArenaTakeLow(a, 68);
      std::memset(a.Base() + off, 0, 68);
      dev::StoreU16(a.Base() + off + trackfield::kSpeed, static_cast<std::uint16_t>(v));
      dev::StoreU32(a.Base() + off + trackfield::kNext, Ref<Track>(f.s.tracks).off);
      f.s.tracks = Ref<Track>{off};
    }
  };
  Shadow& sh = f.NewShadow();
  Candidate& inside = f.Cand(0, 400, 400, 500, 500, {&sh});
  Candidate& outside = f.Cand(0, 50, 400, 150, 500, {&sh});
  auto one = [&](Candidate& c) {
    // Cuts the Candidate out of its axis list; otherwise the touch list would run on into the
    // Candidates that follow it.
    c.next = Ref<Candidate>{};
    f.s.touchCandidates = Ref<TouchCandidate>{a.RefOf(&c).off};
  };
  auto none = [&] { f.s.touchCandidates = Ref<TouchCandidate>{}; };
  // The steps share one state and depend on their order: an idle frame switches between 0 and
  // kLevelAll according to the previous request, and the hold-off step expects the 0 left by the
  // idle step before it.
  struct Step {
    const char* name;
    std::uint8_t sw;
    std::uint16_t holdOff;
    std::function<void()> setup;
    std::uint32_t expect;
  };
  const std::vector<Step> steps = {
      {"switch off", 0, 0,
       [&] {
         none();
         setTracks({});
       },
       kLevelAll},
      {"idle", 255, 0, [&] { none(); }, 0},
      {"idle again", 255, 0, [&] { none(); }, kLevelAll},
      {"idle once more", 255, 0, [&] { none(); }, 0},
      {"hold-off keeps the request", 255, 15, [&] { one(inside); }, 0},
      {"inside, fast track", 255, 0,
       [&] {
         one(inside);
         setTracks({200});
       },
       0},
      {"outside, fast track", 255, 0,
       [&] {
         one(outside);
         setTracks({200});
       },
       kLevelStep},
      {"slow tracks", 255, 0,
       [&] {
         // Both speeds lie below the 60 and 120 set above, while the fast track's 200 exceeds
         // both. Slow tracks ask for the full level even with the touch inside.
         one(inside);
         setTracks({10, 20});
       },
       kLevelAll},
      {"no track, inside", 255, 0,
       [&] {
         one(inside);
         setTracks({});
       },
       0},
      {"no track, outside", 255, 0,
       [&] {
         one(outside);
         setTracks({});
       },
       kLevelStep},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    f.s.scanLevelSwitch = step.sw;
    st.levelHoldOff = step.holdOff;
    step.setup();
    UpdateScanLevel(st);
    EXPECT_EQ(static_cast<std::uint32_t>(st.requestedScanLevel), step.expect);
  }
  EXPECT_EQ(static_cast<std::uint16_t>(st.levelHoldOff), 0);  // the hold-off counted down to 0, not below
}

TEST(GhostRules, EngineHAsksEveryGroupEachFrame) {
  Scene<EngineH> sc(*sim::DescribeSeries("R8A1"));
  sc.Run(3);
  for (int i = 0; i < 3; ++i) {
    // The 7 is written before every frame, so a 255 afterwards must come from that frame and not
    // from an earlier one.
    sc.State().scanModeRequest = 7;
    sc.Step();
    EXPECT_EQ(sc.State().scanModeRequest, 255);
  }
}

}  // namespace
