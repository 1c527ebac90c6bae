// Stable merge sort of a list linked through the work buffer: records of
// equal keys keep their order, exactly as insertion after the equal ones
// already there would leave them, in n log n steps and no room beyond the
// links themselves.
#pragma once
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/Record.h"

namespace engine {

// The list backwards (a list built at its head comes out in making order).
template <typename T, typename Next>
Ref<T> ReverseList(EngineArena& a, Ref<T> head, Next next) {
  Ref<T> done{};
  while (T* e = a.At(head)) {
    const Ref<T> rest = next(*e);
    next(*e) = done;
    done = head;
    head = rest;
  }
  return done;
}

// `before(q, p)`: q goes strictly before p. Bottom-up runs of 1, 2, 4, ...
// merged pairwise, the left run winning ties.
template <typename T, typename Next, typename Before>
Ref<T> SortList(EngineArena& a, Ref<T> head, Next next, Before before) {
  if (!head) return head;
  for (std::uint32_t run = 1;; run *= 2) {
    Ref<T> p = head;
    head = Ref<T>{};
    T* tail = nullptr;
    std::uint32_t merges = 0;
    auto append = [&](Ref<T> e) {
      if (tail == nullptr) head = e;
      else next(*tail) = e;
      tail = a.At(e);
    };
    while (p) {
      ++merges;
      Ref<T> q = p;
      std::uint32_t left = 0;
      while (left < run && q) {
        ++left;
        q = next(*a.At(q));
      }
      std::uint32_t right = run;
      while (left > 0 || (right > 0 && q)) {
        if (left > 0 && (right == 0 || !q || !before(*a.At(q), *a.At(p)))) {
          const Ref<T> e = p;
          p = next(*a.At(p));
          --left;
          append(e);
        } else {
          const Ref<T> e = q;
          q = next(*a.At(q));
          --right;
          append(e);
        }
      }
      p = q;
    }
    if (tail != nullptr) next(*tail) = Ref<T>{};
    if (merges <= 1) return head;
  }
}

}  // namespace engine
