// Engine F on the simulated R7J0 frame with an element gap: where the
// shadow stage puts a beam agrees with the beam geometry the section reader
// and the finger model share (kernel/BeamGeometry.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "../support/Scene.h"
#include "device/ByteOrder.h"
#include "engine/f/CandidatesF.h"
#include "engine/f/EngineF.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/EngineCommon.h"
#include "sim/SeriesLayout.h"

namespace {

using engine::Ref;
using engine::f::EngineF;

// A finger centred on a perpendicular beam (its two ends facing) of a
// straight group of each axis, in the middle of a fan (its neighbours in the
// group mirrored about it): the group's Shadow and the Candidate holding the
// finger are centred on the beam's band centre, start + k(u + g) + u/2. (Off
// a fan's middle the staircase's neighbours shadow one side more: on 36 x 24
// the perpendicular beam at a fan's end of axis 0 comes out 4.75 units
// beside it at g = 8, 0 at g = 0.)
TEST(EngineFSimulated, AFingerOnAPerpendicularBeamComesOutOnItsCentre) {
  // The Shadow's midline on the beam's centre to a unit; the Candidate's box
  // within 2 (the crossing groups' own rounding).
  const double kOff[2] = {2.0, 2.0};  // per axis
  int checked = 0;
  for (int axis = 0; axis < 2; ++axis) {
    // The middle of a fan lies on a perpendicular beam of the axis across
    // the longer sides: 24 x 36 for axis 0, 36 x 24 for axis 1.
    sim::FrameShape shape = sim::DefaultShape("R7J0");
    shape.x = axis == 0 ? 24 : 36;
    shape.y = axis == 0 ? 36 : 24;
    shape.gap = 8;
    const sim::SeriesDescription desc = *sim::DescribeSeries("R7J0", shape);
    sim::FingerModelOptions options;
    options.seed = 5;
    scene::Scene<EngineF> sc(desc, options, 17664, scene::DefaultParams('J'));
    ASSERT_EQ(sc.CreateResult(), 0);
    sc.Run(300);
    engine::f::EngineState& st = sc.State();
    engine::EngineStateCore& core = st.core;
    ASSERT_EQ(core.gap, 8);
    const std::int32_t u = static_cast<std::uint8_t>(core.u), pitch = u + 8;
    const std::uint8_t straight = axis == 0 ? 1 : 4;
    engine::f::ScanGroup* g = sc.Arena().At(Ref<engine::f::ScanGroup>{core.firstGroup[axis].Off()});
    for (; g != nullptr && g->kind != straight; g = sc.Arena().At(Ref<engine::f::ScanGroup>(g->next))) {
    }
    ASSERT_NE(g, nullptr) << "axis " << axis;
    // The group's walk: each entry's positions on its two sides. A
    // perpendicular beam (both ends facing) whose neighbours in the group lie
    // mirrored about it (the middle of a fan), the one nearest the middle: a
    // finger on it shadows the group symmetrically.
    std::vector<std::pair<std::int32_t, std::int32_t>> at;
    std::int32_t p1 = g->start1, p2 = g->start2, best = -1;
    for (std::uint32_t e = g->firstRef; e <= g->lastRef; e += 2) {
      const std::uint16_t entry = dev::LoadU16(sc.Image() + e);
      at.push_back({p1, p2});
      const int step = entry >> 14;
      if (step != 3) p1 += pitch;
      if (step != 2) p2 += pitch;
    }
    const std::int32_t mid = axis == 0 ? core.activeX + core.activeWidth / 2 : core.activeY + core.activeHeight / 2;
    for (std::size_t k = 0; k < at.size(); ++k) {
      const auto [q1, q2] = at[k];
      bool mirrored = true;
      for (std::size_t j = 1; j <= 2 && mirrored; ++j)
        mirrored = k >= j && k + j < at.size() && at[k - j].first + at[k + j].first == 2 * q1 &&
                   at[k - j].second + at[k + j].second == 2 * q2;
      if (q1 == q2 && mirrored && (best < 0 || std::abs(q1 - mid) < std::abs(best - mid))) best = q1;
    }
    ASSERT_GE(best, 0) << "no perpendicular beam on axis " << axis;
    const double centre = best + u / 2.0;
    const double across = axis == 0 ? core.activeY + core.activeHeight / 2.0 : core.activeX + core.activeWidth / 2.0;
    const sim::Finger f{axis == 0 ? centre : across, axis == 0 ? across : centre, 1.25 * u};
    sc.SetFingers({f});
    sc.Run(4);
    sc.Feed();
    EngineF::TrackBeams(st, sc.Image());
    engine::f::BuildCandidates(st, sc.Image(), nullptr);
    // The straight group's Shadow over the finger: a staircase run, so its
    // midline (the mean of its four edges) passes through the finger.
    bool found = false;
    const engine::f::ShadowF* sh = engine::f::FirstShadowOf(st, *g);
    for (int i = 0; i < engine::f::ShadowCountOf(*g); ++i) {
      const double mean = (sh[i].low1 + sh[i].high1 + sh[i].low2 + sh[i].high2) / 4.0;
      if (sh[i].blockedCount == 0 || std::abs(mean - centre) > u) continue;
      found = true;
      std::printf("axis %d: beam centre %.1f, Shadow midline %.2f (%d %d %d %d)\n", axis, centre, mean, int(sh[i].low1),
                  int(sh[i].low2), int(sh[i].high1), int(sh[i].high2));
      EXPECT_NEAR(mean, centre, 1.0) << "axis " << axis;
    }
    EXPECT_TRUE(found) << "axis " << axis;
    // The Candidate holding the finger's centre.
    int holding = 0;
    for (const auto* c = sc.Arena().At(Ref<engine::f::CandidateF>(engine::f::CandidateListOf(st))); c != nullptr;
         c = sc.Arena().At(Ref<engine::f::CandidateF>(c->next))) {
      const auto* poly = sc.Arena().At(Ref<engine::Polygon>(c->polygon));
      if (engine::PointInPolygon(static_cast<std::int16_t>(std::lround(f.x)),
                                 static_cast<std::int16_t>(std::lround(f.y)), *poly, engine::StateClip(core)) == 0)
        continue;
      ++holding;
      const engine::Box b = engine::LoadBox(poly);
      const double got = axis == 0 ? (b.minX + b.maxX) / 2.0 : (b.minY + b.maxY) / 2.0;
      std::printf("axis %d: beam centre %.1f, Candidate box centre %.1f (u = %d, gap 8)\n", axis, centre, got, u);
      EXPECT_NEAR(got, centre, kOff[axis]) << "axis " << axis;
    }
    EXPECT_GE(holding, 1) << "axis " << axis;
    engine::EndFrameArena(core);
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

}  // namespace
