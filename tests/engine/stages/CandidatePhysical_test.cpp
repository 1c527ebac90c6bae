// The candidate stage against the simulated finger: where one finger lies,
// each axis keeps a Candidate around it; two fingers give the Candidates of
// both crossings per axis; the records stay sound over long runs and in an
// arena too small for the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CandidateCheck.h"
#include "../support/Scene.h"

using namespace engine;
using enginetest::CandidateCount;
using enginetest::CheckCandidates;
using scene::Scene;

namespace {

template <typename E>
void BuildOnly(Scene<E>& sc) {
  BuildCandidatesOf<enginetest::CandidatePolicyOf<E>>(sc.Core(), nullptr);
}

template <typename E>
void StepToCandidates(Scene<E>& sc) {
  sc.StepToShadows();
  BuildOnly(sc);
}

// Axis a has a Candidate whose polygon holds (x, y).
bool Holds(EngineStateCore& s, int axis, double x, double y) {
  EngineArena& a = StateArena(s);
  for (Ref<Candidate> r = s.candidates[axis]; r; r = a.At(r)->next)
    if (PointInPolygon(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                       *a.At(Ref<Polygon>(a.At(r)->polygon)), StateClip(s)) == 1)
      return true;
  return false;
}

template <typename E>
void CheckOneFingerGrid(const char* series) {
  Scene<E> sc(*sim::DescribeSeries(series));
  ASSERT_EQ(sc.CreateResult(), 0);
  sc.Run(200);
  EngineStateCore& s = sc.Core();
  const double u = s.u;
  for (const double fx : {0.04, 0.25, 0.5, 0.77, 0.96})
    for (const double fy : {0.04, 0.3, 0.5, 0.71, 0.96}) {
      const double x = s.activeX + fx * s.activeWidth, y = s.activeY + fy * s.activeHeight;
      SCOPED_TRACE(std::string(series) + " at " + std::to_string(x) + ", " + std::to_string(y));
      sc.SetFingers({{x, y, 1.25 * u}});
      sc.Step();
      StepToCandidates(sc);
      EXPECT_EQ(CheckCandidates(s), "");
      EXPECT_TRUE(Holds(s, 0, x, y));
      EXPECT_TRUE(Holds(s, 1, x, y));
      sc.SetFingers({});
      sc.Run(3);
    }
}

}  // namespace

TEST(CandidatesPhysical, OneFingerLeavesACandidateAroundItOnEachAxisR7A2) { CheckOneFingerGrid<EngineA>("R7A2"); }
TEST(CandidatesPhysical, OneFingerLeavesACandidateAroundItOnEachAxisR8A1) { CheckOneFingerGrid<EngineH>("R8A1"); }

namespace {

// Two fingers 24u apart: on a diagonal each axis sees both; in a row the
// axis-1 groups see them as one, in a column the axis-0 groups.
template <typename E>
void CheckTwoFingers(const char* series) {
  Scene<E> sc(*sim::DescribeSeries(series));
  ASSERT_EQ(sc.CreateResult(), 0);
  sc.Run(200);
  EngineStateCore& s = sc.Core();
  const double u = s.u, r = 1.25 * u, d = 12 * u;
  const double cx = s.activeX + s.activeWidth / 2.0, cy = s.activeY + s.activeHeight / 2.0;
  struct Case {
    const char* name;
    std::vector<sim::Finger> fingers;
    int axis0, axis1;
  };
  const Case cases[] = {
      {"diagonal", {{cx - d, cy - d, r}, {cx + d, cy + d, r}}, 2, 2},
      {"anti-diagonal", {{cx - d, cy + d, r}, {cx + d, cy - d, r}}, 2, 2},
      {"row", {{cx - d, cy, r}, {cx + d, cy, r}}, 2, 1},
      {"column", {{cx, cy - d, r}, {cx, cy + d, r}}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(series) + " " + c.name);
    sc.SetFingers(c.fingers);
    sc.Step();
    StepToCandidates(sc);
    EXPECT_EQ(CheckCandidates(s), "");
    EXPECT_EQ(CandidateCount(s, 0), c.axis0);
    EXPECT_EQ(CandidateCount(s, 1), c.axis1);
    for (const sim::Finger& f : c.fingers) {
      EXPECT_TRUE(Holds(s, 0, f.x, f.y));
      EXPECT_TRUE(Holds(s, 1, f.x, f.y));
    }
    sc.SetFingers({});
    sc.Run(3);
  }
}

}  // namespace

TEST(CandidatesPhysical, TwoFingersGiveTheirCandidatesPerAxisR7A2) { CheckTwoFingers<EngineA>("R7A2"); }
TEST(CandidatesPhysical, TwoFingersGiveTheirCandidatesPerAxisR8A1) { CheckTwoFingers<EngineH>("R8A1"); }

