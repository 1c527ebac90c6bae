// The alignment of a refining group's Shadows before they cut: engine D's
// records, and engine G's (a width word, open Shadows held).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/d/CandidatesD.h"
#include "engine/g/CandidatesG.h"
#include "engine/stages/AlignRefiningShadows.h"
#include "LocaliseBenchD.h"

namespace {

using namespace engined_test;
using engine::d::RefineRecordD;

using engine::g::AlignG;

constexpr int kUnset = engine::d::kGapUnset;

struct ShadowRun {
  int low, high, lowGap, highGap;
  std::uint8_t flags = 1;
};

// Shadows and their records in the arena's low end; the near edges after.
template <typename P>
std::vector<int> Align(Bench& b, const std::vector<ShadowRun>& runs, std::int32_t limit) {
  engine::EngineArena& a = b.Arena();
  std::vector<Shadow*> shadows;
  typename P::Record* last = nullptr;
  for (const ShadowRun& s : runs) {
    Shadow& sh = *a.At(Ref<Shadow>{engine::ArenaTakeLow(a, sizeof(Shadow))});
    std::memset(static_cast<void*>(&sh), 0, sizeof(Shadow));
    sh.low1 = sh.low2 = static_cast<std::int16_t>(s.low);
    sh.high1 = sh.high2 = static_cast<std::int16_t>(s.high);
    sh.flags = s.flags;
    auto& r = *a.At(Ref<typename P::Record>{engine::ArenaTakeLow(a, sizeof(typename P::Record))});
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.lowGap = static_cast<std::int16_t>(s.lowGap);
    r.highGap = static_cast<std::int16_t>(s.highGap);
    r.shadow = a.RefOf(&sh);
    r.previous = a.RefOf(last);
    last = &r;
    shadows.push_back(&sh);
  }
  engine::AlignRefiningShadowsOf<P>(last, a, limit);
  std::vector<int> out;
  for (Shadow* sh : shadows) {
    EXPECT_EQ(sh->high1 - sh->low1, sh->high2 - sh->low2);  // all four edges move together
    out.push_back(sh->low1);
  }
  return out;
}

TEST(AlignRefiningShadows, MovesTowardTheCandidates) {
  struct Case {
    const char* name;
    std::vector<ShadowRun> runs;
    std::vector<int> want;
  };
  const Case cases[] = {
      // Alone: by the smaller gap when it is below half the other.
      {"AloneDown", {{0, 40, 10, kUnset}}, {-10}},
      {"AloneUp", {{0, 40, 50, 20}}, {20}},
      {"AloneBothClose", {{0, 40, 30, 40}}, {0}},
      {"AloneNoGap", {{0, 40, kUnset, kUnset}}, {0}},
      // Two Shadows 100 apart form a cluster: the gaps are held to 50, and
      // only a Shadow with an unset side moves, toward the other.
      {"Cluster", {{0, 40, kUnset, 80}, {140, 180, 30, 20}}, {50, 140}},
      {"ClusterDown", {{0, 40, 5, 10}, {140, 180, 70, kUnset}}, {0, 90}},
      // 300 apart: two lone Shadows, each toward its one overhang.
      {"FarApart", {{0, 40, kUnset, 80}, {340, 380, 10, kUnset}}, {80, 330}},
  };
  for (const Case& c : cases) {
    Bench b;
    EXPECT_EQ(Align<engine::d::AlignD>(b, c.runs, engine::d::AlignD::ClusterLimit(b.St())), c.want) << c.name;
  }
}

// Engine D moves a Shadow open at one end like any other; engine G holds it.
TEST(AlignRefiningShadows, OpenShadowsHeldOnlyWhereThePolicySays) {
  const std::vector<ShadowRun> open = {{0, 40, 10, kUnset, 1 | engine::shadowflag::kOpenHigh}};
  Bench b;
  EXPECT_EQ(Align<engine::d::AlignD>(b, open, 200), std::vector<int>{-10});
  engine::g::EngineState g{};
  g.mergeGap = 200;
  EXPECT_EQ(Align<AlignG>(b, open, AlignG::ClusterLimit(g)), std::vector<int>{0});
  const std::vector<ShadowRun> closed = {{0, 40, 10, kUnset, 1}};
  EXPECT_EQ(Align<AlignG>(b, closed, AlignG::ClusterLimit(g)), std::vector<int>{-10});
}

}  // namespace
