#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "KernelFixture.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/ShadowPolygon.h"

using namespace engine;
using enginetest::Kernel;
using V = std::vector<Point>;

namespace {
// The ring rotated to start at `start` (for comparing rings whose entry moved).
V From(V ring, Point start) {
  for (std::size_t i = 0; i < ring.size(); ++i)
    if (ring[i] == start) {
      V out(ring.begin() + static_cast<long>(i), ring.end());
      out.insert(out.end(), ring.begin(), ring.begin() + static_cast<long>(i));
      return out;
    }
  return ring;
}
}  // namespace

TEST(AddVertex, MergeRuleAgainstLastAndFirstVertex) {
  Kernel k;
  Polygon* p = k.Make({{13, 11}});
  EXPECT_EQ(AddVertex(10, 10, *p, *k.ctx), nullptr);  // Manhattan 4
  Polygon* q = k.Make({{13, 12}});
  EXPECT_NE(AddVertex(10, 10, *q, *k.ctx), nullptr);  // Manhattan 5
  // Closing duplicate: within 4 of the first vertex.
  Polygon* r = k.Make({{0, 0}, {100, 0}, {100, 100}});
  EXPECT_EQ(AddVertex(2, 2, *r, *k.ctx), nullptr);
  EXPECT_NE(AddVertex(3, 2, *r, *k.ctx), nullptr);
  EXPECT_EQ(k.Ring(r), (V{{0, 0}, {100, 0}, {100, 100}, {3, 2}}));
  EXPECT_EQ(LoadBox(r).minX, 0);
  EXPECT_EQ(LoadBox(r).maxY, 100);
}

TEST(Polygon, NewCopyKeepAndBounds) {
  Kernel k;
  Polygon* n = NewPolygon(3, *k.ctx);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(VertexCount(*n, *k.ctx), 3);
  EXPECT_EQ(NewPolygon(0, *k.ctx), nullptr);

  Polygon* src = k.Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  Polygon* copy = CopyPolygon(*src, *k.ctx);
  // The copy's entry is the copy of the vertex before the source's entry.
  EXPECT_EQ(k.Ring(copy), (V{{0, 10}, {0, 0}, {10, 0}, {10, 10}}));
  EXPECT_FALSE(IsLowEndBlock(*k.arena, k.arena->RefOf(copy).off));
  Polygon* kept = KeepPolygon(*src, *k.ctx);
  EXPECT_TRUE(IsLowEndBlock(*k.arena, k.arena->RefOf(kept).off));
  EXPECT_EQ(k.Ring(kept), k.Ring(copy));
  // Vertices appended to a kept polygon stay at the low end.
  const std::uint32_t low = k.arena->low;
  AddVertex(-20, 5, *kept, *k.ctx);
  EXPECT_EQ(static_cast<std::uint32_t>(k.arena->low), low + 8);

  kept->minX = 99;
  EXPECT_EQ(UpdatePolygonBounds(*kept, *k.ctx), 1);
  EXPECT_EQ(LoadBox(kept).minX, -20);
  EXPECT_EQ(LoadBox(kept).maxX, 10);
  Polygon* two = k.Make({{0, 0}, {10, 0}});
  EXPECT_EQ(UpdatePolygonBounds(*two, *k.ctx), 0);

  // Freeing pushes cells and record onto the lists of their own end.
  FreePolygon(kept, *k.ctx);
  EXPECT_EQ(k.Lists()[static_cast<int>(FreeList::LowCell)].size(), 5u);
  EXPECT_EQ(k.Lists()[static_cast<int>(FreeList::LowRecord)].size(), 1u);
  FreePolygon(copy, *k.ctx);
  EXPECT_EQ(k.Lists()[static_cast<int>(FreeList::TopCell)].size(), 4u);
  EXPECT_EQ(k.Lists()[static_cast<int>(FreeList::TopPolygon)].size(), 1u);
}

