// Engine D's shadow walk where it parts from engine C's (which the shared
// walk's own tests cover): D's widening, no gap filling, a group without a
// Shadow still taken, the level byte, and zero-width markers at open ends.
#include <gtest/gtest.h>

#include "LocaliseBenchD.h"

namespace {

using namespace engined_test;
using engine::d::ExtractGroupShadows;

struct Edges {
  int low1, low2, high1, high2;
  bool operator==(const Edges&) const = default;
};

std::vector<Edges> EdgesOf(Bench& b, const ScanGroupD& g) {
  std::vector<Edges> out;
  if (!Ref<Shadow>(g.lastShadow)) return out;
  const Shadow* sh = b.Arena().At(Ref<Shadow>(g.firstShadow));
  for (int i = 0; i < static_cast<std::uint16_t>(g.shadowCount); ++i)
    out.push_back({sh[i].low1, sh[i].low2, sh[i].high1, sh[i].high2});
  return out;
}

// u = 40: the base is u/3 = 13, plus half of what a Shadow lacks of
// 3u - 2(u/3) = 94; engine C would widen every one of these by u/2 = 20.
TEST(EngineDShadows, WideningGrowsNarrowShadowsMore) {
  struct Case {
    const char* name;
    std::vector<Finger> fingers;
    std::vector<Edges> want;
  };
  const Case cases[] = {
      // One beam, 20 wide: 13 + 37 on each side.
      {"OneBeam", {{-70, 0, 5}}, {{-130, -130, -10, -10}}},
      // Six beams, 120 wide: the base alone.
      {"Wide", {{0, 0, 45}}, {{-73, -73, 73, 73}}},
      // Two one-beam Shadows 80 apart: a quarter of the gap (20) each.
      {"HeldByTheGap", {{-70, 0, 5}, {30, 0, 5}}, {{-100, -100, -40, -40}, {0, 0, 60, 60}}},
  };
  for (const Case& c : cases) {
    Bench b;
    b.Paint(c.fingers);
    ScanGroupD& g = b.Group(0, 0);
    EXPECT_EQ(ExtractGroupShadows(g, b.St(), b.image.data()), 1) << c.name;
    EXPECT_EQ(EdgesOf(b, g), c.want) << c.name;
  }
}

TEST(EngineDShadows, GroupResults) {
  // A short gap between two runs of three stays a gap (engine C fills it).
  {
    Bench b;
    for (std::uint32_t k : {0u, 1u, 2u, 4u, 5u, 6u}) b.Beam(k, true);
    ScanGroupD& g = b.Group(0, 0);
    EXPECT_EQ(ExtractGroupShadows(g, b.St(), b.image.data()), 1);
    EXPECT_EQ(g.shadowCount, 2);
    EXPECT_FALSE((b.Word(3) & engine::beamword::kBlocked) != 0);
  }
  // Nothing blocked in a closed group: taken without a Shadow.
  {
    Bench b;
    ScanGroupD& g = b.Group(0, 0);
    EXPECT_EQ(ExtractGroupShadows(g, b.St(), b.image.data()), 1);
    EXPECT_EQ(g.shadowCount, 0);
  }
  // Every beam blocked: not taken.
  {
    Bench b;
    for (std::uint32_t k = 0; k < 16; ++k) b.Beam(k, true);
    EXPECT_EQ(ExtractGroupShadows(b.Group(0, 0), b.St(), b.image.data()), 0);
  }
}

// A later group that stops short of both borders is open at both ends:
// with nothing blocked it still yields a weak, beamless marker at each end.
TEST(EngineDShadows, OpenEndsGiveMarkers) {
  imagec::Layout l = GridLayout();
  l.axis0[1].entries = Straight(32, 14, -140);
  Bench b(l);
  ScanGroupD& g = b.Group(0, 1);
  ASSERT_EQ(ExtractGroupShadows(g, b.St(), b.image.data()), 1);
  ASSERT_EQ(g.shadowCount, 2);
  const Shadow* sh = b.Arena().At(Ref<Shadow>(g.firstShadow));
  using namespace engine::shadowflag;
  EXPECT_EQ(sh[0].flags, 2 | kOpenLow | kWeak);
  EXPECT_EQ(sh[1].flags, 2 | kOpenHigh | kWeak);
  EXPECT_EQ(sh[0].blockedCount, 0);
  EXPECT_EQ(sh[1].blockedCount, 0);
  // Zero wide before widening: centred on the group's two ends.
  EXPECT_EQ(sh[0].low1 + sh[0].high1, 2 * -140);
  EXPECT_EQ(sh[1].low1 + sh[1].high1, 2 * 140);
  // Weak end markers are not counted among the frame's Shadows.
  b.St().scanModeIn = 1;
  b.Localise();
  EXPECT_EQ(b.St().totalShadows, 0);
}

}  // namespace

namespace {

using namespace engined_test;

// The fixture's zone cells: column k spans x 10k + 4 .. 10k + 6 (cells of the
// first row), the two rows y 5 .. 7 and 45 .. 47.
TEST(EngineDShadows, ZoneFlagsFromTheFirstGroups) {
  Bench b;
  engine::EngineArena& a = b.Arena();
  ScanGroupD& g = b.Group(0, 0);
  struct S {
    int low, high, users;
    bool weak;
  };
  const S runs[] = {{10, 20, 1, false}, {15, 30, 0, false}, {33, 40, 0, true}};
  g.firstShadow = Ref<Shadow>{static_cast<std::uint32_t>(a.low)};
  for (const S& s : runs) {
    Shadow& sh = *a.At(Ref<Shadow>{engine::ArenaTakeLow(a, sizeof(Shadow))});
    std::memset(static_cast<void*>(&sh), 0, sizeof(Shadow));
    sh.low1 = sh.low2 = static_cast<std::int16_t>(s.low);
    sh.high1 = sh.high2 = static_cast<std::int16_t>(s.high);
    sh.useCount = static_cast<std::uint8_t>(s.users);
    sh.flags = static_cast<std::uint8_t>(1 | (s.weak ? engine::shadowflag::kWeak : 0));
    g.lastShadow = a.RefOf(&sh);
  }
  g.shadowCount = 3;
  ScanGroupD& empty = b.Group(1, 0);
  empty.lastShadow = Ref<Shadow>{};
  empty.shadowCount = 0;
  const auto* cells = a.At(Ref<engine::d::ZoneCellD>{Ref<std::uint8_t>(b.St().core.zoneCellsFirst).off});
  auto column = [&](int i) { return int(*a.At(Ref<std::uint8_t>(cells[i].columnFlag))); };
  auto row = [&](int j) { return int(*a.At(Ref<std::uint8_t>(cells[4 * j].rowFlag))); };
  // Column 0 lies before the first Shadow; column 1 is decided by a used
  // Shadow (1) and raised by the free one over it; column 3 has a weak one.
  engine::d::MarkZoneFlags(&g, nullptr, b.St(), b.image.data());
  EXPECT_EQ((std::vector<int>{column(0), column(1), column(2), column(3)}), (std::vector<int>{0, 15, 15, 1}));
  EXPECT_EQ(row(0), 31);  // no axis-1 group
  EXPECT_EQ(row(1), 31);
  engine::d::MarkZoneFlags(&g, &empty, b.St(), b.image.data());
  EXPECT_EQ(row(0), 0);  // a group without Shadows
  EXPECT_EQ(row(1), 0);
}

}  // namespace
