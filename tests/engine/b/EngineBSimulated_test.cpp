// Engine B on the simulated R7F1 frame: the finger model's beams and noise
// through the engine's own stages.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/Scene.h"
#include "engine/b/CandidatesB.h"
#include "engine/kernel/Polygon.h"
#include "sim/SeriesLayout.h"

namespace {

using engine::Candidate;
using engine::Ref;

// One finger, moved by tenths of a beam pitch: after confirmation exactly
// one Candidate of each axis holds the finger's centre.
TEST(EngineBSimulated, ConfirmedCandidatesHoldTheFingerAtTenSubBeamOffsets) {
  const sim::SeriesDescription desc = *sim::DescribeSeries("R7F1", sim::FrameShape{});
  for (int k = 0; k < 10; ++k) {
    sim::FingerModelOptions options;
    options.seed = 3u + static_cast<std::uint32_t>(k);
    scene::Scene<engine::b::EngineB> sc(desc, options, scene::kDefaultWorkSize, scene::DefaultParams());
    ASSERT_EQ(sc.CreateResult(), 0);
    sc.Run(60);
    engine::b::EngineState& st = sc.State();
    const double u = st.core.u;
    const sim::Finger f{st.core.activeX + st.core.activeWidth * 0.4 + k * u / 10,
                        st.core.activeY + st.core.activeHeight * 0.55 + k * u / 10, 1.25 * u};
    sc.SetFingers({f});
    sc.Run(5);
    sc.StepToShadows();
    engine::b::ScanGroup* rest0 = engine::b::MakeAxis0Candidates(st, nullptr);
    engine::b::ScanGroup* rest1 = engine::b::MakeAxis1Candidates(st, nullptr);
    ASSERT_NE(rest0, nullptr) << "no group left to confirm with";
    ASSERT_NE(rest1, nullptr) << "no group left to confirm with";
    engine::b::DropUnpairedCandidates(st);
    st.core.candidates[0] = engine::b::ConfirmAxis0Candidates(rest0, st, nullptr);
    st.core.candidates[1] = engine::b::ConfirmAxis1Candidates(rest1, st, nullptr);
    for (int axis = 0; axis < 2; ++axis) {
      int holding = 0, count = 0;
      for (Candidate* c = sc.Arena().At(Ref<Candidate>(st.core.candidates[axis])); c != nullptr;
           c = sc.Arena().At(Ref<Candidate>(c->next))) {
        ++count;
        const auto* poly = sc.Arena().At(Ref<engine::Polygon>(c->polygon));
        holding += engine::PointInPolygon(static_cast<std::int16_t>(std::lround(f.x)),
                                          static_cast<std::int16_t>(std::lround(f.y)), *poly,
                                          engine::StateClip(st.core)) != 0;
      }
      // A confirming group may leave a sliver beside it.
      EXPECT_LE(count, 2) << "axis " << axis << " offset " << k;
      EXPECT_EQ(holding, 1) << "axis " << axis << " offset " << k;
    }
  }
}

}  // namespace
