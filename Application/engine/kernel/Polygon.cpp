/*
 * Builds, copies, measures, clips and intersects polygons whose vertices are cells of a circular
 * list in the engine's arena. A polygon record points at an entry cell, and appending links a new
 * cell after the entry and makes it the new entry, so a ring built by appending starts at the
 * entry's successor. Clipping first classifies the ring against the line set in the ClipContext,
 * which leaves the crossings in the context's slots, and then builds a new ring or rewrites the
 * old one. Intersection walks the edges of one polygon against a cached edge list of the other,
 * with the same context line and slots. Operations that build take an arena snapshot first, so
 * that running out of memory can be undone in reverse order of taking.
 */
#include "engine/kernel/Polygon.h"

#include <cstring>
#include <optional>

namespace engine {
namespace {

using detail::Grow;

PolygonVertex* Vtx(EngineArena& a, Ref<PolygonVertex> r) { return a.At(r); }
Point P(const PolygonVertex* v) { return VertexPoint(*v); }

// Cells and records have separate free lists for the low and the top end of the arena, so a block
// must go back through the same choice of end that it was taken with.
FreeList CellList(bool low) { return low ? FreeList::LowCell : FreeList::TopCell; }
FreeList RecordList(bool low) { return low ? FreeList::LowRecord : FreeList::TopPolygon; }

// Offset 0 is the arena's "nothing left" answer and becomes null here. The bounds and ring are
// cleared because the record may be a reused block.
Polygon* TakePolygonRecord(EngineArena& a, bool low) {
  const std::uint32_t off = ArenaTake(a, RecordList(low));
  if (off == 0) return nullptr;
  auto* poly = reinterpret_cast<Polygon*>(a.Base() + off);
  poly->minX = 0;
  poly->minY = 0;
  poly->maxX = 0;
  poly->maxY = 0;
  poly->ring = Ref<PolygonVertex>{};
  return poly;
}

// Links a cell after the ring entry and makes it the entry.
void LinkAsEntry(EngineArena& a, Polygon& poly, PolygonVertex* cell) {
  const Ref<PolygonVertex> cellRef = a.RefOf(cell);
  PolygonVertex* entry = a.At(Ref<PolygonVertex>(poly.ring));
  if (entry == nullptr) {
    // The first cell points at itself, so a ring of one vertex is already circular and walks that
    // stop on returning to the entry need no special case.
    cell->next = cellRef;
  } else {
    cell->next = Ref<PolygonVertex>(entry->next);
    entry->next = cellRef;
  }
  poly.ring = cellRef;
}

// The cell comes back unlinked. The caller has to put it into a ring or chain before anything
// walks from it.
PolygonVertex* TakeCell(EngineArena& a, bool low, Point pt) {
  const std::uint32_t off = ArenaTake(a, CellList(low));
  if (off == 0) return nullptr;
  auto* cell = reinterpret_cast<PolygonVertex*>(a.Base() + off);
  cell->x = pt.x;
  cell->y = pt.y;
  cell->next = Ref<PolygonVertex>{};
  return cell;
}

// Reverses a chain of count records (following next) and gives them back
// newest first, which restores the free lists exactly.
template <typename T>
void GiveBackChain(EngineArena& a, const ArenaSnapshot& s, FreeList list, Ref<T> first, int count) {
  Ref<T> prev{};
  Ref<T> cur = first;
  // The count bounds the walk because the chain may be a closed ring with no null end; a null link
  // also ends it. Cells taken as c1, c2, c3 are relinked as c3, c2, c1 and given back in that
  // order.
  for (int i = 0; i < count && cur; ++i) {
    T* rec = a.At(cur);
    const Ref<T> nxt = rec->next;
    rec->next = prev;
    prev = cur;
    cur = nxt;
  }
  while (prev) {
    T* rec = a.At(prev);
    // The link is read before the block is given back, since from then on the block belongs to the
    // free list.
    const Ref<T> nxt = rec->next;
    ArenaGiveBack(a, s, list, prev.off);
    prev = nxt;
  }
}

// An empty ring counts 0. The walk ends on returning to the entry, or at a null link if the chain
// is not closed.
int RingSize(EngineArena& a, Ref<PolygonVertex> entry) {
  if (!entry) return 0;
  int n = 0;
  Ref<PolygonVertex> v = entry;
  do {
    ++n;
    v = Vtx(a, v)->next;
  } while (v != entry && v);
  return n;
}

bool InBox(Point p, std::int16_t minX, std::int16_t minY, std::int16_t maxX, std::int16_t maxY) {
  return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
}

// The bounds are copied rather than worked out again, so stale bounds in the source stay stale in
// the copy. When a cell cannot be had, what was taken so far is given back and the result is null.
Polygon* CopyImpl(const Polygon& src, ClipContext& ctx, bool low) {
  EngineArena& a = ClipArena(ctx);
  const ArenaSnapshot s = ArenaSnap(a);
  Polygon* copy = TakePolygonRecord(a, low);
  if (copy == nullptr) return nullptr;
  copy->minX = static_cast<std::int16_t>(src.minX);
  copy->minY = static_cast<std::int16_t>(src.minY);
  copy->maxX = static_cast<std::int16_t>(src.maxX);
  copy->maxY = static_cast<std::int16_t>(src.maxY);
  const Ref<PolygonVertex> entry = src.ring;
  if (!entry) return copy;
  // From the source's entry on, so the copy's entry is the copy of the
  // vertex before the source's entry.
  Ref<PolygonVertex> v = entry;
  // With a source ring A, B, C whose entry is C, the cells are made as C, A, B and the copy's
  // entry is B. The cyclic order is unchanged, but code that starts at the entry starts at another
  // vertex.
  do {
    const PolygonVertex* sv = Vtx(a, v);
    PolygonVertex* cell = TakeCell(a, low, P(sv));
    if (cell == nullptr) {
      detail::DiscardPolygon(copy, s, ctx);
      return nullptr;
    }
    LinkAsEntry(a, *copy, cell);
    v = sv->next;
  } while (v != entry);
  return copy;
}

// Fills the context's spare record in place, so the result must be handed to an insert before the
// next fill overwrites it. The edge and next links are cleared so that nothing from an earlier use
// remains.
CrossingRecord* FillSpare(ClipContext& ctx, Point pt, std::uint8_t kind, const PolygonVertex* v) {
  CrossingRecord* rec = SpareCrossing(ctx);
  rec->point = Pack(pt);
  rec->kind = kind;
  rec->vertex = ClipArena(ctx).RefOf(v);
  rec->edge = Ref<EdgeRecord>{};
  rec->next = Ref<CrossingRecord>{};
  return rec;
}

}  // namespace

// Reads four 16-bit values at byte offsets 0, 2, 4 and 6, in the order minX, minY, maxX, maxY.
Box LoadBox(const void* record) {
  const auto* b = static_cast<const std::uint8_t*>(record);
  return Box{dev::LoadI16(b), dev::LoadI16(b + 2), dev::LoadI16(b + 4), dev::LoadI16(b + 6)};
}

// The offset alone tells the end a block came from: below the low mark it is a low-end block.
// Freeing relies on this, as the polygon record does not store its end.
bool IsLowEndBlock(const EngineArena& a, std::uint32_t block) { return block < static_cast<std::uint32_t>(a.low); }

Polygon* NewEmptyPolygon(ClipContext& ctx) { return TakePolygonRecord(ClipArena(ctx), false); }

// Makes a closed ring of n cells for the caller to fill in; the bounds stay 0 until they are
// updated. Unlike an appended ring, the entry here is the first cell taken, not the last. Null
// means n was 0 or memory ran out.
Polygon* NewPolygon(std::uint8_t n, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  if (n == 0) return nullptr;
  const ArenaSnapshot s = ArenaSnap(a);
  Polygon* poly = TakePolygonRecord(a, false);
  if (poly == nullptr) return nullptr;
  PolygonVertex* prev = nullptr;
  PolygonVertex* first = nullptr;
  for (int i = 0; i < n; ++i) {
    PolygonVertex* cell = TakeCell(a, false, Point{});
    if (cell == nullptr) {
      // At this point exactly i cells are chained from first, with a null link at the end. They go
      // back before the record, which was taken ahead of them.
      if (first != nullptr) GiveBackChain(a, s, FreeList::TopCell, a.RefOf(first), i);
      ArenaGiveBack(a, s, FreeList::TopPolygon, a.RefOf(poly).off);
      ArenaRestoreEnds(a, s);
      return nullptr;
    }
    if (prev != nullptr) prev->next = a.RefOf(cell);
    if (first == nullptr) first = cell;
    prev = cell;
  }
  prev->next = a.RefOf(first);
  poly->ring = a.RefOf(first);
  return poly;
}

namespace detail {

// Loads the entry, the first vertex and the bounds into the builder so that a run of appends need
// not go through the record each time. An empty ring has nothing to load. notes_ is set when this
// polygon is the one the cached edge list was made from.
RingBuilder::RingBuilder(Polygon& poly, ClipContext& ctx)
    : a_(ClipArena(ctx)),
      poly_(poly),
      ctx_(ctx),
      low_(IsLowEndBlock(a_, a_.RefOf(&poly).off)),
      notes_(Ref<Polygon>(ctx.edgeListPolygon) == a_.RefOf(&poly)) {
  entry_ = a_.At(Ref<PolygonVertex>(poly.ring));
  if (entry_ != nullptr) {
    firstOff_ = Ref<PolygonVertex>(entry_->next).off;
    entryPt_ = P(entry_);
    firstPt_ = VertexPoint(*a_.At(Ref<PolygonVertex>{firstOff_}));
    minX_ = poly.minX;
    minY_ = poly.minY;
    maxX_ = poly.maxX;
    maxY_ = poly.maxY;
  }
}

// Until this runs, the record's ring and bounds may lag behind the builder, so it must come before
// anyone reads, frees or discards the polygon.
void RingBuilder::Flush() {
  if (entry_ == nullptr) return;
  poly_.minX = minX_;
  poly_.minY = minY_;
  poly_.maxX = maxX_;
  poly_.maxY = maxY_;
  poly_.ring = a_.RefOf(entry_);
  // Moving the generation on makes the cached edge list of this polygon stale. Clearing the
  // held-back count afterwards keeps a second flush from counting the same appends twice.
  if (notes_) ctx_.polygonGeneration = static_cast<std::uint32_t>(ctx_.polygonGeneration + unflushed_);
  unflushed_ = 0;
}

Grow AppendVertex(std::int16_t x, std::int16_t y, Polygon& poly, ClipContext& ctx) {
  RingBuilder ring(poly, ctx);
  const Grow g = ring.Append(Point{x, y});
  ring.Flush();
  return g;
}

// The snapshot must be the one taken before the polygon's record was, because the arena ends are
// put back to it. The ring must still be in the order its cells were taken.
void DiscardPolygon(Polygon* poly, const ArenaSnapshot& s, ClipContext& ctx) {
  if (poly == nullptr) return;
  const Ref<PolygonVertex> entry = poly->ring;
  // Cells were taken in ring order from the first vertex.
  DiscardPolygonFrom(poly, s, ctx, entry ? Ref<PolygonVertex>(ClipArena(ctx).At(entry)->next) : entry,
                     Ref<PolygonVertex>{});
}

void DiscardPolygonFrom(Polygon* poly, const ArenaSnapshot& s, ClipContext& ctx, Ref<PolygonVertex> firstTaken,
                        Ref<PolygonVertex> lastTaken) {
  if (poly == nullptr) return;
  EngineArena& a = ClipArena(ctx);
  const bool low = IsLowEndBlock(a, a.RefOf(poly).off);
  if (lastTaken && Ref<PolygonVertex>(poly->ring)) {
    // A cell spliced in after the others: unlink it and give it back first.
    Ref<PolygonVertex> pred = poly->ring;
    while (Ref<PolygonVertex>(Vtx(a, pred)->next) != lastTaken) pred = Vtx(a, pred)->next;
    Vtx(a, pred)->next = Ref<PolygonVertex>(Vtx(a, lastTaken)->next);
    poly->ring = pred;
    ArenaGiveBack(a, s, CellList(low), lastTaken.off);
  }
  // The order is the reverse of taking: the spliced cell, then the ring's cells from newest to
  // oldest, then the record, and last the arena ends.
  if (Ref<PolygonVertex>(poly->ring)) GiveBackChain(a, s, CellList(low), firstTaken, RingSize(a, poly->ring));
  ArenaGiveBack(a, s, RecordList(low), a.RefOf(poly).off);
  ArenaRestoreEnds(a, s);
}

}  // namespace detail

// Null covers both a point merged into an existing vertex and a lack of memory; callers that must
// tell them apart use detail::AppendVertex. On success the new vertex is the ring's entry.
PolygonVertex* AddVertex(std::int16_t x, std::int16_t y, Polygon& poly, ClipContext& ctx) {
  if (detail::AppendVertex(x, y, poly, ctx) != Grow::Added) return nullptr;
  return ClipArena(ctx).At(Ref<PolygonVertex>(poly.ring));
}

Polygon* CopyPolygon(const Polygon& src, ClipContext& ctx) { return CopyImpl(src, ctx, false); }
// Same copy as CopyPolygon, but its record and cells come from the low end of the arena.
Polygon* KeepPolygon(const Polygon& src, ClipContext& ctx) { return CopyImpl(src, ctx, true); }

void FreePolygon(Polygon* poly, ClipContext& ctx) {
  if (poly == nullptr) return;
  EngineArena& a = ClipArena(ctx);
  const bool low = IsLowEndBlock(a, a.RefOf(poly).off);
  const Ref<PolygonVertex> entry = poly->ring;
  if (entry) {
    // Starts after the entry so that the entry is freed last. Both the next link and the test for
    // the last cell are taken before the free, as the cell must not be read afterwards.
    Ref<PolygonVertex> v = Vtx(a, entry)->next;
    for (;;) {
      const Ref<PolygonVertex> nxt = Vtx(a, v)->next;
      const bool last = v == entry;
      ArenaFree(a, CellList(low), v.off);
      if (last) break;
      v = nxt;
    }
  }
  // The edge cache knows its polygon by offset, and a later polygon may be given the same offset.
  // Noting the change here keeps that polygon from being matched to the old edges.
  NotePolygonChanged(ctx, poly);
  ArenaFree(a, RecordList(low), a.RefOf(poly).off);
}

int VertexCount(const Polygon& poly, ClipContext& ctx) { return RingSize(ClipArena(ctx), poly.ring); }

// Returns 1 when the ring has at least three vertices. With one or two the bounds are still
// written but the result is 0; with an empty ring the old bounds are left alone.
std::uint8_t UpdatePolygonBounds(Polygon& poly, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  const Ref<PolygonVertex> entry = poly.ring;
  if (!entry) return 0;
  const PolygonVertex* e = Vtx(a, entry);
  std::int16_t minX = e->x, maxX = e->x, minY = e->y, maxY = e->y;
  int n = 1;
  for (Ref<PolygonVertex> v = e->next; v != entry; v = Vtx(a, v)->next) {
    const PolygonVertex* pv = Vtx(a, v);
    const std::int16_t x = pv->x, y = pv->y;
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
    ++n;
  }
  poly.minX = minX;
  poly.minY = minY;
  poly.maxX = maxX;
  poly.maxY = maxY;
  return n >= 3 ? 1 : 0;
}

// Adds up a fan of triangles from the entry vertex. For (0,0), (10,0), (10,10), (0,10) with entry
// (0,0), the doubled areas are 100, 100, 0 and 0, which gives 50 + 50 = 100.
std::int32_t PolygonArea(const Polygon& poly, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  const Ref<PolygonVertex> entry = poly.ring;
  if (!entry) return 0;
  const PolygonVertex* e = Vtx(a, entry);
  const Point v0 = P(e);
  std::uint32_t sum = 0;  // a 32-bit total that wraps rather than overflows
  // Each vertex is read once: an edge's end is the next edge's start.
  Ref<PolygonVertex> vi = e->next;
  const PolygonVertex* cur = Vtx(a, vi);
  Point p = P(cur);
  for (;;) {
    const Ref<PolygonVertex> ni = cur->next;
    const PolygonVertex* nv = Vtx(a, ni);
    const Point q = P(nv);
    std::int64_t t = static_cast<std::int64_t>(q.y - v0.y) * (p.x - v0.x) -
                     static_cast<std::int64_t>(p.y - v0.y) * (q.x - v0.x);
    // The absolute value makes the result independent of winding. It also means that the fan of a
    // ring that is not convex adds overlapping triangles instead of cancelling them.
    if (t < 0) t = -t;
    // Each triangle is halved on its own, so an odd doubled area loses its half: 3 counts as 1.
    // The total can therefore differ slightly with the choice of entry.
    sum += static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) >> 1);
    if (vi == entry) break;
    vi = ni;
    cur = nv;
    p = q;
  }
  return static_cast<std::int32_t>(sum);
}

