// Shadow strips as polygons, their clippers, and the cheap box measures that
// compare a box or a point with a strip before any clipping.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Polygon.h"

namespace engine {

#pragma pack(push, 1)
// The strip between edge P0-P1 and edge P2-P3; P0, P1, P2, P3 is a
// positively oriented ring. (dx1, dy1) = P0 - P1, (dx2, dy2) = P3 - P2.
struct ShadowQuad {
  Le<std::int16_t> p0x, p0y, p1x, p1y, p2x, p2y, p3x, p3y;
  Le<std::int16_t> min, max;
  Le<std::int16_t> dx1, dy1, dx2, dy2;
};
#pragma pack(pop)
static_assert(sizeof(ShadowQuad) == 28);
static_assert(offsetof(ShadowQuad, min) == 16);
static_assert(offsetof(ShadowQuad, dx1) == 20);

// The quad's values, loaded once.
struct Quad {
  Point p0, p1, p2, p3;
  std::int16_t min = 0, max = 0, dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
};
Quad LoadQuad(const ShadowQuad& q);
void StoreQuad(ShadowQuad& dst, const Quad& q);

Polygon* MakeShadowPolygon(const ShadowQuad& q, ClipContext& ctx);
// T's polygon clipped to the strip of S.
Polygon* IntersectShadows(const ShadowQuad& s, const ShadowQuad& t, ClipContext& ctx);
// The quadrilateral bounded by both edge lines of S and of T; where a corner
// of it would leave the 16-bit plane, IntersectShadows(s, t).
Polygon* CrossShadows(const ShadowQuad& s, const ShadowQuad& t, ClipContext& ctx);
Polygon* ClipPolygonByShadow(const ShadowQuad& q, const Polygon& poly, ClipContext& ctx);
// How ClipPolygonByShadowBoxed went: nothing made, the box lying beyond the
// first edge line; a whole copy kept or dropped, the box lying off both; or
// an edge line walked.
enum class BoxedClip : std::uint8_t { Beyond, Copied, Walked };
// ClipPolygonByShadow, every byte alike, with each edge line that the
// polygon's box lies off decided without walking the ring. The box must hold
// every vertex, as a clipper's result's does, and the ring have fewer than
// 256 vertices.
Polygon* ClipPolygonByShadowBoxed(const ShadowQuad& q, const Polygon& poly, ClipContext& ctx, BoxedClip& how);
Polygon* ClipPolygonByFirstEdge(const ShadowQuad& q, const Polygon& poly, ClipContext& ctx);
Polygon* ClipPolygonBySecondEdge(const ShadowQuad& q, const Polygon& poly, ClipContext& ctx);

// Measures; X measures are for strips whose sides lie at fixed heights,
// Y measures for strips whose sides lie at fixed x.
std::int16_t BoxDistance(std::int16_t x, std::int16_t y, const Box& box);
std::int16_t ShadowBoxGapX(const Box& box, const ShadowQuad& q);
std::int16_t ShadowBoxGapRight(const Box& box, const ShadowQuad& q);
std::int16_t ShadowBoxGapY(const Box& box, const ShadowQuad& q);
std::int16_t ShadowBoxGapBelow(const Box& box, const ShadowQuad& q);
std::int16_t PointShadowOffsetX(std::int16_t x, std::int16_t y, const ShadowQuad& q);
std::int16_t PointShadowOffsetY(std::int16_t x, std::int16_t y, const ShadowQuad& q);
// 1 the box overlaps the strip, 2 it lies outside the first edge, 3 outside the second.
std::uint8_t TestBoxFirstEdgeX(const Box& box, const ShadowQuad& q);
std::uint8_t TestBoxSecondEdgeX(const Box& box, const ShadowQuad& q);
std::uint8_t ClassifyBoxVsShadowX(const Box& box, const ShadowQuad& q);
std::uint8_t TestBoxFirstEdgeY(const Box& box, const ShadowQuad& q);
std::uint8_t TestBoxSecondEdgeY(const Box& box, const ShadowQuad& q);
std::uint8_t ClassifyBoxVsShadowY(const Box& box, const ShadowQuad& q);
std::int16_t MeasureBoxOutsideFirstEdgeX(const Box& box, const ShadowQuad& q, std::int16_t& depth);
std::int16_t MeasureBoxOutsideSecondEdgeX(const Box& box, const ShadowQuad& q, std::int16_t& depth);
std::int16_t MeasureBoxOutsideShadowX(const Box& box, const ShadowQuad& q, std::int16_t& depth);
std::int16_t MeasureBoxOutsideFirstEdgeY(const Box& box, const ShadowQuad& q, std::int16_t& depth);
std::int16_t MeasureBoxOutsideSecondEdgeY(const Box& box, const ShadowQuad& q, std::int16_t& depth);
std::int16_t MeasureBoxOutsideShadowY(const Box& box, const ShadowQuad& q, std::int16_t& depth);

}  // namespace engine
