// Engine C's confirmation of axis Candidates on crafted groups: cuts and
// misses, the split into one Candidate per hit, the elimination of weak
// Candidates, the zone rows and columns the first groups cross, and the
// nearest Shadow to a box.
#include <gtest/gtest.h>

#include "ShadowBenchC.h"
#include "engine/c/CandidatesC.h"

namespace {

using namespace enginec_test;
using engine::Candidate;
using engine::LongScanGroup;
using engine::ShadowCell;

struct ConfirmBench : Bench {
  using Bench::Bench;
  void ScanAll() {
    for (auto& w : St().incomingZoneMask) w = 0xFFFFFFFFu;
  }
  std::vector<Candidate*> List(Ref<Candidate> head) {
    std::vector<Candidate*> out;
    for (Candidate* c = Arena().At(head); c != nullptr; c = Arena().At(Ref<Candidate>(c->next))) out.push_back(c);
    return out;
  }
  std::vector<const Shadow*> Cells(const Candidate& c) {
    std::vector<const Shadow*> out;
    for (auto* cell = Arena().At(Ref<ShadowCell>(c.shadows)); cell != nullptr;
         cell = Arena().At(Ref<ShadowCell>(cell->next)))
      out.push_back(Arena().At(Ref<Shadow>(cell->shadow)));
    return out;
  }
  Shadow* ShadowAt(LongScanGroup& g, int i) { return Arena().At(Ref<Shadow>(g.firstShadow)) + i; }
  // A cell naming sh at the head of c's list; sh counts one more user.
  void AddCell(Candidate& c, Shadow& sh) {
    const std::uint32_t off = engine::ArenaTake(Arena(), engine::FreeList::TopCell);
    ASSERT_NE(off, 0u);
    auto& cell = *Arena().At(Ref<ShadowCell>{off});
    cell.shadow = Arena().RefOf(&sh);
    cell.next = Ref<ShadowCell>(c.shadows);
    c.shadows = Ref<ShadowCell>{off};
    sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
  }
};

// A leading kind-0 group and a kind-1 group that confirms it: beams 2-3 cover
// x -100 .. -20 beside 8-9 at 20 .. 100, beams 2-9 -100 .. 100.
struct TwoGroups : ConfirmBench {
  TwoGroups()
      : ConfirmBench(StripLayout(
            {imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}, imagec::Group{0x80, 1, 0xFFFE, Strip(12), true}})) {
    ScanAll();
  }
};

TEST(EngineCConfirm, CutsMissesAndSplits) {
  struct Want {
    int misses, support, cells;
    bool operator==(const Want&) const = default;
  };
  struct Case {
    const char* name;
    const char *lead, *confirm;
    std::vector<Want> want;
  };
  const Case cases[] = {
      {"Confirmed", "..########..", "....##......", {{0, 2, 2}}},
      // Nothing cuts it: a miss; its own exclusive Shadow keeps it.
      {"Missed", ".....##.....", "..........##", {{1, 1, 1}}},
      // Two Shadows cut it: two Candidates of one piece each.
      {"Split", "..########..", "..##....##..", {{0, 2, 2}, {0, 2, 2}}},
  };
  for (const Case& c : cases) {
    TwoGroups b;
    b.Paint(0, c.lead);
    b.Paint(12, c.confirm);
    engine::c::ExtractShadowsC(b.St(), b.image.data());
    LongScanGroup& lead = b.Group(0, 0);
    b.St().core.candidates[0] = engine::c::SingleGroupCandidates(0, lead, b.St(), b.image.data());
    const std::uint32_t low = b.Arena().low;
    const Ref<Candidate> head = engine::c::ConfirmCandidates(0, &b.Group(0, 1), b.St());
    EXPECT_EQ(static_cast<std::uint32_t>(b.Arena().low), low) << c.name << ": the hits are dropped";
    EXPECT_EQ(Ref<Candidate>(b.St().core.candidates[0]), head) << c.name;
    std::vector<Want> got;
    for (Candidate* x : b.List(head)) got.push_back({x->misses, x->support, static_cast<int>(b.Cells(*x).size())});
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A split keeps the last hit on the Candidate itself and lists each copy's
// hit Shadow ahead of the Candidate's own; the pieces lie apart.
TEST(EngineCConfirm, SplitCopiesListTheirHitFirst) {
  TwoGroups b;
  b.Paint(0, "..########..");
  b.Paint(12, "..##....##..");
  engine::c::ExtractShadowsC(b.St(), b.image.data());
  LongScanGroup &lead = b.Group(0, 0), &confirm = b.Group(0, 1);
  b.St().core.candidates[0] = engine::c::SingleGroupCandidates(0, lead, b.St(), b.image.data());
  const std::vector<Candidate*> got = b.List(engine::c::ConfirmCandidates(0, &confirm, b.St()));
  ASSERT_EQ(got.size(), 2u);
  const Shadow *own = b.ShadowAt(lead, 0), *left = b.ShadowAt(confirm, 0), *right = b.ShadowAt(confirm, 1);
  EXPECT_EQ(b.Cells(*got[0]), (std::vector<const Shadow*>{right, own}));
  EXPECT_EQ(b.Cells(*got[1]), (std::vector<const Shadow*>{left, own}));
  EXPECT_EQ(static_cast<int>(own->useCount), 2);
  for (Candidate* x : got) EXPECT_EQ(x->exclusive, 1);
  const engine::Box r = engine::LoadBox(b.Arena().At(Ref<engine::Polygon>(got[0]->polygon)));
  const engine::Box l = engine::LoadBox(b.Arena().At(Ref<engine::Polygon>(got[1]->polygon)));
  EXPECT_LE(l.maxX, r.minX);
}

// On axis 0 a group of kind 4 cuts nothing: every Candidate counts a miss.
TEST(EngineCConfirm, AKindFourGroupOnAxisZeroOnlyMisses) {
  ConfirmBench b(
      StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}, imagec::Group{0x80, 4, 0xFFFE, Strip(12), true}}));
  b.ScanAll();
  b.Paint(0, ".....##.....");
  b.Paint(12, ".....##.....");
  engine::c::ExtractShadowsC(b.St(), b.image.data());
  LongScanGroup* rest = engine::c::FirstGroupCandidates(0, b.St(), b.image.data());
  ASSERT_EQ(rest, &b.Group(0, 1));
  const std::vector<Candidate*> got = b.List(engine::c::ConfirmCandidates(0, rest, b.St()));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->misses, 1);
  EXPECT_EQ(b.Cells(*got[0]).size(), 1u);
}