TEST(Polygon, AreaHalvesEachTriangleOnItsOwn) {
  Kernel k;
  EXPECT_EQ(PolygonArea(*k.MakeRaw({{0, 3}, {0, 0}, {3, 0}}), *k.ctx), 4);
  EXPECT_EQ(PolygonArea(*k.MakeRaw({{0, 0}, {3, 0}, {0, 3}}), *k.ctx), 4);
  EXPECT_EQ(PolygonArea(*k.Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), *k.ctx), 100);
  // Clockwise gives the same magnitude.
  EXPECT_EQ(PolygonArea(*k.Make({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), *k.ctx), 100);
  // Fan from the entry (0,7): triangles 17.5 and 24.5 give 17 + 24 (exact: 42).
  EXPECT_EQ(PolygonArea(*k.Make({{0, 0}, {5, 0}, {7, 7}, {0, 7}}), *k.ctx), 41);
  // Large coordinates need more than 32 bits for the products.
  EXPECT_EQ(PolygonArea(*k.Make({{-30000, -30000}, {30000, -30000}, {30000, 30000}}), *k.ctx), 1800000000);
}

TEST(PointInPolygon, InsideOutsideAndBoundary) {
  Kernel k;
  Polygon* square = k.Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  Polygon* diamond = k.Make({{0, 10}, {10, 0}, {20, 10}, {10, 20}});
  struct Case {
    Polygon* p;
    Point pt;
    std::uint8_t r;
  };
  const Case cases[] = {
      {square, {5, 5}, 1},
      {square, {5, 0}, 2},
      {square, {5, 10}, 2},
      {square, {0, 5}, 2},
      {square, {-1, 5}, 0},
      {square, {11, 5}, 0},
      {square, {10, 10}, 2},
      {square, {5, 11}, 0},
      {diamond, {10, 5}, 1},
      {diamond, {10, 0}, 2},
      // At the height of the side corners: inside stays inside.
      {diamond, {10, 10}, 1},
      {diamond, {5, 10}, 1},
      {diamond, {19, 10}, 1},
      {diamond, {0, 10}, 2},
      {diamond, {20, 10}, 2},
      {diamond, {-5, 10}, 0},
      {diamond, {25, 10}, 0},
      {diamond, {3, 3}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PointInPolygon(c.pt.x, c.pt.y, *c.p, *k.ctx), c.r) << c.pt.x << "," << c.pt.y;
}

TEST(ClipPolygonByLine, SquareCutByAVerticalLine) {
  Kernel k;
  Polygon* square = k.Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  SetClipLine(*k.ctx, Point{5, -5}, Point{5, 15});
  EXPECT_EQ(ClassifyAgainstLine(k.arena->At(Ref<PolygonVertex>(square->ring)), *k.ctx), 3);
  Polygon* left = ClipPolygonByLine(*square, *k.ctx);
  EXPECT_EQ(k.Ring(left), (V{{5, 0}, {5, 10}, {0, 10}, {0, 0}}));
  EXPECT_EQ(k.Ring(square), (V{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));  // input unchanged
  EXPECT_EQ(LoadBox(left).maxX, 5);

  // In place: the same ring, entry at the first crossing.
  Polygon* p = square;
  ClipPolygonByLineInPlace(&p, 1, *k.ctx);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(From(k.Ring(p), Point{5, 0}), (V{{5, 0}, {5, 10}, {0, 10}, {0, 0}}));
  EXPECT_EQ(LoadBox(p).maxX, 5);
  EXPECT_EQ(PolygonArea(*p, *k.ctx), 50);
}

TEST(ClipPolygonByLine, WholeOrNothingByTheMajorityOfOffLineVertices) {
  Kernel k;
  SetClipLine(*k.ctx, Point{0, -10}, Point{0, 10});  // positive side: x < 0
  Polygon* outside = k.Make({{0, 0}, {10, -5}, {10, 5}});
  Polygon* inside = k.Make({{0, 0}, {-10, 5}, {-10, -5}});
  // Two crossings merged into one: the negative majority wins.
  Polygon* shallow = k.MakeRaw({{-20, 0}, {2, -1}, {2, 1}});
  EXPECT_EQ(ClassifyAgainstLine(k.arena->At(Ref<PolygonVertex>(outside->ring)), *k.ctx), 1);
  EXPECT_EQ(ClipPolygonByLine(*outside, *k.ctx), nullptr);
  EXPECT_EQ(ClassifyAgainstLine(k.arena->At(Ref<PolygonVertex>(inside->ring)), *k.ctx), 2);
  EXPECT_EQ(k.Ring(ClipPolygonByLine(*inside, *k.ctx)), (V{{-10, -5}, {0, 0}, {-10, 5}}));
  EXPECT_EQ(ClassifyAgainstLine(k.arena->At(Ref<PolygonVertex>(shallow->ring)), *k.ctx), 1);
  EXPECT_EQ(CrossingCount(*k.ctx), 1);
  // A tie goes to the positive side.
  Polygon* tie = k.Make({{0, -20}, {10, 0}, {0, 20}, {-10, 0}});
  EXPECT_EQ(ClassifyAgainstLine(k.arena->At(Ref<PolygonVertex>(tie->ring)), *k.ctx), 3);
  // Two crossings merged into one with two vertices on each side: positive.
  Polygon* even = k.MakeRaw({{-20, -1}, {2, -1}, {2, 1}, {-20, 1}});
  EXPECT_EQ(ClassifyAgainstLine(k.arena->At(Ref<PolygonVertex>(even->ring)), *k.ctx), 2);
  EXPECT_EQ(CrossingCount(*k.ctx), 1);
  Polygon* p = outside;
  ClipPolygonByLineInPlace(&p, 0, *k.ctx);
  EXPECT_EQ(p, nullptr);
}

TEST(ClipPolygonByLineInPlace, SplicesNearCrossingsIntoExistingVertices) {
  Kernel k;
  Polygon* p = k.Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  // K1 (97,100) lies 3 from U1 (100,100): U1 stands for it; K2 (50,0) lies 50
  // from the vertex after U2 (0,0): U2's cell takes K2.
  SetClipLine(*k.ctx, Point{97, 100}, Point{50, 0});
  const std::uint32_t top = k.arena->top;
  ClipPolygonByLineInPlace(&p, 1, *k.ctx);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(From(k.Ring(p), Point{100, 100}), (V{{100, 100}, {50, 0}, {100, 0}}));
  EXPECT_EQ(static_cast<std::uint32_t>(k.arena->top), top);
  EXPECT_EQ(k.Lists()[static_cast<int>(FreeList::TopCell)].size(), 1u);
  EXPECT_EQ(LoadBox(p).minX, 50);
  // Both crossings within 4 of the kept vertices: a strip too thin to keep.
  Polygon* q = k.Make({{0, 0}, {20, 0}, {20, 20}, {0, 20}});
  SetClipLine(*k.ctx, Point{18, 30}, Point{18, -10});
  ClipPolygonByLineInPlace(&q, 1, *k.ctx);
  EXPECT_EQ(q, nullptr);
}

TEST(IntersectPolygons, DisjointBoxesBuildNothing) {
  Kernel k;
  Polygon* a = k.Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  Polygon* b = k.Make({{20, 0}, {30, 0}, {30, 10}, {20, 10}});
  const std::uint32_t top = k.arena->top;
  EXPECT_EQ(IntersectPolygons(*a, *b, *k.ctx), nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(k.arena->top), top);
  EXPECT_FALSE(Ref<EdgeRecord>(k.ctx->edgeList));
}

TEST(IntersectPolygons, ContainmentCopiesTheInnerPolygon) {
  Kernel k;
  Polygon* big = k.Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  Polygon* small = k.Make({{40, 40}, {60, 40}, {60, 60}, {40, 60}});
  Polygon* r1 = IntersectPolygons(*small, *big, *k.ctx);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(From(k.Ring(r1), Point{40, 40}), (V{{40, 40}, {60, 40}, {60, 60}, {40, 60}}));
  Polygon* r2 = IntersectPolygons(*big, *small, *k.ctx);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(From(k.Ring(r2), Point{40, 40}), (V{{40, 40}, {60, 40}, {60, 60}, {40, 60}}));
}

TEST(IntersectPolygons, OverlappingSquaresAndTriangles) {
  Kernel k;
  Polygon* a = k.Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  Polygon* b = k.Make({{50, 50}, {150, 50}, {150, 150}, {50, 150}});
  Polygon* r = IntersectPolygons(*a, *b, *k.ctx);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(From(k.Ring(r), Point{50, 50}), (V{{50, 50}, {100, 50}, {100, 100}, {50, 100}}));
  EXPECT_EQ(LoadBox(r).minX, 50);
  EXPECT_EQ(LoadBox(r).maxY, 100);
  // A thin strip through the square: A's edges pass through B.
  Polygon* strip = k.Make({{-50, 40}, {150, 40}, {150, 60}, {-50, 60}});
  Polygon* s = IntersectPolygons(*a, *strip, *k.ctx);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PolygonArea(*s, *k.ctx), 2000);
  Polygon* s2 = IntersectPolygons(*strip, *a, *k.ctx);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(PolygonArea(*s2, *k.ctx), 2000);
  // Shared edge: touching squares give nothing of area.
  Polygon* right = k.Make({{100, 0}, {200, 0}, {200, 100}, {100, 100}});
  Polygon* t = IntersectPolygons(*a, *right, *k.ctx);
  if (t != nullptr) {
    EXPECT_EQ(PolygonArea(*t, *k.ctx), 0);
  }
}

// Run once with no memo and once with one memo kept across every call, as a
// caller crossing many polygons with one B keeps it: a stale edge box would
// pass over crossings.
TEST(IntersectPolygons, EdgeListCacheFollowsThePolygonNotTheAddress) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "memo kept" : "no memo");
    Kernel k;
    EdgeBoxMemo memo;
    auto cross = [&](const Polygon& a, const Polygon& b) {
      return kept ? IntersectPolygons(a, b, *k.ctx, memo) : IntersectPolygons(a, b, *k.ctx);
    };
    Polygon* b = k.Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    Polygon* a1 = k.Make({{50, 50}, {150, 50}, {150, 150}, {50, 150}});
    Polygon* a2 = k.Make({{-50, -50}, {50, -50}, {50, 50}, {-50, 50}});
    ASSERT_NE(cross(*a1, *b), nullptr);
    const Ref<EdgeRecord> list = k.ctx->edgeList;
    ASSERT_TRUE(list);
    ASSERT_NE(cross(*a2, *b), nullptr);
    EXPECT_EQ(Ref<EdgeRecord>(k.ctx->edgeList), list);  // reused
    // B freed and a different polygon made at the same address.
    const std::uint32_t bOff = k.arena->RefOf(b).off;
    FreePolygon(b, *k.ctx);
    // Filled in place, as NewPolygon's callers do: only the free marks the change.
    Polygon* b2 = k.MakeRaw({{200, 200}, {300, 200}, {300, 300}, {200, 300}});
    ASSERT_EQ(k.arena->RefOf(b2).off, bOff);
    Polygon* a3 = k.Make({{250, 250}, {350, 250}, {350, 350}, {250, 350}});
    Polygon* r = cross(*a3, *b2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(From(k.Ring(r), Point{250, 250}), (V{{250, 250}, {300, 250}, {300, 300}, {250, 300}}));
    // A polygon changed in place no longer matches its list either.
    Polygon* a4 = k.Make({{250, 150}, {350, 150}, {350, 260}, {250, 260}});
    ASSERT_NE(cross(*a4, *b2), nullptr);
    SetClipLine(*k.ctx, Point{260, 0}, Point{260, 400});  // keeps x < 260
    Polygon* bb = b2;
    ClipPolygonByLineInPlace(&bb, 1, *k.ctx);
    ASSERT_EQ(bb, b2);
    Polygon* r2 = cross(*a4, *bb);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(PolygonArea(*r2, *k.ctx), 10 * 60);  // a stale list would give 50 x 60
    // Moved in place out of its old box (x 200..260 to 300..360).
    auto v = Ref<PolygonVertex>(bb->ring);
    do {
      k.arena->At(v)->x = static_cast<std::int16_t>(k.arena->At(v)->x + 100);
      v = k.arena->At(v)->next;
    } while (v != Ref<PolygonVertex>(bb->ring));
    UpdatePolygonBounds(*bb, *k.ctx);
    NotePolygonChanged(*k.ctx, bb);
    Polygon* a5 = k.Make({{330, 250}, {430, 250}, {430, 350}, {330, 350}});
    Polygon* r3 = cross(*a5, *bb);
    ASSERT_NE(r3, nullptr);
    EXPECT_EQ(PolygonArea(*r3, *k.ctx), 30 * 50);
  }
}