// Returns 0 for outside, 1 for inside and 2 for a point on an edge. It counts the edges that cross
// the point's height to its right; an odd count means inside.
std::uint8_t PointInPolygon(std::int16_t x, std::int16_t y, const Polygon& poly, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  const Ref<PolygonVertex> entry = poly.ring;
  if (!entry) return 0;
  std::uint8_t count = 0;
  Ref<PolygonVertex> vr = Vtx(a, entry)->next;
  for (;;) {
    const PolygonVertex* v = Vtx(a, vr);
    const PolygonVertex* w = Vtx(a, v->next);
    const Point pv = P(v), pw = P(w);
    // A level edge can only answer "on the edge". It is never counted, which also avoids dividing
    // by a zero height below.
    if (pv.y == pw.y) {
      if (y == pv.y && x >= (pv.x < pw.x ? pv.x : pw.x) && x <= (pv.x < pw.x ? pw.x : pv.x)) return 2;
    } else if (y >= (pv.y < pw.y ? pv.y : pw.y) && y <= (pv.y < pw.y ? pw.y : pv.y)) {
      // The division drops the fraction, so "on the edge" is judged on whole units. For the edge
      // (0,0) to (3,10) at y = 5, 15 / 10 gives xi = 1, and the point (1,5) is reported as on the
      // edge.
      const std::int64_t xi = pv.x + static_cast<std::int64_t>(y - pv.y) * (pw.x - pv.x) / (pw.y - pv.y);
      if (x == xi) return 2;
      // Half-open rule: an edge counts when exactly one end lies above the
      // point, so a vertex at the point's height is counted once.
      if (((pv.y > y) != (pw.y > y)) && x < xi) count = static_cast<std::uint8_t>(count + 1);
    }
    if (vr == entry) break;
    vr = v->next;
  }
  return count & 1u;
}

