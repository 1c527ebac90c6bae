// Engine E's beam tracker: its rules as a policy of the shared one, the beam
// reset and its hold-off, ResetBeams, and the cluster test on crafted words.
#include <gtest/gtest.h>

#include "EngineEFixture.h"
#include "engine/e/PoliciesE.h"
#include "engine/stages/BeamTracker.h"

namespace enginee_test {
namespace {

using engine::BeamClass;
using engine::BeamContext;
using engine::TrackBeam;
using engine::e::TrackerE;

constexpr std::uint32_t W(std::uint32_t r, std::uint32_t f, std::uint32_t c, std::uint32_t flags) {
  return flags | c << 16 | f << 8 | r;
}

TEST(EngineEBeamTracker, FrameStep) {
  struct Case {
    std::int32_t interval, step;
  };
  for (const Case c :
       {Case{0, 2}, Case{3, 2}, Case{4, 2}, Case{5, 2}, Case{30, 15}, Case{40, 20}, Case{41, 20}, Case{255, 20}})
    EXPECT_EQ(TrackerE::FrameStep(c.interval), c.step) << c.interval;
}

TEST(EngineEBeamTracker, OneBeamsRules) {
  struct Case {
    const char* what;
    std::uint32_t word;
    std::int32_t reading, level;
    std::uint8_t degree;
    bool blocked, unstable;
  };
  constexpr std::uint32_t kU = 0x20000000u, kB = 0xC0000000u;
  const Case cases[] = {
      // The floor first rises by 1 to 21: (100 - 60) x 128 / 79 = 64 still.
      {"stable R 100, F 20, reading 60", W(100, 20, 0, 0), 60, 64, 64, false, false},
      {"a clear beam blocks at 61 (L 51)", W(100, 20, 0, 0), 62, 51, 61, true, false},
      {"a clear beam stays clear at 59", W(100, 20, 0, 0), 63, 51, 59, false, false},
      {"a blocked beam stays at 51", W(100, 20, 0, kB), 68, 51, 51, true, false},
      {"a blocked beam is released at 50", W(100, 20, 0, kB), 69, 51, 50, false, false},
      {"unstable, reading 10", W(8, 0, 0, kU), 10, 64, 128, true, true},
      // Held, it keeps its reference and stays unstable, however high.
      {"unstable and held R 50, reading 10", W(50, 0, 0, kU | 0x08000000u), 10, 64, 128, true, true},
      {"unstable R 8, reading 40", W(8, 0, 0, kU), 40, 64, 0, false, true},
      // R rises by an eighth of 10 (at least 1) to 11: stable, and clear at
      // its reference, where the unstable rule would have blocked it.
      {"unstable R 10 settled, reading 20", W(10, 0, 80, kU), 20, 64, 0, false, false},
      {"reading 0", W(100, 20, 0, kB), 0, 64, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BeamContext ctx;
    ctx.step = 5;
    ctx.level = c.level;
    const engine::BeamOutcome out = TrackBeam<TrackerE>(c.word, c.reading, ctx);
    EXPECT_EQ(out.degree, c.degree);
    EXPECT_EQ(out.word >= kB, c.blocked);
    EXPECT_EQ((out.word & kU) != 0, c.unstable);
  }
  BeamContext ctx;
  // A reading of 0 is counted neither as partial nor as other.
  EXPECT_EQ(TrackBeam<TrackerE>(W(100, 20, 0, kB), 0, ctx).cls, BeamClass::NotMeasured);
  // The counter's bit 0 goes at the end of every step: 15 leaves 14.
  ctx.step = 15;
  EXPECT_EQ((TrackBeam<TrackerE>(W(100, 20, 0, 0), 110, ctx).word >> 16) & 0xFF, 14u);
  EXPECT_EQ((TrackBeam<TrackerE>(W(100, 20, 3, 0), 0, ctx).word >> 16) & 0xFF, 2u);
  // An unstable beam creeps up by 1 only below 5.
  ctx.step = 2;
  EXPECT_EQ(TrackBeam<TrackerE>(W(4, 0, 0, kU), 100, ctx).word & 0xFF, 5u);
  EXPECT_EQ(TrackBeam<TrackerE>(W(5, 0, 0, kU), 100, ctx).word & 0xFF, 5u);
}

TEST(EngineEBeamTracker, TheResetRuleAndItsHoldOff) {
  struct Case {
    const char* what;
    std::int32_t holdOff, partial, others;
    bool fires;
    std::int32_t after;
  };
  const Case cases[] = {
      {"armed, 60 partial and 200 others: share 18", 0, 60, 200, true, 3000},
      {"armed, 50 partial never", 0, 50, 0, false, 0},
      {"running, 31 partial", 1000, 31, 10000, true, 3000},
      {"running, share 6", 1000, 7, 100, true, 3000},
      {"running, share 5 counts down", 1000, 6, 100, false, 990},
      {"running, 7 left with an interval of 10", 7, 0, 0, false, 0},
      {"off", -1, 100, 100, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::EngineStateCore s{};
    s.beamResetHoldOff = c.holdOff;
    s.frameInterval = 10;
    int resets = 0;
    engine::ShareCounts n;
    n.partial = c.partial;
    n.others = c.others;
    engine::ApplyShareRule<TrackerE>(s, n, [&] { ++resets; });
    EXPECT_EQ(resets, c.fires ? 1 : 0);
    EXPECT_EQ(static_cast<std::int32_t>(s.beamResetHoldOff), c.after);
  }
}

TEST(EngineEBeamTracker, ResetBeamsReachesTheLastWordAndTheTracks) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& st = e.St();
  for (std::uint32_t i = 0; i < 10; ++i) e.SetWord(i, 0xDFFFFFFFu);
  // Four Tracks in the work buffer's free middle, states 0 to 3.
  const std::uint32_t at = 2000;
  for (std::uint32_t k = 0; k < 4; ++k) {
    auto& t = *reinterpret_cast<engine::TrackH*>(e.buffer.data() + at + 64 * k);
    t = engine::TrackH{};
    t.head.state = static_cast<std::uint8_t>(k);
    t.next = Ref<engine::TrackH>{k < 3 ? at + 64 * (k + 1) : 0};
  }
  st.core.tracks = Ref<engine::Track>{at};
  EngineE::ResetBeams(st);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(e.Word(i), 0x30000000u) << i;
  const std::uint8_t want[4] = {255, 255, 7, 3};
  for (std::uint32_t k = 0; k < 4; ++k)
    EXPECT_EQ(reinterpret_cast<engine::TrackH*>(e.buffer.data() + at + 64 * k)->head.state, want[k]) << k;
}

// 32 beams: beams 0-29 in one axis-0 group (entries at 14 + 2k of the group
// block), 30 and 31 in an axis-1 group (entries at 86 and 88). Clusters:
// 0 beams 5-14 (kind 1), 1 beams 0-29 (kind 2), 2 beam 31 and 3 beam 30 (kind 3).
struct Clusters : ::testing::Test {
  Engine e;
  void SetUp() override {
    imageb::Layout l;
    l.beams = 32;
    l.axis0 = {imageb::Group{0, 1, -160, -160, 0xFFFE, {}, true}};
    for (std::uint16_t b = 0; b < 30; ++b) l.axis0[0].entries.push_back(b);
    l.axis1 = {imageb::Group{0, 4, -80, -80, 0xFFFE, {30, 31}, true}};
    std::vector<std::uint8_t>& t = l.trailer;
    t = {'D', 1, 4, 0};
    auto cluster = [&](std::uint8_t kind, std::vector<std::uint16_t> offsets) {
      t.push_back(kind);
      t.push_back(static_cast<std::uint8_t>(offsets.size()));
      for (std::uint16_t o : offsets)
        t.push_back(static_cast<std::uint8_t>(o)), t.push_back(static_cast<std::uint8_t>(o >> 8));
    };
    std::vector<std::uint16_t> middle, all;
    for (std::uint16_t b = 5; b < 15; ++b) middle.push_back(static_cast<std::uint16_t>(14 + 2 * b));
    for (std::uint16_t b = 0; b < 30; ++b) all.push_back(static_cast<std::uint16_t>(14 + 2 * b));
    cluster(0x11, middle);
    cluster(0x02, all);
    cluster(0x03, {88});
    cluster(0x03, {86});
    e.image = imageb::Image(l);
    e.params = ParamsE(Flags(0x00200400u));
    ASSERT_EQ(e.Create(), 0);
    ASSERT_NE(static_cast<std::uint32_t>(e.St().clusterBlock), 0u);
    for (std::uint32_t b = 0; b < 32; ++b) e.SetWord(b, 0);
  }
  engine::e::ClusterState& Run(int i) {
    return reinterpret_cast<engine::e::ClusterState*>(e.buffer.data() +
                                                      Ref<engine::e::ClusterState>(e.St().clustersFirst).off)[i];
  }
  void Block(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t b = from; b < to; ++b) e.SetWord(b, 0xC0000000u);
  }
  void Test() { EngineE::TestClusters(e.St(), e.image.data()); }
};

TEST_F(Clusters, TheShareOfBlockedBeams) {
  struct Case {
    const char* what;
    std::uint32_t blockedFrom, blockedTo;  // of beams 0-29
    std::uint8_t run0, run1;
  };
  const Case cases[] = {
      {"8 of 10, 8 of 30", 5, 13, 3, 0},
      {"7 of 10", 5, 12, 0, 0},
      {"24 of 30: 6 clear", 6, 30, 3, 0},
      {"25 of 30", 5, 30, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint32_t b = 0; b < 32; ++b) e.SetWord(b, 0);
    Block(c.blockedFrom, c.blockedTo);
    Run(0).run = 2;
    Run(1).run = 2;
    Test();
    EXPECT_EQ(Run(0).run, c.run0);
    EXPECT_EQ(Run(1).run, c.run1);
  }
}

// Cluster 0 (beams 5-14) blocked whole: a blocked neighbour outside it on
// one side is tolerated, on both sides it fails.
TEST_F(Clusters, BlockedNeighboursOutside) {
  Block(4, 15);
  Run(0).run = 1;
  Test();
  EXPECT_EQ(Run(0).run, 2);
  Block(15, 16);
  Test();
  EXPECT_EQ(Run(0).run, 0);
}

// A full run marks its beams only while a same-kind cluster beside it in the
// block has a run under way; a one-beam cluster passes even when clear, and
// so is marked frame after frame beside one.
TEST_F(Clusters, AFullRunNeedsARunBeside) {
  Run(2).run = 4;
  Run(3).run = 0;
  // Cluster 3 fails nothing (its beam is clear and passes): it runs only after cluster 2 looked.
  Test();
  EXPECT_EQ(e.Word(31), 0u);
  EXPECT_EQ(Run(2).run, 4);
  EXPECT_EQ(Run(3).run, 1);
  Test();
  EXPECT_EQ(e.Word(31), 0x21000000u);
  EXPECT_EQ(e.Word(30), 0u);
  e.SetWord(31, 0);
  Test();
  EXPECT_EQ(e.Word(31), 0x21000000u);
  // A cluster of another kind beside it does not count.
  Run(0).run = 4;
  Block(5, 15);
  Run(1).run = 3;
  Test();
  EXPECT_EQ(e.Word(5), 0xC0000000u);
}

}  // namespace
}  // namespace enginee_test
