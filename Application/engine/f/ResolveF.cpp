// Engine F's resolve stage: merging, placing, beam marking and ghost removal
// over the CandidateList that the candidate stage left.
#include "engine/f/ResolveF.h"

#include "device/ByteOrder.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/BeamTracker.h"

namespace engine::f {
namespace {

using namespace shadowf;

constexpr std::uint32_t kBeforeMergeColour = 0x90FFFF00u;
constexpr std::uint32_t kAfterMergeColour = 0x9000FFFFu;
constexpr std::int32_t kBaseWeight = 15;
constexpr std::int32_t kMostWeight = 90;
constexpr std::uint16_t kNoDirection = 0x7FFF;
constexpr int kMarkedBeside = 3;

CandidateF* Cand(EngineArena& a, Ref<CandidateF> r) { return a.At(r); }
ShadowF& ShadowAt(EngineArena& a, const RingCellF& cell) { return *a.At(Ref<ShadowF>(cell.shadow)); }
Box BoxOfCandidate(EngineArena& a, const CandidateF& c) { return LoadBox(a.At(Ref<Polygon>(c.polygon))); }

bool Inside(const Box& x, const Box& y) {
  return x.minX >= y.minX && x.maxX <= y.maxX && x.minY >= y.minY && x.maxY <= y.maxY;
}
bool Overlap(const Box& x, const Box& y) {
  return x.minX < y.maxX && x.maxX > y.minX && x.minY < y.maxY && x.maxY > y.minY;
}

void DrawPolygons(EngineState& s, std::uint32_t colour, drawing::DisplayList* list) {
  if (list == nullptr || list->detailLevel != 4) return;
  EngineArena& a = StateArena(s.core);
  for (const CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    const Polygon* p = a.At(Ref<Polygon>(c->polygon));
    if (p == nullptr) continue;
    list->AddPolygon(
        Ref<PolygonVertex>(p->ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
        [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, colour);
  }
}

// A Shadow kind's axis: kinds 4-6 lie along y.
bool AlongY(const ShadowF& sh) {
  const std::uint8_t kind = sh.flags & 0x0F;
  return kind >= 4 && kind <= 6;
}

// The candidate's record, ring cells and Polygon back; it must be unlinked.
// A Candidate already placed gives its centre record back too.
void Remove(CandidateF& c, EngineState& s, bool placed) {
  EngineArena& a = StateArena(s.core);
  if (placed) {
    if (CentreF* centre = CentreOf(a, c)) ArenaFree(a, FreeList::TopPolygon, a.RefOf(centre).off);
    ArenaFree(a, FreeList::TopCell, Ref<PieceF>(c.pieces).off);
    c.area = 0;
    c.pieces = Ref<PieceF>{};
  }
  FreeCandidateF(c, s);
}

}  // namespace

std::uint8_t CountSharedShadows(const CandidateF& a, const CandidateF& b, EngineArena& arena) {
  const RingCellF* bHead = arena.At(Ref<RingCellF>(b.ring));
  if (bHead == nullptr) return 0;
  std::uint8_t n = 0;
  // From just after the last match; null once b's ring is used up.
  const RingCellF* from = bHead;
  ForEachCell(arena, a, [&](RingCellF& cell) {
    if (from == nullptr) return;
    const Ref<ShadowF> wanted = Ref<ShadowF>(cell.shadow);
    for (const RingCellF* x = from; x != nullptr;) {
      const RingCellF* next = arena.At(Ref<RingCellF>(x->next));
      if (next == bHead) next = nullptr;
      if (Ref<ShadowF>(x->shadow) == wanted) {
        if (!Open(*arena.At(wanted))) n = static_cast<std::uint8_t>(n + 1);
        from = next;
        return;
      }
      x = next;
    }
  });
  return n;
}

void MergeShadowRings(const CandidateF& from, CandidateF& into, EngineArena& arena) {
  bool out = false;
  ForEachCell(arena, from, [&](RingCellF& cell) {
    if (out) return;
    bool held = false;
    ForEachCell(arena, into, [&](RingCellF& y) { held = held || Ref<ShadowF>(y.shadow) == Ref<ShadowF>(cell.shadow); });
    if (held) return;
    const std::uint32_t off = ArenaTake(arena, FreeList::TopCell);
    if (off == 0) {
      out = true;
      return;
    }
    arena.At(Ref<RingCellF>{off})->shadow = Ref<ShadowF>(cell.shadow);
    PutFirstInRing(arena, into, off);
    ShadowF& sh = ShadowAt(arena, cell);
    sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
  });
}

std::uint8_t PlaceCandidate(CandidateF& c, EngineState& s, const std::uint8_t* image) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  const std::uint32_t low = a.low;
  const Box box = BoxOfCandidate(a, c);
  const std::uint8_t* angles = image + static_cast<std::uint32_t>(core.angleIndexTable);
  // 1. The direction lines of the ring's closed Shadows used by it alone or
  // of at most 3 beams.
  DirectionLineF* lines = nullptr;
  std::int32_t count = 0;
  ForEachCell(a, c, [&](RingCellF& cell) {
    const ShadowF& sh = ShadowAt(a, cell);
    if (!Closed(sh) || (sh.useCount != 1 && static_cast<std::uint16_t>(sh.blockedCount) > 3)) return;
    const std::uint32_t off = ArenaTakeLow(a, sizeof(DirectionLineF));
    if (off == 0) return;
    auto& l = *a.At(Ref<DirectionLineF>{off});
    if (lines == nullptr) lines = &l;
    const std::int32_t m1 = (sh.low1 + sh.high1) / 2, m2 = (sh.low2 + sh.high2) / 2;
    std::int32_t x1, y1, x2, y2;
    if (AlongY(sh)) {
      x1 = core.outerXb, y1 = m1, x2 = core.outerXa, y2 = m2;
    } else {
      x1 = m1, y1 = core.outerYa, x2 = m2, y2 = core.outerYb;
    }
    l.x1 = Low16(x1), l.y1 = Low16(y1), l.x2 = Low16(x2), l.y2 = Low16(y2);
    l.direction = ComputeAngle(x1 - x2, y1 - y2, angles);
    ++count;
  });
  // 2. The box's middle.
  std::int32_t cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
  // 3. Every crossing of two lines inside the box widened by u, weighted by
  // the angle between them.
  if (count >= 2) {
    const std::int32_t u = static_cast<std::uint8_t>(core.u);
    std::int64_t w = kBaseWeight, sx = std::int64_t{kBaseWeight} * cx, sy = std::int64_t{kBaseWeight} * cy;
    for (std::int32_t i = 0; i < count; ++i)
      for (std::int32_t j = i + 1; j < count; ++j) {
        const DirectionLineF& li = lines[i];
        const DirectionLineF& lj = lines[j];
        Point p{};
        if (IntersectLines(p, Point{li.x1, li.y1}, Point{li.x2, li.y2}, Point{lj.x1, lj.y1}, Point{lj.x2, lj.y2}) == 0)
          continue;
        if (p.x < box.minX - u || p.x > box.maxX + u || p.y < box.minY - u || p.y > box.maxY + u) continue;
        const std::int32_t di = static_cast<std::uint16_t>(li.direction), dj = static_cast<std::uint16_t>(lj.direction);
        std::int32_t diff = di > 360 || dj > 360 ? 0 : (di > dj ? di - dj : dj - di);
        if (diff > 180) diff = 360 - diff;
        const std::int32_t weight = diff < kMostWeight ? diff : kMostWeight;
        sx += std::int64_t{p.x} * weight;
        sy += std::int64_t{p.y} * weight;
        w += weight;
      }
    if (w == kBaseWeight && c.misses != 0) {
      a.low = low;
      return 0;
    }
    cx = static_cast<std::int32_t>(sx / w);
    cy = static_cast<std::int32_t>(sy / w);
  }
  a.low = low;
  // 4. The centre record and an empty link header.
  const std::uint32_t rec = ArenaTake(a, FreeList::TopPolygon);
  if (rec == 0) return 0;
  const std::uint32_t header = ArenaTake(a, FreeList::TopCell);
  if (header == 0) {
    ArenaFree(a, FreeList::TopPolygon, rec);
    return 0;
  }
  CentreF& centre = *a.At(Ref<CentreF>{rec});
  centre.x = Low16(cx);
  centre.y = Low16(cy);
  centre.width = Low16(box.maxX - box.minX);
  centre.height = Low16(box.maxY - box.minY);
  centre.area = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.area));
  LinkHeaderF& h = *a.At(Ref<LinkHeaderF>{header});
  h.accepted = Ref<LinkF>{};
  h.open = Ref<LinkF>{};
  c.area = rec;
  c.pieces = Ref<PieceF>{header};
  return 1;
}

void MergeCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s.core);
  LeRef<CandidateF>& head = CandidateListOf(s);
  DrawPolygons(s, kBeforeMergeColour, list);
  // 2. A Candidate of at most one exclusive Shadow merges into the first
  // other that holds its box, or overlaps it and shares enough Shadows.
  for (CandidateF* x = Cand(a, head); x != nullptr;) {
    CandidateF* next = Cand(a, x->next);
    x->exclusive = CountExclusiveF(a, *x);
    if (x->exclusive <= 1) {
      const Box bx = BoxOfCandidate(a, *x);
      for (CandidateF* y = Cand(a, head); y != nullptr; y = Cand(a, y->next)) {
        if (y == x) continue;
        const Box by = BoxOfCandidate(a, *y);
        bool merges = Inside(bx, by);
        if (!merges && Overlap(bx, by)) {
          const std::int32_t shared = CountSharedShadows(*x, *y, a) + 1;
          merges = shared >= x->closed || shared >= y->closed;
        }
        if (!merges) continue;
        MergeShadowRings(*x, *y, a);
        UnlinkCandidate(a, head, *x);
        FreeCandidateF(*x, s);
        break;
      }
    }
    x = next;
  }
  // 3. Culled and placed into a list rebuilt by ascending area.
  CandidateF* x = Cand(a, head);
  head = Ref<CandidateF>{};
  while (x != nullptr) {
    CandidateF* next = Cand(a, x->next);
    const std::int32_t m = x->misses;
    bool place = false;
    if (m == 0) {
      place = true;
    } else {
      if (m == 1 && x->exclusive <= 2) x->exclusive = CountExclusiveF(a, *x);
      if (m == 1 && x->exclusive > 2) {
        place = true;
      } else if (m <= x->closed / 2) {
        x->exclusive = CountExclusiveF(a, *x);
        place = x->exclusive > m;
      }
    }
    if (place && PlaceCandidate(*x, s, image) != 0) {
      const std::int32_t area = CentreOf(a, *x)->area;
      CandidateF* prev = nullptr;
      for (CandidateF* y = Cand(a, head); y != nullptr; y = Cand(a, y->next)) {
        if (static_cast<std::int32_t>(CentreOf(a, *y)->area) > area) break;
        prev = y;
      }
      if (prev == nullptr) {
        x->next = Ref<CandidateF>(head);
        head = a.RefOf(x);
      } else {
        x->next = Ref<CandidateF>(prev->next);
        prev->next = a.RefOf(x);
      }
    } else {
      x->next = Ref<CandidateF>{};
      FreeCandidateF(*x, s);
    }
    x = next;
  }
  DrawPolygons(s, kAfterMergeColour, list);
}