// Returns 1 when nothing is to be kept, 2 when the ring is to be kept whole and 3 when the line
// cuts it; the positive side is the kept one. After a 3, the two crossings stand in the first and
// last slots for the caller, until the crossing list is emptied again.
std::uint8_t ClassifyAgainstLine(PolygonVertex* entry, ClipContext& ctx) {
  EngineArena& a = ClipArena(ctx);
  EmptyCrossingList(ctx);
  if (entry == nullptr) return 1;
  std::uint8_t* const base = a.Base();
  // The line is fixed for the walk and each vertex's side is worked out once.
  const Point lp = ClipP(ctx);
  const std::int32_t ldx = ctx.dx, ldy = ctx.dy;
  // The walk itself calls nothing, so the line stays in registers: a vertex
  // on the line (no W) or an edge across it is held here, and the held ones
  // are listed in the walk's order when the room runs out and at the end.
  // Listing never touches the ring or the line.
  constexpr int kHeld = 8;
  PolygonVertex* heldV[kHeld];
  PolygonVertex* heldW[kHeld];
  unsigned neg = 0, pos = 0;
  const std::int32_t s0 = SideValue(lp, ldx, ldy, P(entry));
  PolygonVertex* v = entry;
  std::int32_t sv = s0;
  bool closed = false;
  do {
    int held = 0;
    // One step may hold up to two entries, so it starts only while two of the eight places are
    // free: the last step begins with at most 6 held and ends with at most 8.
    while (held <= kHeld - 2) {
      auto* w = reinterpret_cast<PolygonVertex*>(base + Ref<PolygonVertex>(v->next).off);
      // The closing edge comes back to the entry, whose side is already known from s0.
      const std::int32_t sw = w == entry ? s0 : SideValue(lp, ldx, ldy, P(w));
      if (OnLine(sv)) {
        heldV[held] = v;
        heldW[held] = nullptr;
        ++held;
      } else if (sv < 0) {
        ++neg;
      } else {
        ++pos;
      }
      if (StrictlyOpposite(sv, sw)) {
        heldV[held] = v;
        heldW[held] = w;
        ++held;
      }
      v = w;
      sv = sw;
      if (v == entry) {
        closed = true;
        break;
      }
    }
    for (int i = 0; i < held; ++i) {
      PolygonVertex* hv = heldV[i];
      InsertLineCrossing(
          heldW[i] == nullptr ? FillSpare(ctx, P(hv), kCrossAtPoint, hv) : EdgeCrossingPoint(*hv, *heldW[i], ctx), ctx);
    }
  } while (!closed);
  // The counts as 8-bit counters would hold them.
  const auto n8 = static_cast<std::uint8_t>(neg), p8 = static_cast<std::uint8_t>(pos);
  // A cut needs exactly two crossings and vertices strictly on both sides. Otherwise the larger
  // side decides for the whole ring, and a tie, including a ring lying wholly on the line, keeps
  // it.
  if (CrossingCount(ctx) == 2 && n8 > 0 && p8 > 0) return 3;
  return p8 < n8 ? 1 : 2;
}

