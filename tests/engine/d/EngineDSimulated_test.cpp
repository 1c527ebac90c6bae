// Engine D behind the engine host on the simulated R7E2 frame: the frame's
// patterns load in both readers at D's default size, and idle frames with
// the frame honouring D's scan mode and zone mask settle every grouped beam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevRecords.h"
#include "engine/d/EngineD.h"
#include "sensor/EngineHost.h"
#include "sensor/ScanPattern.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"
#include "support/FakeSections.h"
#include "support/SimHostRig.h"

namespace {

using engine::d::EngineD;
using engine::d::EngineState;

constexpr std::int32_t kDefaultWork = 46080;

// Every shape the frame is made in (the program shows the largest): the
// host's model and engine D's Create agree on the beams and on every group's
// axis, kind, level and first beam; each axis's group bits are the OR of its
// levels but the last group's.
TEST(EngineDSimulated, PatternsLoadAlikeInBothReadersAtTheDefaultSize) {
  for (const sim::FrameShape& shape : {sim::FrameShape{}, *sim::LargestShape("R7E2"), *sim::SteepShape("R7E2", true)}) {
    SCOPED_TRACE(shape.x);
    const sim::SeriesDescription desc = sim::DescribeR7E2(shape);
    const std::vector<std::uint8_t> img = sim::BuildScanPattern(desc);
    ASSERT_FALSE(img.empty());
    sensor::ScanPattern m;
    ASSERT_TRUE(sensor::LoadScanPattern(img, m));
    std::vector<std::uint8_t> work(kDefaultWork, 0x0F);
    engine::EngineHandleLarge h{};
    h.maxTouches = 10;
    h.image = img.data();
    h.imageLength = static_cast<std::int32_t>(img.size());
    EngineD::Create(h, work.data(), kDefaultWork);
    ASSERT_NE(h.state, nullptr);
    const auto& s = *static_cast<const EngineState*>(h.state);
    EXPECT_EQ(static_cast<std::uint16_t>(s.core.totalBeams), m.geometry.frameLength);
    EXPECT_EQ(m.geometry.frameLength, desc.beams.size());
    std::size_t k = 0;
    for (int axis = 0; axis < 2; ++axis) {
      std::uint8_t bits = 0;
      for (std::uint32_t off = engine::Ref<engine::ScanGroup>(s.core.firstGroup[axis]).off; off != 0; ++k) {
        const auto& g = *reinterpret_cast<const engine::d::ScanGroupD*>(work.data() + off);
        ASSERT_LT(k, m.groups.size());
        EXPECT_EQ(m.groups[k].axis, axis);
        EXPECT_EQ(m.groups[k].kind, g.kind);
        EXPECT_EQ(m.groups[k].level, g.level);
        EXPECT_EQ(desc.groups[k].level, g.level);
        EXPECT_EQ(m.beams[m.groups[k].firstBeam].tableIndex, dev::LoadU16(img.data() + g.firstEntry + 14));
        off = engine::Ref<engine::d::ScanGroupD>(g.next).off;
        if (off != 0) bits = static_cast<std::uint8_t>(bits | g.level);
      }
      EXPECT_EQ(s.groupBits[axis], bits) << axis;
      EXPECT_EQ(bits, axis == 0 ? 0x0F : 0xF0) << axis;
    }
    EXPECT_EQ(k, m.groups.size());
  }
}

// The frame behind the host, as the frame thread runs it, the engine's
// answer honoured by the frame.
struct HostRig : testsupport::SimHostRig<EngineState> {
  HostRig() : SimHostRig(sim::DescribeR7E2(), 'E') {}
};

TEST(EngineDSimulated, SixHundredIdleFramesAnswer105AndSettleEveryGroupedBeam) {
  HostRig rig;
  ASSERT_TRUE(rig.Load());
  ASSERT_NE(rig.host.row(), nullptr);
  EXPECT_EQ(rig.host.row()->exchange, sensor::FrameExchange::ModeAndStatus);
  std::vector<int> asked;
  for (int n = 0; n < 600; ++n) {
    asked.push_back(rig.St().scanModeOut);
    ASSERT_EQ(rig.Step(), std::optional<std::uint8_t>(105)) << "frame " << n;
    // The frame answers with what the engine asked for a frame earlier.
    ASSERT_EQ(rig.frame.scanMode, asked.back()) << "frame " << n;
  }
  // Without a touch the base sets rotate once the beam-reset wait is over.
  asked.push_back(rig.St().scanModeOut);
  const std::vector<int> last(asked.end() - 3, asked.end());
  EXPECT_TRUE(last == (std::vector<int>{0x33, 0x55, 0x99}) || last == (std::vector<int>{0x55, 0x99, 0x33}) ||
              last == (std::vector<int>{0x99, 0x33, 0x55}))
      << last[0] << " " << last[1] << " " << last[2];
  const engine::BeamStates states = rig.host.beamStates();
  ASSERT_NE(states.base, nullptr);
  int grouped = 0;
  for (std::size_t b = 0; b < rig.model.BeamCount(); ++b) {
    const std::uint32_t w = dev::LoadU32(states.base + states.stride * b);
    if ((w & 0x10000000u) != 0) continue;
    ++grouped;
    EXPECT_EQ(w & 0x20000000u, 0u) << "beam " << b << " unstable";
    EXPECT_LT(w, 0xC0000000u) << "beam " << b << " dark";
  }
  EXPECT_EQ(grouped, static_cast<int>(rig.model.BeamCount()));
}

// What engine D asks for reaches the frame: a scan mode naming the straight
// groups alone leaves every other group's beams unread in the next frame.
TEST(EngineDSimulated, TheFrameScansTheGroupsDAsksFor) {
  HostRig rig;
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Step().has_value());
  rig.St().scanModeOut = 0x11;
  ASSERT_TRUE(rig.Step().has_value());
  EXPECT_EQ(rig.frame.scanMode, 0x11);  // this frame's answer, sent back
  sim::SimFrame f;
  rig.model.NextFrame(f);
  EXPECT_EQ(f.scanMode, 0x11);
  for (const sim::SimGroup& g : rig.desc.groups)
    for (std::uint16_t ref : g.refs) EXPECT_EQ(f.data[ref & 0x3FFF] != 0, (g.level & 0x11) != 0) << int(g.level);
}

}  // namespace

