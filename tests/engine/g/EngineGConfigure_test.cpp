// Engine G's parameters: the blocking level, single-flag fields, the report
// block, the size limits, the raw step byte, TouchRects with the options
// after them, and an invalid CalRect whose Reset drops the whole block.
#include <gtest/gtest.h>

#include "../support/ConfigureChecks.h"
#include "EngineGFixture.h"

namespace engineg_test {
namespace {

TEST(EngineGConfigure, PercentByteTenGivesTheBlockingLevel) {
  configurechecks::BlockingLevels<Engine>(Flags(0x400),
                                          {{90, 76}, {10, 32}, {50, 64}, {0, 38}, {11, 14}, {89, 113}, {91, 38}});
}

TEST(EngineGConfigure, FlagsThatSetSingleFields) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t scanLevel, zones;
    std::int32_t holdOff, tapGate;
  };
  // u = 40, d = 8: TapGate (100u/d)^2 = 250000.
  for (const Case c : {Case{0x700, 255, 255, 5000, 250000}, Case{0, 0, 0, -1, 250000}, Case{0x1000200, 0, 255, -1, 0},
                       Case{0x1000500, 255, 0, 5000, 0}}) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    ASSERT_EQ(e.Configure(Flags(c.flags)), 0);
    const EngineState& st = e.St();
    EXPECT_EQ(static_cast<std::uint8_t>(st.core.scanLevelSwitch), c.scanLevel) << std::hex << c.flags;
    EXPECT_EQ(static_cast<std::uint8_t>(st.core.zoneStatusSwitch), c.zones) << std::hex << c.flags;
    EXPECT_EQ(static_cast<std::int32_t>(st.core.beamResetHoldOff), c.holdOff) << std::hex << c.flags;
    EXPECT_EQ(static_cast<std::int32_t>(st.tapGate), c.tapGate) << std::hex << c.flags;
  }
}

// Entries of the size the flags choose, (10 + 5) / 6 x 3 + 2 = 8 of them.
TEST(EngineGConfigure, TheReportBlockSizes) {
  configurechecks::ReportBlockSizes<Engine>({{0, 0}, {0x8000, 0}, {0x80, 344}, {0x8080, 536}, {0x800000, 1056}});
}

TEST(EngineGConfigure, SizeLimits) {
  configurechecks::SizeLimits([](std::uint8_t u, std::uint8_t d) {
    sectionimage::ImageLayout l;
    l.u = u, l.d = d;
    return Engine(l);
  });
}

TEST(EngineGConfigure, TheStepByteIsKeptAsRead) { configurechecks::StepByteKeptAsRead<Engine>(); }

// Touch area x -160 + 320v/32767, y -80 + 160v/32767, truncated toward
// zero, no edge widened; areas newest first; an empty rectangle skipped.
TEST(EngineGConfigure, TouchRectsAndTheOptionsAfterThem) {
  imageb::Params p = Flags(0x400);
  p.touchRects = {{0, 32767, 0, 32767, 2}, {100, 100, 0, 5, 9}, {-1000, 16384, 8192, 24575, 5}};
  p.options = {2, 2, 0x05, 0x00, 4, 1, 3};
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  ASSERT_EQ(e.Configure(p), 0);
  const EngineState& st = e.St();
  EXPECT_EQ(static_cast<std::uint32_t>(st.core.deadContactTime), 5000u);
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.maxTouches), 3);
  EXPECT_EQ(e.h.maxTouches, 10);  // the handle keeps the device's maximum
  std::vector<std::vector<int>> areas;
  for (const auto* r = e.Arena().At(Ref<engine::g::TouchRectAreaG>(st.touchRects)); r != nullptr;
       r = e.Arena().At(Ref<engine::g::TouchRectAreaG>(r->next)))
    areas.push_back({r->left, r->right, r->top, r->bottom, r->maxContacts});
  // -1000 * 320 / 32767 = -9.77 -> -9; 16384 * 320 / 32767 = 160.00 -> 160.
  EXPECT_EQ(areas, (std::vector<std::vector<int>>{{-169, 0, -40, 39, 5}, {-160, 160, -80, 80, 2}}));
}

TEST(EngineGConfigure, OptionFourLowersOnlyBelowTheMaximum) {
  for (const std::uint8_t v : {0, 10, 11, 9}) {
    imageb::Params p = Flags(0x400);
    p.options = {4, 1, v};
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.maxTouches), v == 9 ? 9 : 10) << int(v);
  }
}

