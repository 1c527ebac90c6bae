// Frames whose beams read dimmed in alternate runs (a faulty device, a frame
// torn in transfer) cast a Shadow per run in every group of engines B and E:
// the pairing, cutting, pruning and crossing of them grow with their
// products until the frame's allowance of steps cuts the stage, at a point
// that moves with the runs' length and level (the pairing, the dropping of
// unpaired Candidates, either axis's confirmation, the crossing). Wherever
// the frame is cut it must end soundly: the arena at its marks, a touch held
// through it keeping its Track and id, and a finger after a row of such
// frames followed as on a fresh engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "sim/SeriesDescription.h"
#include "tracking_rig.h"

using rig::Rig;
using rig::TrackView;

namespace {

constexpr double kBoundMs = rig::kStallBoundMs;
constexpr int kSettleFrames = 200;  // the beams' references trusted

// Every other run of `run` bytes read at level/255 of its value.
struct Dimmed {
  const char* series;
  int level;
  std::size_t run;
};
// Each cuts its frames at another point of the stage (engine B reads two
// bytes a beam, so its runs are counted in half beams).
constexpr Dimmed kCases[] = {
    {"R7F1", 0, 1},  {"R7F1", 0, 2},  {"R7F1", 0, 3},  {"R7F1", 0, 4},  {"R7F1", 40, 4},
    {"R7F1", 40, 6}, {"R7D1", 40, 1}, {"R7D1", 40, 2}, {"R7D1", 40, 3}, {"R7D1", 60, 3},
};

std::string Name(const Dimmed& d) {
  return std::string(d.series) + ", level " + std::to_string(d.level) + ", runs of " + std::to_string(d.run);
}

void Dim(sim::SimFrame& f, const Dimmed& d) {
  for (std::size_t k = 0; k < f.data.size(); ++k)
    if ((k / d.run) % 2 == 1) f.data[k] = static_cast<std::uint8_t>(f.data[k] * d.level / 255);
}

// One frame of the model's, dimmed; how long the engine took, ms.
double DeliverDimmed(Rig& r, const Dimmed& d) {
  sim::SimFrame frame;
  r.Model().NextFrame(frame);
  Dim(frame, d);
  r.Load(frame);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(r.Deliver());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST(DimmedRuns, AHeldTouchKeepsItsTrackThroughACutFrame) {
  for (const Dimmed& d : kCases) {
    SCOPED_TRACE(Name(d));
    Rig r(d.series, {.workSize = 0, .maxTouches = 10, .shape = *sim::LargestShape(d.series)});
    ASSERT_TRUE(r.Loaded());
    r.Run(kSettleFrames);
    const sim::Finger f = rig::MiddleFinger(r);
    r.SetFingers({f});
    r.Run(40);
    const std::vector<TrackView> before = rig::HeldTouches(r.Tracks());
    ASSERT_EQ(before.size(), 1u);

    DeliverDimmed(r, d);
    EXPECT_TRUE(r.ArenaAtMarks());
    r.Run(5);
    const std::vector<TrackView> after = rig::HeldTouches(r.Tracks());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].key, before[0].key);
    EXPECT_EQ(after[0].id, before[0].id);
    EXPECT_LT(std::hypot(after[0].x - f.x, after[0].y - f.y), r.U());
  }
}

TEST(DimmedRuns, ARowOfCutFramesIsBoundedAndTheNextFingerIsFollowed) {
  for (const Dimmed& d : kCases)
    for (const std::uint8_t maxTouches : {std::uint8_t{255}, std::uint8_t{10}}) {
      SCOPED_TRACE(Name(d) + ", max touches " + std::to_string(maxTouches));
      Rig r(d.series, {.workSize = 0, .maxTouches = maxTouches, .shape = *sim::LargestShape(d.series)});
      ASSERT_TRUE(r.Loaded());
      r.Run(kSettleFrames);
      double worst = 0;
      for (int i = 0; i < 6; ++i) {
        worst = std::max(worst, DeliverDimmed(r, d));
        EXPECT_TRUE(r.ArenaAtMarks());
      }
      EXPECT_LT(worst, kBoundMs);

      r.Run(100);
      const sim::Finger f = rig::MiddleFinger(r);
      r.SetFingers({f});
      r.Run(40);
      const std::vector<TrackView> touching = rig::HeldTouches(r.Tracks());
      ASSERT_EQ(touching.size(), 1u);
      EXPECT_LT(std::hypot(touching[0].x - f.x, touching[0].y - f.y), r.U());
    }
}

}  // namespace
