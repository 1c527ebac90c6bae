/*
 * Turns the pieces cut from Candidates into Candidates of their own, frees Candidates, and
 * compares and merges their Shadow rings. A ring cell stands for one use in its Shadow's useCount,
 * so cells and counts change together; a piece carries such a use too, which passes to the
 * Candidate that takes it. Cells and records come from one arena, where an offset of 0 means
 * exhausted: the work is then cut short and the rings stay circular.
 */
#include "engine/stages/RingCandidates.h"

namespace engine::ringcand {
namespace {

using namespace shadowf;

void GiveBack(Polygon* p, EngineStateCore& s) {
  if (p != nullptr) FreePolygon(p, StateClip(s));
}
void Lower(ShadowF& sh) { sh.useCount = static_cast<std::uint8_t>(sh.useCount - 1); }
void Raise(ShadowF& sh) { sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1); }
CandidateF* Cand(EngineArena& a, Ref<CandidateF> r) { return a.At(r); }

// A piece that is not applied: its Polygon back, its use off its Shadow.
void DropPiece(EngineArena& a, PieceF& p, EngineStateCore& s) {
  // The piece's own record is not freed here, so a caller can still read its next link afterwards.
  Lower(*a.At(Ref<ShadowF>(p.shadow)));
  GiveBack(a.At(Ref<Polygon>(p.polygon)), s);
}

}  // namespace

void FreeCandidate(CandidateF& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  GiveBack(a.At(Ref<Polygon>(c.polygon)), s);
  c.polygon = Ref<Polygon>{};
  // ForEachCell reads a cell's next link before the call, which is what lets the callback free the
  // cell.
  ForEachCell(a, c, [&](RingCellF& cell) {
    Lower(*a.At(Ref<ShadowF>(cell.shadow)));
    ArenaFree(a, FreeList::TopCell, a.RefOf(&cell).off);
  });
  c.ring = Ref<RingCellF>{};
  ArenaFree(a, FreeList::TopRecord24, a.RefOf(&c).off);
}

