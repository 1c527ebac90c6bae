// Engine F's touch output on hand-built paths: direct output, the wait of
// the start, a stationary touch, the limit and smoothing of the output step,
// the history's filling and full steps with their gain, merged nodes fed in
// parts, the release and its snap to the last tap, the byte step times as
// divisors, and the trace outline nodes the display reads.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "TracksFFixture.h"
#include "drawing/DisplayList.h"
#include "support/FakeSections.h"
#include "engine/f/OutputF.h"
#include "engine/stages/BeamTracker.h"

namespace enginef_test {
namespace {

namespace ts = engine::f::track_f;
using engine::PolygonVertex;

struct Output : Tracks {
  TrackF* t = nullptr;
  Output() {
    St().stepByte = 6;  // filtered
    t = Put(100, 100);
    DropPath();
    t->state = ts::kDown;
  }
  void DropPath() {
    while (Path(*t) != nullptr) {
      PathNodeF* newest = Path(*t);
      PathNodeF* oldest = A().At(Ref<PathNodeF>(newest->next));
      if (oldest == newest) t->path = Ref<PathNodeF>{};
      else newest->next = Ref<PathNodeF>(oldest->next);
    }
  }
  // A node newer than the others.
  PathNodeF* Node(std::int16_t x, std::int16_t y, std::uint16_t ms, std::uint8_t flags = 0, std::uint8_t repeat = 1) {
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::LowRecord);
    PathNodeF& n = *A().At(Ref<PathNodeF>{off});
    n.x = x;
    n.y = y;
    n.duration = ms;
    n.flags = flags;
    n.repeat = repeat;
    if (PathNodeF* newest = Path(*t); newest != nullptr) {
      n.next = Ref<PathNodeF>(newest->next);
      newest->next = Ref<PathNodeF>{off};
    } else {
      n.next = Ref<PathNodeF>{off};
    }
    t->path = Ref<PathNodeF>{off};
    return &n;
  }
  // The output cells oldest first.
  std::vector<std::pair<int, int>> Cells() {
    std::vector<std::pair<int, int>> v;
    const PolygonVertex* newest = A().At(Ref<PolygonVertex>(t->output));
    if (newest == nullptr) return v;
    const PolygonVertex* c = newest;
    do {
      c = A().At(Ref<PolygonVertex>(c->next));
      v.emplace_back(c->x, c->y);
    } while (c != newest);
    return v;
  }
  void Filter() { EngineF::FilterPoints(St(), image.data(), nullptr); }
  void SetHistory(std::initializer_list<std::pair<int, int>> oldestFirst, int newest) {
    int i = newest + 1;
    for (const auto& p : oldestFirst) {
      t->out.hx[i & 3] = static_cast<std::int16_t>(p.first);
      t->out.hy[i & 3] = static_cast<std::int16_t>(p.second);
      ++i;
    }
    t->out.historyIndex = static_cast<std::uint8_t>(newest);
    t->out.historyCount = 4;
  }
  std::int32_t Len(std::int32_t dx, std::int32_t dy) {
    return engine::VectorLengthOf<engine::VectorLengthSecond>(dx, dy, Core(), image.data());
  }
};

TEST(EngineFOutput, DirectOutputEmitsEveryRawPosition) {
  Output f;
  f.St().stepByte = 0;
  f.Node(10, 20, 10);
  f.Node(11, 22, 10, 0x50);
  f.Node(13, 25, 30, 0, 3);
  f.Filter();
  EXPECT_EQ(f.Cells(), (std::vector<std::pair<int, int>>{{10, 20}, {11, 22}, {13, 25}}));
  EXPECT_EQ(f.Path(*f.t), nullptr);
  // This frame's first point.
  const auto* first = f.A().At(Ref<PolygonVertex>{static_cast<std::uint32_t>(f.t->listOrRects)});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->x, 10);
  // The host's view reports it; a Track without an id has none.
  engine::TrackValue v[2];
  ASSERT_EQ(EngineF::TrackValues(f.St(), v), 1u);
  EXPECT_TRUE(v[0].reports);
  EXPECT_EQ(v[0].reportX, 10);
  EXPECT_EQ(v[0].reportY, 20);
  EXPECT_EQ(v[0].x, 100);
  EXPECT_EQ(v[0].id, engine::kNoTouchId);
  // The next frame starts after the cell kept from this one.
  f.Age();
  f.Node(14, 26, 10);
  f.Filter();
  const auto* next = f.A().At(Ref<PolygonVertex>{static_cast<std::uint32_t>(f.t->listOrRects)});
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->x, 14);
  // A Track not down gives its path back without output.
  f.t->state = ts::kConfirmed;
  f.Node(15, 26, 10);
  f.Filter();
  EXPECT_EQ(f.Path(*f.t), nullptr);
  EXPECT_EQ(f.t->listOrRects, 0u);
}

