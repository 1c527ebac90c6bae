// Engine F's parameters: the blocking level, the hold-off flag, the report
// block, the size limits, the raw step byte, the options, and a failing
// CalRect whose Reset drops everything the block set.
#include <gtest/gtest.h>

#include "../support/ConfigureChecks.h"
#include "EngineFFixture.h"

namespace enginef_test {
namespace {

TEST(EngineFConfigure, PercentByteTenGivesTheBlockingLevel) {
  configurechecks::BlockingLevels<Engine>(Flags(0x400),
                                          {{90, 89}, {10, 32}, {50, 64}, {0, 51}, {11, 14}, {89, 113}, {91, 51}});
}

TEST(EngineFConfigure, FlagsThatSetSingleFields) {
  struct Case {
    std::uint32_t flags;
    std::int32_t holdOff, tapGate;
  };
  // u = 40, d = 8: TapGate (100u/d)^2 = 250000.
  for (const Case c :
       {Case{0x400, 5000, 250000}, Case{0, -1, 250000}, Case{0x1000400, 5000, 0}, Case{0x1000000, -1, 0}}) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    ASSERT_EQ(e.Configure(Flags(c.flags)), 0);
    EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), c.holdOff) << std::hex << c.flags;
    EXPECT_EQ(static_cast<std::int32_t>(e.St().tapGate), c.tapGate) << std::hex << c.flags;
  }
}

// Five entries of the size the flags choose, from the frame mark; 0x8000
// alone is outside the mask and makes none.
TEST(EngineFConfigure, TheReportBlockSizes) {
  configurechecks::ReportBlockSizes<Engine>(
      {{0, 0}, {0x8000, 0}, {0x80, 215}, {0x8080, 335}, {0x800000, 660}, {0x10000000, 50}, {0x40008000, 335}});
}

TEST(EngineFConfigure, SizeLimits) {
  configurechecks::SizeLimits([](std::uint8_t u, std::uint8_t d) {
    imageb::Layout l = LayoutF();
    l.u = u, l.d = d;
    Engine e;
    e.image = imageb::Image(l);
    return e;
  });
}

TEST(EngineFConfigure, TheStepByteIsKeptAsRead) { configurechecks::StepByteKeptAsRead<Engine>(); }

// Another configuration drops the Tracks but not the round robin of ids: the
// next touch takes the id after the one handed out last.
TEST(EngineFConfigure, ConfiguringAgainKeepsTheLastIdHandedOut) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  e.St().core.lastTouchId = 4;
  ASSERT_EQ(e.Configure(Flags(0x400)), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.lastTouchId), 4);
  EXPECT_FALSE(Ref<engine::Track>(e.St().core.tracks));
}

TEST(EngineFConfigure, OptionsTwoAndFour) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> options;
    std::uint32_t timer;
    std::uint8_t maxTouches;
  };
  const Case cases[] = {
      {"option 2 as the last field", {2, 2, 0x34, 0x12}, 0x1234u * 1000u, 10},
      {"option 2 of length 1", {2, 1, 5}, 0xFFFFFFFFu, 10},
      {"option 2 running past the block", {2, 2, 0x34}, 0xFFFFFFFFu, 10},
      {"option 4 lowers", {4, 1, 3}, 0xFFFFFFFFu, 3},
      {"option 4 of 0", {4, 1, 0}, 0xFFFFFFFFu, 10},
      {"option 4 not below the maximum", {4, 1, 10}, 0xFFFFFFFFu, 10},
      // The long-form values hold what would read as options 2 and 4.
      {"long forms skipped by their u16 lengths",
       {0x80, 4, 0, 2, 2, 9, 9, 0x81, 3, 0, 4, 1, 2, 2, 2, 1, 0, 4, 1, 6},
       1000u,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    imageb::Params p = Flags(0x400);
    p.options = c.options;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.deadContactTime), c.timer);
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.maxTouches), c.maxTouches);
    EXPECT_EQ(e.h.maxTouches, 10);  // the handle keeps the device's maximum
  }
}

// Configure builds the valid one's area and answers 102; Create's Reset after
// it drops the area and every other setting of the block.
TEST(EngineFConfigure, AnInvalidCalRectIsDroppedWithTheWholeBlock) {
  imageb::Params p = Flags(0xC00);  // CalRects on, hold-off rule on
  p.calRects.resize(2);
  p.calRects[0].rotate = 4;
  p.options = {4, 1, 3};
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  ASSERT_EQ(e.Configure(p, 90), 102);
  const EngineState& st = e.St();
  const auto* area = e.Arena().At(Ref<engine::CalAreaB>(st.calAreas));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(Ref<engine::CalAreaB>(area->next).off, 0u);
  EXPECT_EQ(static_cast<std::uint8_t>(st.core.detectionLevel), 89);

  Engine f;
  f.params = ParamsF(p, 90);
  ASSERT_EQ(f.Create(), 102);
  const EngineState& fs = f.St();
  EXPECT_EQ(Ref<engine::CalAreaB>(fs.calAreas).off, 0u);
  EXPECT_EQ(static_cast<std::uint8_t>(fs.core.detectionLevel), 64);
  EXPECT_EQ(static_cast<std::uint8_t>(fs.core.maxTouches), 10);
  EXPECT_EQ(static_cast<std::uint16_t>(fs.core.calAreaScale), 0xFFFF);
  EXPECT_EQ(f.Arena().frameMark, f.Arena().creationMark);
}

}  // namespace
}  // namespace enginef_test
