#include <gtest/gtest.h>

#include "KernelFixture.h"
#include "engine/kernel/ShadowPolygon.h"

using namespace engine;
using enginetest::Kernel;
using V = std::vector<Point>;

namespace {
ShadowQuad Strip(Point p0, Point p1, Point p2, Point p3, std::int16_t min = 0, std::int16_t max = 0) {
  Quad v;
  v.p0 = p0;
  v.p1 = p1;
  v.p2 = p2;
  v.p3 = p3;
  v.min = min;
  v.max = max;
  v.dx1 = static_cast<std::int16_t>(p0.x - p1.x);
  v.dy1 = static_cast<std::int16_t>(p0.y - p1.y);
  v.dx2 = static_cast<std::int16_t>(p3.x - p2.x);
  v.dy2 = static_cast<std::int16_t>(p3.y - p2.y);
  ShadowQuad q{};
  StoreQuad(q, v);
  return q;
}
Box B(std::int16_t minX, std::int16_t minY, std::int16_t maxX, std::int16_t maxY) {
  return Box{minX, minY, maxX, maxY};
}

// Vertical strip x 0..10 between the sides y = 0 (side 1) and y = 100 (side 2).
const ShadowQuad kStripX = Strip({0, 100}, {0, 0}, {10, 0}, {10, 100}, 0, 10);
// Horizontal strip y 0..10 between the sides x = 0 and x = 100.
const ShadowQuad kStripY = Strip({100, 0}, {0, 0}, {0, 10}, {100, 10}, 0, 10);
// A slanted strip: the first edge runs x = y / 5.
const ShadowQuad kSlantX = Strip({20, 100}, {0, 0}, {10, 0}, {30, 100}, 0, 30);
}  // namespace

TEST(MakeShadowPolygon, StripLengthenedByAFifthAtBothEnds) {
  Kernel k;
  Polygon* p = MakeShadowPolygon(Strip({0, 10}, {0, 0}, {10, 0}, {10, 10}), *k.ctx);
  EXPECT_EQ(k.Ring(p), (V{{0, 12}, {0, -2}, {10, -2}, {10, 12}}));
  EXPECT_EQ(LoadBox(p).minY, -2);
  EXPECT_EQ(LoadBox(p).maxY, 12);
}

TEST(MakeShadowPolygon, CrossingEdgesGiveATriangle) {
  Kernel k;
  // Edges cross at (50,50), equally far from all corners: F = 0 keeps B, C, X,
  // which run clockwise and so come out as X, C, B.
  Polygon* x = MakeShadowPolygon(Strip({0, 100}, {100, 0}, {0, 0}, {100, 100}), *k.ctx);
  EXPECT_EQ(k.Ring(x), (V{{50, 50}, {-20, -20}, {120, -20}}));
  // The second edge line passes exactly through A: B, A, C, turned round.
  Polygon* a = MakeShadowPolygon(Strip({0, 100}, {100, 0}, {-40, 160}, {0, 80}), *k.ctx);
  EXPECT_EQ(k.Ring(a), (V{{-48, 176}, {-20, 120}, {120, -20}}));
  // The edges cross at P2 (0,-10), nearer P1 and P2 than P0 and P3: F < 0 gives A, X, D.
  Polygon* t = MakeShadowPolygon(Strip({0, 100}, {0, 0}, {0, -10}, {50, 100}), *k.ctx);
  EXPECT_EQ(k.Ring(t), (V{{0, 120}, {0, -10}, {60, 122}}));
  // C on the first line (within the band) and D inside: A, C, D.
  Polygon* c = MakeShadowPolygon(Strip({0, 100}, {0, 0}, {10, 50}, {60, 100}), *k.ctx);
  EXPECT_EQ(k.Ring(c), (V{{0, 120}, {0, 40}, {70, 110}}));
  // C on the first line and D outside it: nothing.
  EXPECT_EQ(MakeShadowPolygon(Strip({0, 100}, {0, 0}, {-10, 50}, {-60, 0}), *k.ctx), nullptr);
}

namespace {
std::int64_t TwiceArea(const V& r) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Point p = r[i], q = r[(i + 1) % r.size()];
    sum += static_cast<std::int64_t>(p.x) * q.y - static_cast<std::int64_t>(q.x) * p.y;
  }
  return sum;
}
}  // namespace

