// The progress bar's ticks, scripted: each tick's period is the only clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pagelogic/ProgressModel.h"

namespace {
using ui::ProgressModel;
using ui::ProgressTick;

// The bar as the dialog keeps it, with the time the ticks have taken.
struct Bar {
  ProgressModel model;
  int pos = 0;
  int elapsedMs = 0;
  std::vector<int> positions;  // after each tick
  bool ended = false;

  ProgressTick tick() {
    elapsedMs += model.IntervalMs();  // the tick fires one period after the last
    const ProgressTick t = model.Tick(pos);
    pos = t.bar;
    positions.push_back(pos);
    if (t.end) ended = true;
    return t;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
  }
  // What the posted report does once handled: the bar goes to the percentage.
  void shown() { pos = model.Percent(); }
  void start() {
    model.Start();
    shown();
  }
  void result() {
    model.Result();
    shown();
  }
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST(ProgressModel, WithoutPercentageCreepsToFifteenInCreepStepsThenWaitsForTheResult) {
  Bar b;
  b.start();
  b.ticks(15);
  EXPECT_EQ(b.positions, Range(1, 15));
  EXPECT_EQ(b.elapsedMs, 15 * 150);
  EXPECT_EQ(b.model.Creep(), 15);

  b.ticks(20);
  EXPECT_EQ(b.pos, 15);
  EXPECT_EQ(b.model.IntervalMs(), 150);

  b.result();
  EXPECT_EQ(b.pos, 100);
  b.ticks(5);
  EXPECT_EQ(b.pos, 100);
  EXPECT_FALSE(b.ended);
}

TEST(ProgressModel, PercentageAboveTheCreepJumpsThenLeadsByAtMostNine) {
  Bar b;
  b.start();
  b.ticks(20);
  ASSERT_EQ(b.pos, 15);
  b.positions.clear();

  b.model.SetPercent(40);
  const ProgressTick first = b.tick();
  EXPECT_EQ(first.bar, 40);
  EXPECT_EQ(first.intervalMs, 500);

  const int before = b.elapsedMs;
  b.ticks(15);
  std::vector<int> expected = Range(41, 49);
  expected.insert(expected.begin(), 40);
  expected.resize(16, 49);
  EXPECT_EQ(b.positions, expected);
  EXPECT_EQ(b.elapsedMs - before, 15 * 500);

  // The lead follows the percentage; a higher one jumps, a lower one never moves the bar back.
  b.model.SetPercent(45);
  b.ticks(10);
  EXPECT_EQ(b.pos, 54);
  b.model.SetPercent(70);
  b.tick();
  EXPECT_EQ(b.pos, 70);
  b.model.SetPercent(50);
  b.ticks(5);
  EXPECT_EQ(b.pos, 70);
}

TEST(ProgressModel, PercentageNotAboveTheCreepLeavesTheBarAndThePeriod) {
  for (int percent : {10, 15}) {
    SCOPED_TRACE(percent);
    Bar b;
    b.start();
    b.ticks(20);
    b.model.SetPercent(percent);
    b.ticks(10);
    EXPECT_EQ(b.pos, 15);
    EXPECT_EQ(b.model.IntervalMs(), 150);
  }
}

TEST(ProgressModel, ATransferAtOneHundredStaysInsideTheBar) {
  Bar b;
  b.start();
  b.model.SetPercent(100);
  b.ticks(12);
  EXPECT_EQ(b.pos, 100);
  b.model.SetPercent(250);
  EXPECT_EQ(b.model.Percent(), 100);
  b.model.SetPercent(-5);
  EXPECT_EQ(b.model.Percent(), 0);
}

TEST(ProgressModel, ResultsAloneNeverEndEvenWithTicksBetweenSteps) {
  Bar b;
  for (int step = 0; step < 3; ++step) {
    b.start();
    b.ticks(4);
    b.result();
    b.ticks(3);  // a pause between one step's result and the next start
  }
  EXPECT_FALSE(b.ended);
  b.model.Finish();
  const ProgressTick t = b.tick();
  EXPECT_TRUE(t.end);
}

TEST(ProgressModel, FinishDuringAStepEndsOnlyAtTheFirstTickAfterItsResult) {
  Bar b;
  b.start();
  b.ticks(2);
  b.model.Finish();
  b.ticks(30);
  EXPECT_FALSE(b.ended);
  b.model.SetPercent(60);
  b.ticks(3);
  EXPECT_FALSE(b.ended);

  b.model.Result();
  EXPECT_TRUE(b.tick().end);
}

TEST(ProgressModel, FinishWhileIdleEndsAtTheNextTick) {
  Bar b;
  b.ticks(5);
  EXPECT_FALSE(b.ended);
  EXPECT_EQ(b.pos, 0);  // nothing creeps before a step starts
  b.model.Finish();
  EXPECT_TRUE(b.tick().end);
}

TEST(ProgressModel, ASecondRunStartsFromZeroAtTheCreepPeriod) {
  Bar b;
  b.start();
  b.ticks(20);
  b.model.SetPercent(80);
  b.ticks(4);
  ASSERT_EQ(b.model.IntervalMs(), 500);
  b.result();
  b.model.Finish();
  const ProgressTick end = b.tick();
  ASSERT_TRUE(end.end);
  EXPECT_EQ(end.bar, 0);
  EXPECT_EQ(end.intervalMs, 150);
  EXPECT_FALSE(b.model.Done());
  EXPECT_EQ(b.model.Creep(), 0);

  // The same model run again creeps from 0 in creep steps.
  b.pos = end.bar;
  b.positions.clear();
  const int before = b.elapsedMs;
  b.start();
  b.ticks(3);
  EXPECT_EQ(b.positions, Range(1, 3));
  EXPECT_EQ(b.elapsedMs - before, 3 * 150);
}

TEST(ProgressModel, TransferPercent) {
  struct Case {
    std::int32_t done, total;
    int percent;
  };
  const Case cases[] = {
      {0, 1000, 0},
      {399, 1000, 39},
      {400, 1000, 40},
      {999, 1000, 99},
      {1000, 1000, 100},
      {1500, 1000, 100},
      {0, 0, 100},
      {5, 0, 100},
      {-3, 1000, 0},
      {1, -1, 100},
      {0x7FFFFFFE, 0x7FFFFFFF, 99},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressModel::TransferPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

}  // namespace
