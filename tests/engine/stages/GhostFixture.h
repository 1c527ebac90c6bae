// Hand-built Candidates, Shadows and links laid into a real engine's arena
// (its unit, clip context and free lists), for the ghost stage's tests, and
// a checker of the link records that the scenarios run after every pass.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "../support/Scene.h"
#include "engine/a/PoliciesA.h"
#include "engine/h/PoliciesH.h"
#include "engine/stages/Ghosts.h"

namespace ghostfix {

using namespace engine;
using scene::Scene;

template <typename E>
struct BasicFixture {
  static constexpr bool kEngineH = std::is_same_v<E, EngineH>;
  using Policy = std::conditional_t<kEngineH, GhostPolicyH, GhostPolicyA>;
  Scene<E> sc{*sim::DescribeSeries(kEngineH ? "R8A1" : "R7A2")};
  typename E::State& st = sc.State();
  EngineStateCore& s = sc.Core();
  EngineArena& a = sc.Arena();
  std::int16_t u = static_cast<std::int16_t>(s.u);
  Ref<CandidateLink> head{};  // the area list of the links made by Cross
  BasicFixture() {
    sc.Run(5);
    sc.StepToShadows();
    s.candidates[0] = Ref<Candidate>{};
    s.candidates[1] = Ref<Candidate>{};
    s.tracks = Ref<Track>{};
  }
  Shadow& NewShadow(std::uint8_t flags = 0) {
    Shadow& sh = *a.At(Ref<Shadow>{ArenaTakeLow(a, sizeof(Shadow))});
    std::memset(static_cast<void*>(&sh), 0, sizeof(Shadow));
    sh.flags = flags;
    sh.blockedCount = 3;
    return sh;
  }
  Polygon* Rect(int x0, int y0, int x1, int y1) {
    ClipContext& ctx = StateClip(s);
    Polygon* p = NewEmptyPolygon(ctx);
    AddVertex(Low16(x0), Low16(y0), *p, ctx);
    AddVertex(Low16(x1), Low16(y0), *p, ctx);
    AddVertex(Low16(x1), Low16(y1), *p, ctx);
    AddVertex(Low16(x0), Low16(y1), *p, ctx);
    return p;
  }
  // A rectangle Candidate appended to the axis's list (doubly linked through area).
  Candidate& Cand(int axis, int x0, int y0, int x1, int y1, std::vector<Shadow*> shadows, std::uint8_t misses = 0,
                  std::uint8_t support = 3) {
    Candidate& c = *a.At(Ref<Candidate>{ArenaTake(a, FreeList::TopRecord24)});
    std::memset(static_cast<void*>(&c), 0, sizeof(Candidate));
    c.polygon = a.RefOf(Rect(x0, y0, x1, y1));
    c.misses = misses;
    c.support = support;
    for (Shadow* sh : shadows) {
      ShadowCell& cell = *a.At(Ref<ShadowCell>{ArenaTake(a, FreeList::TopCell)});
      cell.shadow = a.RefOf(sh);
      cell.next = Ref<ShadowCell>(c.shadows);
      c.shadows = a.RefOf(&cell);
      sh->useCount = static_cast<std::uint8_t>(sh->useCount + 1);
    }
    Ref<Candidate> last{};
    for (Ref<Candidate> r = s.candidates[axis]; r; r = a.At(r)->next) last = r;
    if (last) a.At(last)->next = a.RefOf(&c);
    else s.candidates[axis] = a.RefOf(&c);
    c.area = last.off;
    return c;
  }
  // Before the pruning the area field is the polygon's area, not a previous Candidate.
  void MeasureArea(Candidate& c) {
    c.area = static_cast<std::uint32_t>(PolygonArea(*a.At(Ref<Polygon>(c.polygon)), StateClip(s)));
  }
  CandidateLink& Link(Candidate& c0, Candidate& c1) {
    CandidateLink& l = *a.At(Ref<CandidateLink>{ArenaTakeLow(a, sizeof(CandidateLink))});
    std::memset(static_cast<void*>(&l), 0, sizeof(CandidateLink));
    InsertLink(a, c0, l, c1);
    return l;
  }
  // A link with its crossing rectangle, put into the area list.
  CandidateLink& Cross(Candidate& c0, Candidate& c1, int x0, int y0, int x1, int y1, std::uint8_t weight = 1) {
    CandidateLink& l = Link(c0, c1);
    Polygon* p = Rect(x0, y0, x1, y1);
    l.crossing = a.RefOf(p);
    l.width = Low16(x1 - x0);
    l.height = Low16(y1 - y0);
    l.area = static_cast<std::uint32_t>(PolygonArea(*p, StateClip(s)));
    l.weight = weight;
    head = InsertByArea(a, l, head);
    return l;
  }
  // What the stage does between the pruning and the elimination.
  void Score() {
    IndexShadowUsers(s.candidates[0], s);
    IndexShadowUsers(s.candidates[1], s);
    ScoreLinks(head, s);
  }
  std::vector<CandidateLink*> ListOf(const Candidate& c, int axis) {
    std::vector<CandidateLink*> out;
    for (CandidateLink* l = a.At(Ref<CandidateLink>{Ref<CandidatePiece>(c.pieces).off});
         l != nullptr && out.size() < 1000; l = a.At(Ref<CandidateLink>(axis == 0 ? l->next0 : l->next1)))
      out.push_back(l);
    return out;
  }
  std::vector<CandidateLink*> AreaList() {
    std::vector<CandidateLink*> out;
    for (CandidateLink* l = a.At(head); l != nullptr && out.size() < 1000; l = a.At(Ref<CandidateLink>(l->nextArea)))
      out.push_back(l);
    return out;
  }
  bool Listed(const Candidate& c, int axis) {
    for (Ref<Candidate> r = s.candidates[axis]; r; r = a.At(r)->next)
      if (a.At(r) == &c) return true;
    return false;
  }
  bool InAreaList(const CandidateLink& l) {
    for (CandidateLink* x : AreaList())
      if (x == &l) return true;
    return false;
  }
  // The link records hold together: each Candidate's link count is the number
  // of its live links (every link while the links are unweighed, the alive
  // ones after scoring; a dead Candidate has none), each list is ordered and
  // its back pointers agree, and the area list is ascending and holds exactly
  // the links on the Candidates' lists. Empty when all holds.
  std::string CheckLinks(bool weighed) {
    std::set<const CandidateLink*> onLists;
    for (int axis = 0; axis < 2; ++axis) {
      int n = 0;
      for (Ref<Candidate> r = s.candidates[axis]; r; r = a.At(r)->next) {
        if (++n > 1000) return "candidate list does not end";
        const Candidate& c = *a.At(r);
        int all = 0, alive = 0;
        const CandidateLink* prev = nullptr;
        std::int32_t key = -0x10000;
        for (CandidateLink* l : ListOf(c, axis)) {
          const CandidateLink* back = a.At(Ref<CandidateLink>(axis == 0 ? l->previous0 : l->previous1));
          if (back != prev) return "back pointer broken on an axis-" + std::to_string(axis) + " list";
          if (a.At(Ref<Candidate>(l->candidate[axis])) != &c) return "a link on the list of another Candidate";
          const Candidate& partner = *a.At(Ref<Candidate>(l->candidate[1 - axis]));
          const std::int32_t k = ListKey(a, partner, axis);
          if (k < key) return "link list out of order";
          key = k;
          ++all;
          alive += l->weight != 0;
          if (axis == 0) onLists.insert(l);
          prev = l;
        }
        const int live = weighed ? alive : all;
        if (c.misses == kDeadCandidate && (c.settled != 0 || alive != 0)) return "a dead Candidate with live links";
        if (c.settled != live)
          return "axis-" + std::to_string(axis) + " link count " + std::to_string(c.settled) + " for " +
                 std::to_string(live) + " live links";
      }
    }
    std::set<const CandidateLink*> inArea;
    const CandidateLink* prev = nullptr;
    for (CandidateLink* l : AreaList()) {
      if (a.At(Ref<CandidateLink>(l->previousArea)) != prev) return "area list back pointer broken";
      if (prev != nullptr && static_cast<std::uint32_t>(l->area) < static_cast<std::uint32_t>(prev->area))
        return "area list out of order";
      inArea.insert(l);
      prev = l;
    }
    if (inArea != onLists) return "the area list and the link lists hold different links";
    return {};
  }
};

using Fixture = BasicFixture<EngineA>;
using FixtureH = BasicFixture<EngineH>;

}  // namespace ghostfix
