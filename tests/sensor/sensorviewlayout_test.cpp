// The sensors view layout on small hand-made frames: view rectangles, cell
// and gap rules, one layout computed by hand, board labels and their walk
// round the ring, label texts and the turned layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sensor/SensorView.h"
#include "sensor/sensorview_fixture.h"
#include "support/FakeSections.h"

using namespace sensor;
using namespace viewtest;

namespace {

struct LabelSeen {
  std::uint8_t id;
  std::u16string text;
  bool usb;
  bool operator==(const LabelSeen&) const = default;
};

std::vector<LabelSeen> Labels(const SideBar& bar) {
  std::vector<LabelSeen> out;
  for (const BoardLabel* l = bar.labels; l != nullptr; l = l->next)
    out.push_back({l->id, std::u16string(l->Text()), (l->flags & kLabelUsb) != 0});
  return out;
}

class SensorViewLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeEngine::Reset(); }
  testsupport::FakeSections sections;
  EngineTable fakeTable = FakeEngine::Table();
};

// Four sides X 8, Y 8 with the given ring start; the boards never span a corner.
constexpr std::string_view kRingStart0Boards = "010004 020004 030008 040008 050004 060004";
constexpr std::string_view kRingStart5Boards = "010003 020008 030008 040008 050005";

}  // namespace

TEST(SensorViewRules, TheDrawingAreaLeavesAFifthOfTheHeightAtMost80) {
  struct Case {
    std::int32_t h, area;
  };
  for (const Case c : {Case{100, 80}, Case{800, 720}, Case{399, 320}, Case{0, 0}}) {
    testsupport::FakeSections s;
    SensorView v(s);
    v.InitView(300, c.h);
    const auto& r = v.view().layout.viewRects;
    EXPECT_EQ(r[0], (ViewRect{0, 0, 300, c.h}));
    EXPECT_EQ(r[1], r[0]);
    EXPECT_EQ(r[2], (ViewRect{0, 0, 300, c.area})) << c.h;
    EXPECT_EQ(r[3], (ViewRect{5, 5, 295, c.h - 5}));
  }
}

