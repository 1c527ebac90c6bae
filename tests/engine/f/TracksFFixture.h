// Engine F's tracker on hand-built resolved Candidates: boxes as Polygons
// with their centre records, links to the Tracks, and one frame's stages.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "EngineFFixture.h"
#include "engine/f/EngineF.h"
#include "engine/f/ResolvedF.h"
#include "engine/f/TrackF.h"
#include "engine/f/TracksF.h"
#include "support/CraftedCandidates.h"

namespace enginef_test {

using engine::f::CandidateF;
using engine::f::CentreF;
using engine::f::JumpF;
using engine::f::LinkF;
using engine::f::LinkHeaderF;
using engine::f::PathNodeF;
using engine::f::TrackF;

struct Tracks : Engine {
  Tracks() {
    EXPECT_EQ(Create(), 0);
    St().core.frameInterval = 10;
    St().core.maxTouches = 10;
    // Far from the inner area's edges unless a test says otherwise.
    St().innerX0 = St().innerY0 = -30000;
    St().innerX1 = St().innerY1 = 30000;
  }
  engine::EngineArena& A() { return Arena(); }
  engine::EngineStateCore& Core() { return St().core; }

  // A Candidate over the box (half size r) around (x, y), centred at (cx, cy).
  CandidateF* Cand(std::int16_t x, std::int16_t y, std::int16_t r = 10, std::uint8_t flags = 0, std::uint8_t closed = 4,
                   std::uint8_t exclusive = 4) {
    engine::Polygon* p = support::RectPolygon(Core(), static_cast<std::int16_t>(x - r),
                                              static_cast<std::int16_t>(y - r), static_cast<std::int16_t>(x + r),
                                              static_cast<std::int16_t>(y + r));
    const std::uint32_t co = engine::ArenaTake(A(), engine::FreeList::TopPolygon);
    CentreF& c = *A().At(Ref<CentreF>{co});
    c.x = x;
    c.y = y;
    c.width = static_cast<std::int16_t>(2 * r);
    c.height = static_cast<std::int16_t>(2 * r);
    c.area = 4 * r * r;
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::TopRecord24);
    std::memset(A().Base() + off, 0, sizeof(CandidateF));
    CandidateF& k = *A().At(Ref<CandidateF>{off});
    k.misses = flags;
    k.closed = closed;
    k.exclusive = exclusive;
    k.polygon = A().RefOf(p);
    SetCentreRef(k, Ref<CentreF>{co});
    return &k;
  }
  // The frame's Candidate list, in this order.
  void List(std::initializer_list<CandidateF*> cs) {
    Ref<CandidateF> next{};
    for (auto it = std::rbegin(cs); it != std::rend(cs); ++it) {
      (*it)->next = next;
      next = A().RefOf(*it);
    }
    Core().candidates[0] = Ref<engine::Candidate>{next.off};
  }
  // An accepted link of the Candidate to the Track, first in both lists (as
  // the gating leaves them).
  LinkF* Link(CandidateF& c, TrackF& t) {
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::TopRecord24);
    LinkF& l = *A().At(Ref<LinkF>{off});
    std::memset(&l, 0, sizeof(LinkF));
    l.candidate = A().RefOf(&c);
    l.track = A().RefOf(&t);
    l.nextOfCandidate = engine::f::AcceptedLinksOf(c);
    engine::f::SetAcceptedLinks(c, Ref<LinkF>{off});
    l.nextOfTrack = Ref<LinkF>{static_cast<std::uint32_t>(t.acceptedPairs)};
    t.acceptedPairs = off;
    return &l;
  }
  // The Track takes just this Candidate.
  void Take(CandidateF& c, TrackF& t) {
    Link(c, t);
    c.match = 1;
    t.accepted = 1;
  }
  // A Track made from a Candidate at (x, y) and finished as its frame does
  // (no id given, the other Tracks untouched).
  TrackF* Put(std::int16_t x, std::int16_t y, std::int16_t r = 10, std::uint8_t exclusive = 4) {
    CandidateF* c = Cand(x, y, r, 0, 4, exclusive);
    TrackF* t = EngineF::NewTrack(*c, St(), nullptr);
    EngineF::FinishTrack(*t, St());
    t->acceptedPairs = 0;
    t->accepted = engine::f::track_f::kNoMatch;
    return t;
  }
  TrackF* First() { return A().At(Ref<TrackF>{Ref<engine::Track>(Core().tracks).off}); }
  TrackF* Next(const TrackF& t) { return A().At(Ref<TrackF>(t.next)); }
  int Count() {
    int n = 0;
    for (TrackF* t = First(); t != nullptr; t = Next(*t)) ++n;
    return n;
  }
  JumpF* Jump(const TrackF& t) { return A().At(Ref<JumpF>(t.jump)); }
  PathNodeF* Path(const TrackF& t) { return A().At(Ref<PathNodeF>(t.path)); }
  // The next frame's start, then its Candidates' update.
  void Age() { EngineF::AgeTracks(St()); }
  void Update() { EngineF::UpdateTracks(St(), nullptr); }
};

}  // namespace enginef_test