// Four Shadows of beams 0-1, 3-4, 6-7 and 9-10; the third's region lies
// where the device scans.
struct WeakBench : ConfirmBench {
  WeakBench() : ConfirmBench(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}})) {
    ScanAll();
    Paint(0, "##.##.##.##.");
    engine::c::ExtractShadowsC(St(), image.data());
    EXPECT_EQ(static_cast<int>(Group(0, 0).shadowCount), 4);
  }
  Shadow& Own() { return *ShadowAt(Group(0, 0), 2); }
  Candidate& Make() {
    Candidate* c = engine::c::NewShadowCandidate(0, Own(), St(), image.data());
    EXPECT_NE(c, nullptr);
    return *c;
  }
  void Inner(bool around) {
    St().innerX1 = around ? -1000 : 500;
    St().innerX2 = 1000;
    St().innerY1 = -1000;
    St().innerY2 = 1000;
  }
};

// The keep rules by exclusive count c: above 3 always; 1 to 3 when c plus
// the non-dark count reaches the misses, twice them with the box centre in
// the inner area; 0 when the non-dark count is above twice the misses.
TEST(EngineCConfirm, EliminationKeepRules) {
  struct Case {
    const char* name;
    int exclusive, support, misses;
    bool inner, stays;
  };
  const Case cases[] = {
      {"FourExclusive", 4, 0, 9, true, true},
      {"OneReachesMisses", 1, 1, 2, false, true},
      {"OneShort", 1, 1, 3, false, false},
      {"OneInnerShort", 1, 1, 2, true, false},
      {"OneInnerReaches", 1, 1, 1, true, true},
      {"NoneSolidNoMiss", 0, 1, 0, false, true},
      {"NoneSolidOneMiss", 0, 1, 1, false, false},
      {"NoneNothing", 0, 0, 0, false, false},
      {"NoneThreeSolidOneMiss", 0, 3, 1, true, true},
  };
  for (const Case& c : cases) {
    WeakBench b;
    b.Inner(c.inner);
    Candidate& x = b.Make();
    const int others[] = {0, 1, 3};
    for (int i = 1; i < c.exclusive; ++i) b.AddCell(x, *b.ShadowAt(b.Group(0, 0), others[i - 1]));
    // Someone else holds the one Shadow: not exclusive.
    if (c.exclusive == 0) b.Own().useCount = 2;
    x.support = static_cast<std::uint8_t>(c.support);
    x.misses = static_cast<std::uint8_t>(c.misses);
    const std::vector<Candidate*> got = b.List(engine::c::EliminateWeakCandidates(b.Arena().RefOf(&x), b.St()));
    EXPECT_EQ(got.size(), c.stays ? 1u : 0u) << c.name;
    if (c.stays) {
      EXPECT_EQ(got[0]->exclusive, c.exclusive) << c.name;
      EXPECT_EQ(got[0]->settled, 0) << c.name;
    } else {
      EXPECT_EQ(static_cast<int>(b.Own().useCount), c.exclusive == 0 ? 1 : 0) << c.name;
    }
  }
}

// Two Candidates on one Shadow, alike: the first goes, and the recount makes
// the Shadow the second's own, which keeps it.
TEST(EngineCConfirm, EliminationWeakestFirstThenRecount) {
  WeakBench b;
  b.Inner(false);
  Candidate& first = b.Make();
  Candidate& second = b.Make();
  for (Candidate* c : {&first, &second}) c->misses = 1;
  first.next = b.Arena().RefOf(&second);
  const std::vector<Candidate*> got = b.List(engine::c::EliminateWeakCandidates(b.Arena().RefOf(&first), b.St()));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], &second);
  EXPECT_EQ(got[0]->exclusive, 1);
}