void MarkShadowBeams(EngineState& s, const std::uint8_t* image) {
  EngineStateCore& core = s.core;
  EngineArena& a = StateArena(core);
  std::uint8_t* words = a.Base() + Ref<std::uint32_t>(core.beamWordsFirst).off;
  auto mark = [&](std::uint32_t entryAt) {
    const std::uint32_t beam = dev::LoadU16(image + entryAt) & scanimage::kReferenceIndexMask;
    std::uint8_t* w = words + 4 * beam;
    dev::StoreU32(w, (dev::LoadU32(w) & ~beamword::kCounter) | beamword::kHold);
  };
  for (ScanGroup* g = ShadowGroupHead(s); g != nullptr; g = NextShadowGroup(s, *g)) {
    ShadowF* first = FirstShadowOf(s, *g);
    const std::int32_t n = ShadowCountOf(*g);
    // The reader checked the list from its head mark to its end mark.
    const std::uint32_t lo = g->firstRef, hi = g->lastRef;
    for (std::int32_t i = 0; i < n; ++i) {
      ShadowF& sh = first[i];
      if (sh.useCount != 0) {
        const std::uint32_t at = sh.firstBeam;
        if (at != 0) {
          const std::uint32_t run = static_cast<std::uint16_t>(sh.blockedCount);
          for (int k = 1; k <= kMarkedBeside && at >= lo + 2u * static_cast<std::uint32_t>(k); ++k) mark(at - 2u * k);
          for (std::uint32_t k = 0; k < run && at + 2 * k <= hi; ++k) mark(at + 2 * k);
          const std::uint32_t after = at + 2 * run;
          for (std::uint32_t k = 0; k < kMarkedBeside && after + 2 * k <= hi; ++k) mark(after + 2 * k);
        } else if (static_cast<std::uint8_t>(sh.flags) > kOpenHigh) {
          for (std::uint32_t k = 0; k < kMarkedBeside && hi >= lo + 2 * k; ++k) mark(hi - 2 * k);
        } else {
          for (std::uint32_t k = 0; k < kMarkedBeside && lo + 2 * k <= hi; ++k) mark(lo + 2 * k);
        }
      }
      sh.firstBeam = 0;
    }
  }
}

