// The kernel's faster paths against frozen copies of the code they replaced,
// on random input: every answer and every byte they write must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "KernelFixture.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/ShadowPolygon.h"

using namespace engine;
using enginetest::Kernel;

namespace {

// ---- the box measures as they were: every depth and measure worked out, 64-bit divides ----
namespace old {

// Differences wrap to 16 bits, so 32767 minus -1 gives -32768. The comparison depends on this wrap
// wherever coordinates lie far apart.
std::int32_t Diff(std::int32_t a, std::int32_t b) { return Low16(a - b); }
// Multiplies before dividing to keep the fraction until the end: d 10, num 3, den 4 gives 30 / 4 =
// 7, and d -10 gives -7. With 16-bit d and num the product stays within 2^30 in size, so the cut
// to 32 bits loses nothing.
std::int32_t Scale(std::int32_t d, std::int32_t num, std::int32_t den) {
  return Low32(DivTrunc(static_cast<std::int64_t>(Low32(static_cast<std::int64_t>(d) * num)), den));
}
std::int16_t R16(std::int64_t v) { return Low16(v); }
// Follows the edge line from p1 to height y and gives its x. With p1 (100, 50), dx1 30, dy1 60 and
// y 70 the shift is 20 * 30 / 60 = 10, so x is 110. The three functions below do the same for the
// other edge and for the other axis.
std::int32_t X1(const Quad& q, std::int32_t y) { return Low16(q.p1.x + Scale(Diff(y, q.p1.y), q.dx1, q.dy1)); }
std::int32_t X2(const Quad& q, std::int32_t y) { return Low16(q.p2.x + Scale(Diff(y, q.p2.y), q.dx2, q.dy2)); }
std::int32_t Y1(const Quad& q, std::int32_t x) { return Low16(q.p1.y + Scale(Diff(x, q.p1.x), q.dy1, q.dx1)); }
std::int32_t Y2(const Quad& q, std::int32_t x) { return Low16(q.p2.y + Scale(Diff(x, q.p2.x), q.dy2, q.dx2)); }

// d decides by its sign whether the box counts as outside, and its size feeds the depth. result is
// the distance handed back once that is decided, read at the opposite end of the box.
struct EdgeDepth {
  std::int32_t d;
  std::int32_t result;
};
// The sign of dx1 picks which box height is used for d, and the other height serves the result.
// For a vertical edge at x 100 and a box from 40 to 60, d is 40 - 100 = -60 and result is 100 - 60
// = 40, the gap between them.
EdgeDepth FirstEdgeX(const Box& b, const Quad& q) {
  const std::int32_t ys = q.dx1 < 0 ? b.minY : b.maxY;
  const std::int32_t yo = q.dx1 < 0 ? b.maxY : b.minY;
  return {Low16(b.minX - X1(q, ys)), Low16(X1(q, yo) - b.maxX)};
}
// Mirror of the first edge: outside is now a positive d, and the choice of heights by sign is
// reversed. A vertical edge at x 100 and a box from 140 to 160 give d 60 and result 40.
EdgeDepth SecondEdgeX(const Box& b, const Quad& q) {
  const std::int32_t ys = q.dx2 < 0 ? b.maxY : b.minY;
  const std::int32_t yo = q.dx2 < 0 ? b.minY : b.maxY;
  return {Low16(b.maxX - X2(q, ys)), Low16(b.minX - X2(q, yo))};
}
EdgeDepth FirstEdgeY(const Box& b, const Quad& q) {
  const std::int32_t xs = q.dy1 < 0 ? b.maxX : b.minX;
  const std::int32_t xo = q.dy1 < 0 ? b.minX : b.maxX;
  return {Low16(b.minY - Y1(q, xs)), Low16(Y1(q, xo) - b.maxY)};
}

// Only a negative d counts for the first edge. Otherwise both outputs are 0, so depth is written
// on either path.
std::int16_t FirstX(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const EdgeDepth e = FirstEdgeX(b, LoadQuad(sq));
  depth = R16(e.d < 0 ? e.d : 0);
  return R16(e.d < 0 ? e.result : 0);
}
std::int16_t SecondX(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const EdgeDepth e = SecondEdgeX(b, LoadQuad(sq));
  depth = R16(e.d > 0 ? e.d : 0);
  return R16(e.d > 0 ? e.result : 0);
}
// Both edges must put the box on the same side. Depths of -60 and -20 give -20, the one nearer
// zero, with the first edge's result; 60 and 20 give 20 with the second edge's. The zero cases are
// not symmetric: e1.d of 0 with a negative e2.d still returns e1.result at depth 0, while a
// positive e1.d with e2.d of 0 returns 0.
std::int16_t ShadowX(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const Quad q = LoadQuad(sq);
  const EdgeDepth e1 = FirstEdgeX(b, q), e2 = SecondEdgeX(b, q);
  if (e1.d <= 0 && e2.d < 0) {
    depth = R16(e1.d > e2.d ? e1.d : e2.d);
    return R16(e1.result);
  }
  if (e1.d > 0 && e2.d > 0) {
    depth = R16(e1.d < e2.d ? e1.d : e2.d);
    return R16(e2.result);
  }
  depth = 0;
  return 0;
}
std::int16_t FirstY(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const EdgeDepth e = FirstEdgeY(b, LoadQuad(sq));
  depth = R16(e.d < 0 ? e.d : 0);
  return R16(e.d < 0 ? e.result : 0);
}
// Unlike SecondX, depth and result share one y read at a single x. That x is also the opposite
// choice from the one ShadowY makes for its d2, so the two cannot share a helper without changing
// answers.
std::int16_t SecondY(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const Quad q = LoadQuad(sq);
  const std::int32_t xs = q.dy2 < 0 ? b.maxX : b.minX;
  const std::int32_t y2 = Y2(q, xs);
  const std::int32_t d2 = Low16(b.maxY - y2);
  depth = R16(d2 > 0 ? d2 : 0);
  return R16(d2 > 0 ? b.minY - y2 : 0);
}
std::int16_t ShadowY(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const Quad q = LoadQuad(sq);
  const EdgeDepth e1 = FirstEdgeY(b, q);
  const std::int32_t xs2 = q.dy2 < 0 ? b.minX : b.maxX;
  const std::int32_t xo2 = q.dy2 < 0 ? b.maxX : b.minX;
  const std::int32_t d2 = Low16(b.maxY - Y2(q, xs2));
  if (e1.d <= 0 && d2 < 0) {
    depth = R16(e1.d > d2 ? e1.d : d2);
    return R16(e1.result);
  }
  if (e1.d > 0 && d2 > 0) {
    depth = R16(e1.d < d2 ? e1.d : d2);
    // The result needs the second edge at the other end of the box from the one that gave d2,
    // hence a second call of Y2.
    return R16(b.minY - Y2(q, xo2));
  }
  depth = 0;
  return 0;
}

}  // namespace old

using Measure = std::int16_t (*)(const Box&, const ShadowQuad&, std::int16_t&);

// Quads with the fields drawn independently: small strips like the engines'
// and full 16-bit values, zero and -1 divisors included.
ShadowQuad RandomQuad(std::mt19937& rng, bool wide) {
  std::uniform_int_distribution<int> any(-32768, 32767), near(-600, 600), tiny(-2, 2);
  auto v = [&] {
    // One field in eight comes from -2 to 2, so that divisors of 0, 1 and -1 turn up often even
    // among full-range values.
    const int pick = static_cast<int>(rng() % 8);
    if (pick == 0) return static_cast<std::int16_t>(tiny(rng));
    return static_cast<std::int16_t>(wide ? any(rng) : near(rng));
  };
  ShadowQuad q{};
  // The comma operators fix the order of the draws, so the seed gives the same quad on each run
  // with the same library.
  q.p0x = v(), q.p0y = v(), q.p1x = v(), q.p1y = v(), q.p2x = v(), q.p2y = v(), q.p3x = v(), q.p3y = v();
  q.min = v(), q.max = v(), q.dx1 = v(), q.dy1 = v(), q.dx2 = v(), q.dy2 = v();
  return q;
}

Box RandomBox(std::mt19937& rng, bool wide) {
  std::uniform_int_distribution<int> any(-32768, 32767), near(-600, 600);
  auto v = [&] { return static_cast<std::int16_t>(wide ? any(rng) : near(rng)); };
  std::int16_t x0 = v(), x1 = v(), y0 = v(), y1 = v();
  // Sorting keeps min at or below max, but equal values stay, so boxes of no width or height
  // occur. Wide boxes can span more than 32767, which makes the differences wrap.
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  return Box{x0, y0, x1, y1};
}

TEST(KernelDifferential, BoxMeasuresAgreeWithTheFullComputation) {
  const struct {
    const char* name;
    Measure now, was;
  } kMeasures[] = {
      {"first x", MeasureBoxOutsideFirstEdgeX, old::FirstX},
      {"second x", MeasureBoxOutsideSecondEdgeX, old::SecondX},
      {"shadow x", MeasureBoxOutsideShadowX, old::ShadowX},
      {"first y", MeasureBoxOutsideFirstEdgeY, old::FirstY},
      {"second y", MeasureBoxOutsideSecondEdgeY, old::SecondY},
      {"shadow y", MeasureBoxOutsideShadowY, old::ShadowY},
  };
  std::mt19937 rng(67);
  for (int i = 0; i < 200000; ++i) {
    const bool wide = i % 2 == 1;
    const ShadowQuad q = RandomQuad(rng, wide);
    const Box b = RandomBox(rng, wide);
    for (const auto& m : kMeasures) {
      // Both depths start at the same arbitrary value. The old measures write depth on each path,
      // so a new one that forgets to would normally show up as a leftover 77.
      std::int16_t depthNow = 77, depthWas = 77;
      const std::int16_t now = m.now(b, q, depthNow), was = m.was(b, q, depthWas);
      ASSERT_EQ(now, was) << m.name << " case " << i;
      ASSERT_EQ(depthNow, depthWas) << m.name << " case " << i;
    }
  }
}


// ---- the side classification as it was: one walk that lists as it goes ----
namespace old {

// Each field is set, the empty references too, because the record is reused and the test compares
// the buffers byte for byte.
CrossingRecord* FillSpare(ClipContext& ctx, Point pt, const PolygonVertex* v) {
  CrossingRecord* rec = SpareCrossing(ctx);
  rec->point = Pack(pt);
  rec->kind = kCrossAtPoint;
  rec->vertex = ClipArena(ctx).RefOf(v);
  rec->edge = Ref<EdgeRecord>{};
  rec->next = Ref<CrossingRecord>{};
  return rec;
}

// Returns 3 for a ring that the line cuts, otherwise 1 or 2 for the side holding more vertices.
// The list is emptied before the null check, so a null entry also leaves no old crossings behind.
// The helpers called here are the live ones, so a change to them changes this frozen copy as well.
std::uint8_t Classify(PolygonVertex* entry, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  EmptyCrossingList(ctx);
  if (entry == nullptr) return 1;
  std::uint8_t neg = 0, pos = 0;
  const Point lp = ClipP(ctx);
  const std::int32_t ldx = ctx.dx, ldy = ctx.dy;
  const std::int32_t s0 = SideValue(lp, ldx, ldy, VertexPoint(*entry));
  PolygonVertex* v = entry;
  std::int32_t sv = s0;
  do {
    PolygonVertex* w = a.At(Ref<PolygonVertex>(v->next));
    // Each side value is carried over to the next step and the closing edge reuses s0, so a vertex
    // is measured once. A ring of one vertex ends after a single pass.
    const std::int32_t sw = w == entry ? s0 : SideValue(lp, ldx, ldy, VertexPoint(*w));
    if (OnLine(sv)) {
      InsertLineCrossing(FillSpare(ctx, VertexPoint(*v), v), ctx);
    } else if (sv < 0) {
      neg = static_cast<std::uint8_t>(neg + 1);
    } else {
      pos = static_cast<std::uint8_t>(pos + 1);
    }
    if (StrictlyOpposite(sv, sw)) InsertLineCrossing(EdgeCrossingPoint(*v, *w, ctx), ctx);
    v = w;
    sv = sw;
  } while (v != entry);
  // Two crossings alone are not enough: a line along a triangle's edge meets two vertices, but the
  // third lies on one side only, so the ring is whole. A line through one corner and the opposite
  // edge has one vertex on each side and gives 3. Ties, such as all vertices on the line, give 2.
  if (CrossingCount(ctx) == 2 && neg > 0 && pos > 0) return 3;
  return pos < neg ? 1 : 2;
}

}  // namespace old

// A convex ring of n vertices round (cx, cy), built without the merge rule,
// and a line that often passes through one of its vertices or along an edge.
struct Scene {
  std::vector<Point> ring;
  Point p, q;
};

// Sorted angles make the ring run one way round. Truncation to whole coordinates, or a radius of
// 0, can put several vertices on one point, and rings of one or two vertices occur as well.
Scene RandomScene(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(1, 40), centre(-2000, 2000), radius(0, 900), coin(0, 5);
  std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
  Scene s;
  const int n = count(rng);
  const double cx = centre(rng), cy = centre(rng), r = radius(rng);
  std::vector<double> angles;
  for (int i = 0; i < n; ++i) angles.push_back(turn(rng));
  std::sort(angles.begin(), angles.end());
  for (double t : angles)
    s.ring.push_back(
        Point{static_cast<std::int16_t>(cx + r * std::cos(t)), static_cast<std::int16_t>(cy + r * std::sin(t))});
  auto anyPoint = [&] { return Point{static_cast<std::int16_t>(centre(rng)), static_cast<std::int16_t>(centre(rng))}; };
  switch (coin(rng)) {
    case 0:
      s.p = s.ring[rng() % s.ring.size()];
      s.q = anyPoint();
      break;   // through a vertex
    case 1: {  // along an edge
      const std::size_t i = rng() % s.ring.size();
      s.p = s.ring[i];
      s.q = s.ring[(i + 1) % s.ring.size()];
      break;
    }
    case 2: s.p = s.q = anyPoint(); break;  // no direction at all
    // Vertex k lies at p + 7k * (dx, dy): with dx 3 and dy -1 the offsets run (0, 0), (21, -7),
    // (42, -14). The largest offset is 6 * 39 * 7 = 1638, so the coordinates fit 16 bits.
    case 3: {                               // a flat ring lying on the line: every vertex on it
      const int dx = coin(rng) + 1, dy = coin(rng) - 2;
      s.p = anyPoint();
      for (std::size_t k = 0; k < s.ring.size(); ++k) {
        const int step = static_cast<int>(k) * 7;
        s.ring[k] = Point{static_cast<std::int16_t>(s.p.x + dx * step), static_cast<std::int16_t>(s.p.y + dy * step)};
      }
      s.q = s.ring.back();
      break;
    }
    default:
      s.p = anyPoint();
      s.q = anyPoint();
      break;
  }
  return s;
}

// Two identical work buffers: one for the old code, one for the new.
struct Twin {
  // Both get the same size, so copying the buffer below can keep now's storage in place and
  // pointers into it stay valid.
  Kernel was, now;
  Polygon* polyWas = nullptr;
  Polygon* polyNow = nullptr;
  explicit Twin(const std::vector<Point>& ring, std::int32_t size = 64 * 1024) : was(size), now(size) {
    polyWas = NewPolygon(static_cast<std::uint8_t>(ring.size()), *was.ctx);
    auto v = Ref<PolygonVertex>(polyWas->ring);
    for (Point pt : ring) {
      was.arena->At(v)->x = pt.x;
      was.arena->At(v)->y = pt.y;
      v = was.arena->At(v)->next;
    }
    // The bounds are worked out only after the coordinates are in, and before the copy, so both
    // buffers start with the same ones.
    UpdatePolygonBounds(*polyWas, *was.ctx);
    now.buffer = was.buffer;
    // The polygon sits at the same offset in the copy, so its address is rebuilt from that offset.
    // Using polyWas here would make the new code work on the old buffer.
    polyNow = reinterpret_cast<Polygon*>(now.buffer.data() +
                                         (reinterpret_cast<std::uint8_t*>(polyWas) - was.buffer.data()));
  }
  PolygonVertex* Entry(Kernel& k, Polygon* p) { return k.arena->At(Ref<PolygonVertex>(p->ring)); }
};

TEST(KernelDifferential, ClassifyAgainstLineWritesWhatTheSingleWalkWrote) {
  std::mt19937 rng(66);
  int cut = 0, whole = 0;
  for (int i = 0; i < 40000; ++i) {
    const Scene s = RandomScene(rng);
    Twin t(s.ring);
    SetClipLine(*t.was.ctx, s.p, s.q);
    SetClipLine(*t.now.ctx, s.p, s.q);
    const std::uint8_t was = old::Classify(t.Entry(t.was, t.polyWas), *t.was.ctx);
    const std::uint8_t now = ClassifyAgainstLine(t.Entry(t.now, t.polyNow), *t.now.ctx);
    ASSERT_EQ(now, was) << "case " << i;
    ASSERT_TRUE(t.now.buffer == t.was.buffer) << "case " << i;
    (was == 3 ? cut : whole) += 1;
  }
  // Both kinds of answer were asked for often.
  EXPECT_GT(cut, 5000);
  EXPECT_GT(whole, 5000);
}


// ---- the shadow crossing as it was: each corner worked out twice ----
namespace old {

// Returns null when memory runs out or fewer than three vertices were added, giving the polygon
// back to the snapshot. Added() is tested rather than n, and an n of 0 is how CrossShadows reports
// a missing corner without pts being read.
Polygon* BuildRing(Polygon* poly, const ArenaSnapshot& s, const Point* pts, int n, ClipContext& ctx) {
  detail::RingBuilder ring(*poly, ctx);
  for (int i = 0; i < n; ++i) {
    if (ring.Append(pts[i]) == detail::Grow::NoMemory) {
      ring.Flush();
      detail::DiscardPolygon(poly, s, ctx);
      return nullptr;
    }
  }
  ring.Flush();
  if (ring.Added() < 3) {
    detail::DiscardPolygon(poly, s, ctx);
    return nullptr;
  }
  return poly;
}

// Lines without a crossing point count as fitting, since there is nothing to range check; the
// crossing calls in CrossShadows deal with them. A corner at x 40000 does not fit a 16-bit Point
// and returns false.
bool CornerFits(Point a, Point b, Point c, Point d) {
  std::int64_t x = 0, y = 0;
  if (!clipdetail::CrossLinesWide(a, b, c, d, x, y)) return true;
  return x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767;
}

Polygon* CrossShadows(const ShadowQuad& ss, const ShadowQuad& ts, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  const Quad S = LoadQuad(ss), T = LoadQuad(ts);
  if (!CornerFits(S.p0, S.p1, T.p0, T.p1) || !CornerFits(S.p0, S.p1, T.p2, T.p3) ||
      !CornerFits(S.p2, S.p3, T.p0, T.p1) || !CornerFits(S.p2, S.p3, T.p2, T.p3))
    return IntersectShadows(ss, ts, ctx);
  // Taken before the polygon is allocated, so that discarding goes back to the state without it.
  const ArenaSnapshot snap = ArenaSnap(a);
  Polygon* poly = NewEmptyPolygon(ctx);
  if (poly == nullptr) return nullptr;
  SetClipLineAbs(ctx, S.p0, S.p1);
  bool ok = IntersectLineWithClipLine(T.p0.x, T.p0.y, Pack(T.p1), ctx) != 0;
  const Point x1 = ClipResult(ctx);
  ok = ok && IntersectLineWithClipLine(T.p2.x, T.p2.y, Pack(T.p3), ctx) != 0;
  const Point x2 = ClipResult(ctx);
  Point pts[4];
  if (ok) {
    // The comparison works along the current clip line, so it has to come before the line is moved
    // to the second side of S.
    const bool secondFirst = CompareOnClipLine(ctx, x1, x2) == 1;
    pts[0] = secondFirst ? x2 : x1;
    pts[1] = secondFirst ? x1 : x2;
    // The second side of S is crossed in reverse order so the corners go round. With S sides at y
    // 0 and 10 and T sides at x 0 and 10, the ring is (0,0), (10,0), (10,10), (0,10) when x1 comes
    // first; the same order twice would make it cross itself.
    const Point& laterA = secondFirst ? T.p0 : T.p2;
    const Point& laterB = secondFirst ? T.p1 : T.p3;
    const Point& otherA = secondFirst ? T.p2 : T.p0;
    const Point& otherB = secondFirst ? T.p3 : T.p1;
    SetClipLineAbs(ctx, S.p2, S.p3);
    ok = IntersectLineWithClipLine(laterA.x, laterA.y, Pack(laterB), ctx) != 0;
    pts[2] = ClipResult(ctx);
    ok = ok && IntersectLineWithClipLine(otherA.x, otherA.y, Pack(otherB), ctx) != 0;
    pts[3] = ClipResult(ctx);
  }
  return BuildRing(poly, snap, pts, ok ? 4 : 0, ctx);
}

}  // namespace old

// A strip from one side P0-P1 and a second side P2-P3 that is parallel to
// it, nearly so or not at all; sometimes the same side twice (no strip).
ShadowQuad RandomStrip(std::mt19937& rng) {
  std::uniform_int_distribution<int> pos(-3000, 3000), far(-32000, 32000), off(-400, 400), pick(0, 4);
  const bool huge = pick(rng) == 0;
  auto p = [&] { return static_cast<std::int16_t>(huge ? far(rng) : pos(rng)); };
  Quad q;
  q.p0 = {p(), p()};
  q.p1 = {p(), p()};
  const int kind = pick(rng);
  const int sx = off(rng), sy = off(rng);
  q.p3 = {Low16(q.p0.x + sx), Low16(q.p0.y + sy)};
  // P3 belongs to P0 and P2 to P1, so one shared offset gives parallel sides. Kind 1 moves P2 by
  // at most 2 in x, which makes them nearly parallel.
  q.p2 = {Low16(q.p1.x + sx + (kind == 1 ? pick(rng) - 2 : 0)), Low16(q.p1.y + sy)};
  if (kind == 2) q.p2 = {p(), p()};  // not parallel at all
  if (kind == 3) {                   // the same line twice
    q.p3 = q.p0;
    q.p2 = q.p1;
  }
  // The deltas wrap like the stored fields: 32000 minus -32000 is 64000, kept as -1536.
  q.dx1 = Low16(q.p0.x - q.p1.x);
  q.dy1 = Low16(q.p0.y - q.p1.y);
  q.dx2 = Low16(q.p3.x - q.p2.x);
  q.dy2 = Low16(q.p3.y - q.p2.y);
  ShadowQuad out{};
  StoreQuad(out, q);
  return out;
}

TEST(KernelDifferential, CrossShadowsBuildsWhatTheTwiceWorkedCornersBuilt) {
  std::mt19937 rng(7);
  int made = 0;
  for (int i = 0; i < 30000; ++i) {
    const ShadowQuad s = RandomStrip(rng), t = RandomStrip(rng);
    Kernel was, now;
    // Each fourth case leaves a gap below 64 so that allocation can fail partway; the value 1 <<
    // 20 only marks that the gap is left alone.
    const std::uint32_t gap = i % 4 == 0 ? static_cast<std::uint32_t>(rng() % 64) : 1u << 20;
    if (gap < (1u << 20)) {
      was.SetGap(gap);
      now.SetGap(gap);
    }
    const Polygon* pw = old::CrossShadows(s, t, *was.ctx);
    const Polygon* pn = CrossShadows(s, t, *now.ctx);
    ASSERT_EQ(pn == nullptr, pw == nullptr) << "case " << i;
    // Compared for null results too, so what a failed build leaves behind in the buffer must also
    // agree.
    ASSERT_TRUE(now.buffer == was.buffer) << "case " << i;
    made += pn != nullptr;
  }
  // Guards against a run in which nearly all pairs return null and the builders are hardly
  // exercised.
  EXPECT_GT(made, 5000);
}

}  // namespace
