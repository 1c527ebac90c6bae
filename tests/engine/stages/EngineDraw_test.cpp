// The engines' drawing of one scene: at detail level 2 only the Shadows of
// kinds 1 and 4 are drawn, two triangles and two lines each, with corners
// from the Shadow's edges on the group's two sides.
#include <gtest/gtest.h>

#include "../support/Scene.h"
#include "drawing/DisplayList.h"
#include "engine/stages/EngineDraw.h"
#include "support/FakeSections.h"

using namespace engine;
using scene::Scene;

TEST(EngineDrawing, LevelTwoDrawsTheStraightGroupsShadowQuads) {
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 2;
  Scene<EngineA> sc(*sim::DescribeSeries("R7A2"));
  ASSERT_EQ(sc.CreateResult(), 0);
  sc.Run(200);
  const EngineStateCore& s = sc.Core();
  const double x = s.activeX + s.activeWidth / 2.0, y = s.activeY + s.activeHeight / 2.0;
  sc.SetFingers({{x, y, 1.25 * s.u}});
  sc.Step(&list);
  // The second frame up to its candidate stage: the tracker then keeps its
  // Tracks at the low end, where the frame's Shadows lie.
  sc.Feed();
  EngineA::DrawFrameStart(sc.State(), sc.Image(), &list);
  EngineA::AgeTracks(sc.State());
  EngineA::TrackBeams(sc.State(), sc.Image());
  EngineA::ExtractShadows(sc.State(), sc.Image());
  EngineA::BuildCandidates(sc.State(), sc.Image(), &list);

  // What should be drawn: every counted Shadow of the kind-1 and kind-4 groups.
  std::vector<drawing::PackedQuad> want;
  for (ScanGroup* g : sc.Groups()) {
    if (g->kind != 1 && g->kind != 4) continue;
    for (const Shadow& sh : sc.Shadows(*g)) {
      if (static_cast<std::uint16_t>(sh.blockedCount) == 0) continue;
      const std::int16_t l1 = sh.low1, l2 = sh.low2, h1 = sh.high1, h2 = sh.high2;
      if (g->kind == 1)
        want.push_back({drawing::PackPoint(l2, s.outerYb), drawing::PackPoint(l1, s.outerYa),
                        drawing::PackPoint(h1, s.outerYa), drawing::PackPoint(h2, s.outerYb)});
      else
        want.push_back({drawing::PackPoint(s.outerXa, l2), drawing::PackPoint(s.outerXb, l1),
                        drawing::PackPoint(s.outerXb, h1), drawing::PackPoint(s.outerXa, h2)});
    }
  }
  ASSERT_EQ(want.size(), 2u);  // the finger in one group of each axis
  ASSERT_EQ(list.triangleCount(), 4);
  ASSERT_EQ(list.lineCount(), 4);
  const drawing::DisplayTriangle* t = list.triangles();
  const drawing::DisplayLine* l = list.lines();
  for (const drawing::PackedQuad& q : want) {
    EXPECT_EQ(t->p0, q[0]);
    EXPECT_EQ(t->p1, q[1]);
    EXPECT_EQ(t->p2, q[2]);
    EXPECT_EQ(t->colour, colour::kShadow2);
    t = t->next;
    EXPECT_EQ(t->p2, q[3]);
    t = t->next;
    EXPECT_EQ(l->a, q[1]);
    EXPECT_EQ(l->b, q[0]);
    l = l->next->next;
  }
  EXPECT_EQ(list.texts(), nullptr);  // no touch rectangles configured
  EngineA::UpdateTracks(sc.State(), sc.Image(), &list);

  // Level 1 draws nothing; level 4 adds the zone cells and the arena figures.
  list.detailLevel = 1;
  sc.Step(&list);
  EXPECT_EQ(list.triangleCount(), 0);
  EXPECT_EQ(list.lineCount(), 0);
  list.detailLevel = 4;
  sc.Step(&list);
  EXPECT_EQ(list.arenaCapacity, 0xB400 - 60);
  EXPECT_GT(list.arenaReserved, 0);
  // The previous frame returned both ends to their marks; the candidate
  // stage then raises the figure to its peak of this frame.
  EXPECT_GT(list.arenaInUse, list.arenaReserved);
  EXPECT_LE(list.arenaInUse, list.arenaCapacity);
  EXPECT_GE(list.lineCount(), 4 * 28);  // every zone cell is in the device mask
}
