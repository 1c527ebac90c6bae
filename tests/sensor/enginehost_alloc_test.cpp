// A frame through the host, as the frame thread hands it over (FeedFrame,
// then the whole ProcessFrame, then the Tracks through the touch view into
// the caller's buffer), takes no memory from the system, with ten fingers
// landing, held, moving and lifted, on every series of the series list
// (sim/EngineSeries.h) at its work size. This program replaces the global
// operator new to count.
#include <gtest/gtest.h>

#include <array>

#include "sensor/EngineHost.h"
#include "sim/EngineSeries.h"
#include "support/CountingNew.h"

#include "tracking_rig.h"

namespace {

class EngineHostAllocation : public ::testing::TestWithParam<sim::EngineSeries> {};

TEST_P(EngineHostAllocation, FramesWithTenFingersAllocateNothing) {
  const sim::EngineSeries& series = GetParam();
  // The list's work size is its host row's.
  ASSERT_EQ(sensor::ProductEngines()[series.seriesType].defaultWorkSize, series.workSize);
  rig::Rig r(series.name, {.workSize = series.workSize, .shape = sim::DefaultShape(series.name)});
  ASSERT_TRUE(r.Loaded());
  ASSERT_EQ(r.Run(100), 100);  // the model's frame storage has its size now
  const std::vector<sim::Finger> still = rig::Spread(r, 10, 1.25 * r.U());
  // The display list's pool takes its first block at the first drawing, which
  // an engine that draws only around touches does with the first finger.
  r.SetFingers(still);
  ASSERT_EQ(r.Run(1), 1);
  r.SetFingers({});
  ASSERT_EQ(r.Run(60), 60);
  int frames = 0;
  for (int round = 0; round < 3; ++round)
    for (int n = 0; n < 100; ++n) {
      std::vector<sim::Finger> f = still;
      if (n >= 30 && n < 60)
        for (sim::Finger& g : f) g.x += (n - 30) * r.U() / 4;
      if (n >= 80) f.clear();
      r.SetFingers(std::move(f));
      r.MakeFrame();
      std::array<engine::TrackValue, 32> tracks;
      const long before = testsupport::Allocations();
      const bool ok = r.Deliver();
      const std::size_t count = r.Host().Tracks(tracks);
      const long taken = testsupport::Allocations() - before;
      ASSERT_TRUE(ok) << "round " << round << " frame " << n;
      ASSERT_EQ(taken, 0) << "round " << round << " frame " << n;
      if (n == 29 && series.tracks && sim::SeparatesTenFingers(series)) {
        // Held still: every finger has its Track with an id.
        ASSERT_LE(count, tracks.size());
        int withId = 0;
        for (std::size_t i = 0; i < count; ++i) withId += tracks[i].state == engine::track_state::kDownWithId;
        EXPECT_EQ(withId, 10) << "round " << round;
      }
      ++frames;
    }
  EXPECT_EQ(frames, 300);
}

INSTANTIATE_TEST_SUITE_P(Series, EngineHostAllocation, ::testing::ValuesIn(sim::kEngineSeries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
