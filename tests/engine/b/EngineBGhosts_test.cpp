// Engine B's ghost resolution (Part 7.104) on the three-group grid: one
// finger gives one TouchCandidate of kind 0 within a pitch of the finger, a
// diagonal pair exactly two, and the rules of the stage one at a time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "EngineBGridFixture.h"
#include "engine/b/CandidatesB.h"

namespace engineb_test {
namespace {

using engine::Candidate;
using engine::CandidateLink;
using engine::Ref;
using engine::Shadow;

void ExpectNear(const GridEngine::Touch& t, const Disc& d, int u, const char* what) {
  EXPECT_LE(std::abs(t.x - static_cast<int>(std::lround(d.x))), u) << what << " x " << t.x << " finger " << d.x;
  EXPECT_LE(std::abs(t.y - static_cast<int>(std::lround(d.y))), u) << what << " y " << t.y << " finger " << d.y;
}

TEST(EngineBGhosts, OneFingerGivesOneCrossingWithinAPitch) {
  for (const Disc d : {Disc{0, 0, 12}, Disc{33, -21, 12}, Disc{-77, 48, 14}, Disc{104, 3, 11}, Disc{-3, -62, 12}}) {
    GridEngine e;
    e.Run({d});
    const auto t = e.Touches();
    ASSERT_EQ(t.size(), 1u) << d.x << "," << d.y;
    EXPECT_EQ(t[0].kind, 0) << d.x << "," << d.y;
    ExpectNear(t[0], d, 10, "one finger");
  }
}

TEST(EngineBGhosts, DiagonalPairGivesExactlyTwo) {
  const std::vector<std::vector<Disc>> pairs = {
      {{-60, -40, 12}, {60, 40, 12}}, {{-90, 30, 12}, {70, -45, 12}}, {{-20, -20, 12}, {60, 50, 12}}};
  for (const auto& discs : pairs) {
    GridEngine e;
    e.Run(discs);
    const auto t = e.Touches();
    ASSERT_EQ(t.size(), 2u) << discs[0].x << "," << discs[0].y;
    for (const auto& touch : t) {
      EXPECT_EQ(touch.kind, 0);
      const Disc& d = std::abs(touch.x - discs[0].x) < std::abs(touch.x - discs[1].x) ? discs[0] : discs[1];
      ExpectNear(touch, d, 10, "pair");
    }
    EXPECT_NE(t[0].x / 30, t[1].x / 30);
  }
}

TEST(EngineBGhosts, NoFingerNoTouch) {
  GridEngine e;
  e.Run({});
  EXPECT_TRUE(e.Touches().empty());
  EXPECT_FALSE(Ref<Candidate>(e.St().core.candidates[0]));
}

// Near marks: the beams of a used Shadow and three on each side get
// 0x08000000 with their counter cleared; the others keep their words.
TEST(EngineBGhosts, NearMarksCoverThreeBeamsEachSide) {
  GridEngine e;
  // Counters of 5 everywhere, to see them cleared.
  for (std::uint32_t b = 0; b < e.Beams(); ++b) e.SetWord(b, GridEngine::kClear | (5u << 16));
  const Disc d{0, 0, 12};
  const auto covered = GridEngine::Covered({d});
  e.Run({d});
  ASSERT_EQ(e.Touches().size(), 1u);
  // Group 1 (kind 1): beams 0-31, the blocked ones in the middle.
  int first = -1, last = -1;
  for (int k = 0; k < 32; ++k)
    if (covered[k]) {
      if (first < 0) first = k;
      last = k;
    }
  ASSERT_GE(first, 0);
  for (int k = 0; k < 32; ++k) {
    const std::uint32_t w = e.Word(static_cast<std::uint32_t>(k));
    const bool near = k >= first - 3 && k <= last + 3;
    EXPECT_EQ((w & 0x08000000u) != 0, near) << "beam " << k;
    if (near) EXPECT_EQ(w & 0x00FF0000u, 0u) << "beam " << k;
  }
}

// With Shadows on one axis only, nothing is built and no beam is marked.
TEST(EngineBGhosts, OneAxisOnlyGivesNothing) {
  GridEngine e;
  // Block beams of axis 0 only: a run in the kind-1 group.
  std::vector<std::uint16_t> r(e.Beams(), GridEngine::kClear);
  r[10] = r[11] = GridEngine::kBlocked;
  e.Push(r);
  engine::ArenaDropFrameTop(e.Arena());
  EngineB::TrackBeams(e.St(), e.image.data());
  EngineB::ExtractShadows(e.St(), e.image.data());
  // Axis 1 has listed groups (all clear): the early exit is for an empty list.
  EngineB::BuildCandidates(e.St(), e.image.data(), nullptr);
  EXPECT_TRUE(e.Touches().empty());
}

// The single-axis rule: exclusive and closed counts above 2 summing above 7.
TEST(EngineBGhosts, LoneTouchNeedsThreeAndFiveOrMore) {
  Candidate c{};
  engine::EngineStateCore s{};
  auto lone = [&](int exclusive, int closed) {
    c.exclusive = static_cast<std::uint8_t>(exclusive);
    c.support = static_cast<std::uint8_t>(closed);
    return engine::b::CandidateLayoutB::LoneTouch(0, c, s);
  };
  EXPECT_TRUE(lone(3, 5));
  EXPECT_FALSE(lone(3, 4));
  EXPECT_FALSE(lone(2, 6));
  EXPECT_FALSE(lone(6, 2));
  EXPECT_TRUE(lone(4, 4));
}

}  // namespace
}  // namespace engineb_test
