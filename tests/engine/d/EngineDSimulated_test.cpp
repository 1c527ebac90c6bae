// Engine D behind the engine host on the simulated R7E2 frame: the frame's
// patterns load in both readers at D's default size, and idle frames with
// the frame honouring D's scan mode and zone mask settle every grouped beam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevRecords.h"
#include "engine/d/CandidatesD.h"
#include "engine/d/EngineD.h"
#include "engine/d/GhostsD.h"
#include "engine/stages/AxisCandidatesOf.h"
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

namespace {

// The frame's stages one at a time, as ProcessFrame runs them, so that the
// TouchCandidates can be read before the tracker takes them.
struct PlacementRigD : testsupport::SimHostRig<EngineState> {
  explicit PlacementRigD(const sim::FrameShape& shape) : SimHostRig(sim::DescribeR7E2(shape), 'E') {}
  std::vector<std::pair<double, double>> touches;  // the fourth frame's touch points
  std::vector<engine::Box> boxes;                  // ... and their TouchCandidates' boxes
  std::vector<std::pair<double, double>> down;     // the Tracks down after ten frames

  void Frame(bool look) {
    ASSERT_TRUE(Feed());
    EngineState& st = St();
    const std::uint8_t* image = host.image();
    EngineD::DrawFrameStart(st, image, nullptr);
    EngineD::AgeTracks(st);
    EngineD::TrackBeams(st, image);
    EngineD::ExtractShadows(st, image);
    EngineD::BuildCandidates(st, image, nullptr);
    if (look) {
      engine::EngineArena& a = engine::StateArena(st.core);
      touches.clear();
      boxes.clear();
      for (const engine::Candidate* c = a.At(engine::Ref<engine::Candidate>(st.touchList)); c != nullptr;
           c = a.At(engine::Ref<engine::Candidate>(c->next))) {
        // A finished TouchCandidate's area word holds its touch point.
        const auto& p = *a.At(engine::Ref<engine::d::TouchPointD>{static_cast<std::uint32_t>(c->area)});
        touches.emplace_back(static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y));
        boxes.push_back(engine::family2::BoxOf(a, *c));
      }
    }
    EngineD::UpdateTracks(st, image, nullptr, host.params());
    EngineD::UpdateZoneStatus(st, image);
    Answer();
  }
  // The fingers for ten frames, then lifted until every Track has ended.
  void Place(const std::vector<sim::Finger>& fingers) {
    model.SetFingers(fingers);
    for (int n = 0; n < 10; ++n) {
      Frame(n == 3);
      if (::testing::Test::HasFatalFailure()) return;
    }
    engine::TrackValue v[16];
    const std::size_t k = host.Tracks(v);
    down.clear();
    for (std::size_t i = 0; i < k; ++i)
      if (v[i].down) down.emplace_back(v[i].x, v[i].y);
    model.SetFingers({});
    for (int n = 0; n < 20; ++n) Frame(false);
  }
};

double Apart(std::pair<double, double> p, double x, double y) {
  return std::max(std::abs(p.first - x), std::abs(p.second - y));
}

