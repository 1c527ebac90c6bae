// The ghost stage against the simulated fingers: two fingers give exactly
// their two TouchCandidates and no ghost; random placements of more fingers
// are counted; every work-buffer size leaves a clean arena.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "CandidateCheck.h"
#include "../support/Scene.h"
#include "engine/stages/Ghosts.h"

using namespace engine;
using scene::Scene;

namespace {

struct Found {
  double x, y;
};

// The frame up to the ghost stage; the TouchCandidates, then the frame's end.
template <typename E>
std::vector<Found> TouchesOf(Scene<E>& sc) {
  sc.StepToShadows();
  E::BuildCandidates(sc.State(), sc.Image(), nullptr);
  EngineStateCore& s = sc.Core();
  EngineArena& a = sc.Arena();
  std::vector<Found> out;
  for (const TouchCandidate* t = a.At(Ref<TouchCandidate>(s.touchCandidates)); t != nullptr && out.size() < 100;
       t = a.At(Ref<TouchCandidate>(t->next))) {
    const TouchBox& b = *a.At(Ref<TouchBox>(t->box));
    out.push_back({double(b.centreX), double(b.centreY)});
  }
  E::UpdateTracks(sc.State(), sc.Image());
  return out;
}

// Each finger has a TouchCandidate within u, and there are no others.
bool Exact(const std::vector<Found>& got, const std::vector<sim::Finger>& fingers, double u) {
  if (got.size() != fingers.size()) return false;
  std::set<std::size_t> used;
  for (const sim::Finger& f : fingers) {
    bool hit = false;
    for (std::size_t i = 0; i < got.size() && !hit; ++i)
      if (!used.count(i) && std::hypot(got[i].x - f.x, got[i].y - f.y) <= u) {
        used.insert(i);
        hit = true;
      }
    if (!hit) return false;
  }
  return true;
}

std::string Describe(const std::vector<Found>& got) {
  std::string s;
  for (const Found& f : got) s += "(" + std::to_string(int(f.x)) + "," + std::to_string(int(f.y)) + ")";
  return s;
}

template <typename E>
void CheckTwoFingers(const char* series) {
  Scene<E> sc(*sim::DescribeSeries(series));
  ASSERT_EQ(sc.CreateResult(), 0);
  // Six groups: a straight, a rising and a falling one per axis.
  ASSERT_EQ(sc.Groups().size(), 6u);
  sc.Run(200);
  EngineStateCore& s = sc.Core();
  const double u = s.u, cx = s.activeX + s.activeWidth / 2.0, cy = s.activeY + s.activeHeight / 2.0, d = 5 * u;
  struct Case {
    const char* name;
    std::vector<sim::Finger> fingers;
  };
  const std::vector<Case> cases = {
      {"diagonal", {{cx - d, cy - d, 1.25 * u}, {cx + d, cy + d, 1.25 * u}}},
      {"rising diagonal", {{cx - d, cy + d, 1.25 * u}, {cx + d, cy - d, 1.25 * u}}},
      {"row", {{cx - d, cy, 1.25 * u}, {cx + d, cy, 1.25 * u}}},
      {"column", {{cx, cy - d, 1.25 * u}, {cx, cy + d, 1.25 * u}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(series) + " " + c.name);
    sc.SetFingers(c.fingers);
    sc.Step();
    const std::vector<Found> got = TouchesOf(sc);
    EXPECT_TRUE(Exact(got, c.fingers, u)) << Describe(got);
    sc.SetFingers({});
    sc.Run(3);
  }
}

}  // namespace

TEST(GhostPhysical, TwoFingersGiveTwoTouchCandidatesAndNoGhostR7A2) { CheckTwoFingers<EngineA>("R7A2"); }
TEST(GhostPhysical, TwoFingersGiveTwoTouchCandidatesAndNoGhostR8A1) { CheckTwoFingers<EngineH>("R8A1"); }

namespace {

// Fingers at random: two at least 8u apart on both axes, which must resolve
// exactly; three to five at least 4u apart on both axes, counted and printed.
template <typename E>
void RandomPlacements(const char* series) {
  Scene<E> sc(*sim::DescribeSeries(series));
  ASSERT_EQ(sc.CreateResult(), 0);
  sc.Run(200);
  EngineStateCore& s = sc.Core();
  const double u = s.u;
  std::mt19937 rng(20240611);
  int exact[6] = {}, tried[6] = {};
  for (int run = 0; run < 200; ++run) {
    const int n = 2 + run % 4;
    std::vector<sim::Finger> fingers;
    for (int guard = 0; int(fingers.size()) < n && guard < 1000; ++guard) {
      std::uniform_real_distribution<double> fx(s.activeX + 3 * u, s.activeX + s.activeWidth - 3 * u);
      std::uniform_real_distribution<double> fy(s.activeY + 3 * u, s.activeY + s.activeHeight - 3 * u);
      const sim::Finger f{fx(rng), fy(rng), 1.25 * u};
      bool apart = true;
      const double spacing = n == 2 ? 8 * u : 4 * u;
      for (const sim::Finger& o : fingers)
        apart = apart && std::abs(o.x - f.x) >= spacing && std::abs(o.y - f.y) >= spacing;
      if (apart) fingers.push_back(f);
    }
    if (int(fingers.size()) < n) continue;
    sc.SetFingers(fingers);
    sc.Step();
    const std::vector<Found> got = TouchesOf(sc);
    ++tried[n];
    if (Exact(got, fingers, u)) ++exact[n];
    else if (n == 2)
      ADD_FAILURE() << "two fingers at (" << fingers[0].x << "," << fingers[0].y << ") (" << fingers[1].x << ","
                    << fingers[1].y << ") gave " << Describe(got);
    sc.SetFingers({});
    sc.Run(3);
  }
  for (int n = 2; n <= 5; ++n)
    std::printf("%s: %d fingers exact in %d of %d placements\n", series, n, exact[n], tried[n]);
  EXPECT_GT(tried[2], 0);
}

}  // namespace

TEST(GhostPhysical, RandomPlacementsOfTwoToFiveFingersR7A2) { RandomPlacements<EngineA>("R7A2"); }
TEST(GhostPhysical, RandomPlacementsOfTwoToFiveFingersR8A1) { RandomPlacements<EngineH>("R8A1"); }

namespace {

// Work-buffer sizes from the smallest that creates the engine up to the
// default, five fingers: no crash, the links and Shadows gone after the ghost
// stage and both ends back at their marks after each frame; from three times
// the smallest size on, exactly the five fingers are found.
template <typename E>
void ExhaustionSweep(const char* series) {
  const sim::SeriesDescription desc = *sim::DescribeSeries(series);
  std::int32_t minimum = scene::kDefaultWorkSize;
  for (std::int32_t lo = 0, hi = scene::kDefaultWorkSize; lo <= hi;) {
    const std::int32_t mid = (lo + hi) / 2;
    if (Scene<E>(desc, {}, mid).CreateResult() == 0) {
      minimum = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  int sizes = 0, seen = 0;
  // Byte by byte where the frame runs short, then in steps of 61 bytes.
  for (std::int32_t size = minimum; size <= scene::kDefaultWorkSize; size += size < minimum + 4096 ? 1 : 61) {
    Scene<E> sc(desc, {}, size);
    ASSERT_EQ(sc.CreateResult(), 0) << size;
    // Long enough for the engine's beams to settle, so that the frames see the
    // fingers at every size that has the room (engine H needs 64 frames).
    sc.Run(std::is_same_v<E, EngineH> ? 80 : 40);
    EngineStateCore& s = sc.Core();
    EngineArena& a = sc.Arena();
    const double u = s.u, x0 = s.activeX + 5 * u, y0 = s.activeY + 5 * u;
    const double sx = (s.activeWidth - 10 * u) / 4.0, sy = (s.activeHeight - 10 * u) / 4.0;
    sc.SetFingers({{x0, y0, 1.25 * u},
                   {x0 + sx, y0 + 2 * sy, 1.25 * u},
                   {x0 + 2 * sx, y0 + 4 * sy, 1.25 * u},
                   {x0 + 3 * sx, y0 + sy, 1.25 * u},
                   {x0 + 4 * sx, y0 + 3 * sy, 1.25 * u}});
    for (int f = 0; f < 3; ++f) {
      sc.StepToShadows();
      E::BuildCandidates(sc.State(), sc.Image(), nullptr);
      ASSERT_EQ(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.shadowMark)) << size;
      ASSERT_LE(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.top)) << size;
      int n = 0;
      for (Ref<TouchCandidate> r = s.touchCandidates; r && n <= 1000; r = a.At(r)->next) {
        ++n;
        ASSERT_GE(r.off, static_cast<std::uint32_t>(a.top)) << size;
        ASSERT_TRUE(Ref<TouchBox>(a.At(r)->box)) << size;
      }
      ASSERT_LE(n, 1000) << size;
      // With three times the least room the frame has all it needs.
      if (f == 2) {
        if (size >= 3 * minimum) {
          EXPECT_EQ(n, 5) << size;
        }
        seen += n == 5;
      }
      E::UpdateTracks(sc.State(), sc.Image());
      ASSERT_EQ(static_cast<std::uint32_t>(a.top), static_cast<std::uint32_t>(a.frameMark)) << size;
      // Above the shadow mark only what outlives the frame: new Tracks and their polygons.
      ASSERT_GE(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.shadowMark)) << size;
      ASSERT_LE(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.top)) << size;
    }
    ++sizes;
  }
  std::printf("%s: %d buffer sizes from %d to %d, the five fingers found at %d\n", series, sizes, minimum,
              scene::kDefaultWorkSize, seen);
}

}  // namespace

TEST(GhostPhysical, EveryBufferSizeLeavesACleanArenaR7A2) { ExhaustionSweep<EngineA>("R7A2"); }
TEST(GhostPhysical, EveryBufferSizeLeavesACleanArenaR8A1) { ExhaustionSweep<EngineH>("R8A1"); }
