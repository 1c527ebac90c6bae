// A frame whose allowance of steps runs out, at every point of the candidate
// and ghost stages: crowded glass casts far more Shadows than fingers, and
// the frame must end with every record sound and the next one run as usual.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CandidateCheck.h"
#include "../support/Scene.h"
#include "engine/stages/CandidatesOf.h"

using namespace engine;
using enginetest::CheckCandidates;
using scene::Scene;

namespace {

// The TouchCandidate list ends and each record, its box and its polygon lie
// in the arena's top end; the links are gone with the frame's Shadows.
std::string CheckTouchCandidates(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const std::uint32_t top = a.top,
                      end = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.capacity)) + kArenaHeaderSize;
  auto inTop = [&](std::uint32_t off, std::uint32_t size) { return off >= top && off + size <= end; };
  if (a.low != a.shadowMark) return "links left below the top end";
  int n = 0;
  for (Ref<TouchCandidate> r = s.touchCandidates; r; r = a.At(r)->next) {
    if (++n > 1000) return "touch list does not end";
    if (!inTop(r.off, sizeof(TouchCandidate))) return "touch record outside the top end";
    const TouchCandidate& t = *a.At(r);
    if (!inTop(Ref<TouchBox>(t.box).off, sizeof(TouchBox))) return "box outside the top end";
    const Ref<Polygon> pr = t.polygon;
    if (!pr || !inTop(pr.off, sizeof(Polygon))) return "polygon outside the top end";
    int vertices = 0;
    const Ref<PolygonVertex> entry = a.At(pr)->ring;
    for (Ref<PolygonVertex> v = entry; v; v = a.At(v)->next) {
      if (!inTop(v.off, sizeof(PolygonVertex))) return "vertex outside the top end";
      if (++vertices > 256) return "ring does not close";
      if (a.At(v)->next == entry) break;
    }
    if (vertices < 3) return "ring of fewer than three vertices";
  }
  return {};
}

int TouchCount(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  int n = 0;
  for (Ref<TouchCandidate> r = s.touchCandidates; r; r = a.At(r)->next) ++n;
  return n;
}

// 49 spots of 30 device units on a grid over the active area, the frame cut
// at every few hundredth of the steps its stages take in full: each stage,
// from the first pairs to the ghost passes, runs out somewhere. A scene
// serves a few dozen cuts (its Tracks, never updated here, fill the arena's
// low end in time).
template <typename E, typename Policy>
void CheckCutFrames(const char* series) {
  std::optional<Scene<E>> sc;
  std::vector<sim::Finger> spots;
  auto start = [&] {
    sc.emplace(*sim::DescribeSeries(series));
    ASSERT_EQ(sc->CreateResult(), 0);
    sc->Run(200);
    const EngineStateCore& s = sc->Core();
    spots.clear();
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j)
        spots.push_back({s.activeX + s.activeWidth * (0.06 + 0.88 * i / 6.0),
                         s.activeY + s.activeHeight * (0.06 + 0.88 * (j + 0.5 * (i % 2)) / 6.5), 30});
    sc->SetFingers(spots);
    sc->Run(2);
  };
  start();
  sc->StepToShadows();
  FrameSteps whole{kNoStepLimit};
  BuildCandidatesOf<Policy>(sc->Core(), nullptr, sc->Image(), whole);
  const std::uint32_t full = kNoStepLimit - whole.Left();
  ASSERT_GT(full, 10000u);
  int cuts = 0;
  for (std::uint32_t n = 0; n < full; n += full / 300 + 1) {
    SCOPED_TRACE(std::string(series) + " allowance " + std::to_string(n) + " of " + std::to_string(full));
    if (++cuts % 25 == 0) start();
    EngineStateCore& s = sc->Core();
    sc->SetFingers(spots);
    sc->StepToShadows();
    FrameSteps candidates{n};
    BuildCandidatesOf<Policy>(s, nullptr, nullptr, candidates);
    ASSERT_EQ(CheckCandidates(s), "");
    sc->StepToShadows();
    FrameSteps frame{n};
    BuildCandidatesOf<Policy>(s, nullptr, sc->Image(), frame);
    ASSERT_EQ(CheckTouchCandidates(s), "");
    // One finger again: the next frame's stages run as any do.
    const double u = s.u, fx = s.activeX + 0.4 * s.activeWidth, fy = s.activeY + 0.6 * s.activeHeight;
    sc->SetFingers({{fx, fy, 1.25 * u}});
    sc->Run(2);
    sc->StepToShadows();
    BuildCandidatesOf<Policy>(s, nullptr, sc->Image());
    ASSERT_EQ(CheckTouchCandidates(s), "");
    ASSERT_EQ(TouchCount(s), 1);
    const TouchBox& box = *StateArena(s).At(
        Ref<TouchBox>(StateArena(s).At(Ref<TouchCandidate>(s.touchCandidates))->box));
    EXPECT_NEAR(box.centreX, fx, u);
    EXPECT_NEAR(box.centreY, fy, u);
  }
}

}  // namespace

TEST(CandidateAllowance, ACutFrameLeavesSoundRecordsAndTheNextRunsR7A2) {
  CheckCutFrames<EngineA, CandidatePolicyA>("R7A2");
}
TEST(CandidateAllowance, ACutFrameLeavesSoundRecordsAndTheNextRunsR8A1) {
  CheckCutFrames<EngineH, CandidatePolicyH>("R8A1");
}
