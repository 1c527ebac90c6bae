// Engine D's Configure: the tagged options after both rectangle lists, the
// touch rectangles, the percent and step tables, the size bounds, the
// switches and the icon groups.
#include <gtest/gtest.h>

#include "EngineDFixture.h"
#include "../c/PercentStepTables.h"

namespace {

using namespace engined_test;
using engine::d::TouchRectAreaD;
using imageb::Params;

TEST(EngineDConfigure, Tag4AfterTheRectanglesLowersTheMaximumInTheStateOnly) {
  Engine e;
  ASSERT_EQ(e.Create(kDefaultWork, 10), 0);
  Params p;
  p.calRects = {imageb::CalRect{}, imageb::CalRect{}};
  // The first TouchRect's bytes read 04 01 02 02: tag 4 of value 2 to a
  // walk that started before the TouchRects.
  p.touchRects = {imageb::TouchRect{0x0104, 0x0202, 0, 100, 1}, imageb::TouchRect{0, 10, 0, 10, 2},
                  imageb::TouchRect{0, 20, 0, 20, 3}};
  p.options = {4, 1, 3};
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(e.St().core.maxTouches, 3);
  EXPECT_EQ(e.h.maxTouches, 10);  // the next configuration starts from the device's value
  p.options = {4, 1, 0};
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(e.St().core.maxTouches, 10);
  p.options = {4, 1, 11};
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(e.St().core.maxTouches, 10);
}

std::vector<TouchRectAreaD> TouchRects(Engine& e) {
  std::vector<TouchRectAreaD> out;
  for (Ref<TouchRectAreaD> r = e.St().touchRects; r; r = e.Arena().At(r)->next) out.push_back(*e.Arena().At(r));
  return out;
}

// W 320 from X0 -160, H 160 from Y0 -80.
TEST(EngineDConfigure, TouchRectsAtTheLogicalBorderReachHalfTheSizeBeyond) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  Params p;
  p.touchRects = {imageb::TouchRect{0, 32767, 0, 32767, 4}, imageb::TouchRect{16384, 32766, 1, 8192, 5},
                  imageb::TouchRect{100, 100, 0, 10, 6}};  // not left < right: dropped
  ASSERT_EQ(e.Configure(p), 0);
  const std::vector<TouchRectAreaD> r = TouchRects(e);
  ASSERT_EQ(r.size(), 2u);
  // Newest first. 16384 x 320 / 32767 = 160; 32766 x 320 / 32767 = 319;
  // 1 x 160 / 32767 = 0, not positive; 8192 x 160 / 32767 = 40.
  EXPECT_EQ((std::vector<int>{r[0].left, r[0].right, r[0].top, r[0].bottom, r[0].maxContacts}),
            (std::vector<int>{0, 159, -160, -40, 5}));
  EXPECT_EQ((std::vector<int>{r[1].left, r[1].right, r[1].top, r[1].bottom, r[1].maxContacts}),
            (std::vector<int>{-320, 320, -160, 160, 4}));
}

TEST(EngineDConfigure, PercentAndStepTables) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  imagec::ExpectPercentAndStepTables(e);
}

TEST(EngineDConfigure, SizeBoundsKeepAUnitSquareOfSlack) {
  struct Case {
    std::uint8_t d;
    std::uint16_t minSize, maxSize;
    std::uint32_t flags;
    std::int32_t lower, upper;
  };
  // u = 40, u^2 = 1600. d 8: size 10 gives (500) x 50 = 25000, size 3 gives
  // 150 x 50 = 7500 > 3200, size 1 gives 50 x 50 = 2500 <= 3200.
  // d 64: size 1 gives 6 x 400 / 64 = 37 <= 1600.
  const Case cases[] = {
      {8, 10, 3, 0, 25000 + 1600, 7500 - 1600},
      {8, 1, 1, 0, 2500 + 1600, 2500 / 2},
      {64, 1, 0, 0, 2 * 37, -1},
      {8, 0, 0xFFFF, 0, 0, -1},
      {8, 0, 3, 0x100000, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d * 100000 + c.minSize * 100 + c.maxSize);
    imagec::Layout l;
    l.d = c.d;
    Engine e;
    e.image = LevelImage(l);
    ASSERT_EQ(e.Create(), 0);
    Params p;
    p.minSize = c.minSize, p.maxSize = c.maxSize, p.flags = c.flags;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::int32_t>(e.St().lowerSizeBound), c.lower);
    EXPECT_EQ(static_cast<std::int32_t>(e.St().upperSizeBound), c.upper);
  }
}

