// Engine F over engine B's strip of hand-written groups (u = 10, d = 1, the
// gap given): on axis 0 a kind-1 group from -160 (16 beams, no open end), a
// kind-2 group from -150 (12 beams, open at both ends) and a kind-3 group
// from -160 (12 beams, open at the high end); on axis 1 a kind-4 group (4
// beams) and, with `secondAxis1`, a kind-5 group (4 beams). Beam words and
// degrees are painted by hand.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "EngineFFixture.h"
#include "engine/f/CandidatesF.h"
#include "engine/kernel/Polygon.h"
#include "../support/StripStages.h"
#include "support/CraftedCandidates.h"

namespace enginef_test {

using engine::Polygon;
using engine::f::CandidateF;
using engine::f::RingCellF;
using engine::f::ScanGroup;
using engine::f::ShadowF;

using imageb::Edges;
using imageb::kStable;
using imageb::kUnstable;

inline imageb::Layout StripF(std::uint8_t gap = 0, bool secondAxis1 = false) {
  imageb::Layout l = imageb::StripLayout(gap);
  l.section2Head = LayoutF().section2Head;
  if (secondAxis1) {
    l.beams = 48;
    l.axis1.push_back(imageb::Group{0, 5, -80, -80, 0xFFFE, {44, 45, 46, 47}, true});
  }
  return l;
}

struct Stages : imageb::StripStages<Engine> {
  explicit Stages(const imageb::Layout& l = StripF()) : StripStages(l) {}
  ScanGroup& Group(int axis, int index) {
    ScanGroup* g = Arena().At(Ref<ScanGroup>{St().core.firstGroup[axis].Off()});
    for (int i = 0; i < index; ++i) g = Arena().At(Ref<ScanGroup>(g->next));
    return *g;
  }
  std::uint8_t Extract(ScanGroup& g) { return engine::f::ExtractGroupShadows(g, St(), image.data(), nullptr); }
  std::vector<Edges> ShadowsOf(const ScanGroup& g) {
    std::vector<Edges> out;
    const ShadowF* sh = engine::f::FirstShadowOf(St(), g);
    for (int i = 0; sh != nullptr && i < engine::f::ShadowCountOf(g); ++i)
      out.push_back({sh[i].low1, sh[i].low2, sh[i].high1, sh[i].high2, sh[i].flags,
                     static_cast<std::uint16_t>(sh[i].blockedCount)});
    return out;
  }
  std::vector<ScanGroup*> Listed() {
    std::vector<ScanGroup*> out;
    for (ScanGroup* g = engine::f::ShadowGroupHead(St()); g != nullptr; g = engine::f::NextShadowGroup(St(), *g))
      out.push_back(g);
    return out;
  }

  // Crafted Shadows (low end): edges and flags.
  ShadowF& NewShadow(std::int16_t lo, std::int16_t hi, std::uint8_t flags) {
    engine::EngineArena& a = Arena();
    auto* sh = reinterpret_cast<ShadowF*>(a.Base() + engine::ArenaTakeLow(a, sizeof(ShadowF)));
    std::memset(static_cast<void*>(sh), 0, sizeof(ShadowF));
    sh->low1 = sh->low2 = lo;
    sh->high1 = sh->high2 = hi;
    sh->flags = flags;
    sh->blockedCount = 2;
    return *sh;
  }
  // A Candidate of two Shadows over a rectangle, with its misses.
  CandidateF* Make(ShadowF& a, ShadowF& b, Polygon* poly, std::uint8_t misses) {
    CandidateF* c = engine::f::NewCandidatePair(a, b, Arena());
    c->polygon = Arena().RefOf(poly);
    c->area = static_cast<std::uint32_t>(engine::PolygonArea(*poly, engine::StateClip(Core())));
    c->misses = misses;
    return c;
  }
  // The CandidateList, in this order.
  void SetList(std::initializer_list<CandidateF*> list) {
    Ref<CandidateF> next{};
    for (auto it = std::rbegin(list); it != std::rend(list); ++it) {
      (*it)->next = next;
      next = Arena().RefOf(*it);
    }
    engine::f::CandidateListOf(St()) = next;
  }
  std::vector<CandidateF*> List() {
    std::vector<CandidateF*> out;
    for (CandidateF* c = Arena().At(Ref<CandidateF>(engine::f::CandidateListOf(St()))); c != nullptr;
         c = Arena().At(Ref<CandidateF>(c->next)))
      out.push_back(c);
    return out;
  }
  std::vector<const ShadowF*> Ring(const CandidateF& c) {
    std::vector<const ShadowF*> out;
    const RingCellF* head = Arena().At(Ref<RingCellF>(c.ring));
    const RingCellF* cell = head;
    for (int guard = 0; cell != nullptr && guard < 64; ++guard) {
      out.push_back(Arena().At(Ref<ShadowF>(cell->shadow)));
      cell = Arena().At(Ref<RingCellF>(cell->next));
      if (cell == head) break;
    }
    return out;
  }
};

}  // namespace enginef_test
