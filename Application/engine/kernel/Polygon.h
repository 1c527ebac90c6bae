// Convex integer polygons as vertex rings in the arena, and the clippers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Record.h"

namespace engine {

#pragma pack(push, 1)
// One ring vertex; the same 8-byte cell serves as a list cell {item, next}.
struct PolygonVertex {
  Le<std::int16_t> x;
  Le<std::int16_t> y;
  LeRef<PolygonVertex> next;
};

// Inclusive box and the ring entry: the vertex added last, whose next is the
// first vertex added. No ring is an empty polygon.
struct Polygon {
  Le<std::int16_t> minX, minY, maxX, maxY;
  LeRef<PolygonVertex> ring;
};

// One edge of the second polygon of an intersection, in ring order.
struct EdgeRecord {
  Le<std::uint32_t> start;
  Le<std::uint32_t> end;
  Le<std::int16_t> dx, dy;
  Le<std::int16_t> minX, minY, maxX, maxY;
  LeRef<EdgeRecord> next;
};
#pragma pack(pop)
static_assert(sizeof(PolygonVertex) == kCellSize);
static_assert(offsetof(PolygonVertex, next) == 4);
static_assert(sizeof(Polygon) == kRecord12Size);
static_assert(offsetof(Polygon, ring) == 8);
static_assert(sizeof(EdgeRecord) == kRecord24Size);
static_assert(offsetof(EdgeRecord, dx) == 8);
static_assert(offsetof(EdgeRecord, minX) == 12);
static_assert(offsetof(EdgeRecord, next) == 20);

struct Box {
  std::int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};
// Any record that starts with minX, minY, maxX, maxY.
Box LoadBox(const void* record);

inline Point VertexPoint(const PolygonVertex& v) { return Point{v.x, v.y}; }

// Which end of the arena a polygon lives at (kept polygons: the low end).
bool IsLowEndBlock(const EngineArena& a, std::uint32_t block);

// A top-end polygon with a ring of n cells for the caller to fill; the ring
// entry is the first cell. Null when the arena is exhausted.
Polygon* NewPolygon(std::uint8_t n, ClipContext& ctx);
// An empty polygon record at the top end.
Polygon* NewEmptyPolygon(ClipContext& ctx);
// Appends a vertex under the merge rule; null when merged away or out of memory.
PolygonVertex* AddVertex(std::int16_t x, std::int16_t y, Polygon& poly, ClipContext& ctx);
// Copies at the top end / at the low end (for what outlives the frame).
Polygon* CopyPolygon(const Polygon& src, ClipContext& ctx);
Polygon* KeepPolygon(const Polygon& src, ClipContext& ctx);
// Pushes the cells and the record onto the free lists of their end.
void FreePolygon(Polygon* poly, ClipContext& ctx);

std::uint8_t UpdatePolygonBounds(Polygon& poly, ClipContext& ctx);
std::int32_t PolygonArea(const Polygon& poly, ClipContext& ctx);
// 0 outside, 1 inside, 2 on the boundary.
std::uint8_t PointInPolygon(std::int16_t x, std::int16_t y, const Polygon& poly, ClipContext& ctx);
int VertexCount(const Polygon& poly, ClipContext& ctx);

// 1 wholly negative, 2 wholly positive, 3 cut; crossings in the context's list.
std::uint8_t ClassifyAgainstLine(PolygonVertex* entry, ClipContext& ctx);
// The part on the positive side of the clip line as a new polygon.
Polygon* ClipPolygonByLine(const Polygon& poly, ClipContext& ctx);
// Replaces *p by its positive part, or frees it and sets *p to null.
void ClipPolygonByLineInPlace(Polygon** p, std::uint8_t recomputeBounds, ClipContext& ctx);
// A and B convex and positively oriented: A and B's common part.
Polygon* IntersectPolygons(const Polygon& a, const Polygon& b, ClipContext& ctx);
// The box of B's cached edge list, kept by a caller that crosses many
// polygons with one B; it lives outside the arena and is taken again only
// for the edge list it was made from.
struct EdgeBoxMemo {
  std::uint32_t list = 0, polygon = 0, generation = 0;
  Box box{};
};
Polygon* IntersectPolygons(const Polygon& a, const Polygon& b, ClipContext& ctx, EdgeBoxMemo& memo);

// Kernel internals shared by the shadow clippers.
namespace detail {
enum class Grow : std::uint8_t { Added, Merged, NoMemory };
Grow AppendVertex(std::int16_t x, std::int16_t y, Polygon& poly, ClipContext& ctx);
// Grows one polygon's ring as AppendVertex does, call after call, with the
// ring's ends, box and count held here instead of read back from the record
// each time. The cells are taken in the same order; once flushed, every byte
// is as that many AppendVertex calls leave it. Nothing may read or change
// the polygon between the first Append and Flush.
class RingBuilder {
 public:
  RingBuilder(Polygon& poly, ClipContext& ctx);
  Grow Append(Point pt);
  // Writes the box, the ring entry and the cache generation back.
  void Flush();
  // Vertices added since construction.
  int Added() const { return added_; }