TEST(EngineDConfigure, AdaptiveScanModeNeedsAGroupOnEachAxis) {
  for (bool bothAxes : {true, false}) {
    imagec::Layout l;
    if (!bothAxes) l.axis1.clear();
    Engine e;
    e.image = LevelImage(l);
    ASSERT_EQ(e.Create(), 0);
    Params p;
    p.flags = 0x100;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(e.St().core.scanLevelSwitch, bothAxes ? 255 : 0);
  }
}

// The tag-0x80 value: 4 bytes, one {offset, length} pair, then one group:
// its 24-byte head (origin at the centre, first axis to the left, second
// downwards, 300 x 60) and `entries`.
std::vector<std::uint8_t> IconOption(std::uint16_t buttonWidth, const std::vector<std::uint8_t>& entries,
                                     int lengthDelta = 0) {
  sectionimage::Out v;
  v.U32(0);
  v.U16(8);
  v.U16(static_cast<std::uint32_t>(24 + static_cast<int>(entries.size()) + lengthDelta));
  v.U8(1), v.U8(0), v.U8(1), v.U8(static_cast<std::uint32_t>(entries.size() / 12));
  for (std::uint32_t x : {std::uint32_t{buttonWidth}, 60u, 300u, 60u}) v.U16(x);
  for (std::int32_t x : {16384, 16384, -16384, 0, 0, 16384}) v.U16(static_cast<std::uint32_t>(x) & 0xFFFF);
  v.b.insert(v.b.end(), entries.begin(), entries.end());
  sectionimage::Out tag;
  tag.U8(0x80);
  tag.U16(static_cast<std::uint32_t>(v.b.size()));
  tag.Put(v.b);
  return tag.b;
}

// KeyConfig, three bytes, then Left, Top, Right, Bottom.
std::vector<std::uint8_t> Entry(std::uint8_t key, std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b) {
  sectionimage::Out o;
  o.U8(key), o.U8(0), o.U8(0), o.U8(0);
  for (std::int16_t x : {l, t, r, b}) o.U16(static_cast<std::uint16_t>(x));
  return o.b;
}

std::vector<std::uint8_t> IconBlock(const std::vector<std::uint8_t>& option, std::uint32_t flags = 0x800) {
  Params p;
  p.flags = flags;
  p.options = option;
  std::vector<std::uint8_t> b = imagec::ParamsBlock(p);
  b[27] = 1;
  return b;
}

TEST(EngineDConfigure, IconGroupsAreCheckedAndTheirKeyIconsLocated) {
  std::vector<std::uint8_t> entries = Entry(0x01, 200, 20, 250, 50);
  const std::vector<std::uint8_t> other = Entry(0x00, 0, 0, 300, 60);  // not a key combination
  entries.insert(entries.end(), other.begin(), other.end());
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  ASSERT_EQ(e.Configure(IconBlock(IconOption(60, entries))), 0);
  ASSERT_TRUE(Ref<engine::d::IconGroupD>(e.St().iconGroups));
  std::uint8_t group = 9, icon = 9;
  // (-80, 20) lies at (225, 37) in the group's axes (the CalRect arithmetic).
  const std::uint8_t* hit = EngineD::LocateIcon(e.St(), -80, 20, e.params.data(), group, icon);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit[0], 0x01);
  EXPECT_EQ(group, 1);
  EXPECT_EQ(icon, 1);
  // Near the group but beside its only listed icon.
  hit = EngineD::LocateIcon(e.St(), -10, 20, e.params.data(), group, icon);
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(group, 255);
  EXPECT_EQ(icon, 0);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    std::uint8_t result;
  };
  const Case cases[] = {
      {"button width 49", IconBlock(IconOption(49, entries)), 102},
      {"rect narrower than the button", IconBlock(IconOption(301, entries)), 102},
      {"group of 23 bytes", IconBlock(IconOption(60, {}, -1)), 103},
      {"entry past the group", IconBlock(IconOption(60, entries, -1)), 103},
      {"without flag 0x800", IconBlock(IconOption(60, entries), 0), 0},
  };
  for (const Case& c : cases) {
    Engine m;
    ASSERT_EQ(m.Create(), 0);
    EXPECT_EQ(m.Configure(c.block), c.result) << c.what;
  }
}

}  // namespace
