// IntersectPolygons against a double-precision convex clipper of the test's
// own, on random convex pairs. Areas agree within 2 % + 50 square units plus
// one unit times the perimeter: the kernel truncates crossings toward zero
// (less than a unit per axis) and drops a vertex within Manhattan 4 of its
// neighbour, which on a long thin sliver moves area by about its length.
// Every vertex lies within 5 units of the other outline. Pairs where a vertex
// of one lies within 8 units of the other's outline are left out: there the
// kernel's near-vertex rules (merging, the distance-4 re-decision of a
// crossing from stand-in vertices) decide from truncated points and are not
// exact by design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "KernelFixture.h"
#include "engine/kernel/Polygon.h"

using namespace engine;
using enginetest::Kernel;

namespace {
struct D2 {
  double x, y;
};
using Ring = std::vector<D2>;

double Cross(D2 o, D2 a, D2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double Area(const Ring& r) {
  double s = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const D2 a = r[i], b = r[(i + 1) % r.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return std::fabs(s) / 2;
}

// Sutherland-Hodgman: subject clipped by each edge of the convex, counter-clockwise clip ring.
Ring Clip(Ring subject, const Ring& clip) {
  for (std::size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
    const D2 a = clip[i], b = clip[(i + 1) % clip.size()];
    Ring out;
    for (std::size_t j = 0; j < subject.size(); ++j) {
      const D2 p = subject[j], q = subject[(j + 1) % subject.size()];
      const double sp = Cross(a, b, p), sq = Cross(a, b, q);
      if (sp >= 0) out.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
    subject = out;
  }
  return subject;
}

double Perimeter(const Ring& r) {
  double s = 0;
  for (std::size_t i = 0; i < r.size(); ++i)
    s += std::hypot(r[(i + 1) % r.size()].x - r[i].x, r[(i + 1) % r.size()].y - r[i].y);
  return s;
}

double SegmentDistance(D2 p, D2 a, D2 b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = dx * dx + dy * dy;
  double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double OutlineDistance(D2 p, const Ring& r) {
  double best = 1e18;
  for (std::size_t i = 0; i < r.size(); ++i) best = std::min(best, SegmentDistance(p, r[i], r[(i + 1) % r.size()]));
  return best;
}

// Convex hull, counter-clockwise, of integer points.
std::vector<Point> Hull(std::vector<Point> pts) {
  std::sort(pts.begin(), pts.end(), [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() < 3) return pts;
  auto cross = [](Point o, Point a, Point b) {
    return static_cast<long>(a.x - o.x) * (b.y - o.y) - static_cast<long>(a.y - o.y) * (b.x - o.x);
  };
  std::vector<Point> h(2 * pts.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0) --k;
    h[k++] = pts[i - 1];
  }
  h.resize(k - 1);
  return h;
}

std::vector<Point> RandomConvex(std::mt19937& rng, double cx, double cy, double r) {
  std::uniform_int_distribution<int> count(3, 9);
  std::uniform_real_distribution<double> angle(0, 2 * M_PI), stretch(0.4, 1.0);
  const int n = count(rng);
  const double sx = stretch(rng), sy = stretch(rng);
  std::vector<Point> pts;
  for (int i = 0; i < n; ++i) {
    const double a = angle(rng);
    pts.push_back(Point{static_cast<std::int16_t>(std::lround(cx + r * sx * std::cos(a))),
                        static_cast<std::int16_t>(std::lround(cy + r * sy * std::sin(a)))});
  }
  return Hull(pts);
}

Ring ToRing(const std::vector<Point>& pts) {
  Ring r;
  for (Point p : pts) r.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  return r;
}
}  // namespace

TEST(IntersectPolygonsProperty, AgreesWithADoublePrecisionClipper) {
  Kernel k(1 << 20);
  const std::uint32_t startTop = k.arena->top;
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> centre(-5000, 5000), radius(15, 600), offset(-0.5, 0.5);
  int compared = 0, overlapping = 0;
  for (int iter = 0; iter < 40000 && compared < 10000; ++iter) {
    k.arena->top = startTop;
    for (auto& h : k.arena->freeHead) h = 0;
    ClearEdgeCache(*k.ctx);

    const double cx = centre(rng), cy = centre(rng), ra = radius(rng), rb = radius(rng);
    const double reach = ra + rb;
    Polygon* a = nullptr;
    Polygon* b = nullptr;
    for (auto* target : {&a, &b}) {
      const bool first = target == &a;
      const auto pts = RandomConvex(rng, first ? cx : cx + reach * offset(rng), first ? cy : cy + reach * offset(rng),
                                    first ? ra : rb);
      Polygon* p = NewEmptyPolygon(*k.ctx);
      for (Point v : pts) AddVertex(v.x, v.y, *p, *k.ctx);
      *target = p;
    }
    if (VertexCount(*a, *k.ctx) < 3 || VertexCount(*b, *k.ctx) < 3) continue;
    // The reference works on the rings as the kernel holds them.
    const Ring ra2 = ToRing(k.Ring(a)), rb2 = ToRing(k.Ring(b));
    bool general = true;
    for (const D2& v : ra2) general = general && OutlineDistance(v, rb2) >= 8;
    for (const D2& v : rb2) general = general && OutlineDistance(v, ra2) >= 8;
    if (!general) continue;
    const Ring expect = Clip(ra2, rb2);
    const double expectArea = expect.size() >= 3 ? Area(expect) : 0;
    const double tolerance = 0.02 * expectArea + 50 + (expect.size() >= 3 ? Perimeter(expect) : 0.0);
    Polygon* got = IntersectPolygons(*a, *b, *k.ctx);
    ++compared;
    if (expectArea > 0) ++overlapping;
    if (got == nullptr) {
      EXPECT_LE(expectArea, tolerance) << "iteration " << iter;
      continue;
    }
    const double gotArea = PolygonArea(*got, *k.ctx);
    EXPECT_NEAR(gotArea, expectArea, tolerance) << "iteration " << iter;
    const Ring gotRing = ToRing(k.Ring(got));
    if (expect.size() >= 3) {
      for (const D2& v : gotRing) EXPECT_LE(OutlineDistance(v, expect), 5.0) << "iteration " << iter;
      for (const D2& v : expect) EXPECT_LE(OutlineDistance(v, gotRing), 5.0) << "iteration " << iter;
    }
    if (HasFailure()) {
      auto dump = [](const Ring& r) {
        std::string out;
        for (const D2& v : r) out += "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ") ";
        return out;
      };
      ADD_FAILURE() << "first failing pair: iteration " << iter << "\nA " << dump(ra2) << "\nB " << dump(rb2)
                    << "\ngot " << dump(gotRing) << "\nexpect " << dump(expect);
      return;
    }
  }
  EXPECT_EQ(compared, 10000);
  EXPECT_GT(overlapping, 4000);
}

// Two crossings of one edge that truncate to the same point: the entry must
// still come before the exit, or the walk follows the wrong outline.
TEST(IntersectPolygonsProperty, CoincidingTruncatedCrossingsKeepTheirOrder) {
  Kernel k;
  Polygon* a = k.Make(
      {{-4431, -2965}, {-4173, -3098}, {-4103, -3026}, {-4123, -2881}, {-4321, -2828}, {-4328, -2831}, {-4413, -2901}});
  Polygon* b = k.Make({{-4218, -3075}, {-3753, -2751}, {-4197, -2819}, {-4214, -2857}});
  const Ring expect = Clip(ToRing(k.Ring(a)), ToRing(k.Ring(b)));
  Polygon* got = IntersectPolygons(*a, *b, *k.ctx);
  ASSERT_NE(got, nullptr);
  EXPECT_NEAR(PolygonArea(*got, *k.ctx), Area(expect), 0.02 * Area(expect) + 50);
}

// Outlines that meet at vertices and along edges: a vertex of one lying on an
// edge of the other is met by both of its edges, and a vertex shared by both
// is met again from the next edge. The walk must not go round an outline
// between two crossings at one point.
TEST(IntersectPolygonsProperty, OutlinesMeetingAtVerticesAndAlongEdges) {
  struct Case {
    std::vector<Point> a, b;
  };
  const Case cases[] = {
      // Diamond inscribed in the square: its corners lie on the square's edges.
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{50, 0}, {100, 50}, {50, 100}, {0, 50}}},
      // Inside, touching one edge at one corner.
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{50, 0}, {80, 40}, {20, 40}}},
      // A corner shared by both, another corner on an edge.
      {{{20, 30}, {110, 30}, {110, 110}}, {{30, 70}, {90, 0}, {110, 30}, {60, 110}}},
      {{{10, 0}, {100, 0}, {100, 100}, {80, 120}, {20, 110}}, {{20, 100}, {60, 20}, {100, 0}, {120, 90}}},
      {{{0, 0}, {40, 0}, {70, 20}, {50, 100}, {10, 100}},
       {{10, 20}, {100, 10}, {110, 10}, {120, 80}, {80, 90}, {10, 100}}},
      // Two edges lying on each other.
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{50, 0}, {150, 0}, {150, 100}, {50, 100}}},
      // A corner on an edge, the opposite edge through a corner.
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{50, 0}, {150, 50}, {50, 150}, {-50, 50}}},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      Kernel k;
      Polygon* a = NewEmptyPolygon(*k.ctx);
      Polygon* b = NewEmptyPolygon(*k.ctx);
      for (Point v : swap ? c.b : c.a) AddVertex(v.x, v.y, *a, *k.ctx);
      for (Point v : swap ? c.a : c.b) AddVertex(v.x, v.y, *b, *k.ctx);
      const Ring expect = Clip(ToRing(k.Ring(a)), ToRing(k.Ring(b)));
      Polygon* got = IntersectPolygons(*a, *b, *k.ctx);
      ASSERT_NE(got, nullptr) << c.a.front().x << " swap " << swap;
      const Ring gotRing = ToRing(k.Ring(got));
      EXPECT_NEAR(PolygonArea(*got, *k.ctx), Area(expect), 0.02 * Area(expect) + 50)
          << c.a.front().x << " swap " << swap;
      for (const D2& v : gotRing) EXPECT_LE(OutlineDistance(v, expect), 1.0) << c.a.front().x << " swap " << swap;
      for (const D2& v : expect) EXPECT_LE(OutlineDistance(v, gotRing), 1.0) << c.a.front().x << " swap " << swap;
    }
  }
}

