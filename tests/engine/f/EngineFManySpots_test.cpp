// Engine F's work per frame is bounded: frames of many separate round spots
// (60 units, the finger model's) at the largest R7J0 shape and the largest
// maximum touches each end within a stated bound, with the arena at its
// marks, and an ordinary finger after them comes out as on a fresh engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../../sensor/tracking_rig.h"
#include "sim/EngineSeries.h"

namespace {

// Generous for the sanitizer builds on a loaded machine; the release build
// takes a few milliseconds (bench_engine's worst-frame rows).
constexpr auto kFrameBound = std::chrono::seconds(5);

rig::RigOptions Largest() { return {.maxTouches = 255, .shape = *sim::LargestShape("R7J0")}; }

// n spots on a grid over the active area, shifted by `shift` units.
std::vector<sim::Finger> Spots(rig::Rig& r, int n, double shift) {
  int cols = 1;
  while (cols * cols < n) ++cols;
  const int rows = (n + cols - 1) / cols;
  std::vector<sim::Finger> out;
  for (int i = 0; i < n; ++i)
    out.push_back({r.Left() + r.Width() * ((i % cols) + 0.5) / cols + shift,
                   r.Top() + r.Height() * ((i / cols) + 0.5) / rows, 30});
  return out;
}

// One finger down in the middle until the engine reports a Track there; the
// frames that took and the Track's place.
struct Landing {
  int frames = -1;
  double x = 0, y = 0;
};
Landing LandFinger(rig::Rig& r) {
  const double x = r.Left() + r.Width() * 0.45, y = r.Top() + r.Height() * 0.55;
  r.SetFingers({{x, y, 1.2 * r.U()}});
  for (int i = 1; i <= 40; ++i) {
    if (!r.Step()) return {};
    const std::vector<rig::TrackView> live = rig::Live(r.Tracks());
    if (live.size() == 1 && live[0].id != engine::kNoTouchId && std::hypot(live[0].x - x, live[0].y - y) < r.U())
      return {i, live[0].x, live[0].y};
  }
  return {};
}

TEST(EngineFManySpots, EachFrameEndsInTheBoundAndAFingerAfterThemComesOutAsOnAFreshEngine) {
  rig::Rig fresh("R7J0", Largest());
  ASSERT_TRUE(fresh.Loaded());
  fresh.Run(200);
  const Landing want = LandFinger(fresh);
  ASSERT_GT(want.frames, 0) << "a fresh engine finds the finger";

  for (int n : {12, 16, 20, 40, 80, 160, 255}) {
    SCOPED_TRACE(testing::Message() << n << " spots");
    rig::Rig r("R7J0", Largest());
    ASSERT_TRUE(r.Loaded());
    r.Run(200);
    for (int frame = 0; frame < 6; ++frame) {
      r.SetFingers(Spots(r, n, 3.0 * frame));
      const auto t0 = std::chrono::steady_clock::now();
      ASSERT_TRUE(r.Step());
      EXPECT_LT(std::chrono::steady_clock::now() - t0, kFrameBound) << "frame " << frame;
      EXPECT_TRUE(r.ArenaAtMarks()) << "frame " << frame;
    }
    // The spots lift; once their Tracks are gone, a finger lands as on a fresh engine.
    r.SetFingers({});
    for (int i = 0; i < 200 && !rig::Live(r.Tracks()).empty(); ++i) ASSERT_TRUE(r.Step());
    ASSERT_TRUE(rig::Live(r.Tracks()).empty());
    const Landing got = LandFinger(r);
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_NEAR(got.x, want.x, 0.5 * r.U());
    EXPECT_NEAR(got.y, want.y, 0.5 * r.U());
  }
}

// A faulty device's frames (rig::FaultyFrames: each reading 0 or 255 at
// random, then every other beam dark, flipping each frame) with the work
// buffer sized for the maximum touches, over the first part of the beams
// only, a held finger's readings on the rest. They leave hundreds of
// Candidates and Tracks, which the crossing, the merge, the placing and the
// track gating once paired off for most of a second a frame; from a few
// faulty beams to all of them each allowance runs out at another point of
// its stage. Every such frame ends in the bound with the arena at its marks
// and its Tracks listed once each, ids unique, and once the glass is clear a
// finger lands as on a fresh engine. Here only a stall fails: the plain
// build takes under 10 ms.
constexpr double kFaultyBoundMs = rig::kStallBoundMs;

// Empty when every listed Track has its own key and every down Track its
// own id.
std::string TrackListFault(const std::vector<rig::TrackView>& tracks) {
  std::set<std::uint32_t> keys;
  std::set<int> ids;
  for (const rig::TrackView& t : tracks) {
    if (!keys.insert(t.key).second) return "a Track listed twice";
    if (t.down && t.id != engine::kNoTouchId && !ids.insert(t.id).second) return "an id given twice";
  }
  return {};
}

TEST(EngineFManySpots, FramesOfAFaultyDeviceEndInTheBoundAndAFingerAfterThemIsFollowed) {
  rig::Rig fresh("R7J0", {.workSize = 0, .maxTouches = 255, .shape = *sim::LargestShape("R7J0")});
  ASSERT_TRUE(fresh.Loaded());
  fresh.Run(200);
  const Landing want = LandFinger(fresh);
  ASSERT_GT(want.frames, 0);

  // The share of the beams, in eighths, that read as the faulty device.
  for (const int eighths : {1, 2, 3, 4, 6, 8}) {
    SCOPED_TRACE(testing::Message() << eighths << "/8 of the beams faulty");
    rig::Rig r("R7J0", {.workSize = 0, .maxTouches = 255, .shape = *sim::LargestShape("R7J0")});
    ASSERT_TRUE(r.Loaded());
    r.Run(200);
    sim::SimFrame bare;
    r.Model().NextFrame(bare);
    const std::vector<sim::SimFrame> faulty = rig::FaultyFrames(bare, 6, 6, 384);
    r.SetFingers({{r.Left() + r.Width() * 0.8, r.Top() + r.Height() * 0.3, 1.2 * r.U()}});
    r.Run(10);
    std::uint32_t stamp = r.Time();
    for (std::size_t frame = 0; frame < faulty.size(); ++frame) {
      sim::SimFrame f;
      r.Model().NextFrame(f);
      const std::size_t faultyBytes = f.data.size() * static_cast<std::size_t>(eighths) / 8;
      std::copy_n(faulty[frame].data.begin(), faultyBytes, f.data.begin());
      r.Load(f, stamp += 10);
      const auto t0 = std::chrono::steady_clock::now();
      ASSERT_TRUE(r.Deliver());
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
      EXPECT_LT(took.count(), kFaultyBoundMs) << "frame " << frame;
      EXPECT_TRUE(r.ArenaAtMarks()) << "frame " << frame;
      EXPECT_EQ(TrackListFault(r.Tracks()), "") << "frame " << frame;
    }
    r.SetFingers({});
    for (int i = 0; i < 300 && !rig::Live(r.Tracks()).empty(); ++i) ASSERT_TRUE(r.Step());
    ASSERT_TRUE(rig::Live(r.Tracks()).empty());
    const Landing got = LandFinger(r);
    EXPECT_GT(got.frames, 0);
    EXPECT_NEAR(got.x, want.x, 0.5 * r.U());
    EXPECT_NEAR(got.y, want.y, 0.5 * r.U());
  }
}

}  // namespace
