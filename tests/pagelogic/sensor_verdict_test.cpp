// The sensors verdict over a hand-made view: bad cells, runs, pairs near the
// ends, the receiver-side channel exclusion, the bars, and the timing rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pagelogic/SensorVerdict.h"
#include "sensorview_fixture.h"
#include "support/ManualClock.h"

namespace {

using sensortest::MiniView;
using ui::ErrorThresholds;

struct Case {
  std::string name;
  std::function<void(MiniView&)> setup;
  bool rotated = false;
  std::uint16_t badCells;
  bool fails;
  bool endCell = false;
  bool pair = false;
};

// Series type 1, top/bottom of 16 cells, left/right of 12; thresholds 2/2. The
// middle of a side (not near an end) is positions 5 .. count - 6.
TEST(SensorVerdict, CasesOfBadCellsAndVerdicts) {
  auto setNode = [](MiniView& v, int s, std::size_t k, std::uint8_t pos, std::uint8_t number, std::uint8_t flags,
                    std::uint8_t size = 4) {
    sensor::SensorNode& n = const_cast<sensor::SensorNode&>(*v.At(s, k).node);
    n.boardPosition = pos;
    n.boardNumber = number;
    n.flags = flags;
    n.boardSize = size;
  };
  const std::vector<Case> cases = {
      {"all lit", [](MiniView&) {}, false, 0, false},
      {"one dark cell at position 3 is an end cell", [](MiniView& v) { v.Dark(1, 3); }, false, 1, true, true},
      {"one dark cell at count-5 is an end cell", [](MiniView& v) { v.Dark(3, 11); }, false, 1, true, true},
      {"one dark cell in the middle", [](MiniView& v) { v.Dark(1, 6); }, false, 1, false},
      {"two adjacent in the middle make a run",
       [](MiniView& v) {
         v.Dark(1, 5);
         v.Dark(1, 6);
       },
       false, 2, true},
      {"two separated ones do not",
       [](MiniView& v) {
         v.Dark(1, 5);
         v.Dark(1, 10);
       },
       false, 2, false},
      {"unstable alone is dark", [](MiniView& v) { v.SetWord(v.Beam(3, 6), 0x20000000u); }, false, 1, false},
      {"shadowed without hard is lit", [](MiniView& v) { v.SetWord(v.Beam(3, 6), 0x80000000u); }, false, 0, false},
      {"a lit beam keeps a cell good",
       [](MiniView& v) {
         v.AddStraightDark(1, 6);  // in the middle: no pair
       },
       false, 0, false},
      {"a dark straight beam near an end is a pair", [](MiniView& v) { v.AddStraightDark(1, 2); }, false, 1, true, true,
       true},
      {"a pair on a vertical side compares y", [](MiniView& v) { v.AddStraightDark(0, 7); }, false, 1, true, true,
       true},
      {"a pair without its far cell is none",
       [](MiniView& v) {
         v.AddStraightDark(1, 2);
         v.Beam(1, 2, 1).receiverCell = nullptr;
       },
       false, 0, false},
      {"no measured beam is bad", [](MiniView& v) { v.Beam(1, 6).level = sensor::kLevelMissing; }, false, 1, false},
      {"channel 62 on the receiver side counts no dark beam",
       [&](MiniView& v) {
         setNode(v, 0, 5, 62, 0, 0);
         v.Dark(0, 5);
       },
       false, 0, false},
      {"channel 62 on the emitter side does",
       [&](MiniView& v) {
         setNode(v, 1, 6, 62, 0, 0x10);
         v.Dark(1, 6);
       },
       false, 1, false},
      {"the excluded cell without measured beams is still bad",
       [&](MiniView& v) {
         setNode(v, 0, 5, 63, 0, 0);
         v.Beam(0, 5).level = sensor::kLevelMissing;
       },
       false, 1, false},
      {"the excluded cell is still bad through a pair",
       [&](MiniView& v) {
         setNode(v, 0, 1, 63, 0, 0);
         v.AddStraightDark(0, 1);
       },
       false, 1, true, true, true},
      {"board number added",
       [&](MiniView& v) {
         setNode(v, 0, 5, 60, 2, 0);
         v.Dark(0, 5);
       },
       false, 0, false},
      {"an 8-bit position",
       [&](MiniView& v) {
         setNode(v, 0, 5, 200, 118, 0, 255);
         v.Dark(0, 5);
       },
       false, 0, false},
      {"kind 0x20 counts from the board's far end",
       [&](MiniView& v) {
         setNode(v, 0, 5, 1, 0, 0x20, 64);
         v.Dark(0, 5);
       },
       false, 0, false},
      {"without 0x20 the index counts",
       [&](MiniView& v) {
         setNode(v, 0, 5, 1, 0, 0, 64);
         v.Dark(0, 5);
       },
       false, 1, false},
      {"a disabled cell takes the one before it",
       [](MiniView& v) {
         sensor::SideCell& c = v.bars[1].cells[6];
         const_cast<sensor::SensorNode*>(c.node)->flags |= 0x80;
         v.Dark(1, 5);  // cell 5 of the top bar, position 5
       },
       false, 2, true},
      {"cell 0 without beams takes cell 1",
       [](MiniView& v) {
         v.bars[1].cells[0].linkCount = 0;
         v.Dark(1, 1);
       },
       false, 2, true, true},
      {"the rotated layout reverses the cells",
       [](MiniView& v) {
         v.Dark(1, 6);
         v.Dark(1, 5);
       },
       true, 2, true},
      {"a pair in the rotated layout", [](MiniView& v) { v.AddStraightDark(3, 1); }, true, 1, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MiniView v(16, 12, c.rotated);
    c.setup(v);
    ui::SensorEvaluator eval;
    const ui::FrameEvaluation& e = eval.Evaluate(v.Input(), ErrorThresholds{2, 2});
    EXPECT_EQ(e.totalCells, 56);
    EXPECT_EQ(e.badCells, c.badCells);
    EXPECT_EQ(e.Fails(ErrorThresholds{2, 2}), c.fails);
    EXPECT_EQ(e.endCellFlag, c.endCell);
    EXPECT_EQ(e.pairFlag, c.pair);
    EXPECT_EQ(e.badRects.size(), c.badCells);
  }
}

TEST(SensorVerdict, RunsCarryOnInTheOrderTopBottomLeftRight) {
  ErrorThresholds t{5, 2};
  {
    MiniView v(16, 12);
    v.Dark(1, 15);
    v.Dark(3, 0);  // bottom follows top
    ui::SensorEvaluator eval;
    EXPECT_TRUE(eval.Evaluate(v.Input(), t).runFlag);
  }
  {
    MiniView v(16, 12);
    v.Dark(1, 15);
    v.Dark(0, 0);  // left does not follow top
    ui::SensorEvaluator eval;
    EXPECT_FALSE(eval.Evaluate(v.Input(), t).runFlag);
  }
  {
    MiniView v(16, 12);
    v.Dark(3, 15);
    v.Dark(0, 0);  // left follows bottom
    ui::SensorEvaluator eval;
    const auto& e = eval.Evaluate(v.Input(), t);
    EXPECT_TRUE(e.runFlag);
    EXPECT_EQ(e.sideBits, 0x1 | 0x8);
  }
}

TEST(SensorVerdict, RectanglesBarsBoardsAndMeans) {
  MiniView v(16, 12);
  v.Dark(1, 2);
  v.Dark(1, 3);  // same board as position 2 (cells 0-3 are board 0x10)
  v.Dark(1, 4);
  v.Beam(0, 0).level = 0;      // left, position 0: bar keeps half
  v.Beam(2, 0).level = 65534;  // right: a 16-bit level is clamped to the bar
  ui::SensorEvaluator eval;
  const auto& e = eval.Evaluate(v.Input(), ErrorThresholds{2, 2});
  // Top bar {50, 0, 210, 45}: position 2 from 50 + 20 + 1 to 80, from 1 down to 45 - 4.
  ASSERT_EQ(e.badRects.size(), 3u);
  EXPECT_EQ(e.badRects[0], (sensor::ViewRect{71, 1, 80, 41}));
  ASSERT_EQ(e.badBoards[1].size(), 2u);
  EXPECT_EQ(e.badBoards[1][0], 0x10);
  EXPECT_EQ(e.badBoards[1][1], 0x11);
  // The top side's first bar (position 0, mean 100): 40 * 355 / 500 = 28 up from 41.
  EXPECT_EQ(e.levelBars[0], (sensor::ViewRect{51, 13, 60, 41}));
  // Order 1, 3, 0, 2: the left side's first bar is the 25th; level 0 keeps 44 * 255 / 500 = 22 of 1 .. 45 - 4.
  EXPECT_EQ(e.levelBars[32], (sensor::ViewRect{41 - 20, 51, 41, 60}));
  // The right side's first bar: all of 45 + 4 + 1 .. 100 + 120 - 1.
  const sensor::ViewRect right = e.levelBars[44];
  EXPECT_EQ(right, (sensor::ViewRect{55 + 160 + 5, 51, 100 + 160 - 1, 60}));
  EXPECT_EQ(e.MeanX(), 100);
  EXPECT_EQ(e.countY, 24u);
  EXPECT_EQ(e.MeanY(), (22 * 100 + 0 + 65534) / 24);
  EXPECT_EQ(e.frameCounter, 7);
}

// Cells under two pixels: the whole step would give every bar no width (a
// step of 1 leaves its only pixel to the grid, one of 0 nothing at all).
// They follow the unrounded pitch instead; where cells share a pixel, the
// darkest of them shows.
TEST(SensorVerdict, CellsUnderTwoPixelsKeepTheirBarsAndShowTheLowestLevel) {
  struct Case {
    const char* name;
    std::int32_t step;
    float pitch;
    std::size_t barsOnTop;  // of 16 cells
    std::int32_t secondBarLeft;
  };
  const Case cases[] = {
      {"one pixel a cell", 1, 1.0f, 16, 51},
      {"two cells a pixel", 0, 0.5f, 8, 51},
      {"a pixel and a half", 1, 1.5f, 16, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MiniView v(16, 12);
    v.Beam(1, 1).level = 0;  // the top side's cell at position 1 sees nothing
    ui::EvalInput in = v.Input();
    in.step = c.step;
    in.pitch = c.pitch;
    ui::SensorEvaluator eval;
    const auto& e = eval.Evaluate(in, ErrorThresholds{2, 2});
    std::size_t top = 0;
    for (const sensor::ViewRect& r : e.levelBars) {
      EXPECT_GT(r.right, r.left);
      EXPECT_GT(r.bottom, r.top);
      top += r.top < 45 && r.bottom <= 45 && r.right <= 210 && r.left >= 50 ? 1 : 0;
    }
    EXPECT_EQ(top, c.barsOnTop);
    // Level 0 keeps 40 * 255 / 500 = 20 of the bar (from 41 up); level 100 keeps 28.
    const sensor::ViewRect dark = c.pitch < 1 ? e.levelBars[0] : e.levelBars[1];
    EXPECT_EQ(dark.top, 41 - 20);
    if (c.pitch >= 1) {
      EXPECT_EQ(e.levelBars[1].left, c.secondBarLeft);
    }
  }
}

// 16-bit readings are sixteenths: 1600 fills the bar as 100 does on an 8-bit series.
TEST(SensorVerdict, SixteenBitReadingsFillTheBarAsTheirEightBitShare) {
  MiniView eight(16, 12), sixteen(16, 12);
  for (int s = 0; s < 4; ++s)
    for (std::size_t k = 0; k < sixteen.bars[s].elementCount; ++k) sixteen.Beam(s, k).level = 1600;
  sixteen.Beam(1, 0).level = 0;
  eight.Beam(1, 0).level = 0;
  ui::EvalInput in = sixteen.Input();
  in.seriesType = sensor::SeriesType::R7F1;
  ui::SensorEvaluator a, b;
  EXPECT_EQ(a.Evaluate(in, ErrorThresholds{2, 2}).levelBars,
            b.Evaluate(eight.Input(), ErrorThresholds{2, 2}).levelBars);
}

// Rotated, the top side shows its cells from the far end: cell 2 stands at
// position 13, and the bottom side's cell 2 at position 2.
TEST(SensorVerdict, RotatedLayoutReversesTheCellOrder) {
  MiniView v(16, 12, true);
  for (sensor::BeamView* bv : v.bars[1].cells[2].Links()) v.SetWord(*bv, 0xC0000000u);
  for (sensor::BeamView* bv : v.bars[3].cells[2].Links()) v.SetWord(*bv, 0xC0000000u);
  ui::SensorEvaluator eval;
  const auto& e = eval.Evaluate(v.Input(), ErrorThresholds{2, 2});
  ASSERT_EQ(e.badRects.size(), 2u);
  EXPECT_EQ(e.badRects[0].left, 50 + 130 + 1);
  EXPECT_EQ(e.badRects[1].left, 50 + 20 + 1);
}

TEST(SensorVerdict, SidesWithoutCellsHaveNoPositionsAndOneCellSidesNoNeighbour) {
  MiniView v(16, 12);
  v.bars[0].cells = nullptr;  // element count 8, but no cells
  v.bars[2].elementCount = 1;
  v.bars[2].cells[0].linkCount = 0;
  ui::SensorEvaluator eval;
  const auto& e = eval.Evaluate(v.Input(), ErrorThresholds{2, 2});
  EXPECT_EQ(e.totalCells, 33);
  EXPECT_EQ(e.badCells, 1);  // the one-cell side has no beam at all
  EXPECT_EQ(e.sideBits, 0x4);
}

TEST(SensorVerdict, BadCellListGrowsKeepingItsRectangles) {
  MiniView v(150, 2);
  for (std::size_t k = 0; k < 150; ++k) v.Dark(3, k);
  ui::SensorEvaluator eval;
  const auto& e = eval.Evaluate(v.Input(), ErrorThresholds{2, 2});
  ASSERT_EQ(e.badRects.size(), 150u);
  EXPECT_GE(e.badRects.capacity(), 200u);
  for (std::size_t k = 0; k < 150; ++k) EXPECT_EQ(e.badRects[k].left, 50 + 10 * static_cast<std::int32_t>(k) + 1);
  // The next frame keeps the room.
  const std::size_t room = e.badRects.capacity();
  EXPECT_EQ(eval.Evaluate(v.Input(), ErrorThresholds{2, 2}).badRects.capacity(), room);
}

TEST(SensorVerdict, CheckHoldsTwoSecondsAfterTheLastFail) {
  testsupport::ManualClock clock(10);
  ui::VerdictJudge judge(clock);
  ui::FrameEvaluation good, bad;
  bad.endCellFlag = true;
  const ErrorThresholds t{2, 2};
  EXPECT_EQ(judge.Judge(good, t), ui::kResultPass);  // a fresh clock below 2,000 ms: no FAIL yet
  EXPECT_EQ(judge.Judge(bad, t), ui::kResultFail);
  clock.Advance(1999);
  EXPECT_EQ(judge.Judge(good, t), ui::kResultCheck);
  clock.Advance(1);
  EXPECT_EQ(judge.Judge(good, t), ui::kResultPass);
  EXPECT_EQ(judge.Judge(bad, t), ui::kResultFail);
  // A FAIL while one is held starts the two seconds again.
  clock.Advance(1500);
  EXPECT_EQ(judge.Judge(bad, t), ui::kResultFail);
  clock.Advance(1999);
  EXPECT_EQ(judge.Judge(good, t), ui::kResultCheck);
  clock.Advance(1);
  EXPECT_EQ(judge.Judge(good, t), ui::kResultPass);
  judge.ResetRun();
  EXPECT_EQ(judge.Judge(good, t), ui::kResultPass);
}

TEST(SensorVerdict, ResultMemoryTakesOneResultASecond) {
  testsupport::ManualClock clock(1);
  ui::ResultMemory m(clock);
  EXPECT_EQ(m.ForLog(), ui::kResultNone);
  m.Record(ui::kResultPass);
  EXPECT_EQ(m.current(), ui::kResultPass);
  EXPECT_EQ(m.logged(), ui::kResultNone);
  EXPECT_EQ(m.ForLog(), ui::kResultPass);  // no older result in this run yet
  clock.Advance(500);
  m.Record(ui::kResultFail);  // a one-frame FAIL between PASS frames
  clock.Advance(499);
  m.Record(ui::kResultPass);
  EXPECT_EQ(m.current(), ui::kResultPass);
  clock.Advance(1);
  m.Record(ui::kResultCheck);
  EXPECT_EQ(m.logged(), ui::kResultPass);
  EXPECT_EQ(m.current(), ui::kResultCheck);
  EXPECT_EQ(m.ForLog(), ui::kResultPass);
  m.Clear();
  EXPECT_EQ(m.ForLog(), ui::kResultNone);
  m.Record(ui::kResultError);
  EXPECT_EQ(m.ForLog(), ui::kResultError);
}

}  // namespace
