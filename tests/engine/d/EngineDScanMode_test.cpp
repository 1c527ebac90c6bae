// Engine D's touch point and the scan mode it asks for next.
#include <gtest/gtest.h>

#include <cstring>

#include "LocaliseBenchD.h"
#include "engine/d/GhostsD.h"

namespace {

using namespace engined_test;
using engine::d::ChooseScanMode;

Candidate& RectCandidate(Bench& b, int x0, int y0, int x1, int y1) {
  engine::EngineArena& a = b.Arena();
  engine::ClipContext& ctx = engine::StateClip(b.St().core);
  engine::Polygon* p = engine::NewEmptyPolygon(ctx);
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
    engine::AddVertex(engine::Low16(x), engine::Low16(y), *p, ctx);
  Candidate& c = *a.At(Ref<Candidate>{engine::ArenaTake(a, engine::FreeList::TopRecord24)});
  std::memset(static_cast<void*>(&c), 0, sizeof(Candidate));
  c.polygon = a.RefOf(p);
  c.next = b.St().touchList;
  b.St().touchList = a.RefOf(&c);
  return c;
}

// u = 4: the 20u bands along the borders leave a middle to the active area.
imagec::Layout SmallUnit() {
  imagec::Layout l = GridLayout();
  l.u = 4;
  return l;
}

struct ScanBench : Bench {
  ScanBench(std::uint8_t bits0 = 0x0F, std::uint8_t bits1 = 0xF0) : Bench(SmallUnit()) {
    St().core.scanLevelSwitch = 255;
    St().beamResetTimers[1] = 0;
    St().groupBits[0] = bits0;
    St().groupBits[1] = bits1;
    St().scanModeOut = 255;
    St().touchList = Ref<Candidate>{};
  }
  std::vector<int> Frames(int n) {
    std::vector<int> out;
    for (int k = 0; k < n; ++k) {
      ChooseScanMode(St());
      out.push_back(St().scanModeOut);
    }
    return out;
  }
};

TEST(EngineDScanMode, WithoutATouchTheBaseSetsRotate) {
  EXPECT_EQ(ScanBench().Frames(4), (std::vector<int>{0x33, 0x55, 0x99, 0x33}));
  // Only two groups an axis: the last adds no bit, and 3 is all there is.
  EXPECT_EQ(ScanBench(0x01, 0x10).Frames(3), (std::vector<int>{0x33, 0x33, 0x33}));
  // A busy first group adds the next group on each axis.
  ScanBench busy;
  busy.St().scanModeOut = 0x33;
  busy.St().firstShadows[0] = 3;
  EXPECT_EQ(busy.Frames(1), (std::vector<int>{0xDD}));
  // Off: every group; while the reset timer runs: unchanged, counting down.
  ScanBench off;
  off.St().core.scanLevelSwitch = 0;
  off.St().scanModeOut = 0x33;
  EXPECT_EQ(off.Frames(1), (std::vector<int>{255}));
  ScanBench held;
  held.St().scanModeOut = 0x55;
  held.St().beamResetTimers[1] = 25;
  held.St().core.frameInterval = 10;
  EXPECT_EQ(held.Frames(1), (std::vector<int>{0x55}));
  EXPECT_EQ(held.St().beamResetTimers[1], 15);
}

// One touch: where it lies picks the groups (bands of 80 along the borders),
// kept only while a Track moves faster than (120u/d)^2 = 60^2 after a full scan.
TEST(EngineDScanMode, OneTouchByItsPlace) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    int speed;
    int want;
  };
  const Case cases[] = {
      {"MiddleFast", -20, -20, 20, 20, 700, 0x33}, {"MiddleStill", -20, -20, 20, 20, 50, 255},
      {"TopBand", -20, -80, 20, -70, 700, 0x3F},   {"LeftBand", -160, -20, -150, 20, 700, 0xF3},
      {"Corner", -160, -80, -150, -70, 700, 255},
  };
  for (const Case& c : cases) {
    ScanBench b;
    RectCandidate(b, c.x0, c.y0, c.x1, c.y1);
    b.NewTrack(3, 0, 0).velocityX = static_cast<std::int16_t>(c.speed);
    EXPECT_EQ(b.Frames(1), (std::vector<int>{c.want})) << c.name;
  }
}

// The centre lines of the four Shadows a lone finger's grid Candidate holds
// alone cross at the finger; with every Shadow shared there is no line.
TEST(EngineDScanMode, TouchPointFromTheCentreLines) {
  Bench b;
  b.Paint({{30, 0, 15}});
  b.Localise();
  auto grid = b.GridCandidates();
  ASSERT_EQ(grid.size(), 1u);
  engine::d::TouchPointD p{};
  ASSERT_TRUE(engine::d::ComputeTouchPoint(*grid[0], p, b.St()));
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 0);
  for (auto* cell = b.Arena().At(Ref<engine::ShadowCell>(grid[0]->shadows)); cell != nullptr;
       cell = b.Arena().At(Ref<engine::ShadowCell>(cell->next)))
    b.Arena().At(Ref<Shadow>(cell->shadow))->useCount = 2;
  EXPECT_FALSE(engine::d::ComputeTouchPoint(*grid[0], p, b.St()));
}

// A box reaching past the left border's half unit is pulled toward it.
TEST(EngineDScanMode, TouchPointPulledToTheBorder) {
  Bench b;
  b.Paint({{-150, 0, 8}});
  b.Localise();
  auto grid = b.GridCandidates();
  ASSERT_EQ(grid.size(), 1u);
  const engine::Box box = b.BoxOf(*grid[0]);
  ASSERT_LT(box.minX, -140);
  engine::d::TouchPointD p{};
  ASSERT_TRUE(engine::d::ComputeTouchPoint(*grid[0], p, b.St()));
  EXPECT_LT(p.x, (box.minX + box.maxX) / 2);
  EXPECT_GE(p.x, (box.minX + box.maxX - 40) / 2);
  EXPECT_EQ(p.y, 0);
}

}  // namespace

