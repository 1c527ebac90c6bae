// Engine G's candidates on hand-made Shadows and groups: the region of one
// Shadow between the side lines, and the misses a refining group without
// Shadows gives until the pruning drops the Candidate.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineGFixture.h"
#include "device/ByteOrder.h"
#include "engine/g/CandidatesG.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/ShadowPolygon.h"

namespace engineg_test {
namespace {

using engine::g::CandidateG;
using engine::g::ScanGroupG;
using engine::g::ShadowG;

ShadowG MakeShadow(int low1, int low2, int high1, int high2, std::uint8_t flags = 1) {
  ShadowG sh{};
  sh.low1 = static_cast<std::int16_t>(low1), sh.low2 = static_cast<std::int16_t>(low2);
  sh.high1 = static_cast<std::int16_t>(high1), sh.high2 = static_cast<std::int16_t>(high2);
  sh.flags = flags;
  sh.blockedCount = 2;
  return sh;
}

// Edges whose lines, lengthened by a fifth past the side lines, stay apart
// give a quadrilateral, crossing once a triangle, crossing twice nothing;
// on axis 1 a crossing toward side 1 gives nothing as well.
TEST(EngineGCandidates, OneShadowsRegion) {
  struct Case {
    const char* what;
    int axis;
    ShadowG sh;
    int corners;  // 0: no Candidate
  };
  const Case cases[] = {
      {"apart", 0, MakeShadow(-20, -20, 20, 20), 4},
      {"crossing toward side 2", 0, MakeShadow(-20, 10, 20, -10), 3},
      {"crossing toward side 1", 0, MakeShadow(10, -20, -10, 20), 3},
      {"crossed at both ends", 0, MakeShadow(20, 20, -20, -20), 0},
      {"axis 1 toward side 2", 1, MakeShadow(-20, 10, 20, -10), 3},
      {"axis 1 toward side 1", 1, MakeShadow(10, -20, -10, 20), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    auto& a = e.Arena();
    ShadowG& sh = *a.At(Ref<ShadowG>{engine::ArenaTakeLow(a, sizeof(ShadowG))});
    sh = c.sh;
    CandidateG* made = c.axis == 0 ? engine::g::NewAxis0Candidate(sh, e.St())
                                   : engine::g::NewAxis1Candidate(sh, e.St());
    if (c.corners == 0) {
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(static_cast<std::uint8_t>(sh.useCount), 0);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(engine::VertexCount(*a.At(Ref<engine::Polygon>(made->polygon)), engine::StateClip(e.St().core)),
              c.corners);
    EXPECT_EQ(static_cast<std::uint8_t>(sh.useCount), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(made->closed), 1);
    EXPECT_GT(static_cast<std::uint32_t>(made->area), 0u);
  }
}

// A refining group with no blocked beam is listed and misses every
// Candidate; one miss against one exclusive Shadow is kept, a second drops it.
TEST(EngineGCandidates, AGroupWithoutShadowsCountsAMiss) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& st = e.St();
  st.core.frameData = Ref<std::uint8_t>(e.h.current->data);
  st.deviceLevel = 0xE0000000u;
  std::uint8_t* words = e.Arena().Base() + Ref<std::uint32_t>(st.core.beamWordsFirst).off;
  std::uint8_t* degrees = e.Arena().At(Ref<std::uint8_t>(st.core.frameData));
  for (int b = 0; b < 8; ++b) {
    const bool blocked = b == 1;
    dev::StoreU32(words + 4 * b, blocked ? 0xC0000000u : 0x100u);
    degrees[b] = blocked ? 128 : 0;
  }
  auto& g0 = const_cast<ScanGroupG&>(e.Group(0));
  auto& g1 = const_cast<ScanGroupG&>(e.Group(1));
  engine::g::ExtractShadows(st, e.h.image, nullptr);
  ASSERT_EQ(engine::g::ShadowGroupHead(st), &g0);
  ASSERT_EQ(engine::g::NextShadowGroup(st, g0), &g1);
  ASSERT_EQ(engine::g::ShadowCountOf(g1), 0);
  engine::g::BuildSingleGroupCandidates(g0, st);
  auto& a = e.Arena();
  auto head = [&] { return a.At(Ref<CandidateG>(engine::g::CandidateListOf(st))); };
  ASSERT_NE(head(), nullptr);
  engine::FrameSteps steps{engine::g::kFrameSteps};
  engine::g::RefineWithGroup(g1, st, nullptr, steps);
  ASSERT_NE(head(), nullptr);
  EXPECT_EQ(static_cast<std::uint8_t>(head()->misses), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(head()->exclusive), 1);
  engine::g::RefineWithGroup(g1, st, nullptr, steps);
  EXPECT_EQ(head(), nullptr);
  EXPECT_EQ(static_cast<std::uint8_t>(engine::g::FirstShadowOf(st, g0)->useCount), 0);
}

// The measure a refining group asks, by the Shadow's open end.
std::int16_t MeasureOf(int axis, engine::g::Edges e, const engine::Box& b, const engine::ShadowQuad& q) {
  using engine::g::Edges;
  std::int16_t v = 0;
  if (e == Edges::First) return axis == 0 ? MeasureBoxOutsideFirstEdgeX(b, q, v) : MeasureBoxOutsideFirstEdgeY(b, q, v);
  if (e == Edges::Second)
    return axis == 0 ? MeasureBoxOutsideSecondEdgeX(b, q, v) : MeasureBoxOutsideSecondEdgeY(b, q, v);
  return axis == 0 ? MeasureBoxOutsideShadowX(b, q, v) : MeasureBoxOutsideShadowY(b, q, v);
}

// A strip between side 1 at `s1` and side 2 at `s2`: its first edge from
// low1 to low2, its second from high1 to high2 (x on axis 0, y on axis 1).
engine::ShadowQuad Strip(int axis, int s1, int s2, int low1, int low2, int high1, int high2) {
  engine::ShadowQuad q{};
  const auto set = [&](engine::Le<std::int16_t>& x, engine::Le<std::int16_t>& y, int along, int side) {
    x = static_cast<std::int16_t>(axis == 0 ? along : side);
    y = static_cast<std::int16_t>(axis == 0 ? side : along);
  };
  set(q.p1x, q.p1y, low1, s1);
  set(q.p0x, q.p0y, low2, s2);
  set(q.p2x, q.p2y, high1, s1);
  set(q.p3x, q.p3y, high2, s2);
  q.dx1 = static_cast<std::int16_t>(q.p0x - q.p1x), q.dy1 = static_cast<std::int16_t>(q.p0y - q.p1y);
  q.dx2 = static_cast<std::int16_t>(q.p3x - q.p2x), q.dy2 = static_cast<std::int16_t>(q.p3y - q.p2y);
  q.min = static_cast<std::int16_t>(std::min(low1, low2));
  q.max = static_cast<std::int16_t>(std::max(high1, high2));
  return q;
}

// The bounds skip only what the measure finds wholly outside: every box of
// a grid around slanted, crossed, narrow and far strips, on both axes and
// for every open end; near 16 bits they skip nothing. They must still skip
// the plainly distant boxes, or the refinement measures every pair again.
TEST(EngineGCandidates, StripBoundsSkipOnlyWhatTheMeasureFindsOutside) {
  using engine::g::Edges;
  struct Case {
    const char* what;
    int s1, s2, low1, low2, high1, high2;
    bool skips;  // some distant box is skipped
  };
  const Case cases[] = {
      {"upright", -400, 400, -30, -30, 30, 30, true},
      {"slanted", -400, 400, -200, 100, -120, 190, true},
      {"edges crossing", -400, 400, -50, 60, 40, -70, true},
      {"narrow", -400, 400, 5, 9, 6, 10, true},
      {"sides swapped", 400, -400, -90, 20, -10, 110, true},
      {"near 16 bits", -400, 400, 16300, 16300, 16500, 16500, false},
      {"sides past 15 bits", -17000, 17000, -30, -30, 30, 30, false},
  };
  for (const Case& c : cases) {
    for (int axis = 0; axis < 2; ++axis) {
      const engine::ShadowQuad q = Strip(axis, c.s1, c.s2, c.low1, c.low2, c.high1, c.high2);
      for (const Edges e : {Edges::Both, Edges::First, Edges::Second}) {
        SCOPED_TRACE(testing::Message() << c.what << ", axis " << axis << ", edges " << static_cast<int>(e));
        const engine::g::StripExtentG x = engine::g::StripExtentOf(axis, e, q);
        int skipped = 0;
        const int base = c.low1 > 10000 ? 16000 : -600;
        for (int a0 = base; a0 <= base + 1200; a0 += 37)
          for (int w = 0; w <= 300; w += 61)
            for (int t0 = -500; t0 <= 500; t0 += 90)
              for (int h = 0; h <= 500; h += 125) {
                const int a1 = a0 + w, t1 = t0 + h;
                const engine::Box b = axis == 0
                                          ? engine::Box{static_cast<std::int16_t>(a0), static_cast<std::int16_t>(t0),
                                                        static_cast<std::int16_t>(a1), static_cast<std::int16_t>(t1)}
                                          : engine::Box{static_cast<std::int16_t>(t0), static_cast<std::int16_t>(a0),
                                                        static_cast<std::int16_t>(t1), static_cast<std::int16_t>(a1)};
                if (!engine::g::OutsideStrip(engine::g::AlongBoxOf(axis, b), x)) continue;
                ++skipped;
                ASSERT_GT(MeasureOf(axis, e, b, q), 0) << "box " << a0 << ".." << a1 << " x " << t0 << ".." << t1;
              }
        EXPECT_EQ(skipped > 0, c.skips);
      }
    }
  }
}

}  // namespace
}  // namespace engineg_test