namespace detail {

// Null with noMemory false means that nothing is left of the polygon; null with noMemory true
// means the arena ran out. The source polygon is not changed.
Polygon* ClipByLine(const Polygon& poly, ClipContext& ctx, bool& noMemory) {
  noMemory = false;
  EngineArena& a = ClipArena(ctx);
  PolygonVertex* entry = a.At(Ref<PolygonVertex>(poly.ring));
  if (entry == nullptr) return nullptr;
  const std::uint8_t r = ClassifyAgainstLine(entry, ctx);
  if (r == 1) return nullptr;
  if (r == 2) {
    Polygon* copy = CopyPolygon(poly, ctx);
    noMemory = copy == nullptr;
    return copy;
  }
  const CrossingRecord* k1 = SlotRecord(ctx, kSlotFirst);
  const CrossingRecord* k2 = SlotRecord(ctx, kSlotLast);
  const ArenaSnapshot s = ArenaSnap(a);
  Polygon* out = NewEmptyPolygon(ctx);
  if (out == nullptr) {
    noMemory = true;
    return nullptr;
  }
  RingBuilder ring(*out, ctx);
  auto add = [&](Point pt) {
    // The first failure sticks, and later appends are skipped.
    if (!noMemory && ring.Append(pt) == Grow::NoMemory) noMemory = true;
  };
  add(Unpack(k1->point));
  add(Unpack(k2->point));
  const Ref<PolygonVertex> stop = k1->vertex;
  Ref<PolygonVertex> v = k2->vertex;
  // With vertices 1 to 6, the first crossing after 2 and the last after 5, the new ring is K1, K2,
  // 6, 1, 2. Vertices 3, 4 and 5 are cut off.
  do {
    v = Vtx(a, v)->next;
    add(P(Vtx(a, v)));
  } while (v != stop && !noMemory);
  // The flush comes before the discard, because the discard finds the cells through the record's
  // ring. A result that merging has reduced to fewer than three vertices counts as empty.
  ring.Flush();
  if (noMemory || ring.Added() < 3) {
    DiscardPolygon(out, s, ctx);
    return nullptr;
  }
  return out;
}

// Rewrites the ring using its own cells where it can. Emptied and NoMemory leave the polygon for
// the caller to free. takenCell reports the one cell that may be taken from the arena, so that a
// caller undoing the work can give it back first.
InPlace ClipInPlace(Polygon& poly, std::uint8_t recomputeBounds, ClipContext& ctx, Ref<PolygonVertex>* takenCell) {
  EngineArena& a = ClipArena(ctx);
  if (takenCell != nullptr) *takenCell = Ref<PolygonVertex>{};
  PolygonVertex* entry = a.At(Ref<PolygonVertex>(poly.ring));
  if (entry == nullptr) return InPlace::Emptied;
  const std::uint8_t r = ClassifyAgainstLine(entry, ctx);
  if (r == 1) return InPlace::Emptied;
  if (r == 3) {
    const CrossingRecord* k1 = SlotRecord(ctx, kSlotFirst);
    const CrossingRecord* k2 = SlotRecord(ctx, kSlotLast);
    const Ref<PolygonVertex> u1r = k1->vertex, u2r = k2->vertex;
    if (u1r != u2r) {  // equal only for rings that are not convex; leave those as they are
      const bool low = IsLowEndBlock(a, a.RefOf(&poly).off);
      PolygonVertex* u1 = Vtx(a, u1r);
      PolygonVertex* u2 = Vtx(a, u2r);
      const Point p1 = Unpack(k1->point), p2 = Unpack(k2->point);
      // A crossing closer than kMergeDistance to the kept vertex beside it gets no vertex of its
      // own: u1 then stands for K1, and the vertex after u2 for K2. At exactly kMergeDistance they
      // stay separate.
      const bool needK1Cell = Manhattan(p1, P(u1)) > kMergeDistance - 1;
      const Ref<PolygonVertex> afterU2 = u2->next;
      const bool keepU2 = Manhattan(p2, P(Vtx(a, afterU2))) > kMergeDistance - 1;
      // K1 takes over a cell that would be freed when there is one, so the
      // clip needs memory only when it frees nothing.
      Ref<PolygonVertex> k1Cell{};
      if (needK1Cell) {
        // With u1 = 2 and u2 = 5 in a ring of six, K1 takes over cell 3, cell 4 is freed and cell
        // 5 becomes K2. A new cell is needed only when u1 and u2 are neighbours and both crossings
        // need a vertex.
        if (Ref<PolygonVertex>(u1->next) != u2r) k1Cell = u1->next;
        else if (!keepU2) k1Cell = u2r;
        else {
          PolygonVertex* cell = TakeCell(a, low, p1);
          // Returning here is possible without any repair, because nothing in the ring has been
          // changed yet.
          if (cell == nullptr) return InPlace::NoMemory;
          k1Cell = a.RefOf(cell);
          if (takenCell != nullptr) *takenCell = k1Cell;
        }
      }
      // Frees the cut-off cells strictly between u1 and u2, passing over the one that K1 takes.
      // Each link is read before its cell is freed or rewritten.
      for (Ref<PolygonVertex> c = u1->next; c != u2r;) {
        const Ref<PolygonVertex> nxt = Vtx(a, c)->next;
        if (c != k1Cell) ArenaFree(a, CellList(low), c.off);
        c = nxt;
      }
      Ref<PolygonVertex> k2Cell;
      if (keepU2) {
        u2->x = p2.x;
        u2->y = p2.y;
        k2Cell = u2r;
      } else {
        k2Cell = afterU2;
        if (u2r != k1Cell) ArenaFree(a, CellList(low), u2r.off);
      }
      Ref<PolygonVertex> entryCell = u1r;
      if (needK1Cell) {
        PolygonVertex* kc = Vtx(a, k1Cell);
        kc->x = p1.x;
        kc->y = p1.y;
        u1->next = k1Cell;
        entryCell = k1Cell;
      }
      // Closes the gap from K1, or from u1 when that stands in for it, to K2. The entry moves to
      // the same cell, since the old entry may be among the freed ones.
      Vtx(a, entryCell)->next = k2Cell;
      poly.ring = entryCell;
      NotePolygonChanged(ctx, &poly);
    }
  }
  // The vertex count is checked only along with the bounds. With recomputeBounds 0, the bounds
  // from before the clip remain and a ring of fewer than three vertices is still reported as Kept.
  if (recomputeBounds != 0 && UpdatePolygonBounds(poly, ctx) == 0) return InPlace::Emptied;
  return InPlace::Kept;
}

}  // namespace detail