// A TouchRect that finds no room is dropped without a result.
TEST(EngineGConfigure, ATouchRectWithoutRoomIsDropped) {
  imageb::Params p = Flags(0x400);
  p.touchRects.assign(32, imageb::TouchRect{0, 100, 0, 100, 1});
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  const std::uint32_t room = e.Arena().top - e.Arena().low;
  ASSERT_EQ(e.Configure(p), 0);
  int n = 0;
  for (auto r = Ref<engine::g::TouchRectAreaG>(e.St().touchRects); r; r = e.Arena().At(r)->next) ++n;
  EXPECT_EQ(n, 32);
  // Again with room for 3 areas.
  Engine f;
  ASSERT_EQ(f.Create(static_cast<std::int32_t>(kDefaultWork - room + 3 * 16 + 8)), 0);
  ASSERT_EQ(f.Configure(p), 0);
  n = 0;
  for (auto r = Ref<engine::g::TouchRectAreaG>(f.St().touchRects); r; r = f.Arena().At(r)->next) ++n;
  EXPECT_EQ(n, 3);
}

// Configure builds the valid one's area and answers 102; Create's Reset after
// it drops the area, the touch areas, the report block and every setting.
TEST(EngineGConfigure, AnInvalidCalRectIsDroppedWithTheWholeBlock) {
  imageb::Params p = Flags(0xC80);  // CalRects on, hold-off rule on, a report block
  p.calRects.resize(3);
  p.calRects[1].rotate = 4;
  p.touchRects = {{0, 100, 0, 100, 1}};
  p.options = {4, 1, 3};
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  ASSERT_EQ(e.Configure(p, 90), 102);
  const EngineState& st = e.St();
  int areas = 0;
  for (auto r = Ref<engine::CalAreaB>(st.calAreas); r; r = e.Arena().At(r)->next) ++areas;
  EXPECT_EQ(areas, 2);
  EXPECT_NE(Ref<engine::g::TouchRectAreaG>(st.touchRects).off, 0u);

  Engine f;
  f.params = ParamsG(p, 90);
  ASSERT_EQ(f.Create(), 102);
  const EngineState& fs = f.St();
  EXPECT_EQ(Ref<engine::CalAreaB>(fs.calAreas).off, 0u);
  EXPECT_EQ(Ref<engine::g::TouchRectAreaG>(fs.touchRects).off, 0u);
  EXPECT_EQ(Ref<std::uint8_t>(fs.core.reportBlock).off, 0u);
  EXPECT_EQ(static_cast<std::uint8_t>(fs.core.detectionLevel), 64);
  EXPECT_EQ(static_cast<std::uint8_t>(fs.core.maxTouches), 10);
  EXPECT_EQ(f.Arena().frameMark, f.Arena().creationMark);
  EXPECT_EQ(dev::LoadU32(reinterpret_cast<const std::uint8_t*>(f.h.current) + 8), 0xFFFFFFFEu);
}

// Reset's constants at two geometries (u = 40, d = 8 and u = 255, d = 1,
// where the squares leave 32 bits and wrap).
TEST(EngineGConfigure, TheDerivedConstants) {
  {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    const EngineState& st = e.St();
    EXPECT_EQ(std::vector<int>({st.shadowMinWidth, st.shadowWiden, st.mergeGap, st.halfUnitGate, st.tenUnit}),
              std::vector<int>({60 - 26, 13, 200, 20, 400}));
    EXPECT_EQ(static_cast<std::int32_t>(st.splitArea), 60 * 120);
    EXPECT_EQ(static_cast<std::int32_t>(st.clusterReach), 5000);
    EXPECT_EQ(static_cast<std::int32_t>(st.clusterGate), 1000 * 1000);
    EXPECT_EQ(static_cast<std::int32_t>(st.pairGate), 4000 * 4000);
    EXPECT_EQ(static_cast<std::uint16_t>(st.jumpGate), 1500);
    EXPECT_EQ(static_cast<std::int16_t>(st.pullRadius), 26);
    EXPECT_EQ(static_cast<std::int32_t>(st.smoothWeight), 100);
    EXPECT_EQ(static_cast<std::int32_t>(st.filterSpeed), 45000 * 32 / 1000);
    EXPECT_EQ(static_cast<std::int16_t>(st.filterSlow), 10000 * 32 / 1000);
  }
  {
    sectionimage::ImageLayout l;
    l.u = 255, l.d = 1;
    Engine e(l);
    ASSERT_EQ(e.Create(), 0);
    const EngineState& st = e.St();
    EXPECT_EQ(static_cast<std::int32_t>(st.pairGate), static_cast<std::int32_t>(204000u * 204000u));
    EXPECT_EQ(static_cast<std::uint16_t>(st.jumpGate), (300 * 255) & 0xFFFF);  // 300u taken as 16 bits
    EXPECT_EQ(static_cast<std::int16_t>(st.shadowMinWidth), 382 - 170);
  }
}

}  // namespace
}  // namespace engineg_test