// ---- exhaustion ----

namespace {
using Op = std::function<bool(Kernel&)>;  // true when the operation produced a result

// For every gap between the ends up to what the operation needs, the
// operation must fail and leave ends and free lists exactly as they were.
void ExpectCleanRefusals(const char* name, const std::function<void(Kernel&)>& setup, const Op& op,
                         bool seedFreeLists) {
  for (std::uint32_t gap = 0;; gap += 4) {
    Kernel k;
    setup(k);
    if (seedFreeLists) {
      FreePolygon(k.Make({{1000, 1000}, {1100, 1000}, {1100, 1100}}), *k.ctx);
      Polygon* kept = KeepPolygon(*k.Make({{1000, 1000}, {1100, 1000}, {1100, 1100}}), *k.ctx);
      FreePolygon(kept, *k.ctx);
      ArenaFree(*k.arena, FreeList::TopRecord24, ArenaTake(*k.arena, FreeList::TopRecord24));
    }
    k.SetGap(gap);
    ClearEdgeCache(*k.ctx);
    const auto header = k.Header();
    const auto lists = k.Lists();
    if (op(k)) {
      EXPECT_GT(gap, 0u) << name;
      return;
    }
    EXPECT_EQ(k.Header(), header) << name << " gap " << gap;
    EXPECT_EQ(k.Lists(), lists) << name << " gap " << gap;
    ASSERT_LT(gap, 4000u) << name << " never succeeds";
  }
}

ShadowQuad Quad4(Point p0, Point p1, Point p2, Point p3) {
  ShadowQuad q{};
  Quad v;
  v.p0 = p0;
  v.p1 = p1;
  v.p2 = p2;
  v.p3 = p3;
  v.dx1 = static_cast<std::int16_t>(p0.x - p1.x);
  v.dy1 = static_cast<std::int16_t>(p0.y - p1.y);
  v.dx2 = static_cast<std::int16_t>(p3.x - p2.x);
  v.dy2 = static_cast<std::int16_t>(p3.y - p2.y);
  StoreQuad(q, v);
  return q;
}
}  // namespace