namespace {

// A finger on the simulated frame through the host: down with an id within
// a few frames, and within u of the finger while it stays.
TEST(EngineDSimulated, AFingerGoesDownWithAnIdAndStaysWithinAUnit) {
  HostRig rig;
  ASSERT_TRUE(rig.Load());
  for (int n = 0; n < 200; ++n) ASSERT_TRUE(rig.Step().has_value());
  const sim::SimGeometry& g = rig.desc.geometry;
  const double x = g.activeX + g.activeWidth * 0.4, y = g.activeY + g.activeHeight * 0.55;
  rig.model.SetFingers({sim::Finger{x, y, 1.25 * g.unit}});
  int downAt = -1, reported = 0;
  double worst = 0;
  for (int n = 0; n < 60; ++n) {
    ASSERT_TRUE(rig.Step().has_value());
    engine::TrackValue v[8];
    const std::size_t k = rig.host.Tracks(v);
    for (std::size_t i = 0; i < k; ++i) {
      if (v[i].reports) ++reported;
      if (!v[i].down || v[i].id == engine::kNoTouchId) continue;
      if (downAt < 0) downAt = n;
      const double dx = v[i].x - x, dy = v[i].y - y;
      worst = std::max(worst, std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy));
    }
  }
  ASSERT_GE(downAt, 0);
  EXPECT_LE(downAt, 5);
  EXPECT_LE(worst, g.unit);
  // Reported points from the end of the filter's still start on.
  EXPECT_GE(reported, 60 - 5 - 10);
  std::printf("down at frame %d, within %.1f units\n", downAt, worst / g.unit);
}

}  // namespace