Polygon* ClipPolygonByLine(const Polygon& poly, ClipContext& ctx) {
  bool noMemory = false;
  return detail::ClipByLine(poly, ctx, noMemory);
}

// Frees the polygon and clears the caller's pointer both when nothing is left and when memory runs
// out, so the caller cannot tell the two apart.
void ClipPolygonByLineInPlace(Polygon** p, std::uint8_t recomputeBounds, ClipContext& ctx) {
  if (p == nullptr || *p == nullptr) return;
  if (detail::ClipInPlace(**p, recomputeBounds, ctx, nullptr) != detail::InPlace::Kept) {
    FreePolygon(*p, ctx);
    *p = nullptr;
  }
}

// ---- polygon intersection ----

namespace {

struct EdgeView {
  Point start, end;
  std::int16_t dx, dy, minX, minY, maxX, maxY;
};

EdgeView View(const EdgeRecord* e) {
  return EdgeView{Unpack(e->start), Unpack(e->end), e->dx, e->dy, e->minX, e->minY, e->maxX, e->maxY};
}

// The comparisons are inclusive: boxes that share just a side or a corner touch.
bool BoxesTouch(std::int32_t aMinX, std::int32_t aMinY, std::int32_t aMaxX, std::int32_t aMaxY, std::int32_t bMinX,
                std::int32_t bMinY, std::int32_t bMaxX, std::int32_t bMaxY) {
  return aMinX <= bMaxX && bMinX <= aMaxX && aMinY <= bMaxY && bMinY <= aMaxY;
}

// Accepts a closed list as well as one that ends in a null link.
void FreeEdgeList(EngineArena& a, Ref<EdgeRecord> head) {
  if (!head) return;
  Ref<EdgeRecord> e = head;
  do {
    const Ref<EdgeRecord> nxt = a.At(e)->next;
    ArenaFree(a, FreeList::TopRecord24, e.off);
    e = nxt;
  } while (e != head && e);
}

// The cached edge list of b, or a new one; null when out of memory.
EdgeRecord* BuildEdgeList(const Polygon& b, ClipContext& ctx, bool& built, ArenaSnapshot& s) {
  EngineArena& a = ClipArena(ctx);
  built = false;
  const Ref<Polygon> key = a.RefOf(&b);
  // The cached list is reused only if both the polygon's offset and the generation match, so a
  // changed polygon or another one forces a new list.
  if (Ref<EdgeRecord>(ctx.edgeList) && Ref<Polygon>(ctx.edgeListPolygon) == key &&
      static_cast<std::uint32_t>(ctx.edgeListGeneration) == static_cast<std::uint32_t>(ctx.polygonGeneration)) {
    return a.At(Ref<EdgeRecord>(ctx.edgeList));
  }
  // The old list goes before the snapshot is taken. Undoing a failed build thus returns to a state
  // without a list, which agrees with the cleared cache.
  FreeEdgeList(a, ctx.edgeList);
  ClearEdgeCache(ctx);
  s = ArenaSnap(a);
  const Ref<PolygonVertex> entry = b.ring;
  Ref<EdgeRecord> first{};
  EdgeRecord* prev = nullptr;
  int n = 0;
  Ref<PolygonVertex> v = entry;
  // The ring must not be empty, since the first vertex is read before any test; IntersectPolygons
  // checks this. One edge is made per vertex, in ring order from the entry.
  do {
    const PolygonVertex* pv = a.At(v);
    const PolygonVertex* pw = a.At(Ref<PolygonVertex>(pv->next));
    const std::uint32_t off = ArenaTake(a, FreeList::TopRecord24);
    if (off == 0) {
      // The list is not closed yet, and its n records are given back newest first. The cache was
      // cleared above, so it does not name them.
      GiveBackChain(a, s, FreeList::TopRecord24, first, n);
      ArenaRestoreEnds(a, s);
      return nullptr;
    }
    auto* e = reinterpret_cast<EdgeRecord*>(a.Base() + off);
    const Point ps = P(pv), pe = P(pw);
    e->start = Pack(ps);
    e->end = Pack(pe);
    e->dx = Low16(pe.x - ps.x);
    e->dy = Low16(pe.y - ps.y);
    e->minX = ps.x < pe.x ? ps.x : pe.x;
    e->maxX = ps.x < pe.x ? pe.x : ps.x;
    e->minY = ps.y < pe.y ? ps.y : pe.y;
    e->maxY = ps.y < pe.y ? pe.y : ps.y;
    e->next = Ref<EdgeRecord>{};
    if (prev != nullptr) prev->next = Ref<EdgeRecord>{off};
    else first = Ref<EdgeRecord>{off};
    prev = e;
    ++n;
    v = pv->next;
  } while (v != entry);
  prev->next = first;
  ctx.edgeList = first;
  ctx.edgeListPolygon = key;
  ctx.edgeListGeneration = static_cast<std::uint32_t>(ctx.polygonGeneration);
  // Tells the caller that this call took the records and that the snapshot is filled in, so a
  // later failure can give them back.
  built = true;
  return a.At(first);
}

// Tests a point already known to be on a line against one axis only. Callers choose the longer
// axis, where rounding of the other coordinate matters least.
bool WithinAlong(bool byY, Point p, std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY) {
  return byY ? (p.y >= minY && p.y <= maxY) : (p.x >= minX && p.x <= maxX);
}

void AddEdgeCrossing(ClipContext& ctx, EdgeRecord* e, Point pt, std::uint8_t kind, const PolygonVertex* v) {
  InsertCrossing(e, FillSpare(ctx, pt, kind, v), ctx);
}

// The B-edge e straddles the line of the clip segment P-Q.
void IntersectClipEdge(ClipContext& ctx, EdgeRecord* e, const PolygonVertex* v) {
  const EdgeView ev = View(e);
  const Point p = ClipP(ctx), q = ClipQ(ctx);
  const bool byY = (ev.maxY - ev.minY) >= (ev.maxX - ev.minX);
  const std::int32_t sq = SideValue(ev.start, ev.dx, ev.dy, q);
  // A segment end lying on the edge's line is itself the crossing, provided it falls within the
  // edge. This takes the exact point rather than an intersected one, and q is tried before p.
  if (OnLine(sq)) {
    if (WithinAlong(byY, q, ev.minX, ev.minY, ev.maxX, ev.maxY)) AddEdgeCrossing(ctx, e, q, kCrossAtPoint, v);
    return;
  }
  const std::int32_t sp = SideValue(ev.start, ev.dx, ev.dy, p);
  if (OnLine(sp)) {
    if (WithinAlong(byY, p, ev.minX, ev.minY, ev.maxX, ev.maxY)) AddEdgeCrossing(ctx, e, p, kCrossAtPoint, v);
    return;
  }
  // Both ends on the same side means the segment stops short of the edge, although its line
  // crosses it.
  if ((sp < 0) == (sq < 0)) return;
  Point x;
  if (IntersectLines(x, p, q, ev.start, ev.end) == 0) return;
  // When q is on the positive side of the B-edge, A is going inside B and the result follows A
  // from here; otherwise it follows B.
  AddEdgeCrossing(ctx, e, x, sq > 0 ? kCrossEnter : kCrossLeave, v);
}

void OverlapCollinearEdge(ClipContext& ctx, EdgeRecord* e, const PolygonVertex* v) {
  const EdgeView ev = View(e);
  const Point p = ClipP(ctx), q = ClipQ(ctx);
  const bool byY = static_cast<std::int16_t>(ctx.segHeight) > static_cast<std::int16_t>(ctx.segWidth);
  auto strictlyInside = [&](Point pt) {
    return byY ? (pt.y > ev.minY && pt.y < ev.maxY) : (pt.x > ev.minX && pt.x < ev.maxX);
  };
  // An edge that only touches the segment at one end meets it at that end,
  // not at its start, which may lie beyond the segment.
  const std::int16_t lo = byY ? ctx.segMinY : ctx.segMinX, hi = byY ? ctx.segMaxY : ctx.segMaxX;
  const std::int16_t startAlong = byY ? ev.start.y : ev.start.x;
  const Point onSegment = startAlong >= lo && startAlong <= hi ? ev.start : ev.end;
  // For a segment with x from 0 to 10 and a level edge from 20 to 10, neither segment end is
  // strictly inside the edge and the start 20 is beyond the segment, so the end 10 is taken.
  const Point pt = strictlyInside(p) ? p : (strictlyInside(q) ? q : onSegment);
  AddEdgeCrossing(ctx, e, pt, kCrossAtPoint, v);
}

// Tests the B-edges from one edge through another, both included; a null end means one full round.
// Each crossing found is recorded with v, the start of the current A-edge.
void CollectEdgeCrossings(ClipContext& ctx, const PolygonVertex* v, Ref<EdgeRecord> from, Ref<EdgeRecord> to) {
  EngineArena& a = ClipArena(ctx);
  const bool byY = static_cast<std::int16_t>(ctx.segHeight) > static_cast<std::int16_t>(ctx.segWidth);
  // The segment is fixed for the walk; most edges are passed over on their
  // box alone, read field by field.
  const std::int16_t sMinX = ctx.segMinX, sMinY = ctx.segMinY, sMaxX = ctx.segMaxX, sMaxY = ctx.segMaxY;
  const Point lp = ClipP(ctx);
  const std::int32_t ldx = ctx.dx, ldy = ctx.dy;
  Ref<EdgeRecord> er = from;
  for (;;) {
    EdgeRecord* e = a.At(er);
    if (static_cast<std::int16_t>(e->minX) <= sMaxX && sMinX <= static_cast<std::int16_t>(e->maxX) &&
        static_cast<std::int16_t>(e->minY) <= sMaxY && sMinY <= static_cast<std::int16_t>(e->maxY)) {
      const Point start = Unpack(e->start), end = Unpack(e->end);
      const std::int32_t ss = SideValue(lp, ldx, ldy, start);
      const std::int32_t se = SideValue(lp, ldx, ldy, end);
      if (StrictlyOpposite(ss, se)) {
        IntersectClipEdge(ctx, e, v);
      } else if (OnLine(ss) != OnLine(se)) {
        const Point at = OnLine(ss) ? start : end;
        if (WithinAlong(byY, at, sMinX, sMinY, sMaxX, sMaxY)) AddEdgeCrossing(ctx, e, at, kCrossAtPoint, v);
      } else if (OnLine(ss) && OnLine(se)) {
        OverlapCollinearEdge(ctx, e, v);
      }
    }
    if (er == to) break;
    er = e->next;
    if (!to && er == from) break;  // a full round
  }
}

bool InCommonBox(const ClipContext& ctx, Point p) {
  return InBox(p, ctx.comMinX, ctx.comMinY, ctx.comMaxX, ctx.comMaxY);
}

// Adds the ring of the result from crossing f to crossing t; the count of
// vertices added, or -1 when out of memory.
int EmitInsideVertices(ClipContext& ctx, CrossingRecord* f, const CrossingRecord* t, detail::RingBuilder& r) {
  EngineArena& a = ClipArena(ctx);
  int added = 0;
  const Point fp = Unpack(f->point);
  switch (r.Append(fp)) {
    case Grow::Added: ++added; break;
    case Grow::Merged: break;
    case Grow::NoMemory: return -1;
  }
  // Two crossings at one point (a vertex met by both of its edges, or met
  // again from the next edge) have nothing between them.
  if (f != t && Unpack(t->point) == fp) return added;
  // The crossing's kind chooses the ring to follow up to the next crossing: enter follows A, leave
  // follows B.
  std::uint8_t kind = f->kind;
  const PolygonVertex* av = a.At(Ref<PolygonVertex>(f->vertex));
  const EdgeRecord* be = a.At(Ref<EdgeRecord>(f->edge));
  const PolygonVertex* anextV = a.At(Ref<PolygonVertex>(av->next));
  Point anext = P(anextV);
  Point bend = Unpack(be->end);
  // A next vertex this near would merge with the crossing and gives no usable direction. The one
  // after it is used instead, and the kind is settled afresh from the two directions.
  if (Manhattan(fp, anext) <= kMergeDistance - 1) {
    kind = kCrossAtPoint;
    anext = P(a.At(Ref<PolygonVertex>(anextV->next)));
  }
  if (Manhattan(fp, bend) <= kMergeDistance - 1) {
    kind = kCrossAtPoint;
    bend = Unpack(a.At(Ref<EdgeRecord>(be->next))->end);
  }
  if (kind == kCrossAtPoint) {
    // Compares the two ways onward from the crossing. With A going to (10,0) and B to (0,10) from
    // (0,0), c is 100 and B is followed; with the two swapped, c is -100 and A is followed. At 0
    // the kind stays undecided and no vertices are added between the crossings.
    const std::int64_t c = static_cast<std::int64_t>(bend.y - fp.y) * (anext.x - fp.x) -
                           static_cast<std::int64_t>(bend.x - fp.x) * (anext.y - fp.y);
    const std::int32_t c32 = Low32(c);
    if (c32 > 0) kind = kCrossLeave;
    else if (c32 < 0) kind = kCrossEnter;
  }
  f->kind = kind;
  auto add = [&](Point pt) {
    // A point outside the box common to both polygons cannot belong to the result. It is skipped
    // and does not count as a failure.
    if (!InCommonBox(ctx, pt)) return true;
    const Grow g = r.Append(pt);
    if (g == Grow::Added) ++added;
    return g != Grow::NoMemory;
  };
  if (kind == kCrossEnter) {
    const Ref<PolygonVertex> stop = t->vertex;
    // Adds the A-vertices after f's up to and including t's. When both crossings are on the same
    // A-edge there are none.
    for (Ref<PolygonVertex> v = f->vertex; v != stop;) {
      v = a.At(v)->next;
      if (!add(P(a.At(v)))) return -1;
    }
  } else if (kind == kCrossLeave) {
    const Ref<EdgeRecord> stop = t->edge;
    // Adds the end of each B-edge from f's up to the one before t's, so the last point added is
    // the start of t's edge.
    for (Ref<EdgeRecord> e = f->edge; e != stop; e = a.At(e)->next) {
      if (!add(Unpack(a.At(e)->end))) return -1;
    }
  }
  return added;
}

bool BoxWithin(const Polygon& in, const Polygon& out) {
  return in.minX >= out.minX && in.maxX <= out.maxX && in.minY >= out.minY && in.maxY <= out.maxY;
}

// A box centre lying exactly on the outer polygon's edge gives 2 and so does not count as inside.
bool CentreInside(const Polygon& inner, const Polygon& outer, ClipContext& ctx) {
  const auto cx = static_cast<std::int16_t>((inner.minX + inner.maxX) / 2);
  const auto cy = static_cast<std::int16_t>((inner.minY + inner.maxY) / 2);
  return PointInPolygon(cx, cy, outer, ctx) == 1;
}

}  // namespace

