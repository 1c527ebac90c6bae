// Engine D's Tracks with hand-built TouchCandidates (a box, its touch point
// and area, strong and exclusive counts), for the pairing and the steps
// after it.
#pragma once
#include <cstdint>

#include "EngineDTracksFixture.h"
#include "engine/d/PairsD.h"

namespace engined_test {

using engine::Candidate;
using engine::d::PairD;
using engine::d::TouchPointD;
namespace d = engine::d;

struct CandidateSetup {
  std::uint8_t strong = 4, exclusive = 4;
  std::int16_t half = 20;     // the box: the point +- half
  std::uint32_t area = 1600;  // the touch point's
};

// u = 40 and d = 8 here: 800u/d = 4,000, 1000u/d = 5,000, 300u/d = 1,500,
// 200u/d = 1,000.
struct Pairs : Tracks {
  Candidate& AddCandidate(std::int16_t x, std::int16_t y, std::uint8_t strong = 4, std::uint8_t exclusive = 4) {
    return AddCandidate(x, y, CandidateSetup{.strong = strong, .exclusive = exclusive});
  }
  Candidate& AddCandidate(std::int16_t x, std::int16_t y, const CandidateSetup& setup) {
    engine::EngineArena& a = A();
    auto& c = *reinterpret_cast<Candidate*>(buffer.data() + engine::ArenaTakeTop(a, 24));
    auto& p = *reinterpret_cast<TouchPointD*>(buffer.data() + engine::ArenaTakeTop(a, 12));
    auto& poly = *reinterpret_cast<engine::Polygon*>(buffer.data() + engine::ArenaTakeTop(a, 12));
    poly.minX = Low(x - setup.half);
    poly.minY = Low(y - setup.half);
    poly.maxX = Low(x + setup.half);
    poly.maxY = Low(y + setup.half);
    poly.ring = Ref<engine::PolygonVertex>{};
    p.x = x;
    p.y = y;
    p.width = p.height = Low(2 * setup.half);
    p.area = setup.area;
    c = Candidate{};
    c.support = setup.strong;
    c.exclusive = setup.exclusive;
    c.polygon = a.RefOf(&poly);
    c.area = a.RefOf(&p).off;
    // Appended, so the list order is the order of the calls.
    Candidate* last = nullptr;
    for (Candidate* q = FirstCandidate(); q != nullptr; q = a.At(Ref<Candidate>(q->next))) last = q;
    if (last == nullptr) St().core.touchCandidates = Ref<engine::TouchCandidate>{a.RefOf(&c).off};
    else last->next = a.RefOf(&c);
    return c;
  }
  static std::int16_t Low(int v) { return static_cast<std::int16_t>(v); }
  Candidate* FirstCandidate() {
    return A().At(Ref<Candidate>{Ref<engine::TouchCandidate>(St().core.touchCandidates).off});
  }
  TouchPointD& PointOf(const Candidate& c) { return *A().At(Ref<TouchPointD>{c.area}); }
  TrackD& Moving(std::int16_t x, std::int16_t y, std::int16_t px, std::int16_t py, std::uint8_t state = 3) {
    TrackD& t = Add({.state = state, .id = static_cast<std::uint8_t>(state == 3 ? 1 : 0), .x = x, .y = y});
    t.predictedX = px;
    t.predictedY = py;
    t.candidateWord = 0x00040400u;
    return t;
  }
  void Gather() {
    for (TrackD* t = First(); t != nullptr; t = Next(*t)) {
      d::GatherPairs(St(), *t);
      d::ClusterTracks(St(), *t);
    }
    d::OrderPairs(St());
  }
  // Step 3 of UpdateTracks after the pairs.
  void Assign() {
    d::AssignClusters(St());
    d::AssignPairs(St());
  }
  // The pair of t with c, from the Track's list.
  PairD* PairWith(const TrackD& t, const Candidate& c) {
    for (PairD* p = d::NearestOf(A(), t); p != nullptr; p = A().At(Ref<PairD>(p->nextOfTrack)))
      if (A().At(Ref<Candidate>(p->candidate)) == &c) return p;
    return nullptr;
  }
  // c held by t as the earlier passes would leave it.
  void Give(const TrackD& t, const Candidate& c) {
    PairD* p = PairWith(t, c);
    ASSERT_NE(p, nullptr);
    d::Assign(A(), *p);
  }
  Candidate* Holding(const TrackD& t) {
    PairD* p = d::PairOf(A(), t);
    return p == nullptr ? nullptr : A().At(Ref<Candidate>(p->candidate));
  }
  TrackD* HolderOf(const Candidate& c) {
    PairD* p = d::PairOf(A(), c);
    return p == nullptr ? nullptr : A().At(Ref<TrackD>(p->track));
  }
};

}  // namespace engined_test
