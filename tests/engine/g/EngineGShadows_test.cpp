// Engine G's shadow stage on hand-set beam words and degrees: the plain
// walk's runs, the degree a single clear beam shares, the widening, the
// ShadowGroupList with its level gate, and the kind-9, kind-10 and paired
// walks where G's rules are not engine A's (every edge below by hand).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "EngineGFixture.h"
#include "../support/ShadowEdges.h"
#include "device/ByteOrder.h"
#include "device/DevRecords.h"
#include "drawing/DisplayList.h"
#include "engine/g/CandidatesG.h"
#include "engine/g/ZoneStatusG.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "sensor/EngineHost.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"
#include "support/FakeSections.h"
#include "support/SimHostRig.h"

namespace engineg_test {
namespace {

using engine::g::ScanGroupG;
using engine::g::ShadowG;

constexpr std::uint32_t kBlocked = 0xC0000000u;

struct Bench {
  Engine e;
  Bench() {
    EXPECT_EQ(e.Create(), 0);
    e.St().core.frameData = Ref<std::uint8_t>(e.h.current->data);
    e.St().deviceLevel = 0xE0000000u;
  }
  ScanGroupG& Group(int axis) { return const_cast<ScanGroupG&>(e.Group(axis)); }
  std::uint8_t* Degrees() { return e.Arena().At(Ref<std::uint8_t>(e.St().core.frameData)); }
  // Group beams 0-3 (axis 0) and 4-7 (axis 1): blocked ones at degree 128,
  // clear ones at `clear`.
  void Set(int axis, const char* pattern, std::uint8_t clear = 0) {
    for (int k = 0; k < 4; ++k) {
      const int beam = 4 * axis + k;
      const bool b = pattern[k] == 'B';
      dev::StoreU32(e.Arena().Base() + Ref<std::uint32_t>(e.St().core.beamWordsFirst).off + 4 * beam,
                    b ? kBlocked : 0x100u);
      Degrees()[beam] = b ? 128 : clear;
    }
  }
  std::vector<ShadowG> Shadows(int axis) {
    ScanGroupG& g = Group(axis);
    const ShadowG* first = engine::g::FirstShadowOf(e.St(), g);
    return first == nullptr ? std::vector<ShadowG>{} : std::vector<ShadowG>(first, first + engine::g::ShadowCountOf(g));
  }
  std::uint8_t Extract(int axis) { return engine::g::ExtractPlainShadows(Group(axis), e.St(), e.h.image, nullptr); }
};

TEST(EngineGShadows, PlainRunsAndTheirEnds) {
  Bench b;
  ScanGroupG& g = b.Group(0);
  const int a = static_cast<std::uint16_t>(g.step), s = static_cast<std::int16_t>(g.start1);
  ASSERT_GT(a, 0);
  b.e.St().shadowWiden = 0;
  b.e.St().shadowMinWidth = 0;
  g.lowEdge = g.kind;
  g.highEdge = g.kind;
  // Every beam blocked: nothing, and the group keeps no Shadow.
  b.Set(0, "BBBB");
  EXPECT_EQ(b.Extract(0), 0);
  EXPECT_TRUE(b.Shadows(0).empty());
  // None blocked: processed, without Shadows.
  b.Set(0, "CCCC");
  EXPECT_EQ(b.Extract(0), 1);
  EXPECT_TRUE(b.Shadows(0).empty());
  // A leading run from the group's start; clear neighbours at degree 0 pull
  // the far edge back by a whole pitch (128 - 128 - 0).
  b.Set(0, "BCCC");
  ASSERT_EQ(b.Extract(0), 1);
  std::vector<ShadowG> sh = b.Shadows(0);
  ASSERT_EQ(sh.size(), 1u);
  EXPECT_EQ(static_cast<std::int16_t>(sh[0].low1), s);
  EXPECT_EQ(static_cast<std::int16_t>(sh[0].high1), s + a);
  EXPECT_EQ(static_cast<std::uint16_t>(sh[0].blockedCount), 1);
  // An open high end with a clear last beam: a zero-beam weak marker there.
  g.highEdge = static_cast<std::uint8_t>(g.kind | 0x80);
  b.Set(0, "CCCC", 64);
  ASSERT_EQ(b.Extract(0), 1);
  sh = b.Shadows(0);
  ASSERT_EQ(sh.size(), 1u);
  EXPECT_EQ(static_cast<std::uint8_t>(sh[0].flags), static_cast<std::uint8_t>(g.kind | 0x80 | 0x10));
  EXPECT_EQ(static_cast<std::int16_t>(sh[0].high1), s + 4 * a);
  EXPECT_EQ(static_cast<std::int16_t>(sh[0].low1), s + 4 * a - a * 64 / 128);
  EXPECT_EQ(static_cast<std::uint16_t>(sh[0].blockedCount), 0);
}

// Two runs around one clear beam share its degree: each edge moves by half
// of it against a clear beam of degree 0.
TEST(EngineGShadows, OneClearBeamSharesItsDegree) {
  auto edges = [](std::uint8_t clear) {
    Bench b;
    b.e.St().shadowWiden = 0;
    b.e.St().shadowMinWidth = 0;
    b.Set(0, "BCBC");
    b.Degrees()[1] = clear;
    EXPECT_EQ(b.Extract(0), 1);
    const std::vector<ShadowG> sh = b.Shadows(0);
    EXPECT_EQ(sh.size(), 2u);
    return sh.size() == 2u ? std::vector<int>{sh[0].high1, sh[1].low1, static_cast<std::uint16_t>(b.Group(0).step)}
                           : std::vector<int>{0, 0, 0};
  };
  const std::vector<int> zero = edges(0), forty = edges(40);
  const int a = zero[2];
  EXPECT_EQ(forty[0] - zero[0], 20 * a / 128);
  EXPECT_EQ(zero[1] - forty[1], 20 * a / 128);
}

// A narrow Shadow widens on both sides, never past a quarter of the gap.
TEST(EngineGShadows, WideningHeldToAQuarterGap) {
  Bench b;
  b.Set(0, "BCBC");
  const int a = static_cast<std::uint16_t>(b.Group(0).step);
  b.e.St().shadowWiden = static_cast<std::int16_t>(a);  // more than any quarter gap here
  b.e.St().shadowMinWidth = 0;
  ASSERT_EQ(b.Extract(0), 1);
  const std::vector<ShadowG> sh = b.Shadows(0);
  ASSERT_EQ(sh.size(), 2u);
  Bench raw;
  raw.Set(0, "BCBC");
  raw.e.St().shadowWiden = 0;
  raw.e.St().shadowMinWidth = 0;
  ASSERT_EQ(raw.Extract(0), 1);
  const std::vector<ShadowG> r = raw.Shadows(0);
  const int quarter = (r[1].low1 - r[0].high1) / 4;
  EXPECT_EQ(r[0].high1 + quarter, sh[0].high1);
  EXPECT_EQ(r[1].low1 - quarter, sh[1].low1);
  EXPECT_EQ(r[0].low1 - sh[0].low1, sh[0].high1 - r[0].high1);  // symmetric
}

// The list: a group above the device's level takes no part; without axis-0
// Shadows the list begins with the axis-1 group.
TEST(EngineGShadows, TheListAndTheLevelGate) {
  Bench b;
  b.Set(0, "BBBB");
  b.Set(1, "CBCC");
  engine::g::ExtractShadows(b.e.St(), b.e.h.image, nullptr);
  ASSERT_EQ(engine::g::ShadowGroupHead(b.e.St()), &b.Group(1));
  EXPECT_EQ(engine::g::NextShadowGroup(b.e.St(), b.Group(1)), nullptr);
  EXPECT_EQ(b.Shadows(1).size(), 1u);
  b.Group(1).levelWord = 0x40000000u;
  b.e.St().deviceLevel = 0x20000000u;
  engine::g::ExtractShadows(b.e.St(), b.e.h.image, nullptr);
  EXPECT_EQ(engine::g::ShadowGroupHead(b.e.St()), nullptr);
  EXPECT_TRUE(b.Shadows(1).empty());  // nothing left over from the frame before
}


// One axis-0 group over 40 beams with u = 10: pitch 10 for a plain group,
// p0 = 5, p1 = 5, p2 = 2 for a paired one. LevelPercent 100, ShadowWiden 3.
constexpr std::uint32_t kClearWord = 0x80000000u | 200;
constexpr std::uint32_t kNotShadowed = 200;

struct GroupBench {
  Engine e;
  GroupBench(std::uint8_t kind, std::vector<std::uint16_t> refs, std::uint8_t flags = 0, std::int16_t start1 = 0,
             std::int16_t start2 = 0)
      : e(Layout(kind, std::move(refs), flags, start1, start2)) {
    EXPECT_EQ(e.Create(), 0);
    e.St().core.frameData = Ref<std::uint8_t>(e.h.current->data);
    e.St().core.detectionLevel = 100;
    e.St().shadowWiden = 3;
    for (std::uint32_t k = 0; k < 40; ++k) Set(k, kClearWord, 0);
  }
  static sectionimage::ImageLayout Layout(std::uint8_t kind, std::vector<std::uint16_t> refs, std::uint8_t flags,
                                          std::int16_t start1, std::int16_t start2) {
    sectionimage::ImageLayout l;
    l.u = 10;
    l.blocks = {sectionimage::Block{{1, 1, 16, 16}, 40}};
    l.groups = {sectionimage::Group{0, flags, kind, 0, start1, start2, 0xFFFE, std::move(refs), true}};
    return l;
  }
  ScanGroupG& G() { return const_cast<ScanGroupG&>(e.Group(0)); }
  void Set(std::uint32_t beam, std::uint32_t word, std::uint8_t degree) {
    e.SetWord(beam, word);
    e.Arena().At(Ref<std::uint8_t>(e.St().core.frameData))[beam] = degree;
  }
  // Beam k of a plain list: blocked when its degree is 128.
  void Degrees(const std::vector<int>& d) {
    for (std::size_t k = 0; k < d.size(); ++k)
      Set(static_cast<std::uint32_t>(k), d[k] == 128 ? kBlocked : kClearWord, static_cast<std::uint8_t>(d[k]));
  }
  std::vector<ShadowG> Shadows() {
    const ShadowG* first = engine::g::FirstShadowOf(e.St(), G());
    return first == nullptr ? std::vector<ShadowG>{}
                            : std::vector<ShadowG>(first, first + engine::g::ShadowCountOf(G()));
  }
  std::uint32_t RefOffset(int k) {
    return static_cast<std::uint32_t>(G().firstRef) + 2u * static_cast<std::uint32_t>(k);
  }
  std::uint8_t Run(std::uint8_t kind) {
    if (static_cast<std::uint8_t>(G().flags) != 0)
      return engine::g::ExtractSubBeamShadows(G(), e.St(), e.h.image, nullptr);
    return kind == 9 ? engine::g::ExtractKind9Shadows(G(), e.St(), e.h.image, nullptr)
                     : engine::g::ExtractKind10Shadows(G(), e.St(), e.h.image, nullptr);
  }
};

std::vector<std::uint16_t> Refs(int n) {
  std::vector<std::uint16_t> r;
  for (int i = 0; i < n; ++i) r.push_back(static_cast<std::uint16_t>(i));
  return r;
}

using shadowedges::Edge;

void ExpectShadows(GroupBench& b, const std::vector<Edge>& want) {
  shadowedges::ExpectEdges(b.Shadows(), want, [&](int k) { return b.RefOffset(k); });
}

// Kinds 9 and 10 both merge a run into the Shadow before it across one clear
// beam of at least LevelPercent / 2, and an open high end takes the last
// clear beam into the Shadow below that (engine A: kind 9 at the whole level).
TEST(EngineGCornerShadows, BothKindsMergeAtHalfTheLevel) {
  struct Row {
    const char* what;
    std::uint8_t kind;
    std::int16_t start1, start2;
    bool openEnds;
    std::vector<int> degrees;
    std::vector<Edge> shadows;
    int low2;  // of the first Shadow: side 2 mirrors side 1
  };
  const std::vector<Row> rows = {
      // 60 >= 50: one Shadow over five beams (the clear one counted).
      {"kind 9, 60 merges", 9, 0, 100, false, {0, 128, 128, 60, 128, 128, 0, 0}, {{10, 60, 5, 1, 9}}, 90},
      // 49 < 50: split, each edge moved by sh(24 + 128) = 1.
      {"kind 9, 49 splits",
       9,
       0,
       100,
       false,
       {0, 128, 128, 49, 128, 128, 0, 0},
       {{10, 31, 2, 1, 9}, {39, 60, 2, 4, 9}},
       90},
      // Walking down from 100; the half level holds for kind 10 too.
      {"kind 10, 50 merges", 10, 100, 0, false, {0, 128, 128, 50, 128, 128, 0, 0}, {{90, 40, 5, 1, 10}}, 10},
      // Open ends: the low marker keeps no weak bit and widens by (3 - 0) / 2;
      // the last beam's 20 < 50 takes the run to the end.
      {"open end, 20 extends", 9, 0, 100, true, {0, 0, 128, 128, 20}, {{-1, 1, 0, 0, 0x49}, {20, 50, 3, 2, 0x89}}, 101},
      // 60 >= 50: closed by sh(30 + 128) = 2, then a marker over the last half beam.
      {"open end, 60 closes",
       9,
       0,
       100,
       true,
       {0, 0, 128, 128, 60},
       {{-1, 1, 0, 0, 0x49}, {20, 42, 2, 2, 9}, {48, 50, 0, -1, 0x89}},
       101},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GroupBench b(row.kind, Refs(static_cast<int>(row.degrees.size())), 0, row.start1, row.start2);
    b.G().lowEdge = static_cast<std::uint8_t>(row.kind | (row.openEnds ? 0x40 : 0));
    b.G().highEdge = static_cast<std::uint8_t>(row.kind | (row.openEnds ? 0x80 : 0));
    b.Degrees(row.degrees);
    ASSERT_EQ(b.Run(row.kind), 1);
    ExpectShadows(b, row.shadows);
    EXPECT_EQ(static_cast<std::int16_t>(b.Shadows()[0].low2), row.low2);
  }
}

// Two grey beams whose degrees add up to more than LevelPercent, before a
// clear one (or at the end of the list), make a one-beam Shadow naming the
// second: engine A's pair rule, at LevelPercent.
TEST(EngineGCornerShadows, TwoGreyBeamsMakeAOneBeamShadow) {
  struct Row {
    const char* what;
    std::vector<int> degrees;
    std::vector<Edge> shadows;
  };
  const std::vector<Row> rows = {
      // 60 + 50 > 100 and 5 <= 9: P(4) - 10 * 78 / 128 = 34, then 10 * 110 / 128 = 8 below.
      {"before a clear beam", {0, 0, 60, 50, 5}, {{26, 34, 1, 3, 9}}},
      {"not while the next beam is grey", {0, 0, 60, 50, 10}, {}},
      // The last two: from P(4) - 8 to the end.
      {"at the end", {0, 0, 0, 60, 50}, {{32, 50, 1, 4, 9}}},
      // A list of one beam: its own degree alone.
      {"a list of one", {110}, {{-8, 10, 1, 0, 9}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GroupBench b(9, Refs(static_cast<int>(row.degrees.size())), 0, 0, 100);
    b.G().lowEdge = 9;
    b.G().highEdge = 9;
    b.Degrees(row.degrees);
    ASSERT_EQ(b.Run(9), 1);
    ExpectShadows(b, row.shadows);
  }
}

// Only Shadows narrower than ShadowWiden widen, by half the shortfall and at
// most a quarter gap; the group keeps no widening.
TEST(EngineGCornerShadows, OnlyShadowsNarrowerThanShadowWidenWiden) {
  GroupBench b(9, Refs(10), 0, 0, 100);
  b.e.St().shadowWiden = 20;
  b.G().lowEdge = 9;
  b.G().highEdge = 9;
  b.G().lowWidening1 = 77;
  b.Degrees({0, 128, 0, 0, 0, 0, 128, 128, 128, 0});
  ASSERT_EQ(b.Run(9), 1);
  // 10 wide: (20 - 10) / 2 = 5 (the quarter gap is 10); 30 wide: none.
  ExpectShadows(b, {{5, 25, 1, 1, 9}, {60, 90, 3, 6, 9}});
  EXPECT_EQ(static_cast<std::int16_t>(b.G().lowWidening1), 77);
}

// Every beam blocked, and no room for a Shadow: the group is left out and
// holds nothing; the low end is where it was.
TEST(EngineGCornerShadows, RefusedGroupsKeepNothing) {
  for (const std::uint8_t kind : {std::uint8_t{9}, std::uint8_t{10}}) {
    SCOPED_TRACE(kind);
    GroupBench b(kind, Refs(4), 0, 50, 50);
    b.G().lowEdge = kind;
    b.G().highEdge = kind;
    b.Degrees({128, 128, 128, 128});
    EXPECT_EQ(b.Run(kind), 0);
    EXPECT_TRUE(b.Shadows().empty());
    b.Degrees({0, 128, 0, 128});
    ASSERT_EQ(b.Run(kind), 1);
    EXPECT_EQ(b.Shadows().size(), 2u);
    engine::EngineArena& a = b.e.Arena();
    const std::uint32_t low = a.low;
    a.low = static_cast<std::uint32_t>(a.top) - 20;  // room for one Shadow
    EXPECT_EQ(b.Run(kind), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.top) - 20);
    EXPECT_TRUE(b.Shadows().empty());
    a.low = low;
  }
}

// Plain and one-sub-beam steps alternate: step positions 0, 7, 12, 17, 22,
// 27, 32, the end sentinel at 39.
const std::vector<std::uint16_t> kPairedRefs = {0, 0x4001, 2, 0x4003, 4, 0x4005, 6};

TEST(EngineGSubBeamShadows, RunsAtBothEndsAndMarkersAtOpenOnes) {
  struct Row {
    const char* what;
    bool openEnds;
    std::vector<int> blocked;  // beams at 128
    std::vector<std::pair<int, int>> grey;
    std::vector<Edge> shadows;
  };
  const std::vector<Row> rows = {
      // S1 .. step 2 and step 6 .. the end sentinel; widened by 3.
      {"a run at each end", false, {0, 5, 6}, {}, {{-3, 10, 1, 0, 1}, {24, 42, 2, 5, 1}}},
      // Markers at both open ends; the run's high edge 32 + 32 * 7 / 128 with
      // the last degree halved, the end marker 39 - 7 * 32 / 128. Quarter gaps
      // (38 - 33) / 4 = 1 and (27 - 0) / 4 = 6 limit the widening.
      {"open ends", true, {5}, {{6, 64}}, {{-3, 3, 0, 0, 0x51}, {26, 34, 1, 5, 1}, {37, 40, 0, -1, 0x91}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GroupBench b(1, kPairedRefs, 0x02, 0, 30);
    ScanGroupG& g = b.G();
    g.lowEdge = static_cast<std::uint8_t>(1 | (row.openEnds ? 0x40 : 0));
    g.highEdge = static_cast<std::uint8_t>(1 | (row.openEnds ? 0x80 : 0));
    for (int k : row.blocked) b.Set(static_cast<std::uint32_t>(k), kBlocked, 128);
    for (auto [k, d] : row.grey) b.Set(static_cast<std::uint32_t>(k), kClearWord, static_cast<std::uint8_t>(d));
    const std::uint32_t top = b.e.Arena().top;
    ASSERT_EQ(b.Run(1), 1);
    EXPECT_EQ(static_cast<std::uint32_t>(b.e.Arena().top), top);  // the step records are gone
    ExpectShadows(b, row.shadows);
    // Side 2 follows side 1; both sides keep the open ends' widening.
    for (const ShadowG& s : b.Shadows()) EXPECT_EQ(s.low2 - s.low1, 30);
    EXPECT_EQ(static_cast<std::int16_t>(g.lowWidening2), row.openEnds ? 3 : 0);
    EXPECT_EQ(static_cast<std::int16_t>(g.highWidening1), row.openEnds ? 1 : 0);
    EXPECT_EQ(static_cast<std::int16_t>(g.highWidening2), row.openEnds ? 1 : 0);
  }
}

// A clear step between blocked ones joins them only when it was not scanned;
// a short gap beside a long run stays a gap (engine A makes it hard first).
TEST(EngineGSubBeamShadows, OnlyUnscannedStepsJoinRuns) {
  GroupBench b(1, kPairedRefs, 0x02);
  b.Set(1, kBlocked, 128);
  b.Set(2, kNotShadowed, 0);
  b.Set(3, kBlocked, 128);
  ASSERT_EQ(b.Run(1), 1);
  ExpectShadows(b, {{4, 25, 3, 1, 1}});

  std::vector<std::uint16_t> refs;
  for (std::uint16_t k = 0; k < 10; ++k)
    refs.push_back(2 * k), refs.push_back(static_cast<std::uint16_t>(0x4000 | (2 * k + 1)));
  refs.push_back(20);  // a list ends with a plain beam
  GroupBench gap(1, refs, 0x02);
  for (std::uint32_t k = 0; k < 16; ++k)
    if (k != 12) gap.Set(k, kBlocked, 128);  // 12 references, one clear, three more
  ASSERT_EQ(gap.Run(1), 1);
  EXPECT_EQ(gap.Shadows().size(), 2u);
  EXPECT_EQ(gap.e.Word(12), kClearWord);
}

// Every step blocked, no room for the step records, and room for them but
// not for the Shadows: left out, and both ends of the arena as they were.
TEST(EngineGSubBeamShadows, RefusedGroupsGiveTheArenaBack) {
  GroupBench b(1, kPairedRefs, 0x02);
  for (std::uint32_t k = 0; k < 7; ++k) b.Set(k, kBlocked, 128);
  EXPECT_EQ(b.Run(1), 0);
  EXPECT_TRUE(b.Shadows().empty());

  for (std::uint32_t k = 0; k < 7; ++k) b.Set(k, kClearWord, 0);
  b.Set(1, kBlocked, 128);
  b.Set(5, kBlocked, 128);
  engine::EngineArena& a = b.e.Arena();
  const std::uint32_t low = a.low, top = a.top;
  const std::uint32_t steps = (static_cast<std::uint16_t>(b.G().beamCount) + 2u) * 12u;
  for (const std::uint32_t room : {steps - 4, steps + 20}) {  // the second holds one Shadow of two
    SCOPED_TRACE(room);
    a.low = top - room;
    EXPECT_EQ(b.Run(1), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(a.low), top - room);
    EXPECT_EQ(static_cast<std::uint32_t>(a.top), top);
    EXPECT_TRUE(b.Shadows().empty());
  }
  a.low = low;
  ASSERT_EQ(b.Run(1), 1);
  EXPECT_EQ(b.Shadows().size(), 2u);
}

// Only groups without sub-beams draw their Shadows: the same two runs in a
// plain kind-1 group are drawn from level 2 on, in a paired one at no level.
TEST(EngineGSubBeamShadows, PairedGroupsDrawNoShadows) {
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  for (const bool paired : {false, true}) {
    GroupBench b(1, paired ? kPairedRefs : Refs(7), paired ? 0x02 : 0);
    b.Set(1, kBlocked, 128);
    b.Set(5, kBlocked, 128);
    for (const std::uint8_t level : {2, 3, 4}) {
      SCOPED_TRACE(std::string(paired ? "paired" : "plain") + " at level " + std::to_string(level));
      list.Clear();
      list.detailLevel = level;
      const std::uint8_t r = paired ? engine::g::ExtractSubBeamShadows(b.G(), b.e.St(), b.e.h.image, &list)
                                    : engine::g::ExtractPlainShadows(b.G(), b.e.St(), b.e.h.image, &list);
      ASSERT_EQ(r, 1);
      ASSERT_EQ(b.Shadows().size(), 2u);
      EXPECT_EQ(list.triangleCount() > 0, !paired);
      EXPECT_EQ(list.lineCount() > 0, !paired && level != 3);
    }
  }
}

// The stage sends a paired group to the sub-beam walk and kinds 9 and 10 to
// theirs, and lists each.
TEST(EngineGShadows, EveryExtractorsGroupIsListed) {
  sectionimage::ImageLayout l;
  l.u = 10;
  l.blocks = {sectionimage::Block{{1, 1, 16, 16}, 40}};
  l.groups = {sectionimage::Group{0, 0, 9, 0, 0, 100, 0xFFFE, {0, 1, 2, 3}, true},
              sectionimage::Group{0, 0, 10, 0, 100, 0, 0xFFFE, {4, 5, 6, 7}, true},
              sectionimage::Group{1, 0x02, 4, 0, 0, 0, 0xFFFE, {8, 0x4009, 10, 0x400B, 12}, true}};
  Engine e(l);
  ASSERT_EQ(e.Create(), 0);
  e.St().core.frameData = Ref<std::uint8_t>(e.h.current->data);
  e.St().deviceLevel = 0xE0000000u;
  for (int k = 0; k < 2; ++k) {  // closed ends: one Shadow a group
    auto& g = const_cast<ScanGroupG&>(e.Group(0, k));
    g.lowEdge = g.kind;
    g.highEdge = g.kind;
  }
  for (std::uint32_t k = 0; k < 40; ++k) e.SetWord(k, kClearWord);
  for (std::uint32_t k : {1u, 5u, 10u}) {
    e.SetWord(k, kBlocked);
    e.Arena().At(Ref<std::uint8_t>(e.St().core.frameData))[k] = 128;
  }
  engine::g::ExtractShadows(e.St(), e.h.image, nullptr);
  std::vector<const ScanGroupG*> listed;
  for (ScanGroupG* g = engine::g::ShadowGroupHead(e.St()); g != nullptr; g = engine::g::NextShadowGroup(e.St(), *g))
    listed.push_back(g);
  // Kind 9 is above 3, so the axis-1 group comes first.
  EXPECT_EQ(listed, (std::vector<const ScanGroupG*>{&e.Group(1), &e.Group(0), &e.Group(0, 1)}));
  for (const ScanGroupG* g : listed) EXPECT_EQ(engine::g::ShadowCountOf(*g), 1);
}


// The simulated frame with a paired copy of each straight group, behind the
// host, scanning every level and cell: a frame that honoured the engine's
// answer would leave beams unmeasured once a Track narrows the cells.
struct SubBeamRig : testsupport::SimHostRig<EngineState> {
  SubBeamRig() : SimHostRig(sim::DescribeR7G0SubBeams(), 'G') { honours = false; }
  // The next frame stage by stage: `shadows()` runs after the beam tracker
  // (the resolve stage later writes its pairs over the frame's readings),
  // `candidates()` once the Candidates are resolved, before the tracker
  // takes them and the frame's end drops them.
  template <typename Shadows, typename Candidates>
  void StepLooking(Shadows shadows, Candidates candidates) {
    ASSERT_TRUE(Feed());
    auto& h = *static_cast<engine::g::EngineG::Handle*>(host.handle());
    EngineState& st = St();
    engine::BeginFrameArena(st.core);
    engine::g::EngineG::AgeTracks(st);
    engine::g::EngineG::TrackBeams(st, h.image);
    shadows();
    engine::g::BuildCandidates(st, h.image, nullptr);
    candidates();
    engine::g::EngineG::UpdateTracks(st, h.image, nullptr, engine::g::CandidateListOf(st));
    engine::g::UpdateZoneStatus(st, h.image);
    engine::g::EngineG::FilterPoints(st, h.image, nullptr);
  }
  // The group of `kind` on axis `axis` with or without sub-beams.
  ScanGroupG* Group(int axis, std::uint8_t kind, bool paired) {
    engine::EngineArena& a = *reinterpret_cast<engine::EngineArena*>(host.workBuffer());
    for (ScanGroupG* g = a.At(Ref<ScanGroupG>{St().core.firstGroup[axis].Off()}); g != nullptr;
         g = a.At(Ref<ScanGroupG>(g->next)))
      if (g->kind == kind && (static_cast<std::uint8_t>(g->flags) != 0) == paired) return g;
    return nullptr;
  }
};

// The same finger seen by a straight group and by its paired copy: one
// Shadow in each, their edges within a pitch of each other, both holding the
// finger's centre; and the finger still lies in a Candidate.
TEST(EngineGSubBeamShadows, SimulatedSubBeamGroupsAgreeWithPlainOnes) {
  SubBeamRig rig;
  ASSERT_FALSE(rig.image.empty());
  ASSERT_TRUE(rig.Load());
  for (int n = 0; n < 200; ++n) ASSERT_TRUE(rig.Step().has_value());
  const sim::SimGeometry& geo = rig.desc.geometry;
  const int u = geo.unit;
  for (const auto& [fx, fy] : std::vector<std::pair<double, double>>{{0.5, 0.5}, {0.31, 0.62}, {0.77, 0.23}}) {
    const double x = geo.activeX + geo.activeWidth * fx, y = geo.activeY + geo.activeHeight * fy;
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    rig.model.SetFingers({sim::Finger{x, y, 1.25 * u}});
    for (int n = 0; n < 3; ++n) ASSERT_EQ(rig.Step(), std::optional<std::uint8_t>(105));
    engine::EngineArena& a = *reinterpret_cast<engine::EngineArena*>(rig.host.workBuffer());
    auto shadows = [&] {
      // The shadow stage once more, read before the candidate stage gives the low end back.
      const std::uint32_t low = a.low;
      engine::g::ExtractShadows(rig.St(), rig.image.data(), nullptr);
      for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis);
        const std::uint8_t kind = axis == 0 ? 1 : 4;
        const double at = axis == 0 ? x : y;
        std::vector<ShadowG> seen[2];
        for (int paired = 0; paired < 2; ++paired) {
          ScanGroupG* g = rig.Group(axis, kind, paired != 0);
          ASSERT_NE(g, nullptr);
          const ShadowG* first = engine::g::FirstShadowOf(rig.St(), *g);
          for (int i = 0; i < engine::g::ShadowCountOf(*g); ++i)
            if (static_cast<std::uint16_t>(first[i].blockedCount) != 0) seen[paired].push_back(first[i]);
          ASSERT_EQ(seen[paired].size(), 1u) << (paired != 0 ? "paired" : "plain");
          EXPECT_LE(static_cast<std::int16_t>(seen[paired][0].low1), at);
          EXPECT_GE(static_cast<std::int16_t>(seen[paired][0].high1), at);
        }
        EXPECT_LE(std::abs(seen[0][0].low1 - seen[1][0].low1), u);
        EXPECT_LE(std::abs(seen[0][0].high1 - seen[1][0].high1), u);
        std::printf("axis %d at %.0f: plain %d..%d, paired %d..%d\n", axis, at, static_cast<int>(seen[0][0].low1),
                    static_cast<int>(seen[0][0].high1), static_cast<int>(seen[1][0].low1),
                    static_cast<int>(seen[1][0].high1));
      }
      a.low = low;
    };
    auto candidates = [&] {
      // The paired groups refine like any other: a Candidate still holds the finger.
      int holding = 0;
      for (auto* c = a.At(Ref<engine::g::CandidateG>(engine::g::CandidateListOf(rig.St()))); c != nullptr;
           c = a.At(Ref<engine::g::CandidateG>(c->next)))
        holding += engine::PointInPolygon(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                          *a.At(Ref<engine::Polygon>(c->polygon)),
                                          engine::StateClip(rig.St().core)) != 0;
      EXPECT_GE(holding, 1);
    };
    rig.StepLooking(shadows, candidates);
    // Long enough for the Track to go and its cell's 500 ms to pass.
    rig.model.SetFingers({});
    for (int n = 0; n < 120; ++n) ASSERT_TRUE(rig.Step().has_value());
  }
}

}  // namespace
}  // namespace engineg_test
