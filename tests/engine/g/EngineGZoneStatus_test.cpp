// Engine G's answer: the ModeWord sequences and the ZoneBits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineGFixture.h"
#include "engine/g/TrackG.h"
#include "engine/stages/Tracker.h"
#include "engine/g/ZoneStatusG.h"
#include "engine/kernel/Polygon.h"

namespace engineg_test {
namespace {

using engine::g::TrackG;
using engine::g::UpdateZoneStatus;
namespace mode = engine::g::mode_word;

constexpr std::uint8_t kInterval = 10;

struct Zones : Engine {
  Zones() {
    EXPECT_EQ(Create(), 0);
    St().core.frameInterval = kInterval;
    St().core.scanLevelSwitch = 255;
    St().core.zoneStatusSwitch = 255;
    EngineG::ResetBeams(St());
  }
  // Past the reset: level 0, both timers run out.
  void Settle(std::uint32_t mode = mode::kLevel0) {
    St().modeWord = mode;
    St().levelTimerLow = 0;
    St().levelTimerHigh = 0;
  }
  std::uint32_t Step(std::uint16_t clusterMax = 0) {
    St().candidateClusterMax = clusterMax;
    UpdateZoneStatus(St(), h.image);
    return St().modeWord;
  }
  engine::g::ZoneCellG& Cell(int k) {
    const std::uint32_t first = Ref<std::uint8_t>(St().core.zoneCellsFirst).off;
    return *reinterpret_cast<engine::g::ZoneCellG*>(buffer.data() + first + 16 * k);
  }
  // A point only cell k's marking rectangle holds (the image's cell k spans 8k+4..8k+6 by 8k+5..8k+7).
  static std::int16_t CellX(int k) { return static_cast<std::int16_t>(8 * k + 5); }
  static std::int16_t CellY(int k) { return static_cast<std::int16_t>(8 * k + 6); }
  TrackG& Add(std::uint8_t state, std::int16_t x, std::int16_t y) {
    engine::EngineArena& a = Arena();
    const std::uint32_t off = engine::ArenaTake(a, engine::FreeList::LowTrack);
    EXPECT_NE(off, 0u);
    auto& t = *a.At(Ref<TrackG>{off});
    std::memset(&t, 0, sizeof t);
    t.state = state;
    t.currentX = t.predictedX = x;
    t.currentY = t.predictedY = y;
    t.next = engine::FirstTrack<TrackG>(St().core);
    St().core.tracks = Ref<engine::Track>{off};
    return t;
  }
  TrackG& Established(std::uint16_t slowTime) {
    TrackG& t = Add(3, CentralX(), CentralY());
    t.framesWithCandidate = 4;
    t.age = 201;
    t.slowTime = slowTime;
    return t;
  }
  std::int16_t CentralX() { return static_cast<std::int16_t>((St().centralX0 + St().centralX1) / 2); }
  std::int16_t CentralY() { return static_cast<std::int16_t>((St().centralY0 + St().centralY1) / 2); }
};

TEST(EngineGZoneStatus, ScanLevelControlOffAsksForEveryLevelInEveryFrame) {
  Zones z;
  z.Settle();
  z.St().core.scanLevelSwitch = 0;
  for (std::uint16_t n : {0, 3, 1, 5, 0}) EXPECT_EQ(z.Step(n), mode::kEveryLevel) << n;
}

TEST(EngineGZoneStatus, AfterABeamResetEveryLevelFor1500MsThenTheThreeFrameCycle) {
  Zones z;
  int everyLevel = 0;
  while (z.Step() == mode::kEveryLevel && everyLevel < 1000) ++everyLevel;
  EXPECT_EQ(everyLevel * kInterval, 1490);  // the frame that finds T1 run out already answers level 0
  // Either phase: one frame in three asks for levels up to 2, the others for level 0.
  std::vector<std::uint32_t> seq;
  for (int i = 0; i < 9; ++i) seq.push_back(z.Step());
  int first = -1;
  for (int i = 0; i < 3 && first < 0; ++i)
    if (seq[i] == mode::kUpToLevel2) first = i;
  ASSERT_GE(first, 0);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(seq[i], (i - first) % 3 == 0 && i >= first ? mode::kUpToLevel2 : mode::kLevel0) << i;
}

TEST(EngineGZoneStatus, TheLevelStepsWithTheCrowdOnceTheHighTimerHasRunOut) {
  struct Case {
    std::uint32_t from;
    std::uint16_t n;
    std::uint16_t highTimer;
    std::uint32_t to;
  };
  const Case cases[] = {
      {mode::kLevel0, 3, 0, mode::kUpToLevel2},                                                    // a crowd at once
      {mode::kLevel0, 2, 0, mode::kLevel0},         {mode::kUpToLevel2, 4, 0, mode::kUpToLevel2},  // still crowded
      {mode::kUpToLevel2, 3, 0, mode::kUpToLevel1}, {mode::kUpToLevel2, 2, 0, mode::kUpToLevel1},
      {mode::kUpToLevel2, 1, 0, mode::kLevel0},     {mode::kUpToLevel2, 1, 50, mode::kUpToLevel2},  // T2 still runs
      {mode::kUpToLevel1, 5, 0, mode::kUpToLevel2}, {mode::kUpToLevel1, 4, 0, mode::kUpToLevel1},
      {mode::kUpToLevel1, 1, 0, mode::kLevel0},     {mode::kUpToLevel1, 1, 50, mode::kUpToLevel1},
  };
  for (const Case& c : cases) {
    Zones z;
    z.Settle(c.from);
    z.St().levelTimerHigh = c.highTimer;
    EXPECT_EQ(z.Step(c.n), c.to) << std::hex << c.from << std::dec << " n " << c.n << " T2 " << c.highTimer;
  }
}

TEST(EngineGZoneStatus, ACrowdGoesToLevel2AndBackOnlyAfterTheHighTimer) {
  Zones z;
  z.Settle();
  EXPECT_EQ(z.Step(3), mode::kUpToLevel2);
  z.St().levelTimerHigh = 30;
  EXPECT_EQ(z.Step(1), mode::kUpToLevel2);  // T2 30 -> 20 here, and on by the zone step
  EXPECT_EQ(z.Step(1), mode::kLevel0);
  EXPECT_EQ(z.St().levelTimerHigh, 0);
}

TEST(EngineGZoneStatus, EstablishedTracksAtRestInTheCentralAreaAskForLevel1) {
  {
    Zones z;
    z.Settle();
    z.Established(200);
    EXPECT_EQ(z.Step(1), mode::kUpToLevel1);
  }
  {
    Zones z;  // one that moves again keeps level 0
    z.Settle();
    z.Established(200);
    z.Established(199);
    EXPECT_EQ(z.Step(1), mode::kLevel0);
  }
  {
    Zones z;  // not established yet: 3 frames, or 200 ms
    z.Settle();
    z.Established(500).framesWithCandidate = 3;
    z.Established(500).age = 200;
    EXPECT_EQ(z.Step(1), mode::kLevel0);
  }
  {
    Zones z;  // a kept box reaching past the Central area, however fresh the Track
    z.Settle();
    TrackG& t = z.Add(1, z.CentralX(), z.CentralY());
    const std::uint32_t off = engine::ArenaTakeLow(z.Arena(), sizeof(engine::Polygon));
    auto& p = *z.Arena().At(Ref<engine::Polygon>{off});
    p = engine::Polygon{};
    p.minX = z.CentralX();
    p.maxX = z.St().centralX1 + 1;
    p.minY = p.maxY = z.CentralY();
    t.keptPolygon = Ref<engine::Polygon>{off};
    EXPECT_EQ(z.Step(1), mode::kUpToLevel1);
  }
}

TEST(EngineGZoneStatus, ZoneBitsFollowTheTracksAndTheCrossedCells) {
  Zones z;
  z.Settle();
  z.Add(3, Zones::CellX(2), Zones::CellY(2));
  z.Step(1);
  EXPECT_EQ(z.St().zoneBits, 1u << 3);  // cell 2 at bit 3
  // Released: the cell stays asked for 500 ms.
  Zones r;
  r.Settle();
  TrackG& t = r.Add(7, Zones::CellX(5), Zones::CellY(5));
  r.Step(1);
  t.state = 8;
  int frames = 1;
  while (r.St().zoneBits == 1u << 6 && frames < 100) {
    r.Step(1);
    ++frames;
  }
  EXPECT_EQ(frames * kInterval, 500 + kInterval);  // 500 ms counted down, then every cell again
  EXPECT_EQ(r.St().zoneBits, engine::status_word::kZoneMask);
}

TEST(EngineGZoneStatus, ACellIsAskedForWhenItsRowAndColumnFlagsReach16) {
  struct Case {
    std::uint8_t row, column;
    bool asked;
  };
  for (const Case c :
       {Case{15, 15, true}, Case{1, 0, false}, Case{15, 1, true}, Case{1, 1, false}, Case{31, 0, true}}) {
    Zones z;
    z.Settle();
    // The flags live in the arena; cell 4's row and column point to two bytes of it.
    const std::uint32_t off = engine::ArenaTakeLow(z.Arena(), 8);
    z.buffer[off] = c.row;
    z.buffer[off + 1] = c.column;
    z.Cell(4).rowFlag = Ref<std::uint8_t>{off};
    z.Cell(4).columnFlag = Ref<std::uint8_t>{off + 1};
    z.Step(1);
    EXPECT_EQ(z.St().zoneBits, c.asked ? 1u << 5 : engine::status_word::kZoneMask)
        << int(c.row) << "+" << int(c.column);
  }
}

TEST(EngineGZoneStatus, ZoneControlOffOrTheHighTimerRunningKeepsTheZoneBits) {
  Zones off;
  off.Settle();
  off.St().core.zoneStatusSwitch = 0;
  off.Add(3, Zones::CellX(2), Zones::CellY(2));
  off.Step(1);
  EXPECT_EQ(off.St().zoneBits, engine::status_word::kZoneMask);

  Zones running;
  running.Settle();
  running.St().levelTimerHigh = 10;
  running.St().zoneBits = 0x1234u << 1;
  running.Add(3, Zones::CellX(2), Zones::CellY(2));
  running.Step(0);
  EXPECT_EQ(running.St().zoneBits, 0x1234u << 1);
  EXPECT_EQ(running.Cell(2).hits, 0);  // the hit was counted down all the same
  running.Step(0);
  EXPECT_EQ(running.St().zoneBits, 1u << 3);
}

}  // namespace
}  // namespace engineg_test
