// A frame through the beam tracker and the shadow stage takes no memory
// from the system: this program replaces the global operator new to count.
#include <gtest/gtest.h>

#include "support/CountingNew.h"

#include "../support/Scene.h"

template <typename E>
void CheckNoAllocation(const char* series) {
  scene::Scene<E> sc(*sim::DescribeSeries(series));
  ASSERT_EQ(sc.CreateResult(), 0);
  const engine::EngineStateCore& s = sc.Core();
  sc.SetFingers({{s.activeX + s.activeWidth / 3.0, s.activeY + s.activeHeight / 3.0, 1.25 * s.u},
                 {s.activeX + s.activeWidth / 2.0, s.activeY + s.activeHeight / 2.0, 1.5 * s.u}});
  sc.Run(50);  // the frame vector of the model has its size now
  for (int i = 0; i < 50; ++i) {
    sc.Feed();
    const long before = testsupport::Allocations();
    E::ProcessFrame(sc.Handle(), nullptr);
    EXPECT_EQ(testsupport::Allocations() - before, 0) << i;
  }
}

TEST(TrackerAllocation, FramesAllocateNothingEngineA) { CheckNoAllocation<engine::EngineA>("R7A2"); }
TEST(TrackerAllocation, FramesAllocateNothingEngineH) { CheckNoAllocation<engine::EngineH>("R8A1"); }