TEST(EngineFOutput, StartWaitsForFourFramesAndThirtyThreeMs) {
  struct Case {
    std::uint16_t ms;
    std::uint8_t repeat;
    bool output;
  };
  // Three nodes along x (a moving touch); the last node's duration and repeat vary.
  // (The radius R is 500 here, enlarged to 793 at 33 ms: the touch moves 1,200.)
  for (const Case c : {Case{10, 1, false}, Case{13, 1, false}, Case{12, 2, false}, Case{13, 2, true}}) {
    Output f;
    f.Node(100, 100, 10);
    f.Node(700, 100, 10);
    f.Node(1300, 100, c.ms, 0, c.repeat);
    f.Filter();
    EXPECT_EQ(!f.Cells().empty(), c.output) << c.ms << " " << int(c.repeat);
    EXPECT_EQ(f.t->out.historyCount != ts::kNoHistory, c.output);
  }
}

TEST(EngineFOutput, StationaryTouchGivesOnePointAtItsCompleteAverage) {
  Output f;
  f.Node(100, 100, 30, 0x50);  // incomplete: left out of the average
  f.Node(104, 100, 30);
  f.Node(100, 106, 30);
  f.Node(102, 102, 9);
  f.Filter();
  EXPECT_TRUE(f.Cells().empty());  // 99 ms
  EXPECT_NE(f.Path(*f.t), nullptr);
  f.Path(*f.t)->duration = 10;
  f.Filter();
  EXPECT_EQ(f.Cells(), (std::vector<std::pair<int, int>>{{(104 + 100 + 102) / 3, (100 + 106 + 102) / 3}}));
  EXPECT_EQ(f.Path(*f.t), nullptr);
  EXPECT_EQ(f.t->out.historyCount, 1);
}

TEST(EngineFOutput, OutputStepLimitsTheTargetThenSmooths) {
  Output f;
  f.St().outputTwoThirds = 4;
  ASSERT_EQ(f.Len(10, 0), 10);
  f.t->out.px = 10;
  f.t->out.py = 0;
  f.t->out.qx = f.t->out.qy = 0;
  f.t->out.sx = f.t->out.sy = 0;
  EngineF::ApplyOutputStep(*f.t, f.St(), f.image.data(), nullptr);
  EXPECT_EQ(f.t->out.qx, 6);  // 4 from P
  EXPECT_EQ(f.t->out.sx, 2);  // (6 + 2 x 0) / 3
  EXPECT_EQ(f.Cells(), (std::vector<std::pair<int, int>>{{2, 0}}));
  // Within the limit Q stays.
  f.t->out.px = 8;
  EngineF::ApplyOutputStep(*f.t, f.St(), f.image.data(), nullptr);
  EXPECT_EQ(f.t->out.qx, 6);
  EXPECT_EQ(f.t->out.sx, (6 + 4) / 3);
}

