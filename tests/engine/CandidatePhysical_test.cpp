// The candidate stage against the simulated finger: where one finger lies,
// each axis keeps a Candidate around it; two fingers give the Candidates of
// both crossings per axis; the records stay sound over long runs and in an
// arena too small for the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CandidateCheck.h"
#include "Scene.h"

using namespace engine;
using enginetest::CandidateCount;
using enginetest::CheckCandidates;
using scene::Scene;

namespace {

template <typename E>
void StepToCandidates(Scene<E>& sc) {
  sc.StepToShadows();
  E::BuildCandidates(sc.State(), sc.Image(), nullptr);
}

// Axis a has a Candidate whose polygon holds (x, y).
bool Holds(EngineStateCore& s, int axis, double x, double y) {
  EngineArena& a = StateArena(s);
  for (Ref<Candidate> r = s.candidates[axis]; r; r = a.At(r)->next)
    if (PointInPolygon(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), *a.At(Ref<Polygon>(a.At(r)->polygon)),
                       StateClip(s)) == 1)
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