// Columns of the 4 x 2 grid span x 4-6, 14-16, 24-26, 34-36 (bounds
// inclusive); the first axis-0 group's Shadow that counts marks those its x
// range meets; without axis-1 Shadows, or without one that counts, every row
// or column is marked.
TEST(EngineCConfirm, CrossedRowsAndColumns) {
  struct Case {
    const char* name;
    std::int16_t low1, low2, high1, high2;
    std::uint8_t flags;
    std::uint16_t beams;
    std::vector<int> columns;
  };
  using engine::shadowflag::kWeak;
  const Case cases[] = {
      {"One", 10, 12, 20, 13, 0, 2, {0, 1, 0, 0}},
      {"BothEndsWiden", 3, 12, 13, 25, 0, 2, {1, 1, 1, 0}},
      {"TouchingBounds", 6, 6, 14, 14, 0, 2, {1, 1, 0, 0}},
      // A group whose Shadows all fail to count marks as one without Shadows.
      {"DarkOfOneBeam", 10, 12, 20, 13, kWeak, 1, {1, 1, 1, 1}},
      {"ZeroWidthMarker", 10, 10, 10, 10, kWeak, 0, {1, 1, 1, 1}},
      {"DarkOfTwoBeams", 10, 12, 20, 13, kWeak, 2, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    ConfirmBench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    b.Paint(0, ".....##.....");
    engine::c::ExtractShadowsC(b.St(), b.image.data());
    LongScanGroup& g = b.Group(0, 0);
    Shadow& sh = *b.ShadowAt(g, 0);
    sh.low1 = c.low1, sh.low2 = c.low2, sh.high1 = c.high1, sh.high2 = c.high2;
    sh.flags = c.flags, sh.blockedCount = c.beams;
    engine::c::MarkCrossedRowsColumns(&g, nullptr, b.St(), b.image.data());
    const auto* cells = reinterpret_cast<const engine::c::ZoneCellC*>(
        b.Arena().Base() + Ref<std::uint8_t>(b.St().core.zoneCellsFirst).off);
    std::vector<int> columns, rows;
    for (int i = 0; i < 4; ++i) columns.push_back(*b.Arena().At(Ref<std::uint8_t>(cells[i].columnFlag)) != 0);
    for (int i = 0; i < 2; ++i) rows.push_back(*b.Arena().At(Ref<std::uint8_t>(cells[4 * i].rowFlag)) != 0);
    EXPECT_EQ(columns, c.columns) << c.name;
    EXPECT_EQ(rows, (std::vector<int>{1, 1})) << c.name;
  }
}

// Box x 0 .. 10: the walk takes the nearest Shadow within 4u (160), a solid
// one over a dark one at the same gap; one lying past x2 + 5u/2 (110) ends it.
TEST(EngineCConfirm, NearestShadowX) {
  struct Strip_ {
    std::int16_t low, high;
    bool dark;
  };
  struct Case {
    const char* name;
    Strip_ s[3];
    int want;  // index, -1 none
    std::int32_t gap;
  };
  const Case cases[] = {
      {"Nearer", {{-60, -40, false}, {30, 50, false}, {300, 320, false}}, 1, 20},
      {"SolidOverDarkTied", {{-30, -20, true}, {30, 50, false}, {300, 320, false}}, 1, 20},
      {"FirstSolidStaysTied", {{-30, -20, false}, {30, 50, true}, {300, 320, false}}, 0, 20},
      {"NoneNear", {{-400, -390, false}, {200, 220, false}, {300, 320, false}}, -1, 0},
  };
  for (const Case& c : cases) {
    ConfirmBench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    b.Paint(0, "..##..##..##");
    engine::c::ExtractShadowsC(b.St(), b.image.data());
    LongScanGroup& g = b.Group(0, 0);
    ASSERT_EQ(static_cast<int>(g.shadowCount), 3);
    for (int i = 0; i < 3; ++i) {
      Shadow& sh = *b.ShadowAt(g, i);
      sh.low1 = sh.low2 = c.s[i].low;
      sh.high1 = sh.high2 = c.s[i].high;
      sh.flags = c.s[i].dark ? engine::shadowflag::kWeak : 0;
    }
    const engine::Box box{0, -20, 10, 20};
    const engine::c::NearestShadowC* got = engine::c::NearestShadowX(box, g, b.St());
    if (c.want < 0) {
      EXPECT_EQ(got, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_EQ(b.Arena().At(Ref<Shadow>(got->shadow)), b.ShadowAt(g, c.want)) << c.name;
    EXPECT_EQ(b.Arena().At(Ref<LongScanGroup>(got->group)), &g) << c.name;
    EXPECT_EQ(static_cast<std::int32_t>(got->gap), c.gap) << c.name;
  }
}

}  // namespace
