// Engine C's frame exchange and pipeline: FeedFrame's interval rule and the
// answer it leaves in the retired frame, ProcessFrame's result, the zone
// cells it draws and what ResetBeams resets.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineCFixture.h"
#include "drawing/DisplayList.h"
#include "engine/stages/TrackRecord.h"
#include "support/FakeSections.h"

namespace {

using namespace enginec_test;

void Feed(Engine& e, std::uint32_t stamp, std::initializer_list<std::uint32_t> mask = {~0u, ~0u, ~0u, ~0u}) {
  engine::EngineFrame* f = e.h.spare;
  f->timeStamp = stamp;
  int i = 0;
  for (std::uint32_t w : mask) f->status[i++] = w;
  ASSERT_EQ(EngineC::FeedFrame(e.h), 0);
}

TEST(EngineCFrames, TheIntervalChangesOnlyForALaterStampWithin254Ms) {
  struct Case {
    std::uint32_t stamp;
    std::uint8_t interval;
  };
  const Case cases[] = {{1000, 10}, {1254, 254}, {1255, 10}, {999, 10}, {1001, 1}};
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    Feed(e, 1000);
    e.St().core.frameInterval = 10;
    Feed(e, c.stamp);
    EXPECT_EQ(e.St().core.frameInterval, c.interval) << c.stamp;
    EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.frameTime), c.stamp);
  }
}

TEST(EngineCFrames, TheRetiredFrameCarriesTheAnswerAndThePairSwaps) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& s = e.St();
  engine::EngineFrame* current = e.h.current;
  engine::EngineFrame* spare = e.h.spare;
  s.fullScan = 0;
  s.statusState = 0x35;
  const std::uint32_t asked[4] = {0x11111111u, 0x22222222u, 0x44444444u, 0x88888888u};
  for (int i = 0; i < 4; ++i) s.resultZoneMask[i] = asked[i];
  Feed(e, 50, {1, 2, 3, 4});
  EXPECT_EQ(e.h.current, spare);
  EXPECT_EQ(e.h.spare, current);
  EXPECT_EQ(current->scanMode, 0x35);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<std::uint32_t>(current->status[i]), asked[i]);
    EXPECT_EQ(static_cast<std::uint32_t>(s.incomingZoneMask[i]), static_cast<std::uint32_t>(i + 1));
  }
  EXPECT_EQ(engine::Ref<std::uint8_t>(s.core.frameData).off, engine::Ref<std::uint8_t>(spare->data).off);
  s.fullScan = 1;  // any set flag asks for everything
  Feed(e, 60);
  EXPECT_EQ(spare->scanMode, 255);
}

TEST(EngineCFrames, AShortFramesTailIsNotMeasured) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  engine::EngineFrame* f = e.h.spare;
  std::memset(engine::FrameBytes(f), 200, 10);
  f->beamCount = 6;
  Feed(e, 20);
  const std::uint8_t* d = engine::FrameBytes(f);
  EXPECT_EQ(d[5], 200);
  EXPECT_EQ(d[6], 0);
  EXPECT_EQ(d[9], 0);
}

TEST(EngineCFrames, ProcessFrameAnswers105WhileNoIdIsInUse) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  Feed(e, 10);
  EXPECT_EQ(EngineC::ProcessFrame(e.h, nullptr), 105);
  e.St().ringFree = 9;
  EXPECT_EQ(EngineC::ProcessFrame(e.h, nullptr), 0);
}

// Cells 0..7 of a 4 x 2 grid over x -160..160, y -80..80: 80 x 80 each.
TEST(EngineCFrames, ZoneCellsAreDrawnByTheMasksAtLevelFour) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& s = e.St();
  Feed(e, 10, {0x03, 0, 0, 0});  // the device scanned cells 0 and 1
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections, "c-test");
  for (int level : {3, 4}) {
    // The cells are drawn at the frame's start, before its zone status.
    for (auto& w : s.resultZoneMask) w = 0;
    s.resultZoneMask[0] = 0x06;  // the engine asks for cells 1 and 2
    list.detailLevel = static_cast<std::uint8_t>(level);
    EngineC::ProcessFrame(e.h, &list);
    if (level == 3) {
      EXPECT_EQ(list.lineCount(), 0);
      continue;
    }
    ASSERT_EQ(list.lineCount(), 12);
    std::vector<std::uint32_t> colours;
    std::vector<std::int32_t> lefts;
    for (const drawing::DisplayLine* n = list.lines(); n != nullptr; n = n->next) {
      colours.push_back(n->colour);
      lefts.push_back(drawing::PointX(n->a));
    }
    // One rectangle of four lines a cell, in cell order.
    EXPECT_EQ(colours[0], 0xD0FFFF00u);
    EXPECT_EQ(colours[4], 0xD000FF00u);
    EXPECT_EQ(colours[8], 0x50A0A0A0u);
    EXPECT_EQ(lefts[0], -160);
    EXPECT_EQ(lefts[4], -80);
    EXPECT_EQ(lefts[8], 0);
  }
}