namespace {
// Lattice shapes, positively oriented, in lattice units.
const std::vector<std::vector<Point>> kGridShapes = {
    {{0, 0}, {2, 0}, {2, 2}, {0, 2}},                  // square
    {{0, 0}, {4, 0}, {4, 1}, {0, 1}},                  // thin rectangle
    {{0, 0}, {2, 0}, {0, 2}},                          // right triangle
    {{1, 0}, {2, 1}, {1, 2}, {0, 1}},                  // diamond
    {{0, 0}, {4, 0}, {3, 2}, {1, 2}},                  // trapezoid
    {{1, 0}, {3, 0}, {4, 1}, {3, 2}, {1, 2}, {0, 1}},  // hexagon
    {{0, 0}, {4, 0}, {4, 4}, {0, 4}},                  // large square
    {{0, 0}, {4, 0}, {2, 2}},                          // flat triangle
    {{0, 0}, {2, 0}, {3, 1}, {1, 1}},                  // parallelogram
    {{0, 0}, {2, 0}, {2, 2}, {1, 3}, {0, 2}},          // house
};

struct GridPair {
  std::vector<Point> a, b;
};

// Shape s turned by quarter turns, scaled, moved, with its ring starting at
// vertex `start`.
std::vector<Point> Place(const std::vector<Point>& s, int turns, int scale, int ox, int oy, std::size_t start) {
  std::vector<Point> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    Point p = s[(i + start) % s.size()];
    for (int t = 0; t < turns; ++t) p = Point{static_cast<std::int16_t>(-p.y), p.x};
    out.push_back(Point{static_cast<std::int16_t>(p.x * scale + ox), static_cast<std::int16_t>(p.y * scale + oy)});
  }
  return out;
}

