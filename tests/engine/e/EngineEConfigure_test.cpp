// Engine E's parameters: the blocking level from percent byte 10, the
// beam-reset hold-off, the size limits, tag 4 against the free-id ring, and
// the flags that set single fields.
#include <gtest/gtest.h>

#include "../support/ConfigureChecks.h"
#include "EngineEFixture.h"
#include "engine/stages/FreeIdRing.h"

namespace enginee_test {
namespace {

TEST(EngineEConfigure, PercentByteTenGivesTheBlockingLevel) {
  configurechecks::BlockingLevels<Engine>(
      imageb::Params{}, {{50, 64}, {11, 14}, {89, 113}, {90, 89}, {10, 32}, {0, 51}, {100, 51}, {255, 51}});
}

// Flag 0x400 clear turns the rule off; a Reset re-arms it whatever the flag said.
TEST(EngineEConfigure, TheHoldOffFollowsFlag400UntilReset) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), -1);
  ASSERT_EQ(e.Configure(Flags(0x400)), 0);
  EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), 0);
  ASSERT_EQ(e.Configure(imageb::Params{}), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(static_cast<std::int32_t>(e.St().core.beamResetHoldOff)), 0xFFFFFFFFu);
  EngineE::Reset(e.h);
  EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), 0);
}

std::vector<std::uint8_t> RingIds(Engine& e) {
  const EngineState& st = e.St();
  const std::uint8_t* ring = e.buffer.data() + Ref<std::uint8_t>(st.ring).off;
  return std::vector<std::uint8_t>(ring, ring + static_cast<std::uint8_t>(st.ringFree));
}

// Tag 4 lowers the state's maximum only; the ring is built for the maximum it
// leaves, so no id past it is handed out, and the next configuration starts
// again from the handle's.
TEST(EngineEConfigure, TagFourLowersTheStateAndTheRingFollows) {
  struct Case {
    std::uint8_t value, maximum;
  };
  for (const Case c : {Case{3, 3}, Case{0, 10}, Case{12, 10}, Case{10, 10}, Case{9, 9}}) {
    SCOPED_TRACE(int(c.value));
    Engine e;
    imageb::Params p;
    p.options = {4, 1, c.value};
    e.params = ParamsE(p);
    ASSERT_EQ(e.Create(kDefaultWork, 10), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.maxTouches), c.maximum);
    EXPECT_EQ(e.h.maxTouches, 10);
    std::vector<std::uint8_t> want;
    for (std::uint8_t id = 1; id <= c.maximum; ++id) want.push_back(id);
    EXPECT_EQ(RingIds(e), want);
    // Every id out and back again stays within the ring: the last id taken is the maximum.
    std::uint8_t last = 0;
    for (std::uint8_t i = 0; i < c.maximum; ++i) last = engine::TakeFreeIdOf(e.St());
    EXPECT_EQ(last, c.maximum);
    EXPECT_EQ(engine::TakeFreeIdOf(e.St()), engine::kNoFreeId);
    for (std::uint8_t id = 1; id <= c.maximum; ++id) engine::ReturnFreeIdOf(e.St(), id);
    EXPECT_EQ(RingIds(e), want);
    // The host's later configuration without the tag: the device's maximum again.
    ASSERT_EQ(e.Configure(imageb::Params{}), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.maxTouches), 10);
    EXPECT_EQ(RingIds(e).size(), 10u);
  }
}

// u = 40, d = 8: a size m gives (50m truncated to 16 bits) x 50 as the floor.
TEST(EngineEConfigure, FloorAndCeilingEdges) {
  struct Case {
    std::uint32_t flags;
    std::uint16_t maxSize, minSize;
    std::uint16_t floor;
    std::uint32_t ceiling;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0xFFFFFFFFu},
      {0, 0xFFFF, 1, 2500, 0xFFFFFFFFu},
      {0, 1, 0, 0, 2500},
      {0x100000, 1, 0, 0, 0xFFFFFFFFu},
      {0, 0xFFFE, 0, 0, 0xFFFE * 50u * 50u},
      {0, 0, 1311, static_cast<std::uint16_t>(65550u % 65536u * 50u), 0xFFFFFFFFu},  // 50m wraps past 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minSize);
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    imageb::Params p;
    p.flags = c.flags;
    p.maxSize = c.maxSize;
    p.minSize = c.minSize;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(e.St().core.minArea), c.floor);
    EXPECT_EQ(static_cast<std::uint32_t>(static_cast<std::int32_t>(e.St().core.maxArea)), c.ceiling);
  }
}

TEST(EngineEConfigure, FlagsAndTheStepByteSetTheirFields) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  const engine::EngineStateCore& s = e.St().core;
  EXPECT_EQ(static_cast<std::uint8_t>(s.sizeSwitch), 0);
  EXPECT_EQ(static_cast<std::int16_t>(s.releasedPointDistance), 80);
  EXPECT_EQ(static_cast<std::uint8_t>(s.smoothingSteps), 0);  // step byte 0
  imageb::Params p;
  p.flags = 0x01000020u;
  p.step = 3;
  p.options = {2, 2, 7, 0};
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(s.sizeSwitch), 1);
  EXPECT_EQ(static_cast<std::int16_t>(s.releasedPointDistance), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(s.smoothingSteps), 5);
  EXPECT_EQ(static_cast<std::uint32_t>(s.deadContactTime), 7000u);
  // Without a cluster block flag 0x200000 builds nothing.
  ASSERT_EQ(e.Configure(Flags(0x200000u)), 0);
  EXPECT_FALSE(Ref<engine::e::ClusterState>(e.St().clustersFirst));
  // The derived constants from u = 40 and the width byte 0.
  const EngineState& st = e.St();
  EXPECT_EQ(static_cast<std::uint16_t>(st.minShadowWidth), static_cast<std::uint16_t>((0 - 13) * 2 + 40));
  EXPECT_EQ(static_cast<std::uint16_t>(st.shadowWidening), 13);
  EXPECT_EQ(static_cast<std::uint16_t>(st.pathB), 80);
  EXPECT_EQ(static_cast<std::uint16_t>(st.pathF), 120);
}

// A CalRect whose axis vector is (0, 0) is invalid (102); a marker or a
// count out of range refuse the block.
TEST(EngineEConfigure, RefusedBlocks) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  imageb::Params bad;
  bad.flags = 0x800;
  bad.calRects.resize(1);
  bad.calRects[0].touch[2] = bad.calRects[0].touch[3] = 0;
  EXPECT_EQ(e.Configure(bad), 102);
  EXPECT_EQ(e.Configure(Flags(0, 0xB1)), 101);
  imageb::Params counts;
  counts.calCount = 33;
  EXPECT_EQ(e.Configure(counts), 103);
}

}  // namespace
}  // namespace enginee_test