// Every polygon comes out positively oriented, so a clip keeps the side it
// is asked for.
TEST(MakeShadowPolygon, EveryRingIsPositiveAndClipsKeepTheRightSide) {
  const ShadowQuad quads[] = {
      Strip({40, 100}, {100, 0}, {0, 0}, {60, 100}),   // side 1 swapped, crossing nearer side 2
      Strip({100, 100}, {40, 0}, {60, 0}, {0, 100}),   // side 2 swapped, crossing nearer side 1
      Strip({0, 100}, {100, 0}, {0, 0}, {100, 100}),   // crossing in the middle
      Strip({0, 100}, {100, 0}, {-40, 160}, {0, 80}),  // second line through A
      Strip({0, 100}, {0, 0}, {0, -10}, {50, 100}),    // meeting at P2
      Strip({0, 100}, {0, 0}, {10, 50}, {60, 100}),    // C on the first line
      Strip({20, 100}, {0, 0}, {10, 0}, {30, 100}),    // plain strip
  };
  int i = 0;
  for (const ShadowQuad& q : quads) {
    SCOPED_TRACE(i++);
    Kernel k;
    Polygon* p = MakeShadowPolygon(q, *k.ctx);
    ASSERT_NE(p, nullptr);
    const V ring = k.Ring(p);
    EXPECT_GT(TwiceArea(ring), 0);
    // x >= 30 for the first example (its clockwise form kept the left part),
    // the middle of the box for the others.
    const std::int16_t cut = i == 1 ? 30 : static_cast<std::int16_t>((LoadBox(p).minX + LoadBox(p).maxX) / 2);
    const ShadowQuad right = Strip({cut, 100}, {cut, 0}, {500, 0}, {500, 100});
    Polygon* c = ClipPolygonByFirstEdge(right, *p, *k.ctx);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(LoadBox(c).minX, cut);
    EXPECT_EQ(LoadBox(c).maxX, LoadBox(p).maxX);
  }
}

TEST(ShadowClippers, StripAndEdgeClips) {
  Kernel k;
  const ShadowQuad s = Strip({0, 100}, {0, 0}, {40, 0}, {40, 100}, 0, 40);
  Polygon* sq = k.Make({{-20, 20}, {60, 20}, {60, 80}, {-20, 80}});
  Polygon* both = ClipPolygonByShadow(s, *sq, *k.ctx);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(PolygonArea(*both, *k.ctx), 40 * 60);
  EXPECT_EQ(LoadBox(both).minX, 0);
  EXPECT_EQ(LoadBox(both).maxX, 40);
  EXPECT_EQ(PolygonArea(*ClipPolygonByFirstEdge(s, *sq, *k.ctx), *k.ctx), 60 * 60);
  EXPECT_EQ(LoadBox(ClipPolygonByFirstEdge(s, *sq, *k.ctx)).minX, 0);
  EXPECT_EQ(LoadBox(ClipPolygonBySecondEdge(s, *sq, *k.ctx)).maxX, 40);
  EXPECT_EQ(ClipPolygonByShadow(s, *k.Make({{100, 0}, {200, 0}, {200, 50}}), *k.ctx), nullptr);

  // T's lengthened strip (x 20..60, y -20..120) clipped to S.
  const ShadowQuad t = Strip({20, 100}, {20, 0}, {60, 0}, {60, 100}, 20, 60);
  Polygon* common = IntersectShadows(s, t, *k.ctx);
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(PolygonArea(*common, *k.ctx), 20 * 140);
  EXPECT_EQ(LoadBox(common).minX, 20);
  EXPECT_EQ(LoadBox(common).maxX, 40);
  EXPECT_EQ(IntersectShadows(s, Strip({80, 100}, {80, 0}, {90, 0}, {90, 100}), *k.ctx), nullptr);
}

