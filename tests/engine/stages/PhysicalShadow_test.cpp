// The beam tracker and the shadow stage against the simulated finger: after
// the warm-up, one finger gives one solid Shadow in every group whose beams
// it crosses, centred on the finger's projection onto that group.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/Scene.h"

using namespace engine;
using scene::Scene;

namespace {

template <typename E>
void CheckOneFinger(const char* series) {
  for (const double diameterU : {2.0, 2.5, 3.0})
    for (const double offset : {0.0, 0.25, 0.5}) {
      SCOPED_TRACE(std::string(series) + " diameter " + std::to_string(diameterU) + "u offset " +
                   std::to_string(offset));
      Scene<E> sc(*sim::DescribeSeries(series));
      ASSERT_EQ(sc.CreateResult(), 0);
      sc.Run(200);
      const EngineStateCore& s = sc.Core();
      const double u = s.u;
      const double pitch = u + s.gap;
      // Off the centre of the active area by a fraction of the pitch in x and y.
      const double x = s.activeX + s.activeWidth / 2 + 3 * pitch + offset * pitch;
      const double y = s.activeY + s.activeHeight / 2 - 2 * pitch + offset * pitch;
      sc.SetFingers({{x, y, diameterU * u / 2}});
      sc.Step();
      sc.StepToShadows();
      int crossed = 0;
      for (ScanGroup* g : sc.Groups()) {
        const double projection = sc.Projection(*g, x, y);
        if (std::isnan(projection)) continue;
        ++crossed;
        int solid = 0;
        for (const Shadow& sh : sc.Shadows(*g)) {
          if ((sh.flags & shadowflag::kWeak) != 0 || static_cast<std::uint16_t>(sh.blockedCount) == 0) continue;
          ++solid;
          const double centre = (static_cast<std::int16_t>(sh.low1) + static_cast<std::int16_t>(sh.high1)) / 2.0;
          EXPECT_LE(std::abs(centre - projection), u / 2) << "kind " << int(g->kind) << " start " << g->start1;
        }
        EXPECT_EQ(solid, 1) << "kind " << int(g->kind) << " start " << g->start1;
        EXPECT_EQ(static_cast<std::uint16_t>(g->solidCount), 1);
      }
      EXPECT_GE(crossed, 6);
    }
}

}  // namespace

TEST(PhysicalShadows, OneFingerOneSolidShadowPerGroupAtItsProjectionR7A2) { CheckOneFinger<EngineA>("R7A2"); }
TEST(PhysicalShadows, OneFingerOneSolidShadowPerGroupAtItsProjectionR8A1) { CheckOneFinger<EngineH>("R8A1"); }

// Without fingers every group is listed, with no Shadow but the weak
// markers of its open ends.
TEST(PhysicalShadows, NoFingerNoShadowEveryGroupListed) {
  Scene<EngineA> sc(*sim::DescribeSeries("R7A2"));
  sc.Run(200);
  sc.StepToShadows();
  int listed = 0;
  EngineArena& a = sc.Arena();
  for (int axis = 0; axis < 2; ++axis)
    for (ScanGroup* g = a.At(Ref<ScanGroup>(sc.Core().groupsProcessed[axis])); g != nullptr;
         g = a.At(Ref<ScanGroup>(g->processedNext))) {
      ++listed;
      EXPECT_EQ(static_cast<std::uint16_t>(g->solidCount), 0);
      const int open = ((g->lowEdge & 0x40) != 0) + ((g->highEdge & 0x80) != 0);
      EXPECT_EQ(static_cast<std::uint16_t>(g->shadowCount), open);
      for (const Shadow& sh : sc.Shadows(*g)) {
        EXPECT_EQ(static_cast<std::uint16_t>(sh.blockedCount), 0);
        EXPECT_NE(sh.flags & shadowflag::kWeak, 0);
      }
    }
  EXPECT_EQ(listed, static_cast<int>(sc.Groups().size()));
}