void SplitCandidates(Ref<CandidateF> list, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (CandidateF* c = Cand(a, list); c != nullptr;) {
    // The Candidates made from c's pieces follow it and are not split again.
    CandidateF* follow = Cand(a, c->next);
    PieceF* p = a.At(Ref<PieceF>(c->pieces));
    if (p == nullptr) {
      c->misses = static_cast<std::uint8_t>(c->misses + 1);
      c = follow;
      continue;
    }
    c->pieces = Ref<PieceF>{};
    GiveBack(a.At(Ref<Polygon>(c->polygon)), s);
    c->polygon = Ref<Polygon>{};
    // Cleared before the loop below, so the new Candidates copy 0 as well; a single piece leaves
    // the count as it was.
    if (Ref<PieceF>(p->next)) c->exclusive = 0;
    while (Ref<PieceF>(p->next)) {
      const std::uint32_t rec = ArenaTake(a, FreeList::TopRecord24);
      // Record and cell are both taken before anything is linked; cell is 0 if either is lacking,
      // and one test covers both.
      const std::uint32_t cell = rec == 0 ? 0 : ArenaTake(a, FreeList::TopCell);
      if (cell == 0) {
        // c keeps this piece; the later ones are dropped.
        if (rec != 0) ArenaFree(a, FreeList::TopRecord24, rec);
        for (PieceF* rest = a.At(Ref<PieceF>(p->next)); rest != nullptr; rest = a.At(Ref<PieceF>(rest->next)))
          DropPiece(a, *rest, s);
        p->next = Ref<PieceF>{};
        break;
      }
      CandidateF& n = *a.At(Ref<CandidateF>{rec});
      n.misses = static_cast<std::uint8_t>(c->misses);
      n.closed = static_cast<std::uint8_t>(c->closed);
      n.exclusive = static_cast<std::uint8_t>(c->exclusive);
      n.match = static_cast<std::uint8_t>(c->match);
      n.polygon = Ref<Polygon>(p->polygon);
      n.area = static_cast<std::uint32_t>(static_cast<std::int32_t>(p->area));
      n.pieces = Ref<PieceF>{};
      // The piece's Shadow, then a copy of c's ring in its order.
      RingCellF& own = *a.At(Ref<RingCellF>{cell});
      // No Raise here: the use the piece held becomes this cell's.
      own.shadow = Ref<ShadowF>(p->shadow);
      // Closed on itself at once, and each copy below points back to it, so the ring is circular
      // even if the cells run out midway.
      own.next = Ref<RingCellF>{cell};
      n.ring = Ref<RingCellF>{cell};
      RingCellF* tail = &own;
      bool out = false;
      // c's ring and closed count change only after the loop, so each new Candidate copies the
      // same state.
      ForEachCell(a, *c, [&](RingCellF& from) {
        if (out) return;
        const std::uint32_t copy = ArenaTake(a, FreeList::TopCell);
        if (copy == 0) {
          out = true;
          return;
        }
        RingCellF& cc = *a.At(Ref<RingCellF>{copy});
        cc.shadow = Ref<ShadowF>(from.shadow);
        cc.next = Ref<RingCellF>{cell};
        tail->next = Ref<RingCellF>{copy};
        tail = &cc;
        Raise(*a.At(Ref<ShadowF>(from.shadow)));
      });
      if (Closed(*a.At(Ref<ShadowF>(p->shadow)))) n.closed = static_cast<std::uint8_t>(n.closed + 1);
      // Right after c.
      n.next = Ref<CandidateF>(c->next);
      // Inserting right after c reverses the order: pieces P1, P2, P3 give the list c (P3), P2,
      // P1.
      c->next = Ref<CandidateF>{rec};
      p = a.At(Ref<PieceF>(p->next));
    }
    ShadowF& sh = *a.At(Ref<ShadowF>(p->shadow));
    c->polygon = Ref<Polygon>(p->polygon);
    c->area = static_cast<std::uint32_t>(static_cast<std::int32_t>(p->area));
    if (const std::uint32_t cell = ArenaTake(a, FreeList::TopCell)) {
      a.At(Ref<RingCellF>{cell})->shadow = Ref<ShadowF>(p->shadow);
      PutFirstInRing(a, *c, cell);
      if (Closed(sh)) c->closed = static_cast<std::uint8_t>(c->closed + 1);
    } else {
      // No cell holds the piece's Shadow: its use goes back.
      Lower(sh);
    }
    c = follow;
  }
}

// The search moves forward only, so order matters: with no open Shadows, rings {A, B, C} and {B,
// A, C} give 2. A matches second, B is no longer ahead, C matches.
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
      // The ring has no null end, so coming back to the head ends the search.
      if (next == bHead) next = nullptr;
      if (Ref<ShadowF>(x->shadow) == wanted) {
        // An open Shadow still moves the start forward, though it adds nothing.
        if (!shadowf::Open(*arena.At(wanted))) n = static_cast<std::uint8_t>(n + 1);
        from = next;
        return;
      }
      x = next;
    }
  });
  return n;
}

// Each new Shadow goes in at the head, so {A, B} merged into {C} gives {B, A, C}. When cells run
// out, those already added stay with their uses counted.
void MergeShadowRings(const CandidateF& from, CandidateF& into, EngineArena& arena) {
  bool out = false;
  ForEachCell(arena, from, [&](RingCellF& cell) {
    if (out) return;
    bool held = false;
    // Walks the ring as it now stands, additions included, so a Shadow repeated in the source
    // joins once.
    ForEachCell(arena, into, [&](RingCellF& y) { held = held || Ref<ShadowF>(y.shadow) == Ref<ShadowF>(cell.shadow); });
    if (held) return;
    const std::uint32_t off = ArenaTake(arena, FreeList::TopCell);
    if (off == 0) {
      out = true;
      return;
    }
    arena.At(Ref<RingCellF>{off})->shadow = Ref<ShadowF>(cell.shadow);
    PutFirstInRing(arena, into, off);
    ShadowF& sh = *arena.At(Ref<ShadowF>(cell.shadow));
    sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
  });
}

}  // namespace engine::ringcand
