// Engine B's work per frame is bounded whatever the device sends: frames
// whose readings are zeroed in alternate runs (a faulty device, or a frame
// torn in transfer) cast Shadows in every group, and the pairing, cutting
// and pruning of them grew with their products (80-125 ms a frame in a
// release build). Each such frame now ends within a bound, and a finger
// after them is followed as on a fresh engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "../../sensor/tracking_rig.h"
#include "sim/SeriesDescription.h"

namespace {

constexpr double kBoundMs = rig::kStallBoundMs;

TEST(EngineBCrowded, FramesOfAlternateDarkRunsAreBoundedAndTheNextFingerIsFollowed) {
  for (const std::uint8_t maxTouches : {std::uint8_t{255}, std::uint8_t{10}})
    for (const std::size_t run : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE("max touches " + std::to_string(maxTouches) + ", runs of " + std::to_string(run));
      rig::Rig r("R7F1", {.workSize = 0, .maxTouches = maxTouches, .shape = *sim::LargestShape("R7F1")});
      ASSERT_TRUE(r.Loaded());
      r.Run(200);  // the beams' references trusted
      sim::SimFrame f;
      double worst = 0;
      for (int i = 0; i < 6; ++i) {
        r.Model().NextFrame(f);
        for (std::size_t k = 0; k < f.data.size(); ++k)
          if ((k / run) % 2 == 1) f.data[k] = 0;
        r.Load(f);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(r.Deliver());
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        EXPECT_TRUE(r.ArenaAtMarks());
      }
      EXPECT_LT(worst, kBoundMs);

      r.SetFingers({});
      r.Run(100);
      const double u = r.U();
      const sim::Finger finger{r.Left() + r.Width() / 2 + 0.3 * u, r.Top() + r.Height() / 2 - 0.2 * u, 1.25 * u};
      r.SetFingers({finger});
      r.Run(40);
      int touching = 0;
      for (const rig::TrackView& t : rig::Live(r.Tracks())) {
        if (t.id == engine::kNoTouchId) continue;
        ++touching;
        EXPECT_LT(std::hypot(t.x - finger.x, t.y - finger.y), u) << "touch at " << t.x << "," << t.y;
      }
      EXPECT_EQ(touching, 1);
    }
}

}  // namespace
