#include "engine/kernel/ClipLine.h"

#include "engine/kernel/Polygon.h"

namespace engine {
namespace {

using clipdetail::CrossLines;

void StoreResult(ClipContext& ctx, Point p) {
  ctx.resultX = p.x;
  ctx.resultY = p.y;
}

}  // namespace

ClipContext* MakeClipContext(EngineArena& a) {
  const std::uint32_t off = ArenaTakeCreate(a, sizeof(ClipContext));
  if (off == 0) return nullptr;
  auto* ctx = reinterpret_cast<ClipContext*>(a.Base() + off);
  auto* bytes = reinterpret_cast<std::uint8_t*>(ctx);
  for (std::size_t i = 0; i < sizeof(ClipContext); ++i) bytes[i] = 0;
  ctx->self = off;
  for (int i = 0; i < kCrossingSlots; ++i) ctx->slot[i] = a.RefOf(&ctx->records[i]);
  return ctx;
}

void ClearEdgeCache(ClipContext& ctx) {
  ctx.edgeList = Ref<EdgeRecord>{};
  ctx.edgeListPolygon = Ref<Polygon>{};
  ctx.scanEnd = Ref<EdgeRecord>{};
}

void NotePolygonChanged(ClipContext& ctx, const Polygon* poly) {
  if (poly != nullptr && Ref<Polygon>(ctx.edgeListPolygon) != ClipArena(ctx).RefOf(poly)) return;
  ctx.polygonGeneration = static_cast<std::uint32_t>(ctx.polygonGeneration + 1u);
}

std::uint8_t IntersectLines(std::int16_t out[2], std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  Point p;
  if (!CrossLines(Unpack(a), Unpack(b), Unpack(c), Unpack(d), p)) return 0;
  out[0] = p.x;
  out[1] = p.y;
  return 1;
}

std::uint8_t CompareOnClipLine(const ClipContext& ctx, Point first, Point second) {
  const bool byY = static_cast<std::int16_t>(ctx.segHeight) > static_cast<std::int16_t>(ctx.segWidth);
  const std::int32_t dir = byY ? ctx.dy : ctx.dx;
  const std::int32_t a = byY ? first.y : first.x;
  const std::int32_t b = byY ? second.y : second.x;
  if (a == b) return dir > 0 ? 1 : 0;
  return ((b < a && dir > 0) || (b > a && dir < 0)) ? 1 : 0;
}

std::uint8_t CrossClipLine(std::int16_t cx, std::int16_t cy, std::uint32_t d, ClipContext& ctx) {
  const Point c{cx, cy};
  const Point dp = Unpack(d);
  const std::int32_t ddx = dp.x - c.x, ddy = dp.y - c.y;
  const Point p = ClipP(ctx), q = ClipQ(ctx);
  const std::int32_t s1 = SideValue(c, ddx, ddy, p);
  if (OnLine(s1)) {
    StoreResult(ctx, p);
    return 1;
  }
  const std::int32_t s2 = SideValue(c, ddx, ddy, q);
  if (OnLine(s2)) {
    StoreResult(ctx, q);
    return 3;
  }
  if ((s1 < 0) == (s2 < 0)) return 0;
  Point x;
  if (!CrossLines(p, q, c, dp, x)) return 0;
  StoreResult(ctx, x);
  return 2;
}

std::uint8_t IntersectLineWithClipLine(std::int16_t ax, std::int16_t ay, std::uint32_t b, ClipContext& ctx) {
  Point x;
  if (!CrossLines(ClipP(ctx), ClipQ(ctx), Point{ax, ay}, Unpack(b), x)) return 0;
  StoreResult(ctx, x);
  return 1;
}


CrossingRecord* EdgeCrossingPoint(const PolygonVertex& v, const PolygonVertex& w, ClipContext& ctx) {
  CrossingRecord* rec = SpareCrossing(ctx);
  Point x{};
  CrossLines(ClipP(ctx), ClipQ(ctx), VertexPoint(v), VertexPoint(w), x);
  rec->point = Pack(x);
  rec->kind = kCrossAtPoint;
  rec->vertex = ClipArena(ctx).RefOf(&v);
  rec->edge = Ref<EdgeRecord>{};
  rec->next = Ref<CrossingRecord>{};
  return rec;
}


namespace {

// 1 when the new crossing comes before the listed one. A straight edge meets
// a convex polygon in one stretch, so where truncation makes two crossings
// of the intersection's walk coincide, its entry comes before its exit. A
// vertex of the other polygon on the edge is met by both of its edges: the
// edge that ends there comes first, so the walk from one to the other does
// not go round the whole outline.
std::uint8_t Before(const EngineArena& ar, const ClipContext& ctx, const CrossingRecord* listed,
                    const CrossingRecord* fresh, bool byKind) {
  const Point a = Unpack(listed->point), b = Unpack(fresh->point);
  if (byKind && a == b) {
    const std::uint8_t ka = listed->kind, kb = fresh->kind;
    if (ka == kCrossLeave && kb == kCrossEnter) return 1;
    if (ka == kCrossEnter && kb == kCrossLeave) return 0;
    const Ref<EdgeRecord> ra = listed->edge, rb = fresh->edge;
    if (ra && rb && ra != rb) {
      if (Ref<EdgeRecord>(ar.At(ra)->next) == rb) return 0;
      if (Ref<EdgeRecord>(ar.At(rb)->next) == ra) return 1;
    }
  }
  return CompareOnClipLine(ctx, a, b);
}

// The list is slot First (head) and, with two entries, slot Last. The new
// record is in the spare slot; entries leave or join only by slot swaps.
void Insert(CrossingRecord* rec, ClipContext& ctx, bool dropNear) {
  EngineArena& a = ClipArena(ctx);
  const Ref<CrossingRecord> recRef = a.RefOf(rec);
  if (recRef != Ref<CrossingRecord>(ctx.slot[kSlotSpare])) return;  // only the spare enters
  const Point np = Unpack(rec->point);
  rec->next = Ref<CrossingRecord>{};
  const int count = CrossingCount(ctx);
  if (count == 0) {
    SwapSlots(ctx, kSlotSpare, kSlotFirst);
    ctx.listHead = recRef;
    return;
  }
  CrossingRecord* first = SlotRecord(ctx, kSlotFirst);
  const Point fp = Unpack(first->point);
  if (count == 1) {
    if (dropNear && Manhattan(np, fp) < kMergeDistance) return;
    if (Before(a, ctx, first, rec, !dropNear) == 1) {
      // New first: old first becomes last, the old last holder becomes spare.
      rec->next = a.RefOf(first);
      const Ref<CrossingRecord> freeRec = ctx.slot[kSlotLast];
      ctx.slot[kSlotLast] = a.RefOf(first);
      ctx.slot[kSlotFirst] = recRef;
      ctx.slot[kSlotSpare] = freeRec;
      ctx.listHead = recRef;
    } else {
      first->next = recRef;
      SwapSlots(ctx, kSlotSpare, kSlotLast);
    }
    return;
  }
  CrossingRecord* last = SlotRecord(ctx, kSlotLast);
  const Point lp = Unpack(last->point);
  const bool beforeLast = Before(a, ctx, last, rec, !dropNear) == 1;
  const bool beforeFirst = Before(a, ctx, first, rec, !dropNear) == 1;
  if (beforeLast && !beforeFirst) return;  // between the two: dropped
  if (beforeFirst) {
    if (dropNear && Manhattan(np, fp) < kMergeDistance) return;
    rec->next = a.RefOf(last);
    SwapSlots(ctx, kSlotSpare, kSlotFirst);
    ctx.listHead = recRef;
  } else {
    if (dropNear && Manhattan(np, lp) < kMergeDistance) return;
    first->next = recRef;
    SwapSlots(ctx, kSlotSpare, kSlotLast);
  }
}

}  // namespace

void InsertCrossing(EdgeRecord* edge, CrossingRecord* rec, ClipContext& ctx) {
  rec->edge = ClipArena(ctx).RefOf(edge);
  Insert(rec, ctx, false);
}

void InsertLineCrossing(CrossingRecord* rec, ClipContext& ctx) { Insert(rec, ctx, true); }

}  // namespace engine