struct GridVerdict {
  bool wrong = false;
  double expectArea = 0, gotArea = -1;
  std::vector<Point> got;
};

GridVerdict JudgeGridPair(const GridPair& c) {
  Kernel k;
  Polygon* a = NewEmptyPolygon(*k.ctx);
  Polygon* b = NewEmptyPolygon(*k.ctx);
  for (Point v : c.a) AddVertex(v.x, v.y, *a, *k.ctx);
  for (Point v : c.b) AddVertex(v.x, v.y, *b, *k.ctx);
  const Ring expect = Clip(ToRing(k.Ring(a)), ToRing(k.Ring(b)));
  GridVerdict v;
  v.expectArea = expect.size() >= 3 ? Area(expect) : 0;
  const double tolerance = 0.02 * v.expectArea + 50 + (expect.size() >= 3 ? Perimeter(expect) : 0.0);
  Polygon* got = IntersectPolygons(*a, *b, *k.ctx);
  if (got == nullptr) {
    v.wrong = v.expectArea > tolerance;
    return v;
  }
  v.got = k.Ring(got);
  v.gotArea = PolygonArea(*got, *k.ctx);
  v.wrong = std::fabs(v.gotArea - v.expectArea) > tolerance;
  // Where the reference keeps no ring the outlines only touch: what comes
  // back must lie on both.
  const Ring ringA = ToRing(k.Ring(a)), ringB = ToRing(k.Ring(b));
  for (const D2& p : ToRing(v.got))
    v.wrong = v.wrong || (expect.size() >= 3 ? OutlineDistance(p, expect) > 5.0
                                             : OutlineDistance(p, ringA) > 5.0 || OutlineDistance(p, ringB) > 5.0);
  return v;
}
}  // namespace

