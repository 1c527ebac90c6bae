// Hand-made Shadows, Candidates, crossings and Tracks in a created engine C's
// arena, for the ghost and zone-status rules.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineCFixture.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/TrackRecord.h"

namespace enginec_test {

using engine::Candidate;
using engine::CandidateLink;
using engine::Polygon;
using engine::Shadow;
using engine::TrackH;

// Builds engine state by hand: each builder takes zeroed records from the arena of `e`, fills in
// the fields a rule needs and, for Candidates and Tracks, links them into the core lists. A test
// then runs a rule on that state and can read the resulting touch list through Touches. The
// returned references and pointers point into that arena, so they are usable only while this
// object lives.
struct Crafted {
  Engine e;
  explicit Crafted(const imagec::Layout& l = {}) {
    e.image = imagec::Image(l);
    EXPECT_EQ(e.Create(), 0);
    // The rules under test on, whatever the parameter block says.
    Core().scanLevelSwitch = 255;
    Core().zoneStatusSwitch = 255;
    Core().tracks = Ref<engine::Track>{};
  }
  engine::EngineStateCore& Core() { return e.St().core; }
  engine::EngineArena& A() { return e.Arena(); }

  // The Shadow is linked to nothing and its useCount starts at 0; Cand does the linking and
  // counting. Every field but flags and blockedCount is zero.
  Shadow& NewShadow(std::uint8_t flags = 0) {
    Shadow& sh = *A().At(Ref<Shadow>{engine::ArenaTakeLow(A(), sizeof(Shadow))});
    std::memset(static_cast<void*>(&sh), 0, sizeof(Shadow));
    sh.flags = flags;
    sh.blockedCount = 3;
    return sh;
  }
  // The corners are added in order around the outline, since a crosswise order would give a
  // self-crossing shape. Coordinates are narrowed to 16 bits.
  Polygon* Rect(int x0, int y0, int x1, int y1) {
    engine::ClipContext& ctx = engine::StateClip(Core());
    Polygon* p = engine::NewEmptyPolygon(ctx);
    engine::AddVertex(engine::Low16(x0), engine::Low16(y0), *p, ctx);
    engine::AddVertex(engine::Low16(x1), engine::Low16(y0), *p, ctx);
    engine::AddVertex(engine::Low16(x1), engine::Low16(y1), *p, ctx);
    engine::AddVertex(engine::Low16(x0), engine::Low16(y1), *p, ctx);
    return p;
  }
  // A rectangle Candidate at the end of the axis's list, with `own` Shadows
  // of its own and `shared` ones that another Candidate uses as well.
  Candidate& Cand(int axis, int x0, int y0, int x1, int y1, int own, int shared = 0, std::uint8_t misses = 0,
                  std::uint8_t support = 3) {
    engine::EngineArena& a = A();
    Candidate& c = *a.At(Ref<Candidate>{engine::ArenaTake(a, engine::FreeList::TopRecord24)});
    std::memset(static_cast<void*>(&c), 0, sizeof(Candidate));
    c.polygon = a.RefOf(Rect(x0, y0, x1, y1));
    c.misses = misses;
    c.support = support;
    c.exclusive = static_cast<std::uint8_t>(own);  // as the candidate stage counted them
    // With own = 2 and shared = 1, the Shadows for k = 0 and 1 end with useCount 1, while k = 2
    // starts at 1 and ends at 2, so it no longer counts as exclusive.
    for (int k = 0; k < own + shared; ++k) {
      Shadow& sh = NewShadow();
      if (k >= own) sh.useCount = 1;  // the other user
      auto& cell = *a.At(Ref<engine::ShadowCell>{engine::ArenaTake(a, engine::FreeList::TopCell)});
      cell.shadow = a.RefOf(&sh);
      cell.next = Ref<engine::ShadowCell>(c.shadows);
      // Each cell goes in at the head, so the list runs from the last Shadow made to the first,
      // shared ones leading.
      c.shadows = a.RefOf(&cell);
      sh.useCount = static_cast<std::uint8_t>(sh.useCount + 1);
    }
    // Walks to the tail so that the axis list keeps the order of the Cand calls.
    Candidate* last = nullptr;
    for (Candidate* at = a.At(Ref<Candidate>(Core().candidates[axis])); at != nullptr;
         at = a.At(Ref<Candidate>(at->next)))
      last = at;
    if (last != nullptr) last->next = a.RefOf(&c);
    else Core().candidates[axis] = a.RefOf(&c);
    return c;
  }
  // Position and prediction are given separately, so a test can set them apart; current and
  // average both start at (x, y). The new Track goes in at the head, so the list runs newest
  // first, the reverse of Cand.
  TrackH& NewTrack(std::uint8_t state, int x, int y, int px, int py) {
    engine::EngineArena& a = A();
    const std::uint32_t off = engine::ArenaTakeLow(a, sizeof(TrackH));
    EXPECT_NE(off, 0u);
    std::memset(a.Base() + off, 0, sizeof(TrackH));
    TrackH& t = *reinterpret_cast<TrackH*>(a.Base() + off);
    t.head.state = state;
    t.head.currentX = engine::Low16(x);
    t.head.currentY = engine::Low16(y);
    t.head.averageX = engine::Low16(x);
    t.head.averageY = engine::Low16(y);
    t.head.predictedX = engine::Low16(px);
    t.head.predictedY = engine::Low16(py);
    t.next = Ref<TrackH>{Ref<engine::Track>(Core().tracks).off};
    Core().tracks = Ref<engine::Track>{a.RefOf(&t).off};
    return t;
  }
  struct Touch {
    int x, y, width, height;
    std::uint32_t area;
  };
  // Copies the boxes out by value in list order. The limit of 100 ends the walk even if a bad link
  // closes the list into a loop.
  std::vector<Touch> Touches() {
    std::vector<Touch> out;
    engine::EngineArena& a = A();
    for (auto* t = a.At(Ref<engine::TouchCandidate>(Core().touchCandidates)); t != nullptr && out.size() < 100;
         t = a.At(Ref<engine::TouchCandidate>(t->next))) {
      const engine::TouchBox& b = *a.At(Ref<engine::TouchBox>(t->box));
      out.push_back({b.centreX, b.centreY, b.width, b.height, b.area});
    }
    return out;
  }
};

}  // namespace enginec_test
