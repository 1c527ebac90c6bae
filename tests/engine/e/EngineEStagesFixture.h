// Engine E over engine B's strip of hand-written groups (u = 10, d = 1): on
// axis 0 a kind-1 group from -160 (16 beams, no open end), a kind-2 group from
// -150 (12 beams, open at both ends) and a kind-3 group from -160 (12 beams,
// open at the high end); on axis 1 a kind-4 group (4 beams). Beam words and
// degrees are painted by hand; Shadows, Polygons and Candidates are crafted
// in the engine's arena.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "EngineEFixture.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/e/ShadowsE.h"
#include "../support/StripStages.h"
#include "support/CraftedCandidates.h"

namespace enginee_test {

using engine::Candidate;
using engine::Polygon;
using engine::Shadow;
using engine::ShadowCell;
using engine::e::ScanGroup;

using imageb::Edges;
using imageb::kStable;
using imageb::kUnstable;

using imageb::StripLayout;

struct Stages : imageb::StripStages<Engine> {
  explicit Stages(const imageb::Layout& l = StripLayout()) : StripStages(l) {}
  ScanGroup& Group(int axis, int index) {
    ScanGroup* g = Arena().At(engine::e::FirstGroup(St(), axis));
    for (int i = 0; i < index; ++i) g = Arena().At(Ref<ScanGroup>(g->next));
    return *g;
  }
  bool Extract(ScanGroup& g) { return engine::e::ExtractGroupShadows(g, St(), image.data(), nullptr); }
  std::vector<Edges> ShadowsOf(const ScanGroup& g) {
    std::vector<Edges> out;
    const Shadow* sh = engine::e::FirstShadowOf(St(), g);
    for (int i = 0; sh != nullptr && i < static_cast<std::uint16_t>(g.shadowCount); ++i)
      out.push_back({sh[i].low1, sh[i].low2, sh[i].high1, sh[i].high2, sh[i].flags,
                     static_cast<std::uint16_t>(sh[i].blockedCount)});
    return out;
  }
  std::vector<ScanGroup*> Listed(int axis) {
    std::vector<ScanGroup*> out;
    for (ScanGroup* g = engine::e::ShadowedHead(St(), axis); g != nullptr;
         g = Arena().At(Ref<ScanGroup>(g->shadowedNext)))
      out.push_back(g);
    return out;
  }

  // Crafted records. n Shadows 10 apart from x = 10 i, 5 wide.
  Shadow* NewShadows(int n, std::uint8_t flags) {
    engine::EngineArena& a = Arena();
    Shadow* first = nullptr;
    for (int i = 0; i < n; ++i) {
      std::uint8_t* at = a.Base() + engine::ArenaTakeLow(a, sizeof(Shadow));
      std::memset(at, 0, sizeof(Shadow));
      auto* sh = reinterpret_cast<Shadow*>(at);
      sh->low1 = sh->low2 = static_cast<std::int16_t>(10 * i);
      sh->high1 = sh->high2 = static_cast<std::int16_t>(10 * i + 5);
      sh->flags = flags;
      sh->blockedCount = 2;
      if (first == nullptr) first = sh;
    }
    return first;
  }
  // Over the first n Shadows of an array.
  Candidate* Make(Polygon* poly, Shadow* shadows, int n, std::uint8_t misses, std::uint8_t closed) {
    std::vector<Shadow*> held;
    for (int i = 0; i < n; ++i) held.push_back(&shadows[i]);
    return support::CandidateOver(Core(), poly, held, misses, closed);
  }
  std::size_t Count(Ref<Candidate> head) {
    std::size_t n = 0;
    for (Candidate* c = Arena().At(head); c != nullptr; c = Arena().At(Ref<Candidate>(c->next))) ++n;
    return n;
  }
  struct Touch {
    std::uint8_t kind;
    std::int16_t x, y, width, height;
    Ref<Polygon> polygon;
  };
  std::vector<Touch> Touches() {
    std::vector<Touch> out;
    engine::EngineArena& a = Arena();
    for (auto* t = a.At(Ref<engine::TouchCandidate>(St().core.touchCandidates)); t != nullptr;
         t = a.At(Ref<engine::TouchCandidate>(t->next))) {
      const engine::TouchBox& b = *a.At(Ref<engine::TouchBox>(t->box));
      out.push_back({t->misses, b.centreX, b.centreY, b.width, b.height, Ref<Polygon>(t->polygon)});
    }
    return out;
  }
};

}  // namespace enginee_test
