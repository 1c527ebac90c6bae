// Invariants of the candidate records, checked after every stage in the
// tests: both lists end, every record and polygon lies inside the arena's
// top end, rings close, no piece or crossing mark is left, no consumed mark
// survives, and each Shadow's use count equals the cells that name it.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>

#include "engine/a/PoliciesA.h"
#include "engine/h/PoliciesH.h"
#include "engine/stages/Candidates.h"

namespace enginetest {

// The candidate policy of an engine, for running the candidate stage alone.
template <typename E>
using CandidatePolicyOf = std::conditional_t<std::is_same_v<typename E::State, engine::EngineStateA>,
                                             engine::CandidatePolicyA, engine::CandidatePolicyH>;

// Returns the first broken rule as text, or an empty string when all hold. The candidate lists are
// walked first, tallying in refs how often cells name each Shadow offset; the processed groups are
// then walked to settle that tally.
inline std::string CheckCandidates(engine::EngineStateCore& s) {
  using namespace engine;
  EngineArena& a = StateArena(s);
  const std::uint32_t top = a.top,
                      end = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.capacity)) + kArenaHeaderSize;
  // A block may end exactly at end. Callers test an offset here before reading the record behind
  // it.
  auto inTop = [&](std::uint32_t off, std::uint32_t size) { return off >= top && off + size <= end; };
  std::map<std::uint32_t, int> refs;
  constexpr int kMaxWalk = 100000;
  for (int axis = 0; axis < 2; ++axis) {
    int n = 0;
    for (Ref<Candidate> r = s.candidates[axis]; r; r = a.At(r)->next) {
      if (++n > kMaxWalk) return "candidate list does not end";
      if (!inTop(r.off, sizeof(Candidate))) return "candidate outside the top end";
      const Candidate& c = *a.At(r);
      if (Ref<CandidatePiece>(c.pieces)) return "piece list or crossing mark left";
      const Ref<Polygon> pr = c.polygon;
      if (!pr || !inTop(pr.off, sizeof(Polygon))) return "polygon outside the top end";
      const Polygon& p = *a.At(pr);
      const Ref<PolygonVertex> entry = p.ring;
      if (!entry) return "empty polygon";
      int vertices = 0;
      Ref<PolygonVertex> v = entry;
      // The ring is circular, so the walk stops on coming back to entry. A chain that loops back
      // to some other vertex would never meet entry; the limit of 256 ends that walk.
      do {
        if (!inTop(v.off, sizeof(PolygonVertex))) return "vertex outside the top end";
        if (++vertices > 256) return "ring does not close";
        v = a.At(v)->next;
      } while (v != entry);
      if (vertices < 3) return "ring of fewer than three vertices";
      // Computed only once the ring is known to close. The match is exact, so code that swaps or
      // cuts a polygon must also store its new area.
      if (c.area != static_cast<std::uint32_t>(PolygonArea(p, StateClip(s)))) return "area is not the polygon's";
      int cells = 0;
      for (Ref<ShadowCell> cr = c.shadows; cr; cr = a.At(cr)->next) {
        if (++cells > 64) return "shadow list does not end";
        if (!inTop(cr.off, sizeof(ShadowCell))) return "cell outside the top end";
        // The Shadow's offset is not range-checked here; a stray one stays in refs and is reported
        // at the end.
        ++refs[Ref<Shadow>(a.At(cr)->shadow).off];
      }
      if (cells == 0) return "candidate without a shadow";
    }
  }
  for (int axis = 0; axis < 2; ++axis)
    for (Ref<ScanGroup> g = s.groupsProcessed[axis]; g; g = a.At(g)->processedNext) {
      const ShadowSpan sp = ShadowsOf(s, *a.At(g));
      for (std::int32_t i = 0; i < sp.count; ++i) {
        const Shadow& sh = sp[i];
        const std::uint32_t off = a.RefOf(&sh).off;
        if ((sh.blockedCount & kShadowConsumed) != 0) return "consumed mark left";
        // A Shadow that no cell names must have a use count of 0, so a count left over from a
        // dropped Candidate is caught too.
        const int want = refs.count(off) ? refs[off] : 0;
        if (sh.useCount != want)
          return "use count " + std::to_string(sh.useCount) + " for " + std::to_string(want) + " references";
        refs.erase(off);
      }
    }
  // The tally is shared by both axes, so this can only be judged after both group lists have been
  // walked.
  if (!refs.empty()) return "a cell names no processed Shadow";
  return {};
}

// This walk has no limit, so run CheckCandidates first to know that the list ends.
inline int CandidateCount(engine::EngineStateCore& s, int axis) {
  engine::EngineArena& a = engine::StateArena(s);
  int n = 0;
  for (engine::Ref<engine::Candidate> r = s.candidates[axis]; r; r = a.At(r)->next) ++n;
  return n;
}

}  // namespace enginetest
