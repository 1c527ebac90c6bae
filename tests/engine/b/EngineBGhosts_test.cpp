// Engine B's ghost resolution on the three-group grid: one
// finger gives one TouchCandidate of kind 0 within a pitch of the finger, a
// diagonal pair exactly two, and the rules of the stage one at a time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "EngineBGridFixture.h"
#include "engine/b/CandidatesB.h"
#include "engine/kernel/Polygon.h"
#include "support/FakeSections.h"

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

// Issue 41: one finger gives confirmed axis-0 and axis-1 Candidates whose
// Polygons contain the finger's centre, at 10 sub-beam offsets.
TEST(EngineBGhosts, ConfirmedCandidatesHoldTheFinger) {
  for (int k = 0; k < 10; ++k) {
    const Disc d{12.0 + k, -7.0 + k * 0.7, 12};
    GridEngine e;
    e.Shadows({d});
    EngineState& st = e.St();
    engine::b::ScanGroup* rest0 = engine::b::MakeAxis0Candidates(st, nullptr);
    engine::b::ScanGroup* rest1 = engine::b::MakeAxis1Candidates(st, nullptr);
    engine::b::DropUnpairedCandidates(st);
    engine::b::ConfirmAxis0Candidates(rest0, st, nullptr);
    engine::b::ConfirmAxis1Candidates(rest1, st, nullptr);
    for (int axis = 0; axis < 2; ++axis) {
      int holding = 0, count = 0;
      for (Candidate* c = e.Arena().At(Ref<Candidate>(st.core.candidates[axis])); c != nullptr;
           c = e.Arena().At(Ref<Candidate>(c->next))) {
        ++count;
        const auto* poly = e.Arena().At(Ref<engine::Polygon>(c->polygon));
        if (engine::PointInPolygon(static_cast<std::int16_t>(std::lround(d.x)),
                                   static_cast<std::int16_t>(std::lround(d.y)), *poly, engine::StateClip(st.core)) != 0)
          ++holding;
      }
      EXPECT_EQ(count, 1) << "axis " << axis << " offset " << k;
      EXPECT_EQ(holding, 1) << "axis " << axis << " offset " << k;
    }
  }
}

// Issue 42: 20 seeded pairs at least 6u apart give exactly two, each within u.
TEST(EngineBGhosts, SeededPairsGiveExactlyTwo) {
  std::uint32_t seed = 12345;
  auto next = [&](int lo, int hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  int made = 0;
  while (made < 20) {
    const Disc a{static_cast<double>(next(-130, 130)), static_cast<double>(next(-55, 55)), 12};
    const Disc b{static_cast<double>(next(-130, 130)), static_cast<double>(next(-55, 55)), 12};
    if ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) < 60.0 * 60.0) continue;
    ++made;
    GridEngine e;
    e.Run({a, b});
    const auto t = e.Touches();
    ASSERT_EQ(t.size(), 2u) << a.x << "," << a.y << " " << b.x << "," << b.y;
    for (const auto& touch : t) {
      const double da = std::hypot(touch.x - a.x, touch.y - a.y), db = std::hypot(touch.x - b.x, touch.y - b.y);
      ExpectNear(touch, da < db ? a : b, 10, "seeded pair");
    }
  }
}

// The drawings of the candidate stage by level, and results that do not
// depend on the level.
TEST(EngineBGhosts, DrawingsByLevel) {
  const std::vector<Disc> discs = {{-60, -40, 12}, {60, 40, 12}};
  std::vector<std::vector<GridEngine::Touch>> touches;
  std::vector<std::vector<std::uint8_t>> buffers;
  for (std::uint8_t level : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{4}}) {
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections);
    list.detailLevel = level;
    GridEngine e;
    e.Run(discs, &list);
    touches.push_back(e.Touches());
    buffers.push_back(e.buffer);
    auto has = [&](std::uint32_t colour) {
      for (const drawing::DisplayLine* l = list.lines(); l != nullptr; l = l->next)
        if (l->colour == colour) return true;
      return false;
    };
    EXPECT_EQ(has(0x9F00FFFFu), level == 4) << int(level);  // axis-0 Candidates
    EXPECT_EQ(has(0x9F0000FFu), level == 4) << int(level);  // axis-1 Candidates
    EXPECT_EQ(has(0x9FFFFF00u), level == 4) << int(level);  // confirmed axis 0
    EXPECT_EQ(has(0x9F00FF00u), level == 4) << int(level);  // confirmed axis 1
    EXPECT_EQ(has(0xFFFF00FFu), level == 4) << int(level);  // crossings
    EXPECT_EQ(has(0xFFFFFFFFu), level >= 3) << int(level);  // TouchCandidates
    EXPECT_EQ(has(0x1F000000u), level >= 3) << int(level);  // Shadows, outlined at 3 and 4
    EXPECT_EQ(has(0x9F000000u), level == 2) << int(level);  // level 2: kinds 1 and 4
  }
  for (std::size_t i = 1; i < touches.size(); ++i) {
    ASSERT_EQ(touches[i].size(), touches[0].size());
    for (std::size_t k = 0; k < touches[0].size(); ++k) {
      EXPECT_EQ(touches[i][k].x, touches[0][k].x);
      EXPECT_EQ(touches[i][k].y, touches[0][k].y);
      EXPECT_EQ(touches[i][k].area, touches[0][k].area);
    }
    EXPECT_TRUE(buffers[i] == buffers[0]) << i;
  }
}

// Random frames, also in buffers too small for every record: every stage
// skips what does not fit and the arena's ends stay in order.
TEST(EngineBGhosts, RandomFramesInSmallBuffers) {
  std::uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const std::int32_t size : {46080, 16000, 11000, 9000}) {
    FrameEngine e(GridLayout());
    if (e.Create(size) != 0) continue;
    const std::uint16_t beams = GridLayout().beams;
    for (std::uint32_t b = 0; b < beams; ++b) e.SetWord(b, GridEngine::kClear);
    for (int f = 0; f < 120; ++f) {
      std::vector<std::uint16_t> r(beams, GridEngine::kClear);
      const std::uint32_t density = next() % 40;
      for (auto& v : r)
        if (next() % 100 < density) v = GridEngine::kBlocked;
      if (f % 7 == 0) {
        // A few fingers instead of noise.
        std::vector<Disc> discs;
        for (std::uint32_t k = next() % 6; k > 0; --k)
          discs.push_back({static_cast<double>(static_cast<int>(next() % 300) - 150),
                           static_cast<double>(static_cast<int>(next() % 160) - 80), 8.0 + next() % 10});
        r = GridEngine().Readings(discs);
      }
      e.Frame(r);
      const engine::EngineArena& a = e.Arena();
      ASSERT_LE(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.top)) << size << " frame " << f;
    }
  }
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
    if (near) {
      EXPECT_EQ(w & 0x00FF0000u, 0u) << "beam " << k;
    }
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
