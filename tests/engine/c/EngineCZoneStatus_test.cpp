// Engine C's answer to the device: the status state from the crossings, the
// full-scan flag, the zone cells asked for and the bytes of the answer.
#include <gtest/gtest.h>

#include <cstring>

#include "CraftedC.h"
#include "engine/c/ZoneStatusC.h"

namespace enginec_test {
namespace {

using engine::c::UpdateZoneStatus;

// Every row and column flag set or cleared.
void SetFlags(Crafted& f, std::uint8_t v) {
  auto& s = f.Core();
  const std::uint32_t first = Ref<std::uint8_t>(s.zoneFlagsFirst).off, end = Ref<std::uint8_t>(s.zoneFlagsEnd).off;
  ASSERT_NE(first, 0u);
  std::memset(f.e.buffer.data() + first, v, end - first);
}

// Cell k's rectangle in the image (the records sit in the description body).
void SetCellRect(Crafted& f, int k, int left, int top, int right, int bottom) {
  auto& s = f.Core();
  const auto& cell = *reinterpret_cast<const engine::c::ZoneCellC*>(f.e.buffer.data() +
                                                                    Ref<std::uint8_t>(s.zoneCellsFirst).off + 20u * k);
  std::uint8_t* r = f.e.image.data() + static_cast<std::uint32_t>(cell.record) + 24;
  for (int v : {left, top, right, bottom}) {
    dev::StoreU16(r, static_cast<std::uint16_t>(v));
    r += 2;
  }
}

imagec::Layout Grid(std::uint8_t columns, std::uint8_t rows, std::int16_t width, std::int16_t height) {
  imagec::Layout l;
  l.columns = columns;
  l.rows = rows;
  l.grid[2] = width;
  l.grid[3] = height;
  return l;
}

// With nothing asked for, one cell a frame: down and up the columns when the
// grid is higher than wide, row by row otherwise; each step sets full scan.
TEST(EngineCZoneStatus, SteppingOrder) {
  struct Row {
    std::int16_t width, height;
    int cells[7];
  };
  for (const Row& r : {Row{100, 160, {0, 2, 4, 5, 3, 1, 0}}, Row{160, 100, {0, 1, 2, 3, 4, 5, 0}}}) {
    Crafted f(Grid(2, 3, r.width, r.height));
    EngineState& st = f.e.St();
    SetFlags(f, 0);
    st.zoneHoldOff = 0;
    for (int step = 0; step < 7; ++step) {
      st.fullScan = 0;
      UpdateZoneStatus(st, f.e.image.data());
      EXPECT_EQ(static_cast<std::uint32_t>(st.resultZoneMask[0]), 1u << r.cells[step]) << r.width << " step " << step;
      EXPECT_EQ(st.fullScan, 255) << step;
    }
  }
}

// No Shadow: every row and column flag set and every cell asked for, no step.
TEST(EngineCZoneStatus, AllFlagsAskForEveryCell) {
  Crafted f(Grid(2, 3, 100, 160));
  EngineState& st = f.e.St();
  SetFlags(f, 255);
  st.zoneHoldOff = 0;
  st.fullScan = 0;
  UpdateZoneStatus(st, f.e.image.data());
  EXPECT_EQ(static_cast<std::uint32_t>(st.resultZoneMask[0]), 0x3Fu);
  EXPECT_EQ(st.steppingIndex, 0);
  EXPECT_EQ(st.fullScan, 0);
}

// The cell of a lost Track's look-ahead point stays asked for 800 ms; a
// live Track's for its frame. The look-ahead point is 2 x predicted - raw.
TEST(EngineCZoneStatus, LostTrackKeepsItsCellFor800Ms) {
  for (const std::uint8_t state : {engine::track_state::kLost, engine::track_state::kDownWithId}) {
    Crafted f(Grid(2, 3, 100, 160));
    EngineState& st = f.e.St();
    SetFlags(f, 0);
    SetCellRect(f, 0, 0, 0, 9, 9);
    SetCellRect(f, 2, 20, 20, 29, 29);
    st.zoneHoldOff = 60000;  // no stepping
    st.core.frameInterval = 100;
    f.NewTrack(state, 5, 5, 15, 15);  // raw in cell 0, look-ahead (25, 25) in cell 2
    int asked = 0;
    for (int frame = 0; frame < 12; ++frame) {
      UpdateZoneStatus(st, f.e.image.data());
      const std::uint32_t m = st.resultZoneMask[0];
      EXPECT_EQ(m & ~4u, 0u) << frame;
      if (m == 4u) ++asked;
      else break;
      st.core.tracks = Ref<engine::Track>{};  // gone after the first frame
    }
    EXPECT_EQ(asked, state == engine::track_state::kLost ? 8 : 1) << int(state);
  }
}

// Zone status off: full scan of everything. On without a grid: everything
// too, instead of a zero mask that would ask for nothing.
TEST(EngineCZoneStatus, OffOrWithoutGridAsksForEverything) {
  {
    Crafted f;
    EngineState& st = f.e.St();
    st.core.zoneStatusSwitch = 0;
    st.statusState = 1;
    for (auto& w : st.resultZoneMask) w = 0;
    UpdateZoneStatus(st, f.e.image.data());
    EXPECT_EQ(st.statusState, 255);
    for (const auto& w : st.resultZoneMask) EXPECT_EQ(static_cast<std::uint32_t>(w), 0xFFFFFFFFu);
  }
  {
    Crafted f(Grid(0, 0, 100, 160));
    EngineState& st = f.e.St();
    st.zoneHoldOff = 0;
    UpdateZoneStatus(st, f.e.image.data());
    for (const auto& w : st.resultZoneMask) EXPECT_EQ(static_cast<std::uint32_t>(w), 0xFFFFFFFFu);
  }
}

// The status state from how many crossings lie within 15u of one another.
TEST(EngineCZoneStatus, StatusTransitions) {
  struct Row {
    const char* what;
    std::uint8_t from;
    std::uint16_t hold;
    int near, far;  // crossings in one cluster, and a second cluster of `far`
    std::uint8_t to;
    std::uint16_t holdAfter;
  };
  const Row rows[] = {
      {"seven crowded", 1, 0, 7, 0, 255, 1000},
      {"seven crowded from 255", 255, 300, 7, 0, 255, 1000},
      {"from 1, two", 1, 0, 2, 0, 1, 0},
      {"from 1, three", 1, 0, 3, 0, 2, 1000},
      {"from 1, two clusters of three", 1, 0, 3, 3, 2, 1000},
      {"from 1, five", 1, 0, 5, 0, 255, 1000},
      {"from 2, three, hold-off out", 2, 0, 3, 0, 1, 0},
      {"from 2, three, hold-off running", 2, 300, 3, 0, 2, 200},
      {"from 2, three, hold-off shorter than the interval", 2, 50, 3, 0, 2, 0},
      {"from 2, four", 2, 300, 4, 0, 2, 1000},
      {"from 2, five", 2, 0, 5, 0, 255, 1000},
      {"from 255, two, hold-off out", 255, 0, 2, 0, 2, 0},
      {"from 255, one, hold-off out", 255, 0, 1, 0, 1, 0},
      {"from 255, none, hold-off out", 255, 0, 0, 0, 1, 0},
      {"from 255, two, hold-off running", 255, 500, 2, 0, 255, 400},
      {"from 255, four", 255, 0, 4, 0, 255, 1000},
  };
  for (const Row& r : rows) {
    Crafted f;
    EngineState& st = f.e.St();
    st.statusState = r.from;
    st.statusHoldOff = r.hold;
    st.core.frameInterval = 100;
    engine::EngineArena& a = f.A();
    CandidateLink* first = nullptr;
    CandidateLink* last = nullptr;
    auto add = [&](int x, int y) {
      auto& l = *a.At(Ref<CandidateLink>{engine::ArenaTakeLow(a, sizeof(CandidateLink))});
      std::memset(static_cast<void*>(&l), 0, sizeof(CandidateLink));
      l.crossing = a.RefOf(f.Rect(x, y, x + 20, y + 20));
      if (last != nullptr) last->nextArea = a.RefOf(&l);
      else first = &l;
      last = &l;
    };
    // 15u = 600: a cluster within 600 of each other, the second 5000 away.
    for (int k = 0; k < r.near; ++k) add(-3000 + 90 * k, 0);
    for (int k = 0; k < r.far; ++k) add(2000 + 90 * k, 0);
    engine::c::UpdateStatusState(first, st);
    EXPECT_EQ(st.statusState, r.to) << r.what;
    EXPECT_EQ(st.statusHoldOff, r.holdAfter) << r.what;
  }
}

TEST(EngineCZoneStatus, StatusRuleOffMeansFullState) {
  Crafted f;
  EngineState& st = f.e.St();
  st.core.scanLevelSwitch = 0;
  st.statusState = 1;
  engine::c::UpdateStatusState(nullptr, st);
  EXPECT_EQ(st.statusState, 255);
}

// The full-scan flag (u = 4: limit (u/2)/2 = 1, doubled while the flag is set).
TEST(EngineCZoneStatus, FullScanFlag) {
  imagec::Layout small;
  small.u = 4;
  struct Row {
    const char* what;
    std::uint8_t status, flag;
    int x, age, speed;
    std::uint8_t after;
  };
  const Row rows[] = {
      {"exactly 300 ms old", 1, 255, 0, 300, 10, 255},         {"older and fast", 1, 255, 0, 301, 10, 0},
      {"older, at the doubled limit", 1, 255, 0, 301, 2, 255}, {"flag clear, above the limit", 1, 0, 0, 301, 2, 0},
      {"flag clear, stopped", 1, 0, 0, 301, 1, 255},           {"near the border", 1, 0, 125, 301, 10, 255},
      {"status 255 keeps the flag", 255, 0, 0, 301, 0, 0},
  };
  for (const Row& r : rows) {
    Crafted f(small);
    EngineState& st = f.e.St();
    st.core.groupsProcessed[0] = Ref<engine::ScanGroup>{};
    st.core.groupsProcessed[1] = Ref<engine::ScanGroup>{};
    st.statusState = r.status;
    st.fullScan = r.flag;
    TrackH& t = f.NewTrack(engine::track_state::kDownWithId, r.x, 0, r.x, 0);
    t.head.age = static_cast<std::uint16_t>(r.age);
    t.head.speed = static_cast<std::uint16_t>(r.speed);
    engine::c::UpdateFullScanFlag(st);
    EXPECT_EQ(st.fullScan, r.after) << r.what;
  }
}

// The answer's bytes: byte 1 is 255 with the full-scan flag, else the status
// state; then the four zone-mask words, little-endian, from byte 8.
TEST(EngineCZoneStatus, AnswerBytes) {
  for (const std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{255}}) {
    Crafted f;
    EngineState& st = f.e.St();
    st.fullScan = flag;
    st.statusState = 2;
    const std::uint32_t words[4] = {0x00000001u, 0x80000000u, 0u, 0x12345678u};
    for (int w = 0; w < 4; ++w) st.resultZoneMask[w] = words[w];
    engine::EngineFrame frame{};
    EngineC::WriteAnswer(st, frame);
    std::uint8_t bytes[sizeof(engine::EngineFrame)];
    std::memcpy(bytes, &frame, sizeof bytes);
    const std::uint8_t expected[16] = {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(bytes[1], flag != 0 ? 255 : 2);
    EXPECT_EQ(std::memcmp(bytes + 8, expected, 16), 0);
  }
}

}  // namespace
}  // namespace enginec_test
