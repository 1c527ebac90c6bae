// Engine G's candidates on hand-made Shadows and groups: the region of one
// Shadow between the side lines, and the misses a refining group without
// Shadows gives until the pruning drops the Candidate.
#include <gtest/gtest.h>

#include "EngineGFixture.h"
#include "device/ByteOrder.h"
#include "engine/g/CandidatesG.h"
#include "engine/kernel/Polygon.h"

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
  engine::g::RefineWithGroup(g1, st, nullptr);
  ASSERT_NE(head(), nullptr);
  EXPECT_EQ(static_cast<std::uint8_t>(head()->misses), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(head()->exclusive), 1);
  engine::g::RefineWithGroup(g1, st, nullptr);
  EXPECT_EQ(head(), nullptr);
  EXPECT_EQ(static_cast<std::uint8_t>(engine::g::FirstShadowOf(st, g0)->useCount), 0);
}

}  // namespace
}  // namespace engineg_test