// A lifted Track with a full history, P 30, Q at P and S at 24.
void ReleasingFullHistory(Output& f) {
  f.t->state = ts::kLifted;
  f.SetHistory({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, 2);
  f.t->out.previousStep = 10;
  f.t->out.qx = 30;
  f.t->out.sx = 24;
  f.t->out.qy = f.t->out.sy = 0;
}

TEST(EngineFOutput, ReleasingStepEmitsTwice) {
  Output f;
  ReleasingFullHistory(f);
  f.Filter();
  // P = H[k] = 30, Q stays (within 2u/3); S = (30 + 48) / 3 = 26, then (52 - 24 + 30) / 2 = 29.
  EXPECT_EQ(f.Cells(), (std::vector<std::pair<int, int>>{{26, 0}, {29, 0}}));
}

TEST(EngineFOutput, FirstStepHalvesTheTimeAndGoesHalfway) {
  Output f;
  PathNodeF* n = f.Node(100, 100, 10);
  f.t->out.historyCount = ts::kNoHistory;
  // Start at (0, 0) by hand, then feed one node at (20, 0).
  f.t->out.historyCount = 1;
  f.t->out.historyIndex = 0;
  f.t->out.hx[0] = f.t->out.hy[0] = 0;
  f.t->out.previousStep = 10;
  f.t->out.sx = f.t->out.sy = f.t->out.qx = f.t->out.qy = 0;
  n->x = 20;
  n->y = 0;
  EngineF::ContinueOutput(*f.t, f.St(), f.image.data(), nullptr);
  EXPECT_EQ(f.t->out.stepTime, 5);
  EXPECT_EQ(f.t->out.previousStep, 10);
  EXPECT_EQ(f.t->out.historyCount, 2);
  EXPECT_EQ(f.t->out.historyIndex, 1);
  EXPECT_EQ(f.t->out.hx[1], 10);
  EXPECT_EQ(f.t->out.meanStep, f.Len(-20, 0));
  EXPECT_EQ(f.Path(*f.t), nullptr);
}

TEST(EngineFOutput, NodeMergedFromThreeFramesIsFedInThreeParts) {
  Output f;
  f.t->out.historyCount = 1;
  f.t->out.historyIndex = 0;
  f.t->out.hx[0] = f.t->out.hy[0] = 0;
  f.t->out.previousStep = 10;
  f.t->out.sx = f.t->out.sy = f.t->out.qx = f.t->out.qy = 0;
  f.Node(64, 0, 31, 0, 3);
  EngineF::ContinueOutput(*f.t, f.St(), f.image.data(), nullptr);
  // Parts of 10, 10 and 11 ms, each step halfway from the last history point.
  EXPECT_EQ(f.t->out.historyCount, 4);
  EXPECT_EQ(f.t->out.hx[1], 32);
  EXPECT_EQ(f.t->out.hx[2], 48);
  EXPECT_EQ(f.t->out.hx[3], 56);
  EXPECT_EQ(f.t->out.previousStep, 11);
  EXPECT_EQ(f.Path(*f.t), nullptr);
  EXPECT_EQ(f.Cells().size(), 3u);
}

TEST(EngineFOutput, IncompleteNewestNodeWaits) {
  Output f;
  f.t->out.historyCount = 1;
  f.t->out.historyIndex = 0;
  f.t->out.previousStep = 10;
  f.Node(10, 0, 10, 0x50);
  EngineF::ContinueOutput(*f.t, f.St(), f.image.data(), nullptr);
  EXPECT_NE(f.Path(*f.t), nullptr);
  EXPECT_EQ(f.t->out.historyCount, 1);
  // A newer complete node lets it through.
  f.Node(20, 0, 10);
  EngineF::ContinueOutput(*f.t, f.St(), f.image.data(), nullptr);
  EXPECT_EQ(f.Path(*f.t), nullptr);
  EXPECT_EQ(f.t->out.historyCount, 3);
}

// A full history along x with steps of s, the next point one step on; the
// gain G = 8 at Tm = 10 (B1 = 320, B2 = 1,440 per 32 ms at u = 40, d = 8).
TEST(EngineFOutput, GainGrowsOnlyBetweenTheSpeedBounds) {
  struct Case {
    std::int16_t step;
    std::uint8_t flags;
    std::uint8_t gain;
  };
  for (const Case c : {Case{40, 0, 4}, Case{1000, 0, 4}, Case{200, 16, 4}, Case{200, 0, 5}}) {
    Output f;
    f.t->candidateFlags = c.flags;
    const int s = c.step;
    f.SetHistory({{0, 0}, {s, 0}, {2 * s, 0}, {3 * s, 0}}, 3);
    f.t->out.meanStep = c.step;
    f.t->out.gain = 8;
    f.t->out.stepTime = 10;
    f.t->out.previousStep = 10;
    f.t->out.px = static_cast<std::int16_t>(4 * s);
    f.t->out.py = 0;
    EngineF::FilterStep(*f.t, f.St(), f.image.data(), nullptr);
    EXPECT_EQ(f.t->out.gain, c.gain) << s << " " << int(c.flags);
    EXPECT_EQ(f.t->out.stepTime, 10 - 8 + c.gain);
    EXPECT_EQ(f.t->out.previousStep, 10);
    // The oldest slot took the corrected point and is the newest.
    EXPECT_EQ(f.t->out.historyIndex, 0);
    EXPECT_EQ(f.t->out.hx[0], 4 * s + s / 4);
  }
}

// Step times are bytes and divide: 0 counts as 1 ms, and with no previous
// step time the catch-up makes no sub-steps (it would never advance).
TEST(EngineFOutput, ZeroStepTimesNeitherTrapNorHang) {
  Output f;
  f.t->out.historyCount = 3;
  f.t->out.historyIndex = 2;
  for (int i = 0; i < 3; ++i) f.t->out.hx[i] = static_cast<std::int16_t>(10 * i);
  f.t->out.previousStep = 0;
  f.t->out.meanStep = 10;
  f.Node(900, 0, 256);  // low 8 bits 0
  EngineF::ContinueOutput(*f.t, f.St(), f.image.data(), nullptr);
  EXPECT_EQ(f.Path(*f.t), nullptr);
  EXPECT_EQ(f.t->out.historyCount, 4);
  // A full history with both step times 0.
  f.t->out.stepTime = 0;
  f.t->out.previousStep = 0;
  f.t->out.px = 950;
  EngineF::FilterStep(*f.t, f.St(), f.image.data(), nullptr);
  PathNodeF n{};
  n.x = 1000;
  n.duration = 0;
  f.t->out.historyCount = 4 | ts::kJumpWaits;
  EngineF::CheckJumpPoint(n, *f.t, f.St(), f.image.data(), nullptr);
  SUCCEED();
}

TEST(EngineFOutput, CatchUpCutsALongStepIntoSubSteps) {
  Output f;
  f.t->out.historyCount = 3;
  f.t->out.historyIndex = 2;
  f.t->out.hx[0] = 0;
  f.t->out.hx[1] = 100;
  f.t->out.hx[2] = 200;
  f.t->out.previousStep = 10;
  f.t->out.meanStep = 100;
  f.t->out.stepTime = 40;  // four times the last step
  f.t->out.px = 600;
  EngineF::CatchUp(*f.t, f.St(), f.image.data(), nullptr);
  // The sub-steps and the final step each emit a point.
  EXPECT_GE(f.Cells().size(), 2u);
  EXPECT_EQ(f.t->out.historyCount, 4);
  // A step not much longer than the last one is one step.
  Output g;
  g.t->out.historyCount = 3;
  g.t->out.historyIndex = 2;
  g.t->out.hx[1] = 100;
  g.t->out.hx[2] = 200;
  g.t->out.previousStep = 10;
  g.t->out.meanStep = 100;
  g.t->out.stepTime = 15;
  g.t->out.px = 600;
  EngineF::CatchUp(*g.t, g.St(), g.image.data(), nullptr);
  EXPECT_EQ(g.Cells().size(), 1u);
}

// A trace outline node as the display's reader takes it: x and y as
// little-endian i16 at 0 and 2, the link to the next node in the next
// pointer-aligned word.
using drawing::TraceOutlinePoint;
static_assert(offsetof(TraceOutlinePoint, x) == 0 && offsetof(TraceOutlinePoint, y) == 2);
static_assert(offsetof(TraceOutlinePoint, next) == (sizeof(void*) == 4 ? 4 : 8));

struct OutlineNode {
  std::array<std::uint8_t, 4> xy;  // by hand
  int next;                        // index of the node it links to
};

// The outline ring of a trace, oldest first, against nodes written by hand.
void ExpectOutline(const drawing::TouchTrace& trace, const std::vector<OutlineNode>& want) {
  ASSERT_NE(trace.outline, nullptr);
  std::vector<const TraceOutlinePoint*> nodes;
  for (const TraceOutlinePoint* c = trace.outline->next; nodes.size() <= want.size(); c = c->next) {
    nodes.push_back(c);
    if (c == trace.outline) break;
  }
  ASSERT_EQ(nodes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    std::array<std::uint8_t, 4> xy{};
    std::memcpy(xy.data(), nodes[i], xy.size());
    EXPECT_EQ(xy, want[i].xy);
    const TraceOutlinePoint* next = nullptr;
    std::memcpy(&next, reinterpret_cast<const std::uint8_t*>(nodes[i]) + offsetof(TraceOutlinePoint, next),
                sizeof next);
    EXPECT_EQ(next, nodes[static_cast<std::size_t>(want[i].next)]);
  }
  EXPECT_EQ(trace.outline, nodes.back());  // the ring names its newest node
}

// From detail level 2 every output point of a Track also goes to its own
// trace's outline ring, in the order emitted; below it there is no trace.
TEST(EngineFOutput, OutputPointsGoToTheirTracksOutlineFromLevelTwo) {
  for (const std::uint8_t level : {1, 2, 4}) {
    SCOPED_TRACE(int(level));
    Output f;
    f.St().stepByte = 0;  // each raw position is an output point
    TrackF* first = f.t;
    f.Node(10, 20, 10);
    f.Node(-2, 0x1234, 10);
    f.Node(300, -300, 10);
    TrackF* second = f.Put(500, 500);
    f.t = second;
    f.DropPath();
    second->state = ts::kDown;
    second->id = 7;
    f.Node(-32768, 32767, 10);
    f.t = first;
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections);
    list.detailLevel = level;
    EngineF::FilterPoints(f.St(), f.image.data(), &list);
    EXPECT_EQ(f.Cells().size(), 3u);
    if (level < 2) {
      EXPECT_EQ(list.traces(), nullptr);
      continue;
    }
    // The newer Track is first in the Track list, and each new trace goes to
    // the head of the list.
    const drawing::TouchTrace* t1 = list.traces();
    ASSERT_NE(t1, nullptr);
    const drawing::TouchTrace* t2 = t1->next;
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->next, nullptr);
    EXPECT_EQ(t1->key, first);
    EXPECT_EQ(t2->key, second);
    EXPECT_EQ(t2->id, 7);
    EXPECT_EQ(t2->state, ts::kDown);
    EXPECT_EQ(t1->path, nullptr);
    ExpectOutline(*t1, {{{0x0A, 0x00, 0x14, 0x00}, 1}, {{0xFE, 0xFF, 0x34, 0x12}, 2}, {{0x2C, 0x01, 0xD4, 0xFE}, 0}});
    ExpectOutline(*t2, {{{0x00, 0x80, 0xFF, 0x7F}, 0}});  // one node linked to itself
  }
}