 private:
  EngineArena& a_;
  Polygon& poly_;
  ClipContext& ctx_;
  bool low_;    // the polygon lives at the low end
  bool notes_;  // the polygon is the one the cached edge list belongs to
  PolygonVertex* entry_ = nullptr;
  Point entryPt_{}, firstPt_{};
  std::uint32_t firstOff_ = 0;
  std::int16_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  int added_ = 0;
  std::uint32_t unflushed_ = 0;  // vertices added since the last Flush
};
// Gives back a polygon made since the snapshot, newest block first, and
// restores the ends: the arena is as it was at the snapshot.
void DiscardPolygon(Polygon* poly, const ArenaSnapshot& s, ClipContext& ctx);
// The same for a ring whose cells were taken from firstTaken on in ring
// order, plus one cell spliced in last (lastTaken, may be none).
void DiscardPolygonFrom(Polygon* poly, const ArenaSnapshot& s, ClipContext& ctx, Ref<PolygonVertex> firstTaken,
                        Ref<PolygonVertex> lastTaken);
Polygon* ClipByLine(const Polygon& poly, ClipContext& ctx, bool& noMemory);
// In-place clip that leaves the polygon untouched when out of memory.
enum class InPlace : std::uint8_t { Kept, Emptied, NoMemory };
// takenCell (may be null) reports a cell the clip took from the arena.
InPlace ClipInPlace(Polygon& poly, std::uint8_t recomputeBounds, ClipContext& ctx, Ref<PolygonVertex>* takenCell);

inline Grow RingBuilder::Append(Point pt) {
  if (entry_ != nullptr && (Manhattan(pt, entryPt_) < kMergeDistance || Manhattan(pt, firstPt_) < kMergeDistance))
    return Grow::Merged;
  // Two takes with their list fixed, so each inlines to a pop or a pointer move.
  const std::uint32_t off = low_ ? ArenaTake(a_, FreeList::LowCell) : ArenaTake(a_, FreeList::TopCell);
  if (off == 0) return Grow::NoMemory;
  auto* cell = reinterpret_cast<PolygonVertex*>(a_.Base() + off);
  cell->x = pt.x;
  cell->y = pt.y;
  if (entry_ == nullptr) {
    minX_ = maxX_ = pt.x;
    minY_ = maxY_ = pt.y;
    firstOff_ = off;
    firstPt_ = pt;
  } else {
    if (pt.x < minX_) minX_ = pt.x;
    else if (pt.x > maxX_) maxX_ = pt.x;
    if (pt.y < minY_) minY_ = pt.y;
    else if (pt.y > maxY_) maxY_ = pt.y;
    entry_->next = Ref<PolygonVertex>{off};
  }
  cell->next = Ref<PolygonVertex>{firstOff_};
  entry_ = cell;
  entryPt_ = pt;
  ++added_;
  ++unflushed_;
  return Grow::Added;
}

}  // namespace detail

}  // namespace engine