TEST(KernelExhaustion, EveryRefusedAllocationLeavesTheArenaAsItWas) {
  Polygon* a = nullptr;
  Polygon* b = nullptr;
  Polygon* across = nullptr;  // crosses both edges of the strip s
  auto twoPolygons = [&](Kernel& k) {
    a = k.Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    b = k.Make({{50, 20}, {150, 50}, {120, 150}, {40, 130}});
    across = k.Make({{-20, 20}, {60, 20}, {60, 80}, {-20, 80}});
  };
  const ShadowQuad s = Quad4({0, 100}, {0, 0}, {40, 0}, {40, 100});
  const ShadowQuad t = Quad4({-20, 100}, {60, 0}, {90, 0}, {10, 100});
  for (bool seed : {false, true}) {
    ExpectCleanRefusals(
        "NewPolygon", twoPolygons, [](Kernel& k) { return NewPolygon(6, *k.ctx) != nullptr; }, seed);
    ExpectCleanRefusals(
        "CopyPolygon", twoPolygons, [&](Kernel& k) { return CopyPolygon(*b, *k.ctx) != nullptr; }, seed);
    ExpectCleanRefusals(
        "KeepPolygon", twoPolygons, [&](Kernel& k) { return KeepPolygon(*b, *k.ctx) != nullptr; }, seed);
    ExpectCleanRefusals(
        "ClipPolygonByLine", twoPolygons,
        [&](Kernel& k) {
          SetClipLine(*k.ctx, Point{60, -10}, Point{60, 200});
          return ClipPolygonByLine(*b, *k.ctx) != nullptr;
        },
        seed);
    ExpectCleanRefusals(
        "IntersectPolygons", twoPolygons, [&](Kernel& k) { return IntersectPolygons(*a, *b, *k.ctx) != nullptr; },
        seed);
    ExpectCleanRefusals(
        "IntersectPolygons contained",
        [&](Kernel& k) {
          a = k.Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
          b = k.Make({{40, 40}, {60, 40}, {60, 60}, {40, 60}});
        },
        [&](Kernel& k) { return IntersectPolygons(*b, *a, *k.ctx) != nullptr; }, seed);
    ExpectCleanRefusals(
        "MakeShadowPolygon", twoPolygons, [&](Kernel& k) { return MakeShadowPolygon(t, *k.ctx) != nullptr; }, seed);
    ExpectCleanRefusals(
        "IntersectShadows", twoPolygons, [&](Kernel& k) { return IntersectShadows(s, t, *k.ctx) != nullptr; }, seed);
    ExpectCleanRefusals(
        "CrossShadows", twoPolygons, [&](Kernel& k) { return CrossShadows(s, t, *k.ctx) != nullptr; }, seed);
    ExpectCleanRefusals(
        "ClipPolygonByShadow", twoPolygons,
        [&](Kernel& k) { return ClipPolygonByShadow(s, *across, *k.ctx) != nullptr; }, seed);
  }
}