// A finger (now and then two) moving across the whole area for 1,000 frames.
TEST(CandidatesPhysical, RecordsStaySoundOverAThousandFramesOfAMovingFinger) {
  Scene<EngineA> a(*sim::DescribeSeries("R7A2"));
  Scene<EngineH> h(*sim::DescribeSeries("R8A1"));
  a.Run(200);
  h.Run(200);
  auto run = [](auto& sc) {
    EngineStateCore& s = sc.Core();
    const double u = s.u;
    for (int i = 0; i < 1000; ++i) {
      const double t = i / 1000.0;
      const double x = s.activeX + s.activeWidth * (0.02 + 0.96 * t);
      const double y = s.activeY + s.activeHeight * (0.5 + 0.46 * std::sin(t * 25.0));
      std::vector<sim::Finger> f{{x, y, (1.0 + (i % 7) * 0.1) * u}};
      if (i % 50 < 10) f.push_back({s.activeX + s.activeWidth - (x - s.activeX), y, 1.25 * u});
      sc.SetFingers(f);
      StepToCandidates(sc);
      ASSERT_EQ(CheckCandidates(s), "") << "frame " << i;
    }
  };
  run(a);
  run(h);
}

namespace {

// The stage with only `gap` bytes left between the arena's ends: it takes
// what fits and leaves the records sound and the rest of the buffer alone.
template <typename E>
void SweepGaps(const char* series) {
  Scene<E> sc(*sim::DescribeSeries(series));
  ASSERT_EQ(sc.CreateResult(), 0);
  sc.Run(200);
  EngineStateCore& s = sc.Core();
  EngineArena& a = sc.Arena();
  const double u = s.u, d = 12 * u;
  const double cx = s.activeX + s.activeWidth / 2.0, cy = s.activeY + s.activeHeight / 2.0;
  auto zeroUseCounts = [&] {
    for (int axis = 0; axis < 2; ++axis)
      for (Ref<ScanGroup> g = s.groupsProcessed[axis]; g; g = a.At(g)->processedNext) {
        const ShadowSpan sp = ShadowsOf(s, *a.At(g));
        for (std::int32_t i = 0; i < sp.count; ++i) sp[i].useCount = 0;
      }
  };
  std::uint32_t need = 0;
  int fewer = 0, whole = 0;
  for (std::uint32_t gap = 0; gap <= need + 200; gap += gap < 600 ? 1 : 4) {
    SCOPED_TRACE("gap " + std::to_string(gap));
    // Three fingers, moving a little so that the tracker never learns them.
    const double j = (gap % 8) * u / 8;
    sc.SetFingers({{cx - d + j, cy - d, 1.25 * u}, {cx + d, cy + d - j, 1.25 * u}, {cx + d + j, cy - 2 * d, 1.25 * u}});
    sc.StepToShadows();
    const std::uint32_t top = a.top, ownLow = a.low;
    if (top - ownLow < gap) break;
    a.low = top - gap;
    const std::uint32_t low = a.low;
    // Everything between the header and the low pointer but the Shadows' use
    // counts must stay.
    zeroUseCounts();
    std::vector<std::uint8_t> below(a.Base() + kArenaHeaderSize, a.Base() + low);
    BuildOnly(sc);
    ASSERT_EQ(CheckCandidates(s), "");
    ASSERT_EQ(static_cast<std::uint32_t>(a.low), low);
    ASSERT_GE(static_cast<std::uint32_t>(a.top), low);
    const int got = CandidateCount(s, 0) + CandidateCount(s, 1);
    zeroUseCounts();
    ASSERT_TRUE(std::equal(below.begin(), below.end(), a.Base() + kArenaHeaderSize));
    // The same frame with room.
    a.low = ownLow;
    ArenaDropFrameTop(a);
    ClearEdgeCache(StateClip(s));
    BuildOnly(sc);
    ASSERT_EQ(CheckCandidates(s), "");
    const int full = CandidateCount(s, 0) + CandidateCount(s, 1);
    if (full == 0) continue;
    need = std::max(need, static_cast<std::uint32_t>(a.frameMark) - static_cast<std::uint32_t>(a.top));
    EXPECT_LE(got, full);
    if (got < full) ++fewer;
    if (got == full) ++whole;
  }
  EXPECT_GT(fewer, 0);
  EXPECT_GT(whole, 0);
}

}  // namespace

TEST(CandidatesPhysical, AnArenaTooSmallSkipsWorkAndKeepsTheRecordsSoundR7A2) { SweepGaps<EngineA>("R7A2"); }
TEST(CandidatesPhysical, AnArenaTooSmallSkipsWorkAndKeepsTheRecordsSoundR8A1) { SweepGaps<EngineH>("R8A1"); }