// A releasing step emits twice (26, then 29): both reach the outline.
TEST(EngineFOutput, ReleasingStepPutsBothPointsOnTheOutline) {
  Output f;
  ReleasingFullHistory(f);
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 2;
  EngineF::FilterPoints(f.St(), f.image.data(), &list);
  ASSERT_NE(list.traces(), nullptr);
  EXPECT_EQ(list.traces()->state, ts::kLifted);
  ExpectOutline(*list.traces(), {{{0x1A, 0x00, 0x00, 0x00}, 1}, {{0x1D, 0x00, 0x00, 0x00}, 0}});
}

struct ReleaseCase {
  std::uint16_t hold;
  std::int16_t tapX;
  int x;
};

TEST(EngineFOutput, ShortTapSnapsToThePreviousTap) {
  const ReleaseCase cases[] = {
      {300, 110, 110},  // within the tap gate while it runs: at the tap
      {0, 110, 102},    // the hold-off over: at the average
      {300, 900, 102},  // too far from the tap
  };
  for (const ReleaseCase& c : cases) {
    Output f;
    f.t->state = ts::kLifted;
    f.St().tapHoldOff = c.hold;
    f.St().tapX = c.tapX;
    f.St().tapY = 100;
    f.Node(100, 100, 10);
    f.Node(104, 100, 10);
    f.Filter();
    EXPECT_EQ(f.Cells(), (std::vector<std::pair<int, int>>{{c.x, 100}})) << c.hold << " " << c.tapX;
    EXPECT_EQ(f.Path(*f.t), nullptr);
  }
}