TEST(KernelExhaustion, InPlaceClipFreesItsPolygonWhenItCannotSplice) {
  Kernel k;
  // Cutting off one corner adds a vertex: the clip needs a new cell.
  Polygon* whole = k.Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  SetClipLine(*k.ctx, Point{100, 60}, Point{60, 100});
  Polygon* pentagon = whole;
  ClipPolygonByLineInPlace(&pentagon, 1, *k.ctx);
  ASSERT_NE(pentagon, nullptr);
  EXPECT_EQ(From(k.Ring(pentagon), Point{0, 0}), (V{{0, 0}, {100, 0}, {100, 60}, {60, 100}, {0, 100}}));
  Polygon* p = k.Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  k.SetGap(0);
  const std::uint32_t top = k.arena->top, low = k.arena->low;
  ClipPolygonByLineInPlace(&p, 1, *k.ctx);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(k.arena->top), top);
  EXPECT_EQ(static_cast<std::uint32_t>(k.arena->low), low);
  EXPECT_EQ(k.Lists()[static_cast<int>(FreeList::TopCell)].size(), 4u);
}

TEST(RingBuilder, LeavesTheBytesOfAppendVertexCallByCall) {
  struct Case {
    const char* what;
    V points;
    std::uint32_t gap;   // bytes left between the ends; 0 = plenty
    bool cachedPolygon;  // the polygon is the one the edge-list cache belongs to
  };
  const Case cases[] = {
      {"plain ring", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0, false},
      {"merged into the last and the first", {{0, 0}, {2, 2}, {100, 0}, {100, 100}, {3, 1}, {0, 100}}, 0, false},
      {"box grows both ways", {{50, 50}, {10, 60}, {90, 40}, {-30, 120}, {70, -80}}, 0, false},
      {"cache generation bumped per vertex", {{0, 0}, {100, 0}, {100, 100}}, 0, true},
      {"arena runs out after two cells", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 2 * kCellSize, true},
  };
  for (const Case& c : cases) {
    Kernel byCall, byBuilder;
    Polygon* polys[2] = {};
    for (int i = 0; i < 2; ++i) {
      Kernel& k = i == 0 ? byCall : byBuilder;
      polys[i] = k.Make({{-500, -500}});  // a ring to grow, its entry already set
      if (c.cachedPolygon) k.ctx->edgeListPolygon = k.arena->RefOf(polys[i]);
      if (c.gap != 0) k.SetGap(c.gap);
    }
    Polygon* p1 = polys[0];
    Polygon* p2 = polys[1];
    std::vector<detail::Grow> want, got;
    for (Point pt : c.points) want.push_back(detail::AppendVertex(pt.x, pt.y, *p1, *byCall.ctx));
    detail::RingBuilder ring(*p2, *byBuilder.ctx);
    for (Point pt : c.points) got.push_back(ring.Append(pt));
    ring.Flush();
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(byBuilder.buffer, byCall.buffer) << c.what;
    EXPECT_EQ(ring.Added(), static_cast<int>(std::count(want.begin(), want.end(), detail::Grow::Added))) << c.what;
  }
}