void ScoreCandidates(EngineState& s) {
  EngineArena& a = StateArena(s.core);
  for (CandidateF* c = Cand(a, CandidateListOf(s)); c != nullptr; c = Cand(a, c->next)) {
    if (c->exclusive != 0) continue;
    const std::uint8_t misses = c->misses & 0x0F;
    std::int32_t score = c->match == 0 ? 16 : 0;
    ForEachCell(a, *c, [&](RingCellF& cell) {
      const ShadowF& sh = ShadowAt(a, cell);
      if (sh.useCount > 1) {
        for (const UserCellF* u = a.At(Ref<UserCellF>{static_cast<std::uint32_t>(sh.firstBeam)}); u != nullptr;
             u = a.At(Ref<UserCellF>(u->next))) {
          const CandidateF* other = a.At(Ref<CandidateF>(u->candidate));
          if (other == c) continue;
          if (other->exclusive >= 3) score += 32;
          else if (other->exclusive == 1) score += 16;
        }
      } else if (!Hard(sh)) {
        c->exclusive = static_cast<std::uint8_t>(c->exclusive + 1);
      }
    });
    c->misses = static_cast<std::uint8_t>(misses | (score < 0xF0 ? score : 0xF0));
  }
}

void EliminateGhosts(EngineState& s) {
  EngineArena& a = StateArena(s.core);
  LeRef<CandidateF>& head = CandidateListOf(s);
  // 1. Protection, and each shared Shadow's list of users (the first-entry
  // field, cleared by the beam marking).
  for (CandidateF* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
    if (c->exclusive == 0 && c->misses == 0 && c->match > 0) c->exclusive = 1;
    ForEachCell(a, *c, [&](RingCellF& cell) {
      ShadowF& sh = ShadowAt(a, cell);
      if (sh.useCount <= 1) return;
      const std::uint32_t off = ArenaTake(a, FreeList::TopCell);
      if (off == 0) return;
      UserCellF& u = *a.At(Ref<UserCellF>{off});
      u.candidate = a.RefOf(c);
      u.next = Ref<UserCellF>{static_cast<std::uint32_t>(sh.firstBeam)};
      sh.firstBeam = off;
    });
  }
  // 2. The highest-scoring unprotected Candidate goes, one at a time.
  for (;;) {
    ScoreCandidates(s);
    CandidateF* worst = nullptr;
    for (CandidateF* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
      if (c->exclusive != 0) continue;
      if (worst == nullptr || c->misses > worst->misses ||
          (c->misses == worst->misses && c->closed < worst->closed))
        worst = c;
    }
    if (worst == nullptr) break;
    // It leaves the Shadows' lists of users, then the list.
    ForEachCell(a, *worst, [&](RingCellF& cell) {
      ShadowF& sh = ShadowAt(a, cell);
      if (static_cast<std::uint32_t>(sh.firstBeam) == 0) return;
      Ref<UserCellF> prev{};
      for (Ref<UserCellF> r{static_cast<std::uint32_t>(sh.firstBeam)}; r;) {
        UserCellF& u = *a.At(r);
        const Ref<UserCellF> next = u.next;
        if (a.At(Ref<CandidateF>(u.candidate)) == worst) {
          if (prev) a.At(prev)->next = next;
          else sh.firstBeam = next.off;
          ArenaFree(a, FreeList::TopCell, r.off);
          break;
        }
        prev = r;
        r = next;
      }
    });
    UnlinkCandidate(a, head, *worst);
    Remove(*worst, s, true);
  }
  // 3. The flags the tracker reads.
  bool axis0 = false, axis1 = false;
  for (ScanGroup* g = ShadowGroupHead(s); g != nullptr; g = NextShadowGroup(s, *g))
    (static_cast<std::uint8_t>(g->kind) <= 3 ? axis0 : axis1) = true;
  for (CandidateF* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
    c->exclusive = 0;
    std::uint8_t b = static_cast<std::uint8_t>((c->misses & 0x0F) | (axis0 ? 0x50 : 0) | (axis1 ? 0xA0 : 0));
    ForEachCell(a, *c, [&](RingCellF& cell) {
      const ShadowF& sh = ShadowAt(a, cell);
      if (Hard(sh)) return;
      const bool y = AlongY(sh);
      b = static_cast<std::uint8_t>(b & ~(y ? 0x80 : 0x40));
      if (sh.useCount == 1) {
        c->exclusive = static_cast<std::uint8_t>(c->exclusive + 1);
        if (!Open(sh)) b = static_cast<std::uint8_t>(b & ~(y ? 0x20 : 0x10));
      }
    });
    c->misses = b;
  }
}

void ResolveCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  MergeCandidates(s, image, list);
  MarkShadowBeams(s, image);
  EliminateGhosts(s);
}

}  // namespace engine::f