TEST(SensorViewRules, SmallCellsTakeTheGapInUpToThreePixels) {
  struct Case {
    float cell, gap, wantCell, wantGap;
  };
  const Case cases[] = {
      {2.5f, 0.4f, 2.9f, 0}, {2.5f, 1.2f, 3.7f, 0},    {2.5f, 2.0f, 3.0f, 1.5f},
      {1.0f, 2.0f, 3.0f, 0}, {3.0f, 0.5f, 3.0f, 0.5f}, {7.0f, 2.0f, 7.0f, 2.0f},
  };
  for (const Case& c : cases) {
    float cell = c.cell, gap = c.gap;
    AdjustCellAndGap(cell, gap);
    EXPECT_FLOAT_EQ(cell, c.wantCell) << c.cell << "/" << c.gap;
    EXPECT_FLOAT_EQ(gap, c.wantGap) << c.cell << "/" << c.gap;
  }
  EXPECT_FLOAT_EQ(ClampCellSize(0.05f), 0.1f);
  EXPECT_FLOAT_EQ(ClampCellSize(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(ClampCellSize(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(ClampCellSize(7.8f), 7.0f);
}

// The hand-made R7A2 frame (X 4, Y 2, head element size 10, margins 5 5 6 6)
// with an engine geometry of u 10, gap 2, outer x -40..40, y -25..25, in a
// view of 200 x 150. By hand: ex 100, ey 70, m = min(116, 66 * 100 / 70 = 94),
// cell 9.4 -> 9, scale 0.9; cell 9, gap 1.8, depth 9; RX 41.4, RY 19.8;
// rows x -20..21, y -9..10; bounds -25, 26, -13, 14; centre (100, 75).
TEST_F(SensorViewLayoutTest, AFourSidedFrameIsLaidOutAsComputedByHand) {
  SensorView v(sections, fakeTable);
  v.InitView(200, 150);
  ASSERT_EQ(Load(v, spimages::R7A2Image()), 1);
  ASSERT_TRUE(v.built());
  const ViewLayout& l = v.view().layout;
  EXPECT_EQ(l.centreX, 100);
  EXPECT_EQ(l.centreY, 75);
  EXPECT_FLOAT_EQ(l.scale, 0.9f);
  EXPECT_FLOAT_EQ(l.cellSize, 9.0f);
  EXPECT_FLOAT_EQ(l.elementGap, 1.8f);
  EXPECT_EQ(l.cellDepth, 9);
  EXPECT_EQ(v.cellStep(), 10);
  EXPECT_EQ((std::array<int, 4>{l.rowsX0, l.rowsX1, l.rowsY0, l.rowsY1}), (std::array<int, 4>{-20, 21, -9, 10}));
  EXPECT_EQ((std::array<int, 4>{l.leftBound, l.rightBound, l.topBound, l.bottomBound}),
            (std::array<int, 4>{-25, 26, -13, 14}));

  struct SideWant {
    ViewRect rect;
    std::uint16_t elements;
    CellPoint first0, second0, firstLast, secondLast;
    std::vector<LabelSeen> labels;
  };
  const SideWant want[4] = {
      // left: right = 75 - 25 - 1, 32 pixels of label room; cells from y 85 up by 10.8
      {{32, 66, 74, 85}, 2, {75, 76}, {75, 85}, {75, 65}, {75, 74}, {{1, u"2\n[1]", false}}},
      // top: bottom = 75 - 13 - 1; cells from x 80 right by 10.8
      {{80, 19, 121, 61}, 4, {89, 62}, {80, 62}, {121, 62}, {112, 62}, {{2, u"4[2]", false}}},
      {{127, 66, 169, 85}, 2, {126, 75}, {126, 66}, {126, 85}, {126, 76}, {{3, u"2\n[3]", false}}},
      // bottom: cells from x 121 left by 10.8; the last board of the ring has the connector
      {{80, 90, 121, 132}, 4, {112, 89}, {121, 89}, {79, 89}, {88, 89}, {{4, u"4[4]", true}}},
  };
  for (int side = 0; side < 4; ++side) {
    SCOPED_TRACE(side);
    const SideBar& bar = v.DrawnSide(side);
    const SideWant& w = want[side];
    EXPECT_EQ(bar.rect, w.rect);
    EXPECT_EQ(bar.elementCount, w.elements);
    ASSERT_EQ(bar.Cells().size(), w.elements);
    EXPECT_EQ(bar.Cells().front().first, w.first0);
    EXPECT_EQ(bar.Cells().front().second, w.second0);
    EXPECT_EQ(bar.Cells().back().first, w.firstLast);
    EXPECT_EQ(bar.Cells().back().second, w.secondLast);
    EXPECT_EQ(Labels(bar), w.labels);
  }
}

// The same frame with marks drawn past its bars. Laid out as above the bars
// leave 18 pixels below the bottom bar and 31 beside the right one: a reach
// within that keeps the scale, one pixel more takes a whole pixel off the
// cell, and once only, even when that is not enough. A cell below one pixel
// is not rounded and is kept.
TEST_F(SensorViewLayoutTest, MarksPastTheBarsLowerTheScaleOneStepOnlyWhenTheyLeaveTheView) {
  struct Case {
    std::int32_t width, height, topBottom, leftRight;
    float scale;
    bool fits;
  };
  const Case cases[] = {
      {200, 150, 0, 0, 0.9f, true},  {200, 150, 18, 31, 0.9f, true},  {200, 150, 19, 0, 0.8f, true},
      {200, 150, 0, 32, 0.8f, true}, {200, 150, 60, 60, 0.8f, false}, {100, 90, 60, 60, 0.08f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " reach " << c.topBottom << "/" << c.leftRight);
    SensorView v(sections, fakeTable);
    v.InitView(c.width, c.height);
    v.SetMarkReach(c.topBottom, c.leftRight);
    ASSERT_EQ(Load(v, spimages::R7A2Image()), 1);
    EXPECT_FLOAT_EQ(v.view().layout.scale, c.scale);
    EXPECT_EQ(v.LayoutFits(), c.fits);
  }
}

// The cells follow the ring: C last to first, A, D, B last to first; each
// beam view names the cells at its ends, emitter and receiver by node flag.
TEST_F(SensorViewLayoutTest, CellsFollowTheRingAndBeamsKnowTheirEndCells) {
  SensorView v(sections, fakeTable);
  v.InitView(200, 150);
  ASSERT_EQ(Load(v, spimages::R7A2Image()), 1);
  const ScanPattern& m = v.host().model();
  const Side sideOf[4] = {SideC, SideA, SideD, SideB};
  for (int bar = 0; bar < 4; ++bar) {
    const SideBar& b = v.view().bars[bar];
    const std::uint16_t n = m.sideLength[sideOf[bar]];
    for (std::uint16_t k = 0; k < n; ++k) {
      const bool backwards = bar == 0 || bar == 3;
      EXPECT_EQ(b.cells[k].node, &m.nodes[m.sideFirst[sideOf[bar]] + (backwards ? n - 1 - k : k)]) << bar << " " << k;
    }
  }
  // Beam 0 runs B0 > A0: A0 is record 1's cell 0, B0 record 3's cell 3.
  const BeamView& b0 = v.beamViews()[0];
  const SideCell* a0 = &v.view().bars[1].cells[0];
  const SideCell* bb0 = &v.view().bars[3].cells[3];
  const bool bEmits = (bb0->node->flags & kNodeEmitter) != 0;
  EXPECT_NE(bEmits, (a0->node->flags & kNodeEmitter) != 0);
  EXPECT_EQ(b0.emitterCell, bEmits ? bb0 : a0);
  EXPECT_EQ(b0.receiverCell, bEmits ? a0 : bb0);
  ASSERT_EQ(a0->linkCount, 1);
  EXPECT_EQ(a0->links[0], &b0);
  // Beam 2 is in no group: no node lists it, so it has no end cells.
  EXPECT_EQ(v.beamViews()[2].emitterCell, nullptr);
  EXPECT_EQ(v.beamViews()[2].receiverCell, nullptr);
  EXPECT_EQ(v.view().bars[1].cells[3].linkCount, 0);
}

// Two sides: cells only on the top and bottom bars, the walk starts on the top.
TEST_F(SensorViewLayoutTest, ATwoSidedFrameHasCellsAndLabelsOnlyTopAndBottom) {
  SensorView v(sections);
  v.InitView(200, 150);
  Load(v, HeadOnly(1, 8, 1, "010008 020808", 2));
  ASSERT_TRUE(v.built());
  EXPECT_EQ(v.statusText(), u"SP无法解析");
  for (int side : {0, 2}) {
    EXPECT_EQ(v.DrawnSide(side).elementCount, 1);
    EXPECT_TRUE(v.DrawnSide(side).Cells().empty());
    EXPECT_EQ(v.DrawnSide(side).labels, nullptr);
  }
  EXPECT_EQ(v.DrawnSide(1).Cells().size(), 8u);
  EXPECT_EQ(v.DrawnSide(3).Cells().size(), 8u);
  EXPECT_EQ(Labels(v.DrawnSide(1)), (std::vector<LabelSeen>{{1, u"8[1]", false}}));
  EXPECT_EQ(Labels(v.DrawnSide(3)), (std::vector<LabelSeen>{{2, u"[8]8[2]", true}}));
  // Only bars with cells get room for labels.
  const SideBar& left = v.DrawnSide(0);
  EXPECT_EQ(left.rect.right - left.rect.left, v.view().layout.cellDepth + 1);
}

// Ring start 0: each board on the side it starts on. Ring start 5: the first
// board starts at cell 5 of side 0 and the board that comes round the ring
// is listed before it.
TEST_F(SensorViewLayoutTest, BoardsGoToTheSideTheyStartOnFromTheRingStart) {
  struct Case {
    std::string_view boards;
    std::uint16_t ringStart;
    std::vector<std::uint8_t> ids[4];
  };
  const Case cases[] = {
      {kRingStart0Boards, 0, {{1, 2}, {3}, {4}, {5, 6}}},
      {kRingStart5Boards, 5, {{5, 1}, {2}, {3}, {4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ringStart);
    SensorView v(sections);
    v.InitView(400, 300);
    Load(v, HeadOnly(1, 8, 8, c.boards, static_cast<std::uint8_t>(c.boards.size() / 7 + 1), c.ringStart));
    ASSERT_TRUE(v.built());
    for (int side = 0; side < 4; ++side) {
      std::vector<std::uint8_t> ids;
      for (const LabelSeen& l : Labels(v.DrawnSide(side))) ids.push_back(l.id);
      EXPECT_EQ(ids, c.ids[side]) << side;
    }
  }
}

// Types 1, 2 and 7 mark the last label of the side that took the last run
// of labels; 4 and 6 the first label made; the others none.
TEST_F(SensorViewLayoutTest, TheConnectorBoardByType) {
  for (std::uint16_t ringStart : {0, 5}) {
    const std::string_view boards = ringStart == 0 ? kRingStart0Boards : kRingStart5Boards;
    // Ring start 0: the run of boards 5 and 6 closes into side 3; ring start
    // 5: board 5's run goes to the front of side 0, whose last label is 1.
    const std::uint8_t lastRunMark = ringStart == 0 ? 6 : 1;
    for (std::uint8_t type = 1; type <= 9; ++type) {
      SCOPED_TRACE(testing::Message() << "type " << int{type} << " ring start " << ringStart);
      SensorView v(sections);
      v.InitView(400, 300);
      Load(v, HeadOnly(type, 8, 8, boards, static_cast<std::uint8_t>(boards.size() / 7 + 1), ringStart));
      ASSERT_TRUE(v.built());
      std::vector<std::uint8_t> marked;
      for (int side = 0; side < 4; ++side)
        for (const LabelSeen& l : Labels(v.DrawnSide(side)))
          if (l.usb) marked.push_back(l.id);
      std::vector<std::uint8_t> want;
      if (type == 1 || type == 2 || type == 7) want = {lastRunMark};
      if (type == 4 || type == 6) want = {1};
      EXPECT_EQ(marked, want);
    }
  }
}

// 128 triplets leave no terminator: the last label's run is closed into the
// side the walk stands on, here the left bar, which has no cells. It stays
// in that list without text.
TEST_F(SensorViewLayoutTest, AFullTripletTableEndsItsLastRunWhereTheWalkStands) {
  std::string boards;
  for (int i = 0; i < 128; ++i) {
    char t[8];
    std::snprintf(t, sizeof t, "%02X0001 ", i);
    boards += t;
  }
  SensorView v(sections);
  v.InitView(800, 600);
  Load(v, HeadOnly(1, 64, 1, boards, 128, 1));
  ASSERT_TRUE(v.built());
  const std::vector<LabelSeen> left = Labels(v.DrawnSide(0));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], (LabelSeen{127, u"", true}));
  const std::vector<LabelSeen> top = Labels(v.DrawnSide(1));
  ASSERT_EQ(top.size(), 63u);
  EXPECT_EQ(top.front(), (LabelSeen{0, u"1[0]", false}));
  const std::vector<LabelSeen> bottom = Labels(v.DrawnSide(3));
  ASSERT_EQ(bottom.size(), 64u);
  EXPECT_EQ(bottom.front().id, 63);
  EXPECT_EQ(bottom.back(), (LabelSeen{126, u"1[126]", false}));
}

TEST_F(SensorViewLayoutTest, LabelTexts) {
  struct Case {
    std::uint8_t type, number, count, id;
    bool vertical;
    std::u16string_view text;
  };
  const Case cases[] = {
      {1, 2, 16, 3, false, u"[2]16[3]"},
      {1, 2, 16, 3, true, u"[2]\n16\n[3]"},
      {1, 0, 16, 3, false, u"16[3]"},
      {1, 0, 16, 3, true, u"16\n[3]"},
      {4, 0, 8, 0x1A, false, u"8[A10]"},
      {6, 1, 8, 0x23, false, u"[1]8[B3]"},
      {4, 0, 8, 15, false, u"8[15]"},
      {1, 0, 8, 0x1A, false, u"8[26]"},
      {8, 255, 255, 255, true, u"[255]\n255\n[255]"},
  };
  for (const Case& c : cases) {
    SensorView v(sections);
    v.InitView(200, 150);
    Load(v, HeadOnly(c.type, 4, 2, spimages::kFourSidedBoards, 4));
    BoardLabel label;
    label.number = c.number;
    label.count = c.count;
    label.id = c.id;
    v.FormatBoardLabel(label, c.vertical);
    EXPECT_EQ(label.Text(), c.text);
  }
}

// Turning maps (l, t, r, b) to (h - b, w - r, h - t, w - l) and lets the
// sides change places; cells and labels stay as they were.
TEST_F(SensorViewLayoutTest, RotationTurnsTheBarsAndSwapsTheSides) {
  SensorView v(sections, fakeTable);
  v.InitView(200, 150);
  ASSERT_EQ(Load(v, spimages::R7A2Image()), 1);
  const auto cellsBefore = v.view().bars[3].cells[1];
  const BoardLabel* labelsBefore = v.view().bars[0].labels;
  v.RotateSideBars();
  EXPECT_EQ(v.view().bars[0].rect, (ViewRect{65, 126, 84, 168}));
  EXPECT_EQ(v.view().bars[1].rect, (ViewRect{89, 79, 131, 120}));
  EXPECT_EQ(v.view().bars[2].rect, (ViewRect{65, 31, 84, 73}));
  EXPECT_EQ(v.view().bars[3].rect, (ViewRect{18, 79, 60, 120}));
  for (int side = 0; side < 4; ++side) EXPECT_EQ(&v.DrawnSide(side), &v.view().bars[3 - side]);
  EXPECT_EQ(v.view().bars[3].cells[1].first, cellsBefore.first);
  EXPECT_EQ(v.view().bars[3].cells[1].position, cellsBefore.position);
  EXPECT_EQ(v.view().bars[0].labels, labelsBefore);
  // A second turn brings the sides back in their order.
  v.RotateSideBars();
  for (int side = 0; side < 4; ++side) EXPECT_EQ(&v.DrawnSide(side), &v.view().bars[side]);
}

// Before the view is built the layout steps do nothing.
TEST_F(SensorViewLayoutTest, LayoutStepsNeedABuiltView) {
  SensorView v(sections);
  v.InitView(200, 150);
  Load(v, spimages::Assemble(spimages::R7D1Sections(3)));  // no engine for type 3
  ASSERT_FALSE(v.built());
  const ViewState before = v.view();
  v.ComputeViewScale();
  v.LayoutSideBars();
  v.RotateSideBars();
  v.UpdateElementLevels();
  EXPECT_TRUE(v.view() == before);
}
