// The clip line, the one crossing rule for line intersections, the side test
// with its tolerance band, and the two-entry crossing list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/Record.h"
#include "engine/kernel/WideMath.h"

namespace engine {

struct Point {
  std::int16_t x = 0;
  std::int16_t y = 0;
  constexpr bool operator==(const Point&) const = default;
};

// Packed point: x in bits 0-15, y in bits 16-31.
constexpr std::uint32_t Pack(Point p) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.x)) |
         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y)) << 16);
}
constexpr std::uint32_t Pack(std::int32_t x, std::int32_t y) { return Pack(Point{Low16(x), Low16(y)}); }
constexpr Point Unpack(std::uint32_t v) {
  return Point{static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFFu)),
               static_cast<std::int16_t>(static_cast<std::uint16_t>(v >> 16))};
}
constexpr std::int32_t Manhattan(Point a, Point b) {
  const std::int32_t dx = a.x - b.x;
  const std::int32_t dy = a.y - b.y;
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

// A side value within this band lies on the line.
inline constexpr std::int32_t kSideBand = 9;
constexpr bool OnLine(std::int32_t s) { return s >= -kSideBand && s <= kSideBand; }
// Both outside the band and of different signs.
constexpr bool StrictlyOpposite(std::int32_t s1, std::int32_t s2) {
  return !OnLine(s1) && !OnLine(s2) && ((s1 < 0) != (s2 < 0));
}
// Merged vertices and crossings lie closer than this (Manhattan).
inline constexpr std::int32_t kMergeDistance = 5;

struct PolygonVertex;
struct EdgeRecord;
struct CrossingRecord;

// Crossing kinds: at a vertex or along a collinear edge; the clipped polygon
// enters the other (follow it); the clipped polygon leaves it (follow the other).
inline constexpr std::uint8_t kCrossAtPoint = 0;
inline constexpr std::uint8_t kCrossEnter = 1;
inline constexpr std::uint8_t kCrossLeave = 2;

#pragma pack(push, 1)
struct CrossingRecord {
  Le<std::uint32_t> point;
  Le<std::uint8_t> kind;
  std::uint8_t pad[3];
  LeRef<PolygonVertex> vertex;
  LeRef<EdgeRecord> edge;
  LeRef<CrossingRecord> next;
};

inline constexpr int kCrossingSlots = 6;
// Slot roles: the spare the next crossing is written into, a second spare,
// the first and last list entries, and two records IntersectPolygons holds.
inline constexpr int kSlotSpare = 0;
inline constexpr int kSlotSpare2 = 1;
inline constexpr int kSlotFirst = 2;
inline constexpr int kSlotLast = 3;
inline constexpr int kSlotHeldFirst = 4;
inline constexpr int kSlotHeldPrevious = 5;

struct Polygon;

struct ClipContext {
  Le<std::uint32_t> p;  // clip line from P ...
  Le<std::uint32_t> q;  // ... to Q
  Le<std::int16_t> resultX, resultY;
  Le<std::int16_t> dx, dy;
  Le<std::int16_t> segMinX, segMinY, segMaxX, segMaxY, segWidth, segHeight;
  Le<std::int16_t> comMinX, comMinY, comMaxX, comMaxY;
  LeRef<CrossingRecord> listHead;
  LeRef<CrossingRecord> slot[kCrossingSlots];
  LeRef<EdgeRecord> scanEnd;
  LeRef<EdgeRecord> edgeList;
  LeRef<Polygon> edgeListPolygon;
  // Offset of this record from the buffer base: the way back to the arena.
  Le<std::uint32_t> self;
  // Bumped whenever a polygon is freed or changed; the edge-list cache is
  // valid only for the generation it was built in.
  Le<std::uint32_t> polygonGeneration;
  Le<std::uint32_t> edgeListGeneration;
  CrossingRecord records[kCrossingSlots];
};
#pragma pack(pop)
static_assert(sizeof(CrossingRecord) == 20);
static_assert(offsetof(CrossingRecord, kind) == 4);
static_assert(offsetof(CrossingRecord, vertex) == 8);
static_assert(offsetof(CrossingRecord, edge) == 12);
static_assert(offsetof(CrossingRecord, next) == 16);
static_assert(offsetof(ClipContext, resultX) == 8);
static_assert(offsetof(ClipContext, dx) == 12);
static_assert(offsetof(ClipContext, segMinX) == 16);
static_assert(offsetof(ClipContext, comMinX) == 28);
static_assert(offsetof(ClipContext, listHead) == 36);
static_assert(offsetof(ClipContext, slot) == 40);
static_assert(offsetof(ClipContext, scanEnd) == 64);
static_assert(offsetof(ClipContext, self) == 76);
static_assert(offsetof(ClipContext, records) == 88);
static_assert(sizeof(ClipContext) == 208);

// Takes a ClipContext as a creation record; null when the arena is full.
ClipContext* MakeClipContext(EngineArena& a);
inline EngineArena& ClipArena(ClipContext& ctx) {
  return *reinterpret_cast<EngineArena*>(reinterpret_cast<std::uint8_t*>(&ctx) - static_cast<std::uint32_t>(ctx.self));
}
// Clears the cached edge list and its polygon (start of every frame).
void ClearEdgeCache(ClipContext& ctx);
// A polygon was freed or changed: the cached edge list of that polygon (any
// polygon when null) is no longer valid.
void NotePolygonChanged(ClipContext& ctx, const Polygon* poly);

namespace clipdetail {
// a*b - c*d as a 32-bit value (wrapping, never overflowing).
constexpr std::int32_t Cross32(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  return Low32(a * b - c * d);
}

// The one crossing rule for the lines a-b and c-d: the exact quotient
// truncated toward zero, kept as its low 16 bits; false when parallel (out
// untouched). The numerators are exact in 64 bits: k1 and k2 are 32-bit and
// the differences of 16-bit coordinates below 2^16, so each term is below
// 2^47 and each sum below 2^48.
inline bool CrossLinesWide(Point a, Point b, Point c, Point d, std::int64_t& x, std::int64_t& y) {
  const std::int32_t ux = b.x - a.x, uy = b.y - a.y;
  const std::int32_t vx = d.x - c.x, vy = d.y - c.y;
  const std::int32_t den = Cross32(ux, vy, uy, vx);
  if (den == 0) return false;
  const std::int64_t k1 = Cross32(a.x, uy, a.y, ux);
  const std::int64_t k2 = Cross32(c.x, vy, c.y, vx);
  x = DivTrunc64By32(k2 * ux - k1 * vx, den);
  y = DivTrunc64By32(k2 * uy - k1 * vy, den);
  return true;
}
inline bool CrossLines(Point a, Point b, Point c, Point d, Point& out) {
  std::int64_t x = 0, y = 0;
  if (!CrossLinesWide(a, b, c, d, x, y)) return false;
  out.x = Low16(x);
  out.y = Low16(y);
  return true;
}

inline void SetLine(ClipContext& ctx, Point p, Point q) {
  ctx.p = Pack(p);
  ctx.q = Pack(q);
  ctx.dx = Low16(q.x - p.x);
  ctx.dy = Low16(q.y - p.y);
  ctx.segMinX = p.x < q.x ? p.x : q.x;
  ctx.segMaxX = p.x < q.x ? q.x : p.x;
  ctx.segMinY = p.y < q.y ? p.y : q.y;
  ctx.segMaxY = p.y < q.y ? q.y : p.y;
}
}  // namespace clipdetail

// Sets P, Q, dx, dy and the segment box with its width and height.
inline void SetClipLine(ClipContext& ctx, Point p, Point q) {
  clipdetail::SetLine(ctx, p, q);
  ctx.segWidth = Low16(ctx.segMaxX - ctx.segMinX);
  ctx.segHeight = Low16(ctx.segMaxY - ctx.segMinY);
}
// As SetClipLine, but width and height are |dx| and |dy|.
inline void SetClipLineAbs(ClipContext& ctx, Point p, Point q) {
  clipdetail::SetLine(ctx, p, q);
  ctx.segWidth = Low16(Abs32(ctx.dx));
  ctx.segHeight = Low16(Abs32(ctx.dy));
}
inline Point ClipP(const ClipContext& ctx) { return Unpack(ctx.p); }
inline Point ClipQ(const ClipContext& ctx) { return Unpack(ctx.q); }
inline Point ClipResult(const ClipContext& ctx) { return Point{ctx.resultX, ctx.resultY}; }

// dx*(v.y - p.y) - dy*(v.x - p.x) as a 32-bit value.
inline std::int32_t SideValue(Point p, std::int32_t dx, std::int32_t dy, Point v) {
  return clipdetail::Cross32(dx, v.y - p.y, dy, v.x - p.x);
}
inline std::int32_t ClipSide(const ClipContext& ctx, Point v) { return SideValue(ClipP(ctx), ctx.dx, ctx.dy, v); }

// The crossing of line a-b with line c-d; 0 when parallel (out untouched).
inline std::uint8_t IntersectLines(Point& out, Point a, Point b, Point c, Point d) {
  return clipdetail::CrossLines(a, b, c, d, out) ? 1 : 0;
}
std::uint8_t IntersectLines(std::int16_t out[2], std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
// 1 when second comes before first along the clip line.
std::uint8_t CompareOnClipLine(const ClipContext& ctx, Point first, Point second);
// How the clip segment meets the line through c and d: 1 P on it, 3 Q on it,
// 2 strictly opposite (result point = crossing), 0 one side.
std::uint8_t CrossClipLine(std::int16_t cx, std::int16_t cy, std::uint32_t d, ClipContext& ctx);
// Result point = crossing of the clip line with the line through a and b.
// Answers 0 (result untouched) for parallel lines.
std::uint8_t IntersectLineWithClipLine(std::int16_t ax, std::int16_t ay, std::uint32_t b, ClipContext& ctx);
// Fills the spare record with the crossing of the clip line and edge v-w.
CrossingRecord* EdgeCrossingPoint(const PolygonVertex& v, const PolygonVertex& w, ClipContext& ctx);

// The crossing list's small steps run in the clippers' inner loops: defined here to inline.
inline CrossingRecord* SlotRecord(ClipContext& ctx, int slot) {
  return ClipArena(ctx).At(Ref<CrossingRecord>(ctx.slot[slot]));
}
inline CrossingRecord* SpareCrossing(ClipContext& ctx) { return SlotRecord(ctx, kSlotSpare); }
inline void EmptyCrossingList(ClipContext& ctx) { ctx.listHead = Ref<CrossingRecord>{}; }
inline int CrossingCount(ClipContext& ctx) {
  const EngineArena& a = ClipArena(ctx);
  const CrossingRecord* head = a.At(Ref<CrossingRecord>(ctx.listHead));
  if (head == nullptr) return 0;
  return Ref<CrossingRecord>(head->next) ? 2 : 1;
}
inline void SwapSlots(ClipContext& ctx, int a, int b) {
  const Ref<CrossingRecord> t = ctx.slot[a];
  ctx.slot[a] = Ref<CrossingRecord>(ctx.slot[b]);
  ctx.slot[b] = t;
}
// The spare into the list by the first/last rule, with an edge of the other polygon.
void InsertCrossing(EdgeRecord* edge, CrossingRecord* rec, ClipContext& ctx);
// The same, dropping a crossing within Manhattan 4 of the entry it would replace.
void InsertLineCrossing(CrossingRecord* rec, ClipContext& ctx);

}  // namespace engine
