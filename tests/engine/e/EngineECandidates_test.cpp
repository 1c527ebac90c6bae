// Engine E's candidate and ghost stages where they differ from engine B's:
// the pruning decision, the lone open weak piece, an axis whose first listed
// group has no Shadow, the hold-off, lone Candidates cut to the other axis's
// nearest Shadow, and the links carved from the frame's data.
#include <gtest/gtest.h>

#include "EngineEStagesFixture.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/AxisGhostsOf.h"
#include "engine/b/CandidatesB.h"
#include "engine/e/CandidatesE.h"
#include "support/FakeSections.h"

namespace enginee_test {
namespace {

using LE = engine::e::CandidateLayoutE;
using LB = engine::b::CandidateLayoutB;

// Engine E keeps a Candidate with 3 misses and 2 exclusive Shadows (engine B
// drops it) and drops one with 2 misses and 1 exclusive Shadow.
TEST(EngineECandidates, PruneDecision) {
  struct Case {
    int exclusive;
    std::uint8_t misses;
    bool keptE, keptB;
  };
  for (const Case c : {Case{2, 3, true, false}, Case{1, 2, false, false}, Case{3, 2, true, true},
                       Case{1, 1, true, false}, Case{0, 1, false, false}}) {
    for (bool e : {true, false}) {
      Stages r;
      Shadow* sh = r.NewShadows(c.exclusive > 0 ? c.exclusive : 1, 1);
      Candidate* x = r.Make(r.Rect(0, 0, 20, 20), sh, c.exclusive, c.misses, 2);
      const Ref<Candidate> head = r.Arena().RefOf(x);
      const Ref<Candidate> out = e ? engine::PruneCandidatesOf<LE>(head, r.Core())
                                   : engine::PruneCandidatesOf<LB>(head, r.Core());
      EXPECT_EQ(r.Count(out), (e ? c.keptE : c.keptB) ? 1u : 0u) << c.exclusive << " " << int(c.misses) << " " << e;
    }
  }
}

// A Candidate whose only piece is cut at an open weak Shadow keeps its
// Polygon and counts no miss; engine B takes the piece.
TEST(EngineECandidates, LoneOpenWeakPiece) {
  for (bool e : {true, false}) {
    Stages r;
    Shadow* sh = r.NewShadows(2, 1);
    Shadow* open = r.NewShadows(1, 0x40 | 0x10 | 1);
    Candidate* x = r.Make(r.Rect(0, -40, 40, 40), sh, 2, 0, 2);
    const Ref<Polygon> own = x->polygon;
    Polygon* piece = r.Rect(0, -40, 20, 40);
    if (e) engine::e::AcceptAxis0Piece(*open, piece, *x, r.St());
    else engine::AcceptPieceOf<LB>(0, *open, piece, *x, r.Core());
    ASSERT_TRUE(Ref<engine::CandidatePiece>(x->pieces));
    const Ref<Candidate> head = r.Arena().RefOf(x);
    if (e) engine::e::ApplyPieces(head, r.St());
    else engine::ApplyPiecesOf<LB>(head, r.Core());
    EXPECT_EQ(x->misses, 0);
    EXPECT_EQ(x->polygon == own, e);
    EXPECT_EQ(open->useCount, e ? 0 : 1);
  }
}

// Groups without Shadows stay in the list: with two listed groups one of them
// bare leaves the axis without Candidates; with three, the third group's
// Shadow still pairs with the second's.
TEST(EngineECandidates, BareFirstGroup) {
  for (bool three : {false, true}) {
    Stages st;
    st.Paint(16, three ? "...#........" : "############");
    st.Paint(28, "....#.......");
    engine::e::EngineE::ExtractShadows(st.St(), st.image.data(), nullptr);
    ASSERT_EQ(st.Listed(0).size(), three ? 3u : 2u);
    engine::MakeAxisCandidatesOf<LE>(0, st.Core(), nullptr);
    EXPECT_EQ(st.Count(st.Core().candidates[0]) != 0, three) << three;
  }
}

// No early exit: with no listed group on axis 1 the axis-0 Candidates are
// still built (and drawn at level 4); the shadow stage has drawn the groups.
TEST(EngineECandidates, AnAxisWithoutGroupsStopsNothing) {
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 4;
  Stages st;
  st.Paint(0, "....#...........");
  st.Paint(16, "...#........");
  st.Paint(28, "....#.......");
  st.Paint(40, "####");
  engine::e::EngineE::ExtractShadows(st.St(), st.image.data(), &list);
  ASSERT_TRUE(st.Listed(1).empty());
  auto has = [&](std::uint32_t colour) {
    for (const drawing::DisplayLine* l = list.lines(); l != nullptr; l = l->next)
      if (l->colour == colour) return true;
    return false;
  };
  EXPECT_TRUE(has(0x1F000000u));  // Shadows
  engine::e::EngineE::BuildCandidates(st.St(), st.image.data(), &list);
  EXPECT_TRUE(has(0x9F00FFFFu));  // axis-0 Candidates
  EXPECT_TRUE(has(0x9FFFFF00u));  // confirmed
}

// While the beam reset's hold-off runs nothing is crossed; armed (0) or off
// (-1) the crossing resolves.
TEST(EngineECandidates, HoldOffYieldsNoTouch) {
  for (const std::int32_t hold : {1000, 0, -1}) {
    Stages r;
    Shadow* a = r.NewShadows(2, 1);
    Shadow* b = r.NewShadows(2, 4);
    Candidate* x = r.Make(r.Rect(0, -100, 20, 100), a, 2, 0, 2);
    Candidate* y = r.Make(r.Rect(-100, 0, 100, 20), b, 2, 0, 2);
    r.Core().candidates[0] = r.Arena().RefOf(x);
    r.Core().candidates[1] = r.Arena().RefOf(y);
    r.Core().beamResetHoldOff = hold;
    engine::e::ResolveGhosts(r.St(), r.image.data(), nullptr);
    EXPECT_EQ(r.Touches().size(), hold == 1000 ? 0u : 1u) << hold;
    if (hold == 1000) {
      EXPECT_EQ(r.Core().candidates[0], r.Arena().RefOf(x));
    }
  }
}

// A lone axis-1 Candidate: 3 exclusive and 5 closed Shadows need an axis-0
// Shadow that is not weak within 3u, and its Polygon is cut to that strip;
// 5 exclusive and 3 closed need none and keep their own.
TEST(EngineECandidates, LoneCandidateCutToNearestShadow) {
  struct Case {
    const char* what;
    char beam8;  // group 0's beam 8 (x -80..-70): '#', 'u' weak, '.' none
    std::int16_t x0, x1;
    int exclusive, closed;
    bool touch, cut;
  };
  const Case cases[] = {
      {"3/5 over a Shadow", '#', -90, -60, 3, 5, true, true},
      {"3/5 partly over it", '#', -75, -50, 3, 5, true, true},
      {"3/5 beside it: nothing left of the cut", '#', -50, -40, 3, 5, false, false},
      {"3/5 far from it", '#', 40, 60, 3, 5, false, false},
      {"3/5 by a weak Shadow", 'u', -90, -60, 3, 5, false, false},
      {"5/3 without a Shadow", '.', -90, -60, 5, 3, true, false},
      {"3/4 sums to 7", '#', -90, -60, 3, 4, false, false},
  };
  for (const Case& c : cases) {
    Stages st;
    st.Paint(0, std::string("........") + c.beam8 + ".......");
    engine::e::EngineE::ExtractShadows(st.St(), st.image.data(), nullptr);
    Shadow* sh = st.NewShadows(c.exclusive, 4);
    Candidate* x = st.Make(st.Rect(c.x0, -20, c.x1, 20), sh, c.exclusive, 0, static_cast<std::uint8_t>(c.closed));
    x->exclusive = static_cast<std::uint8_t>(c.exclusive);
    const Ref<Polygon> own = x->polygon;
    EXPECT_EQ(LE::LoneTouch(1, *x, st.Core()), c.touch) << c.what;
    EXPECT_EQ(x->polygon != own, c.cut) << c.what;
    if (c.cut) {
      // The strip of beam 8 widened by u/3: -83..-67.
      const engine::Box b = engine::LoadBox(st.Arena().At(Ref<Polygon>(x->polygon)));
      EXPECT_EQ(b.minX, c.x0 < -83 ? -83 : c.x0) << c.what;
      EXPECT_EQ(b.maxX, c.x1 > -67 ? -67 : c.x1) << c.what;
      EXPECT_EQ(b.minY, -20) << c.what;
    }
  }
}

// Through the stage: a 5/3 Candidate alone becomes a TouchCandidate of its own
// Polygon (kind 0x40); a 3/5 one over a Shadow would be dropped before it as
// not kept.
TEST(EngineECandidates, LoneTouchThroughTheStage) {
  Stages st;
  engine::e::EngineE::ExtractShadows(st.St(), st.image.data(), nullptr);
  Shadow* sh = st.NewShadows(5, 4);
  Candidate* x = st.Make(st.Rect(-90, -20, -60, 20), sh, 5, 0, 3);
  st.Core().candidates[1] = st.Arena().RefOf(x);
  engine::e::ResolveGhosts(st.St(), st.image.data(), nullptr);
  const auto touches = st.Touches();
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_EQ(touches[0].kind & 0xC0, 0x40);
  EXPECT_EQ(touches[0].x, -75);
  EXPECT_EQ(touches[0].width, 30);
}

// At equal distance the Shadow that is not weak wins, in either order; only
// Shadows within 3u count.
TEST(EngineECandidates, NearestShadowPrefersNotWeak) {
  for (const char* beams : {"......u...#.....", "......#...u....."}) {
    Stages st;
    st.Paint(0, beams);
    ScanGroup& g = st.Group(0, 0);
    ASSERT_TRUE(st.Extract(g));
    // Beams 6 and 10 widened: -103..-87 and -63..-47, the box 7 from each.
    Polygon* p = st.Rect(-80, -20, -70, 20);
    const Shadow* best = engine::e::FindNearAxis0Shadow(*p, g, st.Core());
    ASSERT_NE(best, nullptr) << beams;
    EXPECT_EQ(best->flags & 0x10, 0) << beams;
    Polygon* far = st.Rect(50, -20, 60, 20);
    EXPECT_EQ(engine::e::FindNearAxis0Shadow(*far, g, st.Core()), nullptr) << beams;
  }
}

// An open Shadow gives no clip while a Candidate uses it.
TEST(EngineECandidates, UsedOpenShadowGivesNoClip) {
  Stages st;
  st.Paint(0, "################");  // group 0 not listed: group 1 heads the axis
  st.Paint(16, "##..........");
  engine::e::EngineE::ExtractShadows(st.St(), st.image.data(), nullptr);
  ASSERT_EQ(st.Listed(0).front(), &st.Group(0, 1));
  Shadow& open = engine::e::FirstShadowOf(st.St(), st.Group(0, 1))[0];
  ASSERT_EQ(open.flags, 0x42);
  Polygon* p = st.Rect(-140, -20, -120, 20);
  Polygon* cut = engine::e::ClipToAxis0Shadow(*p, st.Core());
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(engine::LoadBox(cut).minX, -140);
  open.useCount = 1;
  EXPECT_EQ(engine::e::ClipToAxis0Shadow(*p, st.Core()), nullptr);
}

// With 100 beams the frame's data holds two 48-byte links; a third comes from
// the arena's low end.
TEST(EngineECandidates, LinksFromTheFrameData) {
  for (int columns : {2, 3}) {
    imageb::Layout l = StripLayout();
    l.beams = 100;
    Stages st(l);
    std::uint8_t* data = st.Data();
    for (int i = 0; i < 100; ++i) data[i] = 0xAA;
    Candidate* across = st.Make(st.Rect(-100, 0, 100, 20), st.NewShadows(2, 4), 2, 0, 2);
    Ref<Candidate> list0{};
    for (int i = 0; i < columns; ++i) {
      const auto x0 = static_cast<std::int16_t>(-90 + 60 * i);
      Candidate* c = st.Make(st.Rect(x0, -100, static_cast<std::int16_t>(x0 + 20), 100), st.NewShadows(2, 1), 2, 0, 2);
      c->next = list0;
      list0 = st.Arena().RefOf(c);
    }
    st.Core().candidates[0] = list0;
    st.Core().candidates[1] = st.Arena().RefOf(across);
    const std::uint32_t low = st.Arena().low;
    engine::e::ResolveGhosts(st.St(), st.image.data(), nullptr);
    EXPECT_EQ(st.Arena().low - low, columns == 3 ? 48u : 0u) << columns;
    int changed = 0;
    for (int i = 0; i < 96; ++i) changed += data[i] != 0xAA;
    EXPECT_GT(changed, 48) << columns;
    for (int i = 96; i < 100; ++i) EXPECT_EQ(data[i], 0xAA) << columns << " byte " << i;
  }
}

}  // namespace
}  // namespace enginee_test
