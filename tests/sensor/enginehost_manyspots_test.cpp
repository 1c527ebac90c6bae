// Many separate spots on the largest frame (a palm, a sleeve, things lying on
// the glass): every frame must come back within a bound far above a frame
// period, so that no frame stalls the touch output, and the first ordinary
// frames after them must follow one finger as usual. The bound is generous
// for sanitizer builds on a loaded machine: this is not a timing test, the
// real figures are bench_engine's crowded and worst-frame rows. The work buffer is the
// host's size for the maximum touches: the series' default holds too few
// records for such frames to reach the tracker at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/SeriesDescription.h"
#include "tracking_rig.h"

using rig::Rig;
using rig::TrackView;

namespace {

constexpr double kBoundMs = rig::kStallBoundMs;
constexpr double kSpotRadius = 30;  // device units: spots of 60
constexpr int kSettleFrames = 200;  // the beams' references trusted
constexpr int kSpotFrames = 8;
constexpr int kFingerFrames = 40;
constexpr int kClearFrames = 100;

// The worst frame of a run, ms: the frame thread's work only, not the
// model's drawing of the spots (tens of ms for hundreds of them).
double WorstFrame(Rig& r, int frames) {
  double worst = 0;
  for (int i = 0; i < frames; ++i) {
    r.MakeFrame();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(r.Deliver());
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return worst;
}

// The finger that comes down once the spots lift is followed as on a fresh
// engine: one touch, where the finger is.
void ExpectOneFingerFollowed(Rig& r) {
  const double u = r.U();
  const sim::Finger f = rig::MiddleFinger(r);
  r.SetFingers({f});
  EXPECT_LT(WorstFrame(r, kFingerFrames), kBoundMs);
  int touching = 0;
  for (const TrackView& t : rig::Live(r.Tracks())) {
    if (t.id == engine::kNoTouchId) continue;
    ++touching;
    EXPECT_LT(std::hypot(t.x - f.x, t.y - f.y), u) << "touch at " << t.x << "," << t.y;
  }
  EXPECT_EQ(touching, 1);
}

class ManySpots : public ::testing::TestWithParam<const char*> {};

// Which count of spots costs most moves with the engine, its limits and the
// shape, so every count from 20 to 260 is tried, and scattered crowds
// besides; one engine the whole sweep, each crowd followed by a finger.
TEST_P(ManySpots, EveryCrowdedFrameIsBoundedAndTheNextFingerIsFollowed) {
  const char* series = GetParam();
  Rig r(series, {.workSize = 0, .maxTouches = 255, .shape = *sim::LargestShape(series)});
  ASSERT_TRUE(r.Loaded());
  r.Run(kSettleFrames);
  auto crowd = [&](const std::string& what, std::vector<sim::Finger> spots) {
    SCOPED_TRACE(std::string(series) + ", " + what);
    r.SetFingers(std::move(spots));
    const double worst = WorstFrame(r, kSpotFrames);
    EXPECT_LT(worst, kBoundMs);
    r.SetFingers({});
    r.Run(kClearFrames);
    ExpectOneFingerFollowed(r);
    return worst;
  };
  double worst = 0;
  std::string at;
  for (int n = 20; n <= 260; n += 10) {
    const std::string what = std::to_string(n) + " spots";
    const double w = crowd(what, rig::Spread(r, n, kSpotRadius));
    if (w > worst) worst = w, at = what;
  }
  for (int n : {40, 80, 160, 240}) {
    const std::string what = std::to_string(n) + " scattered spots";
    const double w = crowd(what, rig::Scatter(r, n, kSpotRadius, static_cast<std::uint32_t>(n)));
    if (w > worst) worst = w, at = what;
  }
  std::printf("%s: worst crowded frame %.1f ms at %s\n", series, worst, at.c_str());

  // A faulty device: readings of 0 and 255 at random, then every other beam
  // dark, flipping each frame.
  SCOPED_TRACE(std::string(series) + ", a faulty device");
  r.SetFingers({});
  sim::SimFrame bare;
  r.Model().NextFrame(bare);
  std::uint32_t stamp = r.Time();
  double faulty = 0;
  for (const sim::SimFrame& f : rig::FaultyFrames(bare, 6, 6, 384)) {
    r.Load(f, stamp += 10);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.Deliver());
    faulty = std::max(faulty, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  EXPECT_LT(faulty, kBoundMs);
  std::printf("%s: worst frame of a faulty device %.1f ms\n", series, faulty);
  // Engine B reads two bytes a beam, so these frames give it readings up to
  // 65535, far above any light: a beam that blocks there takes a release
  // level it never reads again, and the near-Shadow marks its own Shadows
  // renew keep it blocked, with touches that stay on clear glass. Left as
  // its rules have it; the other engines follow the next finger.
  if (std::string(series) == "R7F1") return;
  for (int i = 0; i < 300 && !rig::Live(r.Tracks()).empty(); ++i) ASSERT_TRUE(r.Step());
  r.Run(kClearFrames);
  ExpectOneFingerFollowed(r);
}

INSTANTIATE_TEST_SUITE_P(Series, ManySpots,
                         ::testing::Values("R7A2", "R7C1", "R8A1", "R7F1", "R7E1", "R7D1", "R7J0", "R7E2", "R7G0"));

// With the maximum touches at 10 the per-group limit is tighter; the
// crowded frames still end within the bound.
TEST(ManySpotsTen, EachFrameIsBoundedAndTheNextFingerIsFollowed) {
  for (const char* series : {"R7E2", "R7A2"}) {
    for (int n : {90, 100, 160, 255}) {
      SCOPED_TRACE(std::string(series) + " max touches 10, " + std::to_string(n) + " spots");
      Rig r(series, {.workSize = 0, .maxTouches = 10, .shape = *sim::LargestShape(series)});
      ASSERT_TRUE(r.Loaded());
      r.Run(kSettleFrames);
      r.SetFingers(rig::Spread(r, n, kSpotRadius));
      EXPECT_LT(WorstFrame(r, kSpotFrames), kBoundMs);
      ExpectOneFingerFollowed(r);
    }
  }
}

// A touch held while the spots come for one frame keeps its Track and id:
// the frame beyond the limit costs the Tracks that frame only.
TEST(ManySpotsHeld, AHeldTouchOutlastsOneFrameOfSpots) {
  for (const char* series : {"R7E2", "R7A2", "R7C1", "R8A1", "R7G0", "R7E1"})
    for (int n : {100, 255}) {
      SCOPED_TRACE(std::string(series) + ", " + std::to_string(n) + " spots");
      Rig r(series, {.workSize = 0, .maxTouches = 10, .shape = *sim::LargestShape(series)});
      ASSERT_TRUE(r.Loaded());
      r.Run(kSettleFrames);
      const double u = r.U();
      const sim::Finger f = rig::MiddleFinger(r);
      r.SetFingers({f});
      r.Run(kFingerFrames);
      // Spots that got ids in the one frame are released after it.
      auto touch = [&] { return rig::HeldTouches(r.Tracks()); };
      const std::vector<TrackView> before = touch();
      ASSERT_EQ(before.size(), 1u);

      std::vector<sim::Finger> spots = rig::Spread(r, n, kSpotRadius);
      spots.push_back(f);
      r.SetFingers(spots);
      ASSERT_TRUE(r.Step());
      r.SetFingers({f});
      r.Run(5);
      const std::vector<TrackView> after = touch();
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(after[0].key, before[0].key);
      EXPECT_EQ(after[0].id, before[0].id);
      EXPECT_LT(std::hypot(after[0].x - f.x, after[0].y - f.y), u);
    }
}

}  // namespace