// Worked by hand (u = 40, d = 8: R = 500 ramped to 687 at 50 ms, kink and
// cleaning bound 500, merging 150, 2u/3 = 26, B1 = 320, B2 = 1,440): a
// straight path survives the cleaning unchanged; the filter starts at its
// oldest node, fills its history halfway each step with Q trailing P by 26
// and S a third of the way to Q, and the first full step places the point
// on the quadratic 2 + 10 / 2 = 7 ms ahead with a gain of 2.
TEST(EngineFOutput, MovingTouchGoldenLine) {
  Output f;
  for (int i = 0; i < 5; ++i) f.Node(static_cast<std::int16_t>(200 * i), 100, 10);
  f.Filter();
  EXPECT_EQ(f.Cells(), (std::vector<std::pair<int, int>>{{0, 100}, {24, 100}, {90, 100}, {193, 100}, {347, 100}}));
  EXPECT_EQ(f.Path(*f.t), nullptr);
  EXPECT_EQ(f.t->out.historyCount, 4);
  EXPECT_EQ(f.t->out.historyIndex, 0);
  EXPECT_EQ(f.t->out.hx[0], 859);
  EXPECT_EQ(f.t->out.hx[3], 484);
  EXPECT_EQ(f.t->out.px, 681);
  EXPECT_EQ(f.t->out.gain, 2);
  EXPECT_EQ(f.t->out.stepTime, 12);
  EXPECT_EQ(f.t->out.meanStep, 337);
  // This frame's first output is the start point.
  const auto* first = f.A().At(Ref<PolygonVertex>{static_cast<std::uint32_t>(f.t->listOrRects)});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->x, 0);
}

TEST(EngineFOutput, ReleasedMovingTouchIsReplayedAndItsPathGivenBack) {
  Output f;
  f.t->state = ts::kLifted;
  // 30 ms: R = 500 enlarged to 850; the touch moved 1,200.
  f.Node(0, 100, 10);
  f.Node(600, 100, 10);
  f.Node(1200, 100, 10);
  f.Filter();
  const auto cells = f.Cells();
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.front(), std::make_pair(0, 100));
  EXPECT_EQ(f.Path(*f.t), nullptr);
  EXPECT_NE(f.t->out.historyCount, ts::kNoHistory);
}

}  // namespace
}  // namespace enginef_test
