// The singly linked Candidate lists both candidate stages keep: records by
// offset in the arena, ordered by the low edge of their polygon's box along
// the axis.
#pragma once
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Candidates.h"

namespace engine::candlist {

inline Candidate* Cand(EngineArena& a, Ref<Candidate> r) { return a.At(r); }
inline Polygon& PolyOf(EngineArena& a, const Candidate& c) { return *a.At(Ref<Polygon>(c.polygon)); }

inline void PushFront(EngineArena& a, Ref<Candidate>& head, Candidate& c) {
  c.next = head;
  head = a.RefOf(&c);
}
inline void InsertAfter(EngineArena& a, Candidate& at, Candidate& c) {
  c.next = Ref<Candidate>(at.next);
  at.next = a.RefOf(&c);
}
// Before the first element for which stop(element) holds, else at the end.
template <typename Stop>
void InsertBefore(EngineArena& a, Ref<Candidate>& head, Candidate& c, Stop stop) {
  Candidate* prev = nullptr;
  for (Candidate* x = Cand(a, head); x != nullptr; x = Cand(a, x->next)) {
    if (stop(*x)) break;
    prev = x;
  }
  if (prev == nullptr) PushFront(a, head, c);
  else InsertAfter(a, *prev, c);
}
inline std::int16_t Key(int axis, EngineArena& a, const Candidate& c) {
  const Box b = LoadBox(&PolyOf(a, c));
  return axis == 0 ? b.minX : b.minY;
}
// Before the first element whose key is greater than or equal.
inline void InsertAscending(int axis, EngineArena& a, Ref<Candidate>& head, Candidate& c) {
  const std::int16_t k = Key(axis, a, c);
  InsertBefore(a, head, c, [&](const Candidate& x) { return Key(axis, a, x) >= k; });
}
// Before the first element whose key is less than or equal.
inline void InsertDescending(int axis, EngineArena& a, Ref<Candidate>& head, Candidate& c) {
  const std::int16_t k = Key(axis, a, c);
  InsertBefore(a, head, c, [&](const Candidate& x) { return Key(axis, a, x) <= k; });
}
inline void Unlink(EngineArena& a, Ref<Candidate>& head, Candidate& c) {
  const Ref<Candidate> self = a.RefOf(&c);
  if (head == self) {
    head = c.next;
    return;
  }
  for (Candidate* x = Cand(a, head); x != nullptr; x = Cand(a, x->next))
    if (Ref<Candidate>(x->next) == self) {
      x->next = Ref<Candidate>(c.next);
      return;
    }
}

// The first Candidates' polygon boxes in list order, on the stack, with the
// box around each block of kBlock of them: a walk over the Candidates whose
// boxes meet a box passes over a block it misses. The lists are ordered
// along an axis, so a block's box is a narrow band. Those past kRoom are
// left to the caller's walk from `rest`.
struct CandidateRow {
  static constexpr std::uint32_t kRoom = 2048;  // 25 KB of stack
  static constexpr std::uint32_t kBlock = 16;
  // A box without initializers: the arrays are not zeroed for every frame.
  struct Edges {
    std::int16_t minX, minY, maxX, maxY;
  };
  Edges box[kRoom];
  Edges block[kRoom / kBlock];
  std::uint32_t cand[kRoom];  // the Candidates' offsets
  std::uint32_t n = 0;
  Candidate* rest = nullptr;  // the first Candidate after them

  template <typename P, typename Q>
  static bool Meet(const P& p, const Q& q) {
    return p.minX <= q.maxX && q.minX <= p.maxX && p.minY <= q.maxY && q.minY <= p.maxY;
  }
  void Build(EngineArena& a, Ref<Candidate> head) {
    Candidate* c = Cand(a, head);
    for (n = 0; c != nullptr && n < kRoom; c = Cand(a, c->next), ++n) {
      const Box v = LoadBox(&PolyOf(a, *c));
      const Edges b{v.minX, v.minY, v.maxX, v.maxY};
      box[n] = b;
      cand[n] = a.RefOf(c).off;
      Edges& u = block[n / kBlock];
      if (n % kBlock == 0) u = b;
      u.minX = b.minX < u.minX ? b.minX : u.minX, u.minY = b.minY < u.minY ? b.minY : u.minY;
      u.maxX = b.maxX > u.maxX ? b.maxX : u.maxX, u.maxY = b.maxY > u.maxY ? b.maxY : u.maxY;
    }
    rest = c;
  }
  // f(k) for every position whose box meets b, in ascending order, while f returns true.
  template <typename F>
  bool ForEachMeeting(const Box& b, F f) const {
    for (std::uint32_t first = 0; first < n; first += kBlock) {
      if (!Meet(block[first / kBlock], b)) continue;
      const std::uint32_t end = first + kBlock < n ? first + kBlock : n;
      for (std::uint32_t k = first; k < end; ++k)
        if (Meet(box[k], b) && !f(k)) return false;
    }
    return true;
  }
};

}  // namespace engine::candlist
