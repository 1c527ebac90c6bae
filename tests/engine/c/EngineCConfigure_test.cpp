// Engine C's Configure: the parameter block's refusals, flags, sizes, the
// percent and step tables, the CalRects and the tagged options.
#include <gtest/gtest.h>

#include "EngineCFixture.h"
#include "PercentStepTables.h"

namespace {

using namespace enginec_test;
using imageb::Params;

// Walks the converted areas by their offsets from the start of the work buffer. Offset 0 ends the
// walk, so an engine with no areas counts 0.
int CalAreas(Engine& e) {
  int n = 0;
  for (std::uint32_t off = Ref<engine::CalAreaB>(e.St().calAreas).off; off != 0;
       off = Ref<engine::CalAreaB>(reinterpret_cast<const engine::CalAreaB*>(e.buffer.data() + off)->next).off)
    ++n;
  return n;
}

TEST(EngineCConfigure, RefusesTheBlockWithThePartsResults) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  Params marker;
  marker.marker = 0xB3;
  EXPECT_EQ(e.Configure(marker), 101);
  // A count of 33 and a block that is too short both give 103, so the length grows by 60 for each
  // claimed rectangle to keep the count as the cause.
  Params many;
  many.calCount = 33;
  many.totalDelta = 33 * 60;
  EXPECT_EQ(e.Configure(many), 103);
  Params touch;
  touch.touchCount = 33;
  touch.totalDelta = 33 * 9;
  EXPECT_EQ(e.Configure(touch), 103);
  Params shortBlock;
  shortBlock.calRects = {imageb::CalRect{}};
  // One byte short with a rectangle present refuses the block; the options test below cuts a byte
  // from an option instead and still gets 0.
  shortBlock.totalDelta = -1;
  EXPECT_EQ(e.Configure(shortBlock), 103);
  // After a refusal the host's Reset leaves the defaults and a full ring.
  EngineC::Reset(e.h);
  EXPECT_EQ(e.St().ringFree, 10);
  EXPECT_EQ(e.St().core.detectionLevel, 64);
  EXPECT_EQ(e.St().core.smoothingSteps, 6);
  EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), 5000);
}

TEST(EngineCConfigure, AnInvalidCalRectGives102AndTheValidOnesAreStillConverted) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  Params p;
  p.flags = 0x800;
  imageb::CalRect rotated;
  rotated.rotate = 4;
  imageb::CalRect noAxis;
  noAxis.touch[2] = 0, noAxis.touch[3] = 0;
  // The bad rectangles sit second and fourth, so the count of 2 shows that conversion carries on
  // past a failure.
  p.calRects = {imageb::CalRect{}, rotated, imageb::CalRect{}, noAxis};
  // Tag 2, length 2, then the low byte first: 3, stored as 3 x 1000 = 3000.
  p.options = {2, 2, 3, 0};
  EXPECT_EQ(e.Configure(p), 102);
  EXPECT_EQ(CalAreas(e), 2);
  EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.deadContactTime), 3000u);  // options read after the 102
  p.calRects = {imageb::CalRect{}};
  EXPECT_EQ(e.Configure(p), 0);
  // The new list replaces the old one: 1 area, not 2 + 1.
  EXPECT_EQ(CalAreas(e), 1);
  p.flags = 0;  // not converted without flag 0x800
  EXPECT_EQ(e.Configure(p), 0);
  EXPECT_EQ(CalAreas(e), 0);
}

TEST(EngineCConfigure, OptionsAfterTheRectanglesAndLongTags) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> options;
    int totalDelta;
    // The option's value times 1000, or 0 where no well-formed tag 2 is found.
    std::uint32_t hold;
  };
  const Case cases[] = {
      {"tag 2", {2, 2, 5, 0}, 0, 5000},
      {"tag 2 after another", {7, 1, 9, 2, 2, 4, 0}, 0, 4000},
      {"tag 2 of the wrong length", {2, 1, 5}, 0, 0},
      {"tag 2 past the length", {2, 2, 5, 0}, -1, 0},
      // A long tag has a u16 length: the tag-2 bytes inside it are its value.
      {"inside a long tag", {0x81, 4, 0, 2, 2, 9, 0, 2, 2, 1, 0}, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    Params p;
    // Two rectangles ahead of the options make the reader step over them to find the first tag.
    p.touchRects = {imageb::TouchRect{0, 100, 0, 100, 1}, imageb::TouchRect{10, 20, 10, 20, 2}};
    p.options = c.options;
    p.totalDelta = c.totalDelta;
    // A cut or wrongly sized option is ignored, not refused.
    EXPECT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.deadContactTime), c.hold);
  }
}