// Two fingers on a diagonal cross each axis's Shadows in four places; the
// two crossings without a finger are the ghosts. On every shape, with full
// scans and with the frame honouring D's scan modes, two fingers on both
// diagonals of the middle and at seeded places at least 6u apart on each
// axis give exactly two TouchCandidates, one within u of each finger and
// none at a ghost crossing, and two Tracks down within u of the fingers.
// Some of the places put a finger across the end beam of a group open at
// that end: the group's end marker cuts the finger's Candidate into the part
// the group sees and the part beyond its end, and both pieces survive the
// ghost rules; the part beyond, with no Shadow of its own, goes when the
// touch points are made.
TEST(EngineDSimulated, DiagonalTwoFingerGhostsRemoved) {
  struct Shape {
    sim::FrameShape shape;
    int seeded;
  };
  for (const Shape& sh : {Shape{sim::FrameShape{}, 100}, Shape{*sim::LargestShape("R7E2"), 25},
                          Shape{*sim::SteepShape("R7E2", false), 25}, Shape{*sim::SteepShape("R7E2", true), 25}})
    for (const bool honours : {false, true}) {
      SCOPED_TRACE(std::to_string(sh.shape.x) + (honours ? ", scan modes honoured" : ", full scans"));
      PlacementRigD rig(sh.shape);
      rig.honours = honours;
      ASSERT_TRUE(rig.Load());
      for (int n = 0; n < 200; ++n) ASSERT_TRUE(rig.Step().has_value());
      const engine::EngineStateCore& s = rig.St().core;
      const double u = s.u, cx = s.activeX + s.activeWidth / 2.0, cy = s.activeY + s.activeHeight / 2.0;
      const double r = 1.25 * u, d = 8 * u;
      std::vector<std::vector<sim::Finger>> placements = {{{cx - d, cy - d, r}, {cx + d, cy + d, r}},
                                                          {{cx - d, cy + d, r}, {cx + d, cy - d, r}}};
      std::uniform_real_distribution<double> fx(s.activeX + 3 * u, s.activeX + s.activeWidth - 3 * u);
      std::uniform_real_distribution<double> fy(s.activeY + 3 * u, s.activeY + s.activeHeight - 3 * u);
      std::mt19937 rng(11);
      while (static_cast<int>(placements.size()) < 2 + sh.seeded) {
        const sim::Finger a{fx(rng), fy(rng), r}, b{fx(rng), fy(rng), r};
        if (std::abs(a.x - b.x) >= 6 * u && std::abs(a.y - b.y) >= 6 * u) placements.push_back({a, b});
      }
      for (const std::vector<sim::Finger>& f : placements) {
        rig.Place(f);
        if (HasFatalFailure()) return;
        const std::string where = "(" + std::to_string(int(f[0].x)) + "," + std::to_string(int(f[0].y)) + ") (" +
                                  std::to_string(int(f[1].x)) + "," + std::to_string(int(f[1].y)) + ")";
        for (const auto& t : rig.touches) {
          EXPECT_GT(Apart(t, f[0].x, f[1].y), 2 * u) << where << ": a ghost";
          EXPECT_GT(Apart(t, f[1].x, f[0].y), 2 * u) << where << ": a ghost";
        }
        for (const sim::Finger& g : f) {
          double touch = 1e9, track = 1e9;
          for (const auto& t : rig.touches) touch = std::min(touch, Apart(t, g.x, g.y));
          for (const auto& t : rig.down) track = std::min(track, Apart(t, g.x, g.y));
          EXPECT_LE(touch, u) << where;
          EXPECT_LE(track, u) << where;
        }
        EXPECT_EQ(rig.touches.size(), 2u) << where;
        EXPECT_EQ(rig.down.size(), 2u) << where;
      }
    }
}

}  // namespace

namespace {

// The edge correction reads the TouchCandidate's box, and that box is the
// Shadows' widened extent: a first beam blocked even in part puts the near
// edge at the row's low end (no lit beam to interpolate from), and every
// edge moves out by u/3 more. So a finger whose disc only touches the inner
// rectangle (u/2 in) already has a box past it, and its point is pulled
// toward the edge, by up to 0.7u at u = 16 (3u discs); a finger one half
// cell farther in has a box inside and is not pulled.
TEST(EngineDSimulated, TheEdgeCorrectionReadsTheWidenedShadowBox) {
  sim::FrameShape shape;
  shape.unit = 16;
  shape.divisor = 1;
  struct Case {
    double cellsIn;  // the finger's centre from the top row's low end, in u
    bool pulled;
  };
  const Case cases[] = {{2.0, true}, {2.25, true}, {2.5, false}, {3.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cellsIn);
    PlacementRigD rig(shape);
    ASSERT_TRUE(rig.Load());
    for (int n = 0; n < 200; ++n) ASSERT_TRUE(rig.Step().has_value());
    const engine::EngineStateCore& s = rig.St().core;
    const double u = s.u, yMin = static_cast<std::int16_t>(s.rowYMin);
    const double x = s.activeX + 20.5 * u, y = yMin + c.cellsIn * u;
    rig.Place({{x, y, 1.5 * u}});
    if (HasFatalFailure()) return;
    ASSERT_EQ(rig.touches.size(), 1u);
    const double inner = yMin + u / 2, err = rig.touches[0].second - y;
    // The finger's own disc never reaches the inner rectangle.
    ASSERT_GE(y - 1.5 * u, inner);
    EXPECT_EQ(rig.boxes[0].minY < inner, c.pulled);
    if (c.pulled) EXPECT_LT(err, -u / 3);
    else EXPECT_LT(std::abs(err), u / 2);
    std::printf("%.2f cells in: box from %d, touch point %.2fu off\n", c.cellsIn,
                rig.boxes[0].minY - static_cast<int>(yMin), err / u);
  }
}

}  // namespace