namespace {

using namespace engined_test;

// A finger over beams 8-10 of A (x 0..60 in beams of 20 from -160):
// its Shadow's beams and three on each side are held; an unused Shadow's not.
TEST(EngineDScanMode, BeamsUnderUsedShadowsAreHeld) {
  Bench b;
  b.Paint({{30, 0, 15}, {-120, 0, 5}});
  for (std::uint32_t k = 0; k < 64; ++k) b.SetWord(k, b.Word(k) | 0x00550000u);  // counters
  b.Localise();
  ScanGroupD& g = b.Group(0, 0);
  Shadow* sh = b.Arena().At(Ref<Shadow>(g.firstShadow));
  ASSERT_EQ(g.shadowCount, 2);
  sh[0].useCount = 0;  // the Shadow of the finger at -120 (beams 1-2)
  sh[1].useCount = 1;
  for (int axis = 0; axis < 2; ++axis)
    for (int gi = 0; gi < 2; ++gi)
      if (!(axis == 0 && gi == 0) && Ref<Shadow>(b.Group(axis, gi).lastShadow)) {
        Shadow* other = b.Arena().At(Ref<Shadow>(b.Group(axis, gi).firstShadow));
        for (int i = 0; i < static_cast<std::uint16_t>(b.Group(axis, gi).shadowCount); ++i) other[i].useCount = 0;
      }
  engine::d::MarkBeamsUsed(b.St(), b.image.data());
  std::vector<int> held;
  for (std::uint32_t k = 0; k < 16; ++k)
    if ((b.Word(k) & engine::beamword::kHold) != 0) {
      held.push_back(static_cast<int>(k));
      EXPECT_EQ(b.Word(k) & engine::beamword::kCounter, 0u) << k;
    }
  EXPECT_EQ(held, (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(b.Word(2) & engine::beamword::kCounter, 0x00550000u);
}

}  // namespace

namespace {

using namespace engined_test;

// Several touches: the fewest Shadows any one holds alone on each axis
// decides how many groups that axis keeps; an open Shadow counts for its own
// axis and against the other.
TEST(EngineDScanMode, SeveralTouchesByTheirShadows) {
  struct Case {
    const char* name;
    int closed0, closed1, open0;
    int want;
  };
  const Case cases[] = {
      {"ThreeEach", 3, 3, 0, 0x55},  // S & A on both axes
      {"FiveEach", 5, 5, 0, 0x33},   // ((5 | 6) / 2, ((0x50 & 0xE1) | 0x60) / 2
      {"FewOnAxis1", 3, 1, 0, 0xF5},
      {"OpenTakesFromAxis1", 3, 3, 1, 0xF5},
  };
  for (const Case& c : cases) {
    ScanBench b;
    b.St().scanModeOut = 0x55;
    engine::EngineArena& a = b.Arena();
    for (int t = 0; t < 2; ++t) {
      Candidate& cand = RectCandidate(b, -20 + 60 * t, -20, 20 + 60 * t, 20);
      auto add = [&](std::uint8_t flags) {
        Shadow& sh = *a.At(Ref<Shadow>{engine::ArenaTakeLow(a, sizeof(Shadow))});
        std::memset(static_cast<void*>(&sh), 0, sizeof(Shadow));
        sh.flags = flags;
        sh.useCount = 1;
        auto& cell = *a.At(Ref<engine::ShadowCell>{engine::ArenaTake(a, engine::FreeList::TopCell)});
        cell.shadow = a.RefOf(&sh);
        cell.next = cand.shadows;
        cand.shadows = a.RefOf(&cell);
      };
      for (int k = 0; k < c.closed0; ++k) add(1);
      for (int k = 0; k < c.closed1; ++k) add(4);
      for (int k = 0; k < c.open0; ++k) add(2 | engine::shadowflag::kOpenHigh | engine::shadowflag::kWeak);
    }
    b.NewTrack(3, 0, 0).velocityX = 700;
    EXPECT_EQ(b.Frames(1), (std::vector<int>{c.want})) << c.name;
  }
}

}  // namespace

namespace {

using namespace engined_test;

// A frame whose groups of one axis alone are taken still counts its first
// group's Shadows: three (weak, so no TouchCandidate) add a group per axis.
TEST(EngineDScanMode, OneAxisFrameCountsItsFirstGroupsShadows) {
  for (const bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "three Shadows" : "two Shadows");
    Bench b(GridLayout(), {1, 1, 2, 2});  // scan mode in 1: the axis-0 groups only
    std::vector<Finger> fingers = {{-120, 0, 12}, {0, 0, 12}};
    if (busy) fingers.push_back({120, 0, 12});
    b.Paint(fingers);
    for (std::uint32_t beam = 0; beam < 64; ++beam)
      if (b.Word(beam) == kStable) b.SetWord(beam, 0xE0000000u);  // blocked but unstable
    engine::d::EngineState& st = b.St();
    st.core.scanLevelSwitch = 255;
    st.beamResetTimers[1] = 0;
    st.groupBits[0] = 0x0F;
    st.groupBits[1] = 0xF0;
    st.scanModeOut = 0x33;
    b.LocaliseAll();
    ASSERT_EQ(st.groupsTaken[0], 2);
    ASSERT_EQ(st.groupsTaken[1], 0);
    EXPECT_TRUE(b.TouchList().empty());
    EXPECT_EQ(st.firstShadows[0], busy ? 3 : 2);
    EXPECT_EQ(st.scanModeOut, busy ? 0xDD : 0x55);
  }
}

}  // namespace