TEST(EngineCConfigure, FlagsSwitchTheRules) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  Params p;
  p.flags = 0;
  ASSERT_EQ(e.Configure(p), 0);
  // A reference, so the checks after each later Configure see the new values.
  const EngineState& s = e.St();
  EXPECT_EQ(s.core.scanLevelSwitch, 0);
  EXPECT_EQ(s.core.zoneStatusSwitch, 0);
  // -1 switches the beam reset rule off for good, where 0 would let it fire on the next frame.
  EXPECT_EQ(static_cast<std::int32_t>(s.core.beamResetHoldOff), -1);
  EXPECT_EQ(s.quickDown, 0);
  EXPECT_EQ(static_cast<std::int16_t>(s.releaseDistance), 80);
  EXPECT_EQ(Ref<std::uint8_t>(s.core.reportBlock).off, 0u);
  // Four of the settings turn on with these flags, while the release distance goes the other way,
  // from 80 to 0.
  p.flags = 0x100 | 0x200 | 0x400 | 0x20 | 0x1000000;
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(s.core.scanLevelSwitch, 255);
  EXPECT_EQ(s.core.zoneStatusSwitch, 255);
  EXPECT_EQ(static_cast<std::int32_t>(s.core.beamResetHoldOff), 5000);
  EXPECT_EQ(s.quickDown, 1);
  EXPECT_EQ(static_cast<std::int16_t>(s.releaseDistance), 0);
  // The report block: (10 + 5) / 6 x 3 + 2 = 8 units.
  for (auto [flags, unit] : {std::pair{0x80u, 43}, std::pair{0x8080u, 67}, std::pair{0x800000u, 132}}) {
    p.flags = flags;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_NE(Ref<std::uint8_t>(s.core.reportBlock).off, 0u);
    // The division drops its remainder: 15 / 6 = 2, 2 x 3 + 2 = 8, so the sizes are 344, 536 and
    // 1056.
    EXPECT_EQ(static_cast<std::uint16_t>(s.core.reportBlockSize), 8 * unit) << flags;
  }
}

TEST(EngineCConfigure, TouchSizesInSquaredUnits) {
  Engine e;  // u 40, d 8
  ASSERT_EQ(e.Create(), 0);
  Params p;
  p.minSize = 10;  // (10 x 40 x 10 / 8 = 500) x 40 x 10 / 8
  p.maxSize = 3;   // (3 x 40 x 10 / 8 = 150) x 40 x 10 / 8
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(static_cast<std::uint16_t>(e.St().core.minArea), 25000);
  EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.maxArea), 7500u);
  // maxSize is still 3 here, so the flag alone lifts the limit.
  p.flags = 0x100000;
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.maxArea), 0xFFFFFFFFu);
  p.flags = 0;
  // Without the flag, the largest 16-bit size also means no limit, rather than being squared.
  p.maxSize = 0xFFFF;
  p.minSize = 0;
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.maxArea), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<std::uint16_t>(e.St().core.minArea), 0);
}

TEST(EngineCConfigure, PercentAndStepTables) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  imagec::ExpectPercentAndStepTables(e);
}

TEST(EngineCConfigure, TheRingHoldsTheHandlesMaximum) {
  Engine e;
  ASSERT_EQ(e.Create(kDefaultWork, 4), 0);
  const std::uint8_t* ring = e.buffer.data() + Ref<std::uint8_t>(e.St().ring).off;
  EXPECT_EQ(e.St().ringFree, 4);
  EXPECT_EQ(e.St().ringRead, 0);
  EXPECT_EQ((std::vector<int>{ring[0], ring[1], ring[2], ring[3]}), (std::vector<int>{1, 2, 3, 4}));
  // Configure takes the maximum from the handle again. With 0 it still succeeds but leaves no
  // ring, and only the next ProcessFrame reports that, with 105.
  e.h.maxTouches = 0;
  ASSERT_EQ(e.Configure(Params{}), 0);
  EXPECT_EQ(Ref<std::uint8_t>(e.St().ring).off, 0u);
  EXPECT_EQ(EngineC::ProcessFrame(e.h, nullptr), 105);
}

}  // namespace
