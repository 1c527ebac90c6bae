// What the ghost rules of engines F and G give, as they are written, on
// scenes where they keep a crossing and lose a finger. Through the engine
// host on the simulated frame, u = 16 and d = 1, 3u discs, over three noise
// seeds; each case says in its comment which rule does it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "engine/stages/TrackRecord.h"
#include "sim/SeriesDescription.h"
#include "tracking_rig.h"

using rig::Rig;
using rig::TrackView;

namespace {

constexpr int kWarmUp = 100;
constexpr int kHold = 30;
const std::uint32_t kSeeds[] = {1, 2, 3};

struct Placed {
  std::vector<sim::Finger> fingers;
  // Per frame of the hold: the finger each Track down with an id lies on
  // (within u per axis), -1 for none, in the host's order.
  std::vector<std::vector<int>> on;
};

// Fingers at cells counted from the active area's origin, held for kHold
// frames after the warm-up.
Placed Hold(const char* series, const sim::FrameShape& base, const std::vector<std::pair<double, double>>& cells,
            std::uint32_t seed) {
  rig::RigOptions o;
  o.seed = seed;
  o.shape = base;
  o.shape.unit = 16;
  o.shape.divisor = 1;
  Rig r(series, o);
  Placed p;
  if (!r.Loaded()) return p;
  r.Run(kWarmUp);
  const double u = r.U();
  for (auto [x, y] : cells) p.fingers.push_back({r.Left() + x * u, r.Top() + y * u, 1.5 * u});
  r.SetFingers(p.fingers);
  for (int i = 0; i < kHold; ++i) {
    r.Step();
    std::vector<int> on;
    for (const TrackView& t : r.Tracks()) {
      if (t.state > engine::track_state::kDownWithId || !t.down || t.id == engine::kNoTouchId) continue;
      int k = -1;
      for (std::size_t f = 0; f < p.fingers.size(); ++f)
        if (std::abs(t.x - p.fingers[f].x) <= u && std::abs(t.y - p.fingers[f].y) <= u) k = static_cast<int>(f);
      on.push_back(k);
    }
    p.on.push_back(on);
  }
  return p;
}

// Engine G, four fingers on the quarter points of a 36u x 32u frame with
// slants of 4 and 3: each slanted Shadow through a corner also covers the
// corner beside it in its row or column, so every Shadow of the four
// Candidates has two users and none an exclusive one. In the first frame
// the ghost elimination scores all four 16 (no Track), and the earliest of
// the highest goes; the next goes against partners that now hold its
// Shadows alone, and the last two are confirmed. One diagonal is kept from
// the first frame on, and its Tracks protect it. Steep slants (8 and 9)
// part the corners: all four stay.
TEST(EngineGhostRules, GhostEliminationKeepsOneDiagonalWhenEveryShadowOfTheRectangleHasTwoUsers) {
  struct Case {
    std::vector<int> slants, slantsY;
    bool oneDiagonal;
  };
  const Case cases[] = {{{4}, {3}, true}, {{4, 8}, {3, 9}, false}};
  const std::vector<std::pair<double, double>> corners = {{9, 8}, {27, 8}, {9, 24}, {27, 24}};
  for (const Case& c : cases)
    for (std::uint32_t seed : kSeeds) {
      SCOPED_TRACE(std::to_string(c.slants.back()) + " seed " + std::to_string(seed));
      sim::FrameShape shape = sim::DefaultShape("R7G0");
      shape.x = 36;
      shape.y = 32;
      shape.boardSize = 4;
      shape.slants = c.slants;
      shape.slantsY = c.slantsY;
      const Placed p = Hold("R7G0", shape, corners, seed);
      ASSERT_EQ(p.on.size(), static_cast<std::size_t>(kHold));
      if (c.oneDiagonal) {
        const std::vector<int> first = p.on.front();
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0] + first[1], 3) << "not a diagonal";  // 0 and 3, or 1 and 2
        for (const std::vector<int>& frame : p.on) EXPECT_EQ(frame, first);
      } else {
        const std::set<int> last(p.on.back().begin(), p.on.back().end());
        EXPECT_EQ(last, (std::set<int>{0, 1, 2, 3}));
      }
    }
}

// Engine F, five spread fingers on R7J0. The finger at (8.5, 18.5) has at
// most one exclusive Shadow, and its box overlaps that of the crossing at
// (8.9, 16.6), with which it shares all but one of its closed Shadows: the
// merge folds it into that crossing, which keeps its own Polygon and so its
// centre, 1.9u off. The finger at (24.5, 17.5) is left with no exclusive
// Shadow and the highest score, and the ghost elimination drops it; the
// crossing at (26.8, 12.1) is then confirmed. So two of the five are
// crossings, down with ids for the whole hold.
TEST(EngineGhostRules, MergeAndGhostEliminationLoseTwoOfFiveSpreadToCrossings) {
  const std::vector<std::pair<double, double>> five = {
      {6.5, 4.5}, {25.5, 5.5}, {16.5, 11.5}, {8.5, 18.5}, {24.5, 17.5}};
  for (std::uint32_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    const Placed p = Hold("R7J0", sim::DefaultShape("R7J0"), five, seed);
    ASSERT_EQ(p.on.size(), static_cast<std::size_t>(kHold));
    const std::vector<int>& last = p.on.back();
    const std::multiset<int> got(last.begin(), last.end());
    EXPECT_EQ(got, (std::multiset<int>{-1, -1, 0, 1, 2}));
  }
}

// Engine F, a rectangle whose corners lie 2.5u from the sides of R7J0: most
// Shadows of each corner run off a group's end (open), and every closed one
// but one is shared with a neighbour corner. In the first frame the corner
// at the top right holds that one exclusive Shadow, so the corners sharing
// with it score highest and the ghost elimination drops the bottom right,
// then the top left: the anti-diagonal is kept, and its Tracks protect it.
TEST(EngineGhostRules, GhostEliminationKeepsTheAntiDiagonalOfARectangleNearTheSides) {
  const std::vector<std::pair<double, double>> corners = {{2.5, 2.5}, {34.5, 2.5}, {2.5, 22.5}, {34.5, 22.5}};
  for (std::uint32_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    const Placed p = Hold("R7J0", sim::DefaultShape("R7J0"), corners, seed);
    ASSERT_EQ(p.on.size(), static_cast<std::size_t>(kHold));
    const std::multiset<int> last(p.on.back().begin(), p.on.back().end());
    EXPECT_EQ(last, (std::multiset<int>{1, 2}));
  }
}

}  // namespace
