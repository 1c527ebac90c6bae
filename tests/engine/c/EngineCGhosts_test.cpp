// Engine C's ghost resolution on hand-made Candidates (u = 40): the diagonal
// pair, the one-sided crossing that needs an exclusive Shadow, the choice on
// one axis alone, and the rules of the ghost tests.
#include <gtest/gtest.h>

#include "CraftedC.h"
#include "engine/c/GhostsC.h"
#include "support/FakeSections.h"

namespace enginec_test {
namespace {

using engine::c::ResolveGhosts;

// Rectangles drawn in the colour (four edges each).
int CountRects(const drawing::DisplayList& list, std::uint32_t colour) {
  int n = 0;
  for (const drawing::DisplayLine* l = list.lines(); l != nullptr; l = l->next) n += l->colour == colour;
  return n / 4;
}

// Two fingers at (-80, -40) and (80, 40): each Candidate reaches past its
// finger toward the other's row, so the four crossings include two ghosts of
// half the size, which the acceptance loop removes beside the real ones.
TEST(EngineCGhosts, DiagonalPairGivesTheTwoRealCrossings) {
  Crafted f;
  f.Cand(0, -100, -80, -60, 60, 2);
  f.Cand(0, 60, -60, 100, 80, 2);
  f.Cand(1, -120, -60, 80, -20, 2);
  f.Cand(1, -80, 20, 120, 60, 2);
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 4;
  ResolveGhosts(f.e.St(), f.e.image.data(), &list);
  EXPECT_EQ(CountRects(list, 0xFFFF00FFu), 4);  // every crossing drawn
  const auto t = f.Touches();
  ASSERT_EQ(t.size(), 2u);
  for (const auto& touch : t) {
    const bool first = touch.x < 0;
    EXPECT_EQ(touch.x, first ? -80 : 80);
    EXPECT_EQ(touch.y, first ? -40 : 40);
    EXPECT_EQ(touch.area, 1600u);
  }
  EXPECT_FALSE(Ref<Candidate>(f.Core().candidates[0]));
  EXPECT_FALSE(Ref<Candidate>(f.Core().candidates[1]));
}

// A crossing 60 wide and 10 high (one side below u/2 = 20) becomes a link
// only when one of its Candidates holds a Shadow nobody else uses.
TEST(EngineCGhosts, OneSidedCrossingNeedsAnExclusiveShadow) {
  struct Row {
    int own0, own1;
    std::size_t touches;
  };
  for (const Row r : {Row{0, 0, 0}, Row{3, 0, 1}, Row{0, 3, 1}}) {
    Crafted f;
    f.Cand(0, 0, -100, 60, 100, r.own0, 3 - r.own0);
    f.Cand(1, -100, 0, 100, 10, r.own1, 3 - r.own1);
    ResolveGhosts(f.e.St(), f.e.image.data(), nullptr);
    const auto t = f.Touches();
    ASSERT_EQ(t.size(), r.touches) << r.own0 << " " << r.own1;
    if (!t.empty()) {
      EXPECT_EQ(t[0].width, 60);
      EXPECT_EQ(t[0].height, 10);
      EXPECT_EQ(t[0].x, 30);
      EXPECT_EQ(t[0].y, 5);
    }
  }
}

// Candidates with misses and fewer than three non-dark Shadows between them
// are not crossed at all.
TEST(EngineCGhosts, MissesWithFewShadowsAreNotCrossed) {
  for (const std::uint8_t support : {std::uint8_t{1}, std::uint8_t{2}}) {
    Crafted f;
    f.Cand(0, -40, -40, 40, 40, 3, 0, 1, support);
    f.Cand(1, -40, -40, 40, 40, 3, 0, 0, 1);
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections);
    list.detailLevel = 4;
    ResolveGhosts(f.e.St(), f.e.image.data(), &list);
    EXPECT_EQ(CountRects(list, 0xFFFF00FFu), support == 2 ? 1 : 0) << int(support);
  }
}

// With groups on one axis only the axis-0 Candidates are judged alone: no
// crossing is made, the weakest goes first.
TEST(EngineCGhosts, OneAxisAloneChoosesAmongAxis0Candidates) {
  imagec::Layout oneAxis;
  oneAxis.axis1.clear();
  struct Row {
    const char* what;
    int own, width;
    std::uint8_t misses, support;
    bool kept;
  };
  const Row rows[] = {
      {"strong", 3, 60, 0, 3, true},
      {"fewer exclusive than misses", 1, 60, 2, 4, false},
      {"no more non-dark than misses", 3, 60, 2, 2, false},
      {"few non-dark, fewer exclusive", 1, 60, 0, 2, false},
      {"few non-dark, narrower than u", 2, 30, 0, 2, false},
      {"three non-dark, narrower than u", 2, 30, 0, 3, true},
      {"no exclusive Shadow", 0, 60, 0, 3, false},
  };
  for (const Row& r : rows) {
    Crafted f(oneAxis);
    ASSERT_FALSE(Ref<engine::ScanGroup>(f.Core().firstGroup[1])) << r.what;
    f.Cand(0, 100, 0, 100 + r.width, 60, r.own, 3 - (r.own < 3 ? r.own : 3), r.misses, r.support);
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections);
    list.detailLevel = 4;
    ResolveGhosts(f.e.St(), f.e.image.data(), &list);
    EXPECT_EQ(CountRects(list, 0xFFFF00FFu), 0) << r.what;
    const auto t = f.Touches();
    ASSERT_EQ(t.size(), r.kept ? 1u : 0u) << r.what;
    if (r.kept) {
      EXPECT_EQ(t[0].x, 100 + r.width / 2) << r.what;
      EXPECT_EQ(t[0].y, 30) << r.what;
      EXPECT_EQ(t[0].area, static_cast<std::uint32_t>(r.width * 60)) << r.what;
    }
  }
}

// A weaker Candidate overlapped by one at least as strong and more than a
// quarter of its size goes; a far one stays.
TEST(EngineCGhosts, OneAxisOverlappedWeakerGoes) {
  imagec::Layout oneAxis;
  oneAxis.axis1.clear();
  for (const int x : {30, 400}) {
    Crafted f(oneAxis);
    f.Cand(0, 0, 0, 60, 60, 3, 0, 0, 4);
    f.Cand(0, x, 10, x + 50, 60, 2, 0, 0, 3);
    engine::c::ResolveSingleAxis(f.e.St());
    EXPECT_EQ(f.Touches().size(), x == 30 ? 1u : 2u) << x;
  }
}

}  // namespace
}  // namespace enginec_test