// Degenerate pairs on a lattice: outlines touching at vertices, vertices on
// edges, shared and collinear edges, one inside the other sharing edges. The
// tolerance of the random pairs admits truncated crossings and merged
// vertices; a spur out of the common part or a lost or spurious area does
// not pass. Collinear edges that only touch at one end once put the
// crossing at the far start of the other edge.
TEST(IntersectPolygonsProperty, DegenerateLatticePairs) {
  const int scale = 24;
  int compared = 0, failed = 0;
  for (std::size_t sa = 0; sa < kGridShapes.size(); ++sa)
    for (std::size_t sb = 0; sb < kGridShapes.size(); ++sb)
      for (int turns = 0; turns < 4; ++turns)
        for (int hy = -8; hy <= 8; ++hy)
          for (int hx = -8; hx <= 8; ++hx) {
            const std::size_t start = static_cast<std::size_t>(hx + hy + 16);
            GridPair c{Place(kGridShapes[sa], 0, scale, 0, 0, start % kGridShapes[sa].size()),
                       Place(kGridShapes[sb], turns, scale, hx * scale / 2, hy * scale / 2,
                             (start / 2) % kGridShapes[sb].size())};
            const GridVerdict v = JudgeGridPair(c);
            ++compared;
            if (!v.wrong) continue;
            if (++failed <= 5)
              ADD_FAILURE() << "expect area " << v.expectArea << ", got " << v.gotArea << "\nA "
                            << ::testing::PrintToString(c.a) << "\nB " << ::testing::PrintToString(c.b) << "\ngot "
                            << ::testing::PrintToString(v.got);
          }
  EXPECT_EQ(failed, 0) << "of " << compared;
}
