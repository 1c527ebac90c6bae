#include "engine/kernel/ShadowPolygon.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace engine {
namespace {

using detail::Grow;

// Lengthens an edge by a fifth of its vector at the given end (truncated).
Point Extend(Point from, Point to, int sign) {
  const std::int32_t ex = (to.x - from.x) / 5, ey = (to.y - from.y) / 5;
  return Point{Low16(to.x + sign * ex), Low16(to.y + sign * ey)};
}

std::int32_t Abs(std::int32_t v) { return v < 0 ? -v : v; }

std::int64_t TwiceSignedArea(Point a, Point b, Point c) {
  return (static_cast<std::int64_t>(b.x) - a.x) * (static_cast<std::int64_t>(c.y) - a.y) -
         (static_cast<std::int64_t>(b.y) - a.y) * (static_cast<std::int64_t>(c.x) - a.x);
}

// Builds a polygon from the points in order, or gives everything back.
Polygon* BuildRing(Polygon* poly, const ArenaSnapshot& s, const Point* pts, int n, ClipContext& ctx) {
  detail::RingBuilder ring(*poly, ctx);
  for (int i = 0; i < n; ++i) {
    if (ring.Append(pts[i]) == Grow::NoMemory) {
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

}  // namespace

Quad LoadQuad(const ShadowQuad& q) {
  Quad v;
  v.p0 = {q.p0x, q.p0y};
  v.p1 = {q.p1x, q.p1y};
  v.p2 = {q.p2x, q.p2y};
  v.p3 = {q.p3x, q.p3y};
  v.min = q.min;
  v.max = q.max;
  v.dx1 = q.dx1;
  v.dy1 = q.dy1;
  v.dx2 = q.dx2;
  v.dy2 = q.dy2;
  return v;
}

void StoreQuad(ShadowQuad& d, const Quad& q) {
  d.p0x = q.p0.x;
  d.p0y = q.p0.y;
  d.p1x = q.p1.x;
  d.p1y = q.p1.y;
  d.p2x = q.p2.x;
  d.p2y = q.p2.y;
  d.p3x = q.p3.x;
  d.p3y = q.p3.y;
  d.min = q.min;
  d.max = q.max;
  d.dx1 = q.dx1;
  d.dy1 = q.dy1;
  d.dx2 = q.dx2;
  d.dy2 = q.dy2;
}

Polygon* MakeShadowPolygon(const ShadowQuad& sq, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  const Quad q = LoadQuad(sq);
  const ArenaSnapshot s = ArenaSnap(a);
  Polygon* poly = NewEmptyPolygon(ctx);
  if (poly == nullptr) return nullptr;
  const Point A = Extend(q.p1, q.p0, 1);  // P0 - (P1 - P0)/5
  const Point B = Extend(q.p0, q.p1, 1);  // P1 + (P1 - P0)/5
  const Point C = Extend(q.p3, q.p2, 1);  // P2 - (P3 - P2)/5
  const Point D = Extend(q.p2, q.p3, 1);  // P3 + (P3 - P2)/5
  SetClipLine(ctx, A, B);
  const std::int32_t o = ClipSide(ctx, C);
  const std::int32_t t = ClipSide(ctx, q.p3);
  const std::int32_t tD = ClipSide(ctx, D);
  Point pts[4];
  int n = 0;
  auto set = [&](std::initializer_list<Point> l) {
    for (Point p : l) pts[n++] = p;
  };
  if (OnLine(o)) {
    if (tD >= 10) set({A, C, D});
  } else if (OnLine(t)) {
    if (o >= 0) set({B, C, D});
  } else if ((o < 0) == (t < 0)) {
    set({A, B, C, D});
  } else {
    switch (CrossClipLine(C.x, C.y, Pack(D), ctx)) {
      case 1: set({B, A, C}); break;
      case 3: set({B, A, D}); break;
      case 2: {
        const Point X = ClipResult(ctx);
        const std::int32_t f = Abs(X.x - q.p1.x) + Abs(X.y - q.p1.y) + Abs(X.x - q.p2.x) + Abs(X.y - q.p2.y) -
                               Abs(X.x - q.p0.x) - Abs(X.y - q.p0.y) - Abs(X.x - q.p3.x) - Abs(X.y - q.p3.y);
        if (f >= 0) set({B, C, X});
        else set({A, X, D});
        break;
      }
      default: break;
    }
  }
  // Where the edges cross, the triangle's corners can come out clockwise;
  // the clippers need the positive orientation, so turn such a ring round.
  if (n == 3 && TwiceSignedArea(pts[0], pts[1], pts[2]) < 0) std::swap(pts[0], pts[2]);
  return BuildRing(poly, s, pts, n, ctx);
}

Polygon* ClipPolygonByFirstEdge(const ShadowQuad& sq, const Polygon& poly, ClipContext& ctx) {
  const Quad q = LoadQuad(sq);
  SetClipLine(ctx, q.p0, q.p1);
  return ClipPolygonByLine(poly, ctx);
}

Polygon* ClipPolygonBySecondEdge(const ShadowQuad& sq, const Polygon& poly, ClipContext& ctx) {
  const Quad q = LoadQuad(sq);
  SetClipLine(ctx, q.p2, q.p3);
  return ClipPolygonByLine(poly, ctx);
}

Polygon* ClipPolygonByShadow(const ShadowQuad& sq, const Polygon& poly, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  const Quad q = LoadQuad(sq);
  const ArenaSnapshot s = ArenaSnap(a);
  SetClipLine(ctx, q.p0, q.p1);
  bool noMemory = false;
  Polygon* r = detail::ClipByLine(poly, ctx, noMemory);
  if (r == nullptr) return nullptr;
  SetClipLine(ctx, q.p2, q.p3);
  switch (detail::ClipInPlace(*r, 1, ctx, nullptr)) {
    case detail::InPlace::Kept: return r;
    case detail::InPlace::NoMemory: detail::DiscardPolygon(r, s, ctx); return nullptr;
    case detail::InPlace::Emptied: FreePolygon(r, ctx); return nullptr;
  }
  return nullptr;
}

namespace {
// Which side of the line from p to q the whole box lies on by the walk's side
// test: -1 beyond the band on the negative side, 1 on the positive, 0 across
// it or too far out for the test's 32 bits.
int BoxSide(const Box& b, Point p, Point q) {
  const std::int64_t dx = Low16(q.x - p.x), dy = Low16(q.y - p.y);
  const std::int64_t ax = dy * (b.minX - p.x), bx = dy * (b.maxX - p.x);
  const std::int64_t ay = dx * (b.minY - p.y), by = dx * (b.maxY - p.y);
  const std::int64_t hi = (ay > by ? ay : by) - (ax < bx ? ax : bx);
  const std::int64_t lo = (ay < by ? ay : by) - (ax > bx ? ax : bx);
  if (hi > INT32_MAX || lo < INT32_MIN) return 0;
  return hi < -kSideBand ? -1 : lo > kSideBand ? 1 : 0;
}
}  // namespace

// With no vertex on a line or across it the walk lists no crossing, so
// deciding the line by the box leaves the same outcome, the same blocks
// taken and given back and the context as the walk leaves it.
Polygon* ClipPolygonByShadowBoxed(const ShadowQuad& sq, const Polygon& poly, ClipContext& ctx, BoxedClip& how) {
  how = BoxedClip::Walked;
  if (!Ref<PolygonVertex>(poly.ring)) return ClipPolygonByShadow(sq, poly, ctx);
  EngineArena& a = ClipArena(ctx);
  const Quad q = LoadQuad(sq);
  const Box box = LoadBox(&poly);
  const int first = BoxSide(box, q.p0, q.p1);
  // What the first line leaves lies inside the polygon's box.
  const int second = first < 0 ? 0 : BoxSide(box, q.p2, q.p3);
  if (first < 0) how = BoxedClip::Beyond;
  else if (first != 0 && second != 0) how = BoxedClip::Copied;
  const ArenaSnapshot s = ArenaSnap(a);
  SetClipLine(ctx, q.p0, q.p1);
  Polygon* r = nullptr;
  if (first == 0) {
    bool noMemory = false;
    r = detail::ClipByLine(poly, ctx, noMemory);
  } else {
    EmptyCrossingList(ctx);
    if (first > 0) r = CopyPolygon(poly, ctx);
  }
  if (r == nullptr) return nullptr;
  SetClipLine(ctx, q.p2, q.p3);
  if (second != 0) {
    EmptyCrossingList(ctx);
    if (second > 0 && UpdatePolygonBounds(*r, ctx) != 0) return r;
    FreePolygon(r, ctx);
    return nullptr;
  }
  switch (detail::ClipInPlace(*r, 1, ctx, nullptr)) {
    case detail::InPlace::Kept: return r;
    case detail::InPlace::NoMemory: detail::DiscardPolygon(r, s, ctx); return nullptr;
    case detail::InPlace::Emptied: FreePolygon(r, ctx); return nullptr;
  }
  return nullptr;
}

Polygon* IntersectShadows(const ShadowQuad& ss, const ShadowQuad& ts, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  const ArenaSnapshot s = ArenaSnap(a);
  Polygon* r = MakeShadowPolygon(ts, ctx);
  if (r == nullptr) return nullptr;
  const Ref<PolygonVertex> firstCell = a.At(Ref<PolygonVertex>(r->ring))->next;
  const Quad q = LoadQuad(ss);
  Ref<PolygonVertex> taken{};
  SetClipLine(ctx, q.p0, q.p1);
  detail::InPlace res = detail::ClipInPlace(*r, 0, ctx, &taken);
  if (res == detail::InPlace::Kept) {
    SetClipLine(ctx, q.p2, q.p3);
    res = detail::ClipInPlace(*r, 1, ctx, nullptr);
  }
  switch (res) {
    case detail::InPlace::Kept: return r;
    case detail::InPlace::NoMemory: detail::DiscardPolygonFrom(r, s, ctx, firstCell, taken); return nullptr;
    case detail::InPlace::Emptied: FreePolygon(r, ctx); return nullptr;
  }
  return nullptr;
}

namespace {
// The crossing of the lines a-b and c-d, worked out once for the plane test
// and for the corner itself.
struct Corner {
  bool crosses = false;  // false: parallel lines, no corner
  Point at{};
  bool fits = true;  // on the 16-bit plane (parallel lines: true, they make no corner)
};
Corner CornerOf(Point a, Point b, Point c, Point d) {
  Corner k;
  std::int64_t x = 0, y = 0;
  if (!clipdetail::CrossLinesWide(a, b, c, d, x, y)) return k;
  k.crosses = true;
  k.at = Point{Low16(x), Low16(y)};
  k.fits = x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767;
  return k;
}
// What IntersectLineWithClipLine answers for the clip line and the line of
// the corner, with the same result point left in the context.
bool TakeCorner(const Corner& k, ClipContext& ctx) {
  if (!k.crosses) return false;
  ctx.resultX = k.at.x;
  ctx.resultY = k.at.y;
  return true;
}
}  // namespace

Polygon* CrossShadows(const ShadowQuad& ss, const ShadowQuad& ts, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  const Quad S = LoadQuad(ss), T = LoadQuad(ts);
  // The corners on S's first edge line (with T's first and second) and on
  // S's second.
  const Corner k00 = CornerOf(S.p0, S.p1, T.p0, T.p1), k01 = CornerOf(S.p0, S.p1, T.p2, T.p3);
  const Corner k10 = CornerOf(S.p2, S.p3, T.p0, T.p1), k11 = CornerOf(S.p2, S.p3, T.p2, T.p3);
  // Nearly parallel Shadows of different touches cross far beyond the sides,
  // where the corners would wrap into a crossed ring: the quads' own
  // intersection, which the sides bound, is the crossing then.
  if (!k00.fits || !k01.fits || !k10.fits || !k11.fits) return IntersectShadows(ss, ts, ctx);
  const ArenaSnapshot snap = ArenaSnap(a);
  Polygon* poly = NewEmptyPolygon(ctx);
  if (poly == nullptr) return nullptr;
  // Along S's first edge: its crossings with T's first and second edge lines.
  SetClipLineAbs(ctx, S.p0, S.p1);
  bool ok = TakeCorner(k00, ctx);
  const Point x1 = ClipResult(ctx);
  ok = ok && TakeCorner(k01, ctx);
  const Point x2 = ClipResult(ctx);
  Point pts[4];
  if (ok) {
    const bool secondFirst = CompareOnClipLine(ctx, x1, x2) == 1;
    pts[0] = secondFirst ? x2 : x1;
    pts[1] = secondFirst ? x1 : x2;
    // Back along S's second edge: first the T-edge added second, then the other.
    SetClipLineAbs(ctx, S.p2, S.p3);
    ok = TakeCorner(secondFirst ? k10 : k11, ctx);
    pts[2] = ClipResult(ctx);
    ok = ok && TakeCorner(secondFirst ? k11 : k10, ctx);
    pts[3] = ClipResult(ctx);
  }
  // Parallel edges have no crossing quadrilateral.
  return BuildRing(poly, snap, pts, ok ? 4 : 0, ctx);
}

// ---- measures ----

namespace {

// Products in 32-bit, differences as 16-bit values, quotients truncated.
std::int32_t Diff(std::int32_t a, std::int32_t b) { return Low16(a - b); }
// d and num are 16-bit values, so the product and the quotient fit 32 bits
// and a 32-bit divide gives what the 64-bit one would.
std::int32_t Scale(std::int32_t d, std::int32_t num, std::int32_t den) {
  if (den == 0) return 0;
  return (d * num) / den;
}
std::int16_t R16(std::int64_t v) { return Low16(v); }

std::int32_t X1(const Quad& q, std::int32_t y) { return Low16(q.p1.x + Scale(Diff(y, q.p1.y), q.dx1, q.dy1)); }
std::int32_t X2(const Quad& q, std::int32_t y) { return Low16(q.p2.x + Scale(Diff(y, q.p2.y), q.dx2, q.dy2)); }
std::int32_t Y1(const Quad& q, std::int32_t x) { return Low16(q.p1.y + Scale(Diff(x, q.p1.x), q.dy1, q.dx1)); }
std::int32_t Y2(const Quad& q, std::int32_t x) { return Low16(q.p2.y + Scale(Diff(x, q.p2.x), q.dy2, q.dx2)); }
std::int32_t S1(const Quad& q, std::int32_t cx, std::int32_t cy) {
  return Low32(static_cast<std::int64_t>(Diff(cy, q.p1.y)) * q.dx1 -
               static_cast<std::int64_t>(Diff(cx, q.p1.x)) * q.dy1);
}
std::int32_t S2(const Quad& q, std::int32_t cx, std::int32_t cy) {
  return Low32(static_cast<std::int64_t>(Diff(cy, q.p2.y)) * q.dx2 -
               static_cast<std::int64_t>(Diff(cx, q.p2.x)) * q.dy2);
}

std::int32_t GapRight(const Box& b, const Quad& q) {
  const std::int32_t yb = q.p2.x < q.p3.x ? b.maxY : b.minY;
  const std::int32_t xb = Low16(q.p3.x + Scale(Diff(yb, q.p3.y), Diff(q.p2.x, q.p3.x), Diff(q.p2.y, q.p3.y)));
  return xb < b.minX ? b.minX - xb : 0;
}

std::int32_t GapBelow(const Box& b, const Quad& q) { return q.p2.y < b.minY ? b.minY - q.p2.y : 0; }

// Corners tested against each edge by the X and Y classifications.
bool FirstCornerOutsideX(const Box& b, const Quad& q) { return S1(q, b.maxX, q.dx1 > 0 ? b.minY : b.maxY) >= 0; }
bool SecondCornerInsideX(const Box& b, const Quad& q) { return S2(q, b.minX, q.dx2 > 0 ? b.maxY : b.minY) > 0; }
bool FirstCornerOutsideY(const Box& b, const Quad& q) { return S1(q, q.dy1 > 0 ? b.maxX : b.minX, b.maxY) >= 0; }
bool SecondCornerInsideY(const Box& b, const Quad& q) { return S2(q, q.dy2 > 0 ? b.minX : b.maxX, b.minY) > 0; }

}  // namespace

std::int16_t BoxDistance(std::int16_t x, std::int16_t y, const Box& b) {
  std::int32_t d = 0;
  if (x < b.minX) d += b.minX - x;
  else if (x > b.maxX) d += x - b.maxX;
  if (y < b.minY) d += b.minY - y;
  else if (y > b.maxY) d += y - b.maxY;
  return R16(d);
}

std::int16_t ShadowBoxGapX(const Box& b, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  const std::int32_t ya = q.p1.x < q.p0.x ? b.minY : b.maxY;
  const std::int32_t xa = Low16(q.p0.x + Scale(Diff(ya, q.p0.y), Diff(q.p1.x, q.p0.x), Diff(q.p1.y, q.p0.y)));
  if (b.maxX < xa) return R16(xa - b.maxX);
  return R16(GapRight(b, q));
}

std::int16_t ShadowBoxGapRight(const Box& b, const ShadowQuad& sq) { return R16(GapRight(b, LoadQuad(sq))); }

std::int16_t ShadowBoxGapY(const Box& b, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  const std::int32_t xa = q.p1.y < q.p0.y ? b.maxX : b.minX;
  const std::int32_t ya = Low16(q.p0.y + Scale(Diff(xa, q.p0.x), Diff(q.p1.y, q.p0.y), Diff(q.p1.x, q.p0.x)));
  if (b.maxY < ya) return R16(ya - b.maxY);
  return R16(GapBelow(b, q));
}

std::int16_t ShadowBoxGapBelow(const Box& b, const ShadowQuad& sq) { return R16(GapBelow(b, LoadQuad(sq))); }

std::int16_t PointShadowOffsetX(std::int16_t x, std::int16_t y, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  const std::int32_t a = X1(q, y), c = X2(q, y);
  if (x < a) return R16(a - x);
  if (c < x) return R16(x - c);
  return R16(a - x < x - c ? a - x : x - c);
}

std::int16_t PointShadowOffsetY(std::int16_t x, std::int16_t y, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  const std::int32_t a = Y1(q, x), c = Y2(q, x);
  if (y < a) return R16(a - y);
  if (c < y) return R16(y - c);
  return R16(a - y < y - c ? a - y : y - c);
}

std::uint8_t TestBoxFirstEdgeX(const Box& b, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  if (b.maxX <= q.min) return 2;
  return FirstCornerOutsideX(b, q) ? 2 : 1;
}

std::uint8_t TestBoxSecondEdgeX(const Box& b, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  if (b.minX >= q.max) return 3;
  return SecondCornerInsideX(b, q) ? 1 : 3;
}

std::uint8_t ClassifyBoxVsShadowX(const Box& b, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  if (b.maxX <= q.min) return 2;
  if (b.minX >= q.max) return 3;
  if (FirstCornerOutsideX(b, q)) return 2;
  return SecondCornerInsideX(b, q) ? 1 : 3;
}

std::uint8_t TestBoxFirstEdgeY(const Box& b, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  if (b.maxY <= q.min) return 2;
  return FirstCornerOutsideY(b, q) ? 2 : 1;
}

std::uint8_t TestBoxSecondEdgeY(const Box& b, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  if (b.minY >= q.max) return 3;
  return SecondCornerInsideY(b, q) ? 1 : 3;
}

std::uint8_t ClassifyBoxVsShadowY(const Box& b, const ShadowQuad& sq) {
  const Quad q = LoadQuad(sq);
  if (b.maxY <= q.min) return 2;
  if (b.minY >= q.max) return 3;
  if (FirstCornerOutsideY(b, q)) return 2;
  return SecondCornerInsideY(b, q) ? 1 : 3;
}

namespace {

struct EdgeDepth {
  std::int32_t d;
  std::int32_t result;
};

EdgeDepth FirstEdgeX(const Box& b, const Quad& q) {
  const std::int32_t ys = q.dx1 < 0 ? b.minY : b.maxY;
  const std::int32_t yo = q.dx1 < 0 ? b.maxY : b.minY;
  return {Low16(b.minX - X1(q, ys)), Low16(X1(q, yo) - b.maxX)};
}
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

}  // namespace

std::int16_t MeasureBoxOutsideFirstEdgeX(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const EdgeDepth e = FirstEdgeX(b, LoadQuad(sq));
  depth = R16(e.d < 0 ? e.d : 0);
  return R16(e.d < 0 ? e.result : 0);
}

std::int16_t MeasureBoxOutsideSecondEdgeX(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const EdgeDepth e = SecondEdgeX(b, LoadQuad(sq));
  depth = R16(e.d > 0 ? e.d : 0);
  return R16(e.d > 0 ? e.result : 0);
}

std::int16_t MeasureBoxOutsideShadowX(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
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

std::int16_t MeasureBoxOutsideFirstEdgeY(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const EdgeDepth e = FirstEdgeY(b, LoadQuad(sq));
  depth = R16(e.d < 0 ? e.d : 0);
  return R16(e.d < 0 ? e.result : 0);
}

std::int16_t MeasureBoxOutsideSecondEdgeY(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
  const Quad q = LoadQuad(sq);
  const std::int32_t xs = q.dy2 < 0 ? b.maxX : b.minX;
  const std::int32_t y2 = Y2(q, xs);
  const std::int32_t d2 = Low16(b.maxY - y2);
  depth = R16(d2 > 0 ? d2 : 0);
  return R16(d2 > 0 ? b.minY - y2 : 0);
}

std::int16_t MeasureBoxOutsideShadowY(const Box& b, const ShadowQuad& sq, std::int16_t& depth) {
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
    return R16(b.minY - Y2(q, xo2));
  }
  depth = 0;
  return 0;
}

}  // namespace engine
