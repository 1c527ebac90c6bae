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

}  // namespace engine::candlist