TEST(ClipPolygonByLineInPlace, KeepsThePositiveArcAndItsBox) {
  // Regular n-gons, positively oriented, clipped by lines at several angles.
  for (int n : {5, 12, 40}) {
    for (int line = 0; line < 6; ++line) {
      Kernel k(256 * 1024);
      Polygon* p = NewEmptyPolygon(*k.ctx);
      V ring;
      for (int i = 0; i < n; ++i) {
        // Integer points on a circle of radius 2000.
        const double t = 6.283185307179586 * i / n;
        const Point pt{static_cast<std::int16_t>(std::lround(2000 * std::cos(t))),
                       static_cast<std::int16_t>(std::lround(2000 * std::sin(t)))};
        ASSERT_NE(AddVertex(pt.x, pt.y, *p, *k.ctx), nullptr);
        ring.push_back(pt);
      }
      const Point lp{static_cast<std::int16_t>(-2500 + 300 * line), -3000};
      const Point lq{static_cast<std::int16_t>(2500 - 500 * line), 3000};
      SetClipLine(*k.ctx, lp, lq);
      const ClipContext& ctx = *k.ctx;
      std::size_t kept = 0;
      for (Point v : ring) kept += ClipSide(ctx, v) > kSideBand;
      ClipPolygonByLineInPlace(&p, 1, *k.ctx);
      ASSERT_NE(p, nullptr) << n << " " << line;
      const V out = k.Ring(p);
      // The vertices clearly on the kept side, in ring order, plus the two crossings.
      EXPECT_EQ(out.size(), kept + 2) << n << " " << line;
      // Truncated crossings lie within a unit step of the line.
      const std::int32_t slack = std::abs(static_cast<std::int32_t>(ctx.dx)) +
                                 std::abs(static_cast<std::int32_t>(ctx.dy));
      for (Point v : out) EXPECT_GE(ClipSide(ctx, v), -slack) << n << " " << line;
      const Box box = LoadBox(p);
      ASSERT_EQ(UpdatePolygonBounds(*p, *k.ctx), 1);
      const Box again = LoadBox(p);
      EXPECT_EQ(std::tie(box.minX, box.minY, box.maxX, box.maxY),
                std::tie(again.minX, again.minY, again.maxX, again.maxY))
          << n << " " << line;
    }
  }
}
