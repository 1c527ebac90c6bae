// Engine D's zone cells asked for: around the live Tracks' outlines (wider
// for a new Track, not at all for a crowded one), ahead of a released Track
// for 100 ms, where the row and column flags add up, and the result mask
// over the zone switch and the beam reset's first timer.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineDTracksFixture.h"
#include "engine/d/ZoneStatusD.h"

namespace engined_test {
namespace {

using engine::d::ComputeZoneMask;
using engine::d::UpdateZoneStatus;

// The default grid is 4 x 2; its cells are made 4,000 units square here,
// cell k = row x 4 + column with mask bit k.
struct Zones : Tracks {
  Zones() {
    EngineState& st = St();
    st.core.zoneStatusSwitch = 255;
    st.core.frameInterval = 10;
    st.beamResetTimers[0] = 0;
    for (int k = 0; k < 8; ++k) {
      const int r = k / 4, c = k % 4;
      std::uint8_t* rec = image.data() + static_cast<std::uint32_t>(Cell(k).record) + 24;
      for (int v : {c * 4000, r * 4000, c * 4000 + 3999, r * 4000 + 3999}) {
        dev::StoreU16(rec, static_cast<std::uint16_t>(v));
        rec += 2;
      }
    }
  }
  engine::d::ZoneCellD& Cell(int k) {
    return *reinterpret_cast<engine::d::ZoneCellD*>(buffer.data() + Ref<std::uint8_t>(St().core.zoneCellsFirst).off +
                                                    sizeof(engine::d::ZoneCellD) * static_cast<std::uint32_t>(k));
  }
  // Rows first, then columns.
  std::uint8_t& Flag(int k) {
    return buffer[Ref<std::uint8_t>(St().core.zoneFlagsFirst).off + static_cast<std::uint32_t>(k)];
  }
  TrackD& Live(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::uint8_t strong,
               std::uint8_t exclusive, std::uint8_t frames) {
    TrackD& t = Add({.state = 3});
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::LowRecord);
    auto& p = *reinterpret_cast<engine::Polygon*>(buffer.data() + off);
    p.minX = x0;
    p.minY = y0;
    p.maxX = x1;
    p.maxY = y1;
    p.ring = Ref<engine::PolygonVertex>{};
    t.keptPolygon = Ref<engine::Polygon>{off};
    t.candidateWord = std::uint32_t{strong} << 8 | std::uint32_t{exclusive} << 16;
    t.framesWithCandidate = frames;
    return t;
  }
  std::uint32_t Compute() {
    std::uint32_t m[4];
    ComputeZoneMask(m, St(), image.data());
    EXPECT_EQ(m[1] | m[2] | m[3], 0u);
    return m[0];
  }
};

TEST(EngineDZoneStatus, CellsAroundALiveTracksOutline) {
  struct Case {
    const char* name;
    std::uint8_t strong, exclusive, frames;
    std::uint32_t mask;
  };
  // 400u/d = 2,000 around a box inside cell 1.
  const Case cases[] = {
      {"clear touch: 2,000 around", 4, 2, 5, 0x03},
      {"a new one: twice that", 4, 2, 2, 0x77},
      {"crowded (exclusive + 2 below strong): the box alone", 5, 2, 5, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zones z;
    z.Live(4500, 500, 5000, 1000, c.strong, c.exclusive, c.frames);
    EXPECT_EQ(z.Compute(), c.mask);
    // Asked for one frame only.
    z.First()->state = 255;
    EXPECT_EQ(z.Compute(), 0u);
  }
}

TEST(EngineDZoneStatus, TheBoxTouchingACellsEdgeCounts) {
  Zones z;
  // 3,999 is cell 0's right edge, 4,000 cell 1's left one.
  z.Live(3999, 500, 3999, 600, 5, 2, 5);
  EXPECT_EQ(z.Compute(), 0x01u);
  Zones y;
  y.Live(4000, 500, 4000, 600, 5, 2, 5);
  EXPECT_EQ(y.Compute(), 0x02u);
}

TEST(EngineDZoneStatus, AReleasedTrackKeepsTheCellItHeadsFor100Ms) {
  Zones z;
  TrackD& t = z.Add({.state = 7});
  t.rawX = 4000;
  t.rawY = 500;
  t.predictedX = 6000;  // ahead: (8,000, 500), cell 2
  t.predictedY = 500;
  EXPECT_EQ(z.Compute(), 0x04u);
  t.state = 8;
  int frames = 1;
  while (z.Compute() != 0 && frames < 100) ++frames;
  EXPECT_EQ(frames, 10);  // 100 ms at 10 ms a frame
}

TEST(EngineDZoneStatus, RowAndColumnFlagsAddingUpTo16) {
  Zones z;
  z.Flag(1) = 10;     // row 1
  z.Flag(2 + 3) = 6;  // column 3: cell 7
  z.Flag(2 + 0) = 5;  // column 0: 5 + 10 short of 16
  EXPECT_EQ(z.Compute(), 0x80u);
  // No group taken on either axis: every flag 31, every cell.
  for (int k = 0; k < 6; ++k) z.Flag(k) = 31;
  EXPECT_EQ(z.Compute(), 0xFFu);
}

TEST(EngineDZoneStatus, TheResultMask) {
  Zones z;
  EngineState& st = z.St();
  // Nothing asked for: everything.
  for (auto& w : st.resultZoneMask) w = 0;
  UpdateZoneStatus(st, z.image.data());
  for (const auto& w : st.resultZoneMask) EXPECT_EQ(static_cast<std::uint32_t>(w), 0xFFFFFFFFu);
  // One cell asked for: that cell alone.
  z.Flag(0) = 8;
  z.Flag(2) = 8;
  UpdateZoneStatus(st, z.image.data());
  EXPECT_EQ(static_cast<std::uint32_t>(st.resultZoneMask[0]), 0x01u);
  EXPECT_EQ(static_cast<std::uint32_t>(st.resultZoneMask[3]), 0u);
  // Off: everything.
  st.core.zoneStatusSwitch = 0;
  UpdateZoneStatus(st, z.image.data());
  EXPECT_EQ(static_cast<std::uint32_t>(st.resultZoneMask[0]), 0xFFFFFFFFu);
}

TEST(EngineDZoneStatus, ForThreeSecondsAfterABeamResetTheMaskStaysAllOnes) {
  Zones z;
  EngineState& st = z.St();
  EngineD::ResetBeams(st);
  z.Flag(0) = 8;
  z.Flag(2) = 8;
  z.Live(4500, 500, 5000, 1000, 4, 2, 5);  // its cells count down all the same
  int frames = 0;
  for (; frames < 400; ++frames) {
    UpdateZoneStatus(st, z.image.data());
    if (static_cast<std::uint32_t>(st.resultZoneMask[0]) != 0xFFFFFFFFu) break;
  }
  EXPECT_EQ(frames, 300);
  EXPECT_EQ(static_cast<std::uint32_t>(st.resultZoneMask[0]), 0x03u);
}

}  // namespace
}  // namespace engined_test