TEST(EngineCFrames, ResetBeamsMakesEveryBeamUnstableAndAsksForEverything) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& s = e.St();
  s.steppingIndex = 3, s.fullScan = 0, s.statusState = 4;
  s.statusHoldOff = 7, s.zoneHoldOff = 8;
  for (auto& w : s.resultZoneMask) w = 0;
  e.SetWord(0, 0xC1FF2080u);
  e.SetWord(1, 0x500000FFu);
  auto* cell = reinterpret_cast<engine::c::ZoneCellC*>(e.buffer.data() + Ref<std::uint8_t>(s.core.zoneCellsFirst).off);
  cell[7].countdown = 99;
  // Tracks of states 0, 1, 2 and 3 at the low end.
  std::uint32_t next = 0;
  std::vector<engine::TrackH*> tracks;
  for (std::uint8_t state : {3, 2, 1, 0}) {
    const std::uint32_t off = engine::ArenaTakeLow(e.Arena(), sizeof(engine::TrackH));
    ASSERT_NE(off, 0u);
    auto* t = reinterpret_cast<engine::TrackH*>(e.buffer.data() + off);
    std::memset(t, 0, sizeof *t);
    t->head.state = state;
    t->next = Ref<engine::TrackH>{next};
    next = off;
    tracks.insert(tracks.begin(), t);
  }
  s.core.tracks = Ref<engine::Track>{next};
  EngineC::ResetBeams(s);
  EXPECT_EQ(s.steppingIndex, 0);
  EXPECT_EQ(s.fullScan, 255);
  EXPECT_EQ(s.statusState, 255);
  EXPECT_EQ(static_cast<std::uint16_t>(s.statusHoldOff), 5000);
  EXPECT_EQ(static_cast<std::uint16_t>(s.zoneHoldOff), 5000);
  for (const auto& w : s.resultZoneMask) EXPECT_EQ(static_cast<std::uint32_t>(w), 0xFFFFFFFFu);
  EXPECT_EQ(e.Word(0), 0x20000000u);
  EXPECT_EQ(e.Word(1), 0x30000000u);
  EXPECT_EQ(cell[7].countdown, 0);
  EXPECT_EQ(
      (std::vector<int>{tracks[0]->head.state, tracks[1]->head.state, tracks[2]->head.state, tracks[3]->head.state}),
      (std::vector<int>{255, 255, 7, 3}));
}

TEST(EngineCFrames, VectorLengthFromTheTables) {
  Engine e;  // cosine k = 16384 - 100 k, angle index r % 46
  ASSERT_EQ(e.Create(), 0);
  const auto len = [&](int dx, int dy) { return EngineC::VectorLength(dx, dy, e.St(), e.image.data()); };
  EXPECT_EQ(len(0, 0), 0);
  // 3 x 256 / 4 = 192: index 192 % 46 = 8, cosine 15584; 65536 / 15584.
  EXPECT_EQ(len(3, 4), 4);
  EXPECT_EQ(len(-4, 3), 4);
  // Equal legs take entry 45 (11884): 81920 / 11884.
  EXPECT_EQ(len(5, -5), 6);
  // One leg 0 goes through the table too: index 0, cosine 16384.
  EXPECT_EQ(len(7, 0), 7);
  EXPECT_EQ(len(0, -300), 300);
  // 100 x 256 / 101 = 253: past the table, entry 45.
  EXPECT_EQ(len(101, 100), 101 * 16384 / 11884);
}

}  // namespace