// The boxed clip against the walking one on twin buffers: the same result
// and every byte of the buffer alike, clip context and free lists included,
// after an earlier cut has left crossings in the context.
TEST(ShadowClippers, BoxedClipLeavesEveryByteAsTheWalkDoes) {
  // Edges one unit long: the side band reaches nine units from them.
  const ShadowQuad shortEdges = Strip({0, 1}, {0, 0}, {40, 0}, {40, 1}, 0, 40);
  // A first edge from the plane's corner: side values past 32 bits at the
  // far corner.
  const ShadowQuad wide = Strip({-32768, -32768}, {-1, 0}, {100, 0}, {100, 100}, -32768, 100);
  struct Case {
    const char* name;
    ShadowQuad strip;
    V ring;
    BoxedClip how;
    std::uint32_t gap;  // 0: room enough
  };
  const Case cases[] = {
      {"inside both edges", kStripX, {{2, 20}, {8, 20}, {8, 60}, {2, 60}}, BoxedClip::Copied, 0},
      {"beyond the first edge", kStripX, {{-30, 20}, {-20, 20}, {-20, 60}}, BoxedClip::Beyond, 0},
      {"beyond the second edge", kStripX, {{20, 20}, {30, 20}, {30, 60}}, BoxedClip::Copied, 0},
      {"across the first edge", kStripX, {{-5, 20}, {5, 20}, {5, 60}, {-5, 60}}, BoxedClip::Walked, 0},
      {"across the second edge", kStripX, {{5, 20}, {15, 20}, {15, 60}, {5, 60}}, BoxedClip::Walked, 0},
      {"across both edges", kStripX, {{-5, 20}, {15, 20}, {15, 60}, {-5, 60}}, BoxedClip::Walked, 0},
      {"inside, box across a slanted edge", kSlantX, {{5, 10}, {12, 60}, {4, 10}}, BoxedClip::Walked, 0},
      {"a vertex in the band inside", shortEdges, {{9, 20}, {30, 20}, {30, 60}}, BoxedClip::Walked, 0},
      {"just past the band inside", shortEdges, {{10, 20}, {30, 20}, {30, 60}}, BoxedClip::Copied, 0},
      {"a vertex in the band outside", shortEdges, {{-20, 20}, {-9, 20}, {-9, 60}}, BoxedClip::Walked, 0},
      {"just past the band outside", shortEdges, {{-20, 20}, {-10, 20}, {-10, 60}}, BoxedClip::Beyond, 0},
      {"a vertex in the second band", shortEdges, {{20, 20}, {31, 20}, {31, 60}}, BoxedClip::Walked, 0},
      {"past 32 bits", wide, {{32000, 32000}, {32767, 32000}, {32767, 32767}}, BoxedClip::Walked, 0},
      {"a copy without room", kStripX, {{2, 20}, {8, 20}, {8, 60}, {2, 60}}, BoxedClip::Copied, 20},
      {"a cut without room", kStripX, {{-5, 20}, {5, 20}, {5, 60}, {-5, 60}}, BoxedClip::Walked, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kernel walk, boxed;
    Polygon* results[2] = {};
    BoxedClip how = BoxedClip::Walked;
    for (Kernel* k : {&walk, &boxed}) {
      ClipPolygonByShadow(kSlantX, *k->Make({{-20, 10}, {20, 10}, {20, 50}, {-20, 50}}), *k->ctx);
      Polygon* poly = k->Make({});
      for (Point v : c.ring) AddVertex(v.x, v.y, *poly, *k->ctx);
      if (c.gap != 0) k->SetGap(c.gap);
      results[k == &boxed ? 1 : 0] = k == &boxed ? ClipPolygonByShadowBoxed(c.strip, *poly, *k->ctx, how)
                                                 : ClipPolygonByShadow(c.strip, *poly, *k->ctx);
    }
    EXPECT_EQ(how, c.how);
    EXPECT_EQ(walk.arena->RefOf(results[0]).off, boxed.arena->RefOf(results[1]).off);
    EXPECT_EQ(walk.Ring(results[0]), boxed.Ring(results[1]));
    EXPECT_TRUE(walk.buffer == boxed.buffer);
  }
}

TEST(CrossShadows, QuadrilateralOfFourEdgeLines) {
  Kernel k;
  const ShadowQuad s = Strip({0, 100}, {0, 0}, {40, 0}, {40, 100});
  const ShadowQuad t = Strip({100, 30}, {0, 30}, {0, 60}, {100, 60});
  Polygon* q = CrossShadows(s, t, *k.ctx);
  ASSERT_NE(q, nullptr);
  // Along S's first edge (downward): the crossing with y = 60 first.
  EXPECT_EQ(k.Ring(q), (V{{0, 60}, {0, 30}, {40, 30}, {40, 60}}));
  EXPECT_EQ(PolygonArea(*q, *k.ctx), 1200);
  // Parallel strips cross nowhere, and nothing is divided by zero.
  const std::uint32_t top = k.arena->top;
  EXPECT_EQ(CrossShadows(s, Strip({60, 100}, {60, 0}, {70, 0}, {70, 100}), *k.ctx), nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(k.arena->top), top);
}

// Two nearly parallel row Shadows of different touches (a group slanted by 3
// elements across a wide frame, and the straight group) meet 24,000 and
// 65,000 units left of the frame's side: the four edge-line crossings would
// wrap into a crossed ring reaching x = 31,574. What the Shadows share lies
// between the sides, a sliver at the left side: the quads' own intersection.
TEST(CrossShadows, CornersOffTheSixteenBitPlaneGiveTheQuadsIntersection) {
  Kernel k;
  const ShadowQuad s = Strip({-10240, -359}, {10240, -479}, {10240, -320}, {-10240, -200});
  const ShadowQuad t = Strip({-10240, -220}, {10240, -220}, {10240, 20}, {-10240, 20});
  Polygon* q = CrossShadows(s, t, *k.ctx);
  ASSERT_NE(q, nullptr);
  const Box b = LoadBox(q);
  EXPECT_GE(b.minX, -10240 - 20480 / 5);  // t's polygon reaches a fifth past the side
  EXPECT_LE(b.maxX, -10240 + 4000);
  EXPECT_GE(b.minY, -220);
  EXPECT_LE(b.maxY, -176);
  EXPECT_GT(TwiceArea(k.Ring(q)), 0);
  Kernel k2;
  Polygon* i = IntersectShadows(s, t, *k2.ctx);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(k.Ring(q), k2.Ring(i));
  // Shadows that cross on the plane keep their four edge-line corners.
  const ShadowQuad steeper = Strip({-10240, -400}, {10240, 400}, {10240, 600}, {-10240, -200});
  EXPECT_EQ(k.Ring(CrossShadows(steeper, t, *k.ctx)).size(), 4u);
}

TEST(BoxMeasures, DistanceGapsAndOffsets) {
  EXPECT_EQ(BoxDistance(5, 5, B(0, 0, 10, 10)), 0);
  EXPECT_EQ(BoxDistance(-3, 5, B(0, 0, 10, 10)), 3);
  EXPECT_EQ(BoxDistance(13, 14, B(0, 0, 10, 10)), 7);
  EXPECT_EQ(BoxDistance(10, 0, B(0, 0, 10, 10)), 0);

  EXPECT_EQ(ShadowBoxGapX(B(-10, 0, -4, 10), kStripX), 4);
  EXPECT_EQ(ShadowBoxGapX(B(15, 0, 20, 10), kStripX), 5);
  EXPECT_EQ(ShadowBoxGapX(B(2, 0, 8, 10), kStripX), 0);
  EXPECT_EQ(ShadowBoxGapX(B(-10, 0, 0, 10), kStripX), 0);  // touching
  EXPECT_EQ(ShadowBoxGapRight(B(-10, 0, -4, 10), kStripX), 0);
  EXPECT_EQ(ShadowBoxGapRight(B(15, 0, 20, 10), kStripX), 5);
  // Slanted first edge: the gap at the box's nearer corner (x = 2 at y = 10).
  EXPECT_EQ(ShadowBoxGapX(B(-10, 10, -4, 50), kSlantX), 6);

  EXPECT_EQ(ShadowBoxGapY(B(0, -9, 10, -5), kStripY), 5);
  EXPECT_EQ(ShadowBoxGapY(B(0, 15, 10, 20), kStripY), 5);
  EXPECT_EQ(ShadowBoxGapY(B(0, 2, 10, 8), kStripY), 0);
  // Only the level of P2 counts for the second edge, whatever its slope.
  const ShadowQuad slopedY = Strip({100, 0}, {0, 0}, {0, 10}, {100, 50});
  EXPECT_EQ(ShadowBoxGapY(B(90, 15, 100, 20), slopedY), 5);
  EXPECT_EQ(ShadowBoxGapBelow(B(90, 15, 100, 20), slopedY), 5);
  EXPECT_EQ(ShadowBoxGapBelow(B(0, 5, 10, 20), kStripY), 0);

  EXPECT_EQ(PointShadowOffsetX(5, 50, kStripX), -5);  // inside: minus the distance to the farther edge
  EXPECT_EQ(PointShadowOffsetX(-2, 50, kStripX), 2);
  EXPECT_EQ(PointShadowOffsetX(13, 50, kStripX), 3);
  EXPECT_EQ(PointShadowOffsetX(2, 50, kStripX), -8);
  EXPECT_EQ(PointShadowOffsetY(50, 5, kStripY), -5);
  EXPECT_EQ(PointShadowOffsetY(50, -4, kStripY), 4);
  EXPECT_EQ(PointShadowOffsetY(50, 16, kStripY), 6);
}

TEST(BoxMeasures, SideClassifications) {
  struct Case {
    Box box;
    std::uint8_t first, second, classify;
  };
  const Case xCases[] = {
      {B(-8, 0, 0, 10), 2, 1, 2},   // maxX = min: outside the first edge
      {B(10, 0, 20, 10), 1, 3, 3},  // minX = max: outside the second edge
      {B(2, 0, 8, 10), 1, 1, 1},   {B(-8, 0, 1, 10), 1, 1, 1}, {B(9, 0, 20, 10), 1, 1, 1},
  };
  for (const Case& c : xCases) {
    EXPECT_EQ(TestBoxFirstEdgeX(c.box, kStripX), c.first);
    EXPECT_EQ(TestBoxSecondEdgeX(c.box, kStripX), c.second);
    EXPECT_EQ(ClassifyBoxVsShadowX(c.box, kStripX), c.classify);
  }
  // Left of the slanted first edge near the top, although right of min.
  EXPECT_EQ(TestBoxFirstEdgeX(B(1, 90, 3, 100), kSlantX), 2);
  EXPECT_EQ(ClassifyBoxVsShadowX(B(1, 90, 3, 100), kSlantX), 2);
  EXPECT_EQ(ClassifyBoxVsShadowX(B(15, 90, 18, 100), kSlantX), 2);
  EXPECT_EQ(ClassifyBoxVsShadowX(B(19, 90, 25, 100), kSlantX), 1);
  const Case yCases[] = {
      {B(0, -8, 10, 0), 2, 1, 2},
      {B(0, 10, 10, 20), 1, 3, 3},
      {B(0, 2, 10, 8), 1, 1, 1},
  };
  // The horizontal strip as the Y measures see it: first edge y = 0 running +x.
  const ShadowQuad y = Strip({0, 0}, {100, 0}, {100, 10}, {0, 10}, 0, 10);
  for (const Case& c : yCases) {
    EXPECT_EQ(TestBoxFirstEdgeY(c.box, y), c.first);
    EXPECT_EQ(TestBoxSecondEdgeY(c.box, y), c.second);
    EXPECT_EQ(ClassifyBoxVsShadowY(c.box, y), c.classify);
  }
}

TEST(BoxMeasures, Overhangs) {
  struct Case {
    std::int16_t (*fn)(const Box&, const ShadowQuad&, std::int16_t&);
    const ShadowQuad* q;
    Box box;
    std::int16_t result, depth;
  };
  const Case cases[] = {
      {MeasureBoxOutsideFirstEdgeX, &kStripX, B(-8, 0, -2, 10), 2, -8},
      {MeasureBoxOutsideFirstEdgeX, &kStripX, B(2, 0, 8, 10), 0, 0},
      {MeasureBoxOutsideFirstEdgeX, &kSlantX, B(-10, 0, -5, 50), 5, -20},
      {MeasureBoxOutsideSecondEdgeX, &kStripX, B(12, 0, 15, 10), 2, 5},
      {MeasureBoxOutsideSecondEdgeX, &kStripX, B(2, 0, 8, 10), 0, 0},
      {MeasureBoxOutsideShadowX, &kStripX, B(-8, 0, -2, 10), 2, -8},
      {MeasureBoxOutsideShadowX, &kStripX, B(12, 0, 15, 10), 2, 5},
      {MeasureBoxOutsideShadowX, &kStripX, B(2, 0, 8, 10), 0, 0},
      {MeasureBoxOutsideFirstEdgeY, &kStripY, B(0, -8, 10, -2), 2, -8},
      {MeasureBoxOutsideSecondEdgeY, &kStripY, B(0, 12, 10, 15), 2, 5},
      {MeasureBoxOutsideSecondEdgeY, &kStripY, B(0, 2, 10, 8), 0, 0},
      {MeasureBoxOutsideShadowY, &kStripY, B(0, -8, 10, -2), 2, -8},
      {MeasureBoxOutsideShadowY, &kStripY, B(0, 12, 10, 15), 2, 5},
      {MeasureBoxOutsideShadowY, &kStripY, B(0, 2, 10, 8), 0, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::int16_t depth = 99;
    EXPECT_EQ(c.fn(c.box, *c.q, depth), c.result) << i;
    EXPECT_EQ(depth, c.depth) << i;
    ++i;
  }
}
