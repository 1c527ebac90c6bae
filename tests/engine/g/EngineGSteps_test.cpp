// A frame whose steps run out part way, stage by stage: it ends as one whose
// records found no room, the finger's Track keeps its state as any frame
// without its Candidate leaves it, and the next ordinary frames go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "engine/g/CandidatesG.h"
#include "engine/g/EngineG.h"
#include "engine/g/ZoneStatusG.h"
#include "sim/SeriesDescription.h"
#include "support/SimHostRig.h"

namespace {

using engine::g::EngineG;
using engine::g::EngineState;

struct StepsRig : testsupport::SimHostRig<EngineState> {
  StepsRig() : SimHostRig(sim::DescribeR7G0(), 'G') {}
  // The next frame as ProcessFrame runs it, with `allowance` steps; the steps left.
  std::uint32_t StepWith(std::uint32_t allowance) {
    if (!Feed()) return allowance;
    auto& h = *static_cast<EngineG::Handle*>(host.handle());
    EngineState& st = St();
    engine::FrameSteps steps{allowance};
    engine::BeginFrameArena(st.core);
    EngineG::AgeTracks(st);
    EngineG::TrackBeams(st, h.image);
    engine::g::BuildCandidates(st, h.image, nullptr, steps);
    EngineG::UpdateTracks(st, h.image, nullptr, engine::g::CandidateListOf(st), steps);
    engine::g::UpdateZoneStatus(st, h.image);
    EngineG::FilterPoints(st, h.image, nullptr);
    Answer();
    return steps.Left();
  }
  std::vector<engine::TrackValue> Live() {
    std::array<engine::TrackValue, 16> all{};
    const std::size_t n = std::min(host.Tracks(all), all.size());
    std::vector<engine::TrackValue> out;
    for (std::size_t i = 0; i < n; ++i)
      if (all[i].down) out.push_back(all[i]);
    return out;
  }
  bool ArenaAtMarks() {
    const auto& a = *reinterpret_cast<const engine::EngineArena*>(host.workBuffer());
    const std::uint32_t low = a.low, top = a.top;
    return top == static_cast<std::uint32_t>(a.frameMark) && low >= static_cast<std::uint32_t>(a.lowBase) && low <= top;
  }
};

std::vector<std::uint8_t> Ids(const std::vector<engine::TrackValue>& tracks) {
  std::vector<std::uint8_t> ids;
  for (const engine::TrackValue& t : tracks) ids.push_back(t.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Allowances that run out in the crossing, the refinement, the merge and
// the gating of either Track of a two-finger frame (the whole frame takes
// about 10,000 steps).
TEST(EngineGSteps, ASpentFrameEndsSoundAndTheFingersGoOn) {
  for (const std::uint32_t allowance : {0u, 1u, 150u, 1000u, 2000u, 3000u, 6000u, 8000u}) {
    SCOPED_TRACE(allowance);
    StepsRig rig;
    ASSERT_TRUE(rig.Load());
    for (int n = 0; n < 200; ++n) ASSERT_TRUE(rig.Step().has_value());
    const sim::SimGeometry& geo = rig.desc.geometry;
    const double u = geo.unit;
    const std::vector<sim::Finger> fingers{
        {geo.activeX + geo.activeWidth * 0.3, geo.activeY + geo.activeHeight * 0.4, 1.25 * u},
        {geo.activeX + geo.activeWidth * 0.7, geo.activeY + geo.activeHeight * 0.6, 1.25 * u}};
    rig.model.SetFingers(fingers);
    for (int n = 0; n < 6; ++n) ASSERT_TRUE(rig.Step().has_value());
    const std::vector<engine::TrackValue> before = rig.Live();
    ASSERT_EQ(before.size(), 2u);

    EXPECT_EQ(rig.StepWith(allowance), 0u);
    EXPECT_TRUE(rig.ArenaAtMarks());
    // A missed frame leaves a down Track down, with its id.
    EXPECT_EQ(Ids(rig.Live()), Ids(before));

    for (int n = 0; n < 4; ++n) ASSERT_TRUE(rig.Step().has_value());
    EXPECT_TRUE(rig.ArenaAtMarks());
    const std::vector<engine::TrackValue> after = rig.Live();
    ASSERT_EQ(Ids(after), Ids(before));
    for (const engine::TrackValue& t : after)
      for (const engine::TrackValue& b : before)
        if (b.id == t.id) {
          EXPECT_LT(std::abs(t.x - b.x) + std::abs(t.y - b.y), u);
        }
  }
}

}  // namespace
