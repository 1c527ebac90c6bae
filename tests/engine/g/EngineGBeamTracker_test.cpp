// Engine G's beam tracker: its single-beam rules at G's levels, the counter
// step from the frame interval, the dip pass over the short-form references,
// the full-scan target with a grid of any size, the beam reset and its rule.
#include <gtest/gtest.h>

#include "EngineGFixture.h"
#include "engine/g/PoliciesG.h"

namespace engineg_test {
namespace {

using engine::BeamContext;
using engine::TrackBeam;
using engine::g::TrackerG;

constexpr std::uint32_t Word(std::uint32_t flags, std::uint32_t counter, std::uint32_t floor, std::uint32_t level) {
  return flags | counter << 16 | floor << 8 | level;
}

TEST(EngineGBeamTracker, OneBeamsRules) {
  struct Case {
    const char* what;
    std::uint32_t word;
    std::int32_t reading, level;
    bool allCells;
    std::uint32_t after;
    std::uint8_t degree;
  };
  constexpr std::uint32_t kUnstable = 0x20000000u, kFalling = 0x01000000u, kBlocked = 0xC0000000u;
  const Case cases[] = {
      {"unstable creeps up below 25", Word(kUnstable, 0, 0, 10), 100, 64, true, Word(kUnstable, 6, 0, 11), 0},
      {"not at 25", Word(kUnstable, 0, 0, 25), 100, 64, true, Word(kUnstable, 6, 0, 25), 0},
      // Settled: L rises by an eighth of the gap to 37 > 30; the beam is stable
      // with a new floor (0, then up by 1) and keeps its counter.
      {"unstable becomes stable above 30", Word(kUnstable, 80, 5, 28), 100, 64, true, Word(0, 80, 1, 37), 0},
      {"lit needs more than 30", Word(kUnstable, 0, 0, 5), 30, 64, true, Word(kBlocked | kUnstable, 6, 0, 6), 128},
      {"and twice the level", Word(kUnstable, 0, 0, 5), 31, 64, true, Word(kUnstable, 6, 0, 6), 0},
      {"a reading equal to the level", Word(0, 40, 10, 100), 100, 64, true, Word(0, 0, 11, 100), 0},
      {"down to the floor blocks at once", Word(0, 0, 20, 200), 20, 64, true, Word(kBlocked | kFalling, 0, 21, 200),
       128},
      {"degree 64 blocks at e + 10 = 48", Word(0, 0, 20, 200), 110, 38, true, Word(kBlocked | kFalling, 0, 21, 200),
       64},
      {"degree 64 stays clear below 74", Word(0, 0, 20, 200), 110, 64, true, Word(kFalling, 0, 21, 200), 64},
      {"released below e, bit 31 kept", Word(kBlocked, 0, 20, 200), 110, 65, true,
       Word(0x80000000u | kFalling, 0, 21, 200), 64},
      {"the full target", Word(0, 80, 0, 100), 120, 64, true, Word(0, 80, 1, 105), 0},
      {"3g/4 when not every cell was scanned", Word(0, 80, 0, 100), 120, 64, false, Word(0, 0, 1, 100), 0},
      // Falling past the limit, L drops by a quarter of the gap to 22 <= 25.
      {"stable becomes unstable at 25", Word(kFalling, 180, 0, 26), 10, 64, true,
       Word(kBlocked | kUnstable | kFalling, 180, 0, 22), 128},
      {"a reading of 0", Word(kBlocked, 7, 3, 90), 0, 64, true, Word(0, 6, 3, 90), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BeamContext ctx;
    ctx.step = 6;
    ctx.level = c.level;
    ctx.allCells = c.allCells;
    const engine::BeamOutcome out = TrackBeam<TrackerG>(c.word, c.reading, ctx);
    EXPECT_EQ(out.word, c.after) << std::hex << out.word;
    EXPECT_EQ(out.degree, c.degree);
  }
}

// The counter's step is half the interval, 2 at 4 ms or less, 20 above 40;
// the counter's bit 0 is the dip mark, cleared at the end of every frame.
TEST(EngineGBeamTracker, TheStepFromTheInterval) {
  struct Case {
    std::uint8_t interval, counter;
  };
  for (const Case c :
       {Case{0, 2}, Case{4, 2}, Case{5, 2}, Case{10, 4}, Case{12, 6}, Case{40, 20}, Case{41, 20}, Case{254, 20}}) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    e.St().core.beamResetHoldOff = -1;
    e.Frame(std::vector<std::uint8_t>(8, 100), c.interval);
    EXPECT_EQ((e.Word(0) >> 16) & 0xFF, c.counter) << int(c.interval);
  }
}

// Neighbours 31 apart with the lower below a third of the higher are edges,
// so the beam between them is a dip and is held; 30 apart are not.
TEST(EngineGBeamTracker, TheDipPassOverTheReferences) {
  struct Case {
    std::uint8_t high, low;
    bool held;
  };
  for (const Case c : {Case{44, 13, true}, Case{43, 13, false}}) {
    Engine e;
    ASSERT_EQ(e.Create(), 0);
    e.St().core.beamResetHoldOff = -1;
    // Group 0 lists beams 0, 1, 2, 3: the dip is beam 2.
    const std::uint8_t levels[4] = {c.high, c.high, c.low, c.high};
    for (std::uint32_t b = 0; b < 8; ++b) e.SetWord(b, Word(0, 0, 0, b < 4 ? levels[b] : 100));
    std::vector<std::uint8_t> readings = {c.high, c.high, c.low, c.high, 100, 100, 100, 100};
    e.Frame(readings);
    EXPECT_EQ((e.Word(2) & 0x02000000u) != 0, c.held) << int(c.high);
    EXPECT_EQ(e.Word(2) & 0x00010000u, 0u);  // the dip mark lasts one frame
    EXPECT_EQ(e.Word(1) & 0x02000000u, 0u);
  }
}

// A sub-beam reference takes part in the walk like any other.
TEST(EngineGBeamTracker, SubBeamsAreWalkedToo) {
  sectionimage::ImageLayout l;
  l.groups[0].flags = 0x02;
  l.groups[0].refs = {0, 0x4001, 2, 3};
  Engine e(l);
  ASSERT_EQ(e.Create(), 0);
  e.St().core.beamResetHoldOff = -1;
  for (std::uint32_t b = 0; b < 8; ++b) e.SetWord(b, Word(0, 0, 0, b == 1 ? 13 : 44));
  e.Frame({44, 13, 44, 44, 44, 44, 44, 44});
  EXPECT_NE(e.Word(1) & 0x02000000u, 0u);
}

// With fewer than 28 cells "every cell" is every cell of the grid.
TEST(EngineGBeamTracker, EveryCellOfTheGrid) {
  struct Case {
    std::uint8_t columns, rows;
    std::uint32_t zones;
    bool all;
  };
  for (const Case c : {Case{7, 4, 0x1FFFFFFE, true}, Case{7, 4, 0x1FFFFFFC, false}, Case{3, 2, 0x7E, true},
                       Case{3, 2, 0x7C, false}, Case{3, 2, 0x1FFFFFFE, true}, Case{0, 0, 0, true}}) {
    sectionimage::ImageLayout l;
    l.columns = c.columns, l.zoneRows = c.rows;
    Engine e(l);
    ASSERT_EQ(e.Create(), 0);
    e.St().core.beamResetHoldOff = -1;
    e.St().deviceZones = c.zones;
    EXPECT_EQ(EngineG::ScannedAllCells(e.St()), c.all)
        << int(c.columns) << "x" << int(c.rows) << std::hex << " " << c.zones;
    // A settled stable beam below a reading of 120 rises toward 120, or toward 90 < 100 not at all.
    e.SetWord(4, Word(0, 80, 0, 100));
    e.Frame({100, 100, 100, 100, 120, 100, 100, 100});
    EXPECT_EQ(e.Word(4) & 0xFF, c.all ? 105u : 100u);
  }
}

TEST(EngineGBeamTracker, ResetBeams) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& st = e.St();
  st.modeWord = 0x0F0F0F0Fu, st.zoneBits = 0, st.deviceLevel = 0, st.deviceZones = 0;
  st.levelTimerLow = 3, st.levelTimerHigh = 4;
  const std::uint32_t cells = Ref<std::uint8_t>(st.core.zoneCellsFirst).off;
  dev::StoreU16(e.buffer.data() + cells + 16 * 27, 99);
  e.SetWord(7, 0xC7123456u);
  e.SetWord(6, 0xDF000000u);
  EngineG::ResetBeams(st);
  EXPECT_EQ(std::vector<std::uint32_t>({st.modeWord, st.zoneBits, st.deviceLevel, st.deviceZones}),
            std::vector<std::uint32_t>({0xE0000000u, 0x1FFFFFFEu, 0xE0000000u, 0x1FFFFFFEu}));
  EXPECT_EQ(std::vector<int>({st.levelTimerLow, st.levelTimerHigh}), std::vector<int>({1500, 1500}));
  EXPECT_EQ(dev::LoadU16(e.buffer.data() + cells + 16 * 27), 0);
  EXPECT_EQ(e.Word(7), 0x20000000u);
  EXPECT_EQ(e.Word(6), 0x30000000u);
}

// Every beam at degree 64 (stable, L 200, F 20, reading 110, over 20) is
// partial: 51 of them and no others give a share of 51 x 100 / 102 = 50 and
// the rule fires; 50 never do. After it every beam, the last too, is
// unstable, and the rule waits 10,000 ms of frame time.
TEST(EngineGBeamTracker, TheResetRule) {
  sectionimage::ImageLayout l;
  l.blocks = {sectionimage::Block{{1, 1, 16, 16}, 26}, sectionimage::Block{{2, 2, 16, 16}, 26}};
  l.groups[0].refs.clear();
  l.groups[1].refs.clear();
  for (std::uint16_t b = 0; b < 26; ++b) l.groups[0].refs.push_back(b), l.groups[1].refs.push_back(b + 26);
  for (const int partial : {51, 50}) {
    SCOPED_TRACE(partial);
    Engine e(l);
    ASSERT_EQ(e.Create(), 0);
    EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), 5000);
    e.St().core.beamResetHoldOff = 0;
    std::vector<std::uint8_t> readings(52, 0);
    for (int b = 0; b < partial; ++b) {
      e.SetWord(static_cast<std::uint32_t>(b), Word(0, 0, 20, 200));
      readings[static_cast<std::size_t>(b)] = 110;
    }
    e.Frame(readings);
    const bool fired = partial == 51;
    EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), fired ? 10000 : 0);
    for (std::uint32_t b : {0u, 50u, 51u})
      EXPECT_EQ(e.Word(b) == 0x20000000u, fired || static_cast<int>(b) >= partial) << b;
    if (!fired) continue;
    // The same picture again while the rule waits: the beams are tracked, not reset.
    for (int b = 0; b < partial; ++b) e.SetWord(static_cast<std::uint32_t>(b), Word(0, 0, 20, 200));
    e.Frame(readings);
    EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), 9990);
    EXPECT_EQ(e.Word(0), Word(0x01000000u, 0, 21, 200));
  }
}

}  // namespace
}  // namespace engineg_test