// Uses a memo that lasts for this one call. Callers that intersect many polygons with the same pb
// can pass their own and save the walk over its edge boxes.
Polygon* IntersectPolygons(const Polygon& pa, const Polygon& pb, ClipContext& ctx) {
  EdgeBoxMemo memo;
  return IntersectPolygons(pa, pb, ctx, memo);
}

// Returns a new polygon, or null when the two do not overlap, when too little is left, or when
// memory runs out. The edge list of pb stays cached after success, so passing the polygon that
// repeats as pb saves rebuilding it.
Polygon* IntersectPolygons(const Polygon& pa, const Polygon& pb, ClipContext& ctx, EdgeBoxMemo& memo) {
  EngineArena& a = ClipArena(ctx);
  if (!BoxesTouch(pa.minX, pa.minY, pa.maxX, pa.maxY, pb.minX, pb.minY, pb.maxX, pb.maxY)) return nullptr;
  if (!Ref<PolygonVertex>(pa.ring) || !Ref<PolygonVertex>(pb.ring)) return nullptr;
  bool built = false;
  ArenaSnapshot edgeSnap{};
  EdgeRecord* edges = BuildEdgeList(pb, ctx, built, edgeSnap);
  if (edges == nullptr) return nullptr;
  const Ref<EdgeRecord> firstEdge = a.RefOf(edges);
  // The box of all of B's edge boxes: a segment that misses it meets no edge.
  // An edge list stays as built while its polygon and generation stand.
  const std::uint32_t key = a.RefOf(&pb).off, generation = static_cast<std::uint32_t>(ctx.polygonGeneration);
  // The memo holds only for this very list, polygon and generation. A freshly built list always
  // renews it, even if it landed at the same offset.
  if (built || memo.list != firstEdge.off || memo.polygon != key || memo.generation != generation) {
    Box box{edges->minX, edges->minY, edges->maxX, edges->maxY};
    for (const EdgeRecord* e = a.At(Ref<EdgeRecord>(edges->next)); e != nullptr && e != edges;
         e = a.At(Ref<EdgeRecord>(e->next))) {
      box.minX = e->minX < box.minX ? e->minX : box.minX;
      box.minY = e->minY < box.minY ? e->minY : box.minY;
      box.maxX = e->maxX > box.maxX ? e->maxX : box.maxX;
      box.maxY = e->maxY > box.maxY ? e->maxY : box.maxY;
    }
    memo = EdgeBoxMemo{firstEdge.off, key, generation, box};
  }
  const Box edgeBox = memo.box;

  Polygon* r = nullptr;
  std::optional<detail::RingBuilder> ring;  // r's ring, once r is made
  ArenaSnapshot resultSnap{};
  CrossingRecord* held = nullptr;  // the first crossing along A
  CrossingRecord* prev = nullptr;  // the latest crossing
  int added = 0;
  bool failed = false;

  const Ref<PolygonVertex> entry = pa.ring;
  Ref<PolygonVertex> vr = entry;
  do {
    const PolygonVertex* v = a.At(vr);
    const PolygonVertex* w = a.At(Ref<PolygonVertex>(v->next));
    SetClipLine(ctx, P(v), P(w));
    EmptyCrossingList(ctx);
    if (!BoxesTouch(ctx.segMinX, ctx.segMinY, ctx.segMaxX, ctx.segMaxY, edgeBox.minX, edgeBox.minY, edgeBox.maxX,
                    edgeBox.maxY)) {
      // No crossing on this edge.
    } else if (prev == nullptr) {
      CollectEdgeCrossings(ctx, v, firstEdge, Ref<EdgeRecord>{});
    } else {
      const Ref<EdgeRecord> from = prev->edge;
      // After the first crossing, the scan runs from the edge crossed last to the edge crossed
      // first. This relies on the crossings moving on round B as A is walked. When both are the
      // same edge, the whole round is scanned.
      const Ref<EdgeRecord> to = ctx.scanEnd;
      CollectEdgeCrossings(ctx, v, from, from == to ? Ref<EdgeRecord>{} : to);
    }
    const int n = CrossingCount(ctx);
    if (n > 0) {
      CrossingRecord* e1 = SlotRecord(ctx, kSlotFirst);
      CrossingRecord* e2 = n == 2 ? SlotRecord(ctx, kSlotLast) : nullptr;
      if (r == nullptr) {
        // This snapshot is later than that of the edge list, so the result can be discarded while
        // the edges stay.
        resultSnap = ArenaSnap(a);
        r = NewEmptyPolygon(ctx);
        if (r == nullptr) {
          failed = true;
          break;
        }
        ctx.comMinX = pa.minX > pb.minX ? pa.minX : pb.minX;
        ctx.comMinY = pa.minY > pb.minY ? pa.minY : pb.minY;
        ctx.comMaxX = pa.maxX < pb.maxX ? pa.maxX : pb.maxX;
        ctx.comMaxY = pa.maxY < pb.maxY ? pa.maxY : pb.maxY;
        ctx.scanEnd = Ref<EdgeRecord>(e1->edge);
        ring.emplace(*r, ctx);
      }
      // Fills in the part of the result between the latest crossing and the first one on this
      // edge; the part between two crossings on the same edge follows.
      if (prev != nullptr) {
        const int k = EmitInsideVertices(ctx, prev, e1, *ring);
        if (k < 0) {
          failed = true;
          break;
        }
        added += k;
      }
      if (e2 != nullptr) {
        const int k = EmitInsideVertices(ctx, e1, e2, *ring);
        if (k < 0) {
          failed = true;
          break;
        }
        added += k;
      }
      // Keep the first crossing and the latest one out of the list's slots.
      if (held == nullptr) {
        SwapSlots(ctx, kSlotFirst, kSlotHeldFirst);
        held = SlotRecord(ctx, kSlotHeldFirst);
        if (e2 != nullptr) {
          SwapSlots(ctx, kSlotLast, kSlotHeldPrevious);
          prev = SlotRecord(ctx, kSlotHeldPrevious);
        } else {
          // With a single crossing so far, the first and the latest are the same record. The slot
          // for the latest one comes into use with the next crossing.
          prev = held;
        }
      } else {
        SwapSlots(ctx, e2 != nullptr ? kSlotLast : kSlotFirst, kSlotHeldPrevious);
        // The swap puts the older crossing's record back among the list's slots for reuse, so prev
        // must be fetched again.
        prev = SlotRecord(ctx, kSlotHeldPrevious);
      }
      EmptyCrossingList(ctx);
    }
    vr = w == nullptr ? entry : a.RefOf(w);
  } while (vr != entry);

  if (!failed && r != nullptr) {
    // Closes the result from the last crossing back to the first. If a single crossing was found,
    // both are the same record and just its point is offered.
    const int k = EmitInsideVertices(ctx, prev, held, *ring);
    ring->Flush();
    if (k < 0) {
      failed = true;
    } else {
      added += k;
      if (added > 2) return r;
      // Polygons that merely touch end up here with fewer than three vertices. The result is
      // dropped, but one may still lie inside the other, so the containment test below goes on.
      detail::DiscardPolygon(r, resultSnap, ctx);
      r = nullptr;
    }
  }
  if (failed) {
    // The flush makes r name all its cells before it is discarded. The result goes before the edge
    // list because it was taken later.
    if (ring) ring->Flush();
    if (r != nullptr) detail::DiscardPolygon(r, resultSnap, ctx);
    if (built) {
      // There is one edge per vertex of pb, so its ring size is the number of records to give
      // back.
      GiveBackChain(a, edgeSnap, FreeList::TopRecord24, firstEdge, RingSize(a, pb.ring));
      ArenaRestoreEnds(a, edgeSnap);
      ClearEdgeCache(ctx);
    }
    return nullptr;
  }
  const Polygon* inner = nullptr;
  // With no usable crossing, the result is the inner polygon or nothing, decided by whether its
  // box centre lies in the other. When the boxes are equal, only pa is tried as the inner one.
  if (BoxWithin(pa, pb)) {
    if (CentreInside(pa, pb, ctx)) inner = &pa;
  } else if (BoxWithin(pb, pa)) {
    if (CentreInside(pb, pa, ctx)) inner = &pb;
  }
  if (inner == nullptr) return nullptr;
  Polygon* copy = CopyPolygon(*inner, ctx);
  // CopyPolygon has already undone its own part. An edge list built in this call is given back
  // too, and the cache is cleared so that it does not point at freed records.
  if (copy == nullptr && built) {
    GiveBackChain(a, edgeSnap, FreeList::TopRecord24, firstEdge, RingSize(a, pb.ring));
    ArenaRestoreEnds(a, edgeSnap);
    ClearEdgeCache(ctx);
  }
  return copy;
}

}  // namespace engine
