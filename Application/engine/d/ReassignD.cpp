// Engine D's second look at the pairing (step 4 of UpdateTracks): a down
// Track leaves a candidate without an exclusive Shadow for an exclusive one
// beside it, or, left without one, takes its nearest back from a Track in a
// lower state or finds its own by shifting a neighbour's candidate by the
// difference of their predictions; a Track larger than its candidate
// gathers the pieces of a split touch. And the crosses at the predictions
// that open UpdateTracks.
#include "engine/d/PairsD.h"

#include "drawing/DisplayList.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/TrackerOf.h"
#include "engine/d/TracksD.h"

namespace engine::d {

namespace {

constexpr std::uint8_t kLastLifted = 6;

Candidate& CandidateOf(EngineArena& a, const PairD& p) { return *a.At(Ref<Candidate>(p.candidate)); }
TrackD& TrackOf(EngineArena& a, const PairD& p) { return *a.At(Ref<TrackD>(p.track)); }
PairD* NextOf(EngineArena& a, const PairD& p) { return a.At(Ref<PairD>(p.nextOfTrack)); }
bool Free(EngineArena& a, const Candidate& c) { return PairOf(a, c) == nullptr; }
const Polygon* OutlineOf(EngineArena& a, const Candidate& c) { return a.At(Ref<Polygon>(c.polygon)); }

// Per axis the distance between the boxes (0 where they meet), summed (the
// tracker's Gap1); the merge measures against a box that grows.
std::int32_t BoxGapOf(const Box& p, const Box& q) {
  return Gap1(p.minX, p.maxX, q.minX, q.maxX) + Gap1(p.minY, p.maxY, q.minY, q.maxY);
}

void Grow(Box& b, const Box& by) {
  if (by.minX < b.minX) b.minX = by.minX;
  if (by.minY < b.minY) b.minY = by.minY;
  if (by.maxX > b.maxX) b.maxX = by.maxX;
  if (by.maxY > b.maxY) b.maxY = by.maxY;
}

// The shift trial against the Track H that holds x (the pair p of t):
// t takes the free candidate of its own pairs that lies where x lies plus
// D = t's prediction - H's; failing that, H takes the first free exclusive
// candidate of its pairs that lies where x lies minus D and t takes x.
bool ShiftTrial(EngineState& s, TrackD& t, PairD& p, PairD& held, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  TrackD& h = TrackOf(a, held);
  const TouchPointD& x = PointOf(a, CandidateOf(a, p));
  const std::int64_t dx = std::int64_t{t.predictedX} - h.predictedX, dy = std::int64_t{t.predictedY} - h.predictedY;
  for (PairD* q = NearestOf(a, t); q != nullptr; q = NextOf(a, *q)) {
    steps.Spend(kLookSteps);
    Candidate& y = CandidateOf(a, *q);
    if (Free(a, y) && LiesWhere(s, PointOf(a, y), x, dx, dy)) {
      Assign(a, *q);
      return true;
    }
  }
  for (PairD* r = NearestOf(a, h); r != nullptr; r = NextOf(a, *r)) {
    steps.Spend(kLookSteps);
    Candidate& z = CandidateOf(a, *r);
    if (Free(a, z) && z.exclusive != 0 && LiesWhere(s, PointOf(a, z), x, -dx, -dy)) {
      Assign(a, *r);  // x is free again
      Assign(a, p);
      return true;
    }
  }
  return false;
}

}  // namespace

void ReassignTracks(EngineState& s, TrackD& t) {
  FrameSteps steps{kPairSteps};
  ReassignTracks(s, t, steps);
}

void ReassignTracks(EngineState& s, TrackD& t, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  PairD* nearest = NearestOf(a, t);
  if (t.state < trackd::kDown || nearest == nullptr) return;
  if (PairD* own = PairOf(a, t)) {
    const Candidate& c = CandidateOf(a, *own);
    const Polygon* cp = OutlineOf(a, c);
    if (c.exclusive != 0 || cp == nullptr) return;
    const Box cb = LoadBox(cp);
    const std::int32_t u = s.core.u;
    for (PairD* q = nearest; q != nullptr; q = NextOf(a, *q)) {
      const Candidate& x = CandidateOf(a, *q);
      const Polygon* xp = OutlineOf(a, x);
      if (q == own || !Free(a, x) || x.exclusive == 0 || xp == nullptr) continue;
      if (BoxGapOf(LoadBox(xp), cb) < u) {
        Assign(a, *q);
        return;
      }
    }
    return;
  }
  PairD* held = PairOf(a, CandidateOf(a, *nearest));
  if (held == nullptr) {
    Assign(a, *nearest);
    return;
  }
  // From a lesser Track that is not much nearer to it.
  if (TrackOf(a, *held).state < t.state &&
      std::int64_t{held->distanceSq} + static_cast<std::int32_t>(s.halfUnitSq[1]) >=
          std::int64_t{nearest->distanceSq}) {
    Assign(a, *nearest);
    return;
  }
  // Out of steps: no further trial.
  for (PairD* p = nearest; p != nullptr && !steps.Spent(); p = NextOf(a, *p)) {
    PairD* by = PairOf(a, CandidateOf(a, *p));
    if (by == nullptr) continue;
    const TrackD& h = TrackOf(a, *by);
    if (&h == &t || h.state < trackd::kDown || h.state > kLastLifted) continue;
    if (ShiftTrial(s, t, *p, *by, steps)) return;
  }
}

void MergeSplitTouches(EngineState& s, TrackD& t, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s.core);
  PairD* own = PairOf(a, t);
  if (own == nullptr) return;
  Candidate& c = CandidateOf(a, *own);
  TouchPointD& p = *a.At(Ref<TouchPointD>{c.area});
  const std::uint64_t area = t.area;
  const Polygon* cp = OutlineOf(a, c);
  if (area <= std::uint64_t{p.area} + static_cast<std::uint32_t>(s.unitSq) || cp == nullptr) return;
  Box box = LoadBox(cp);
  const std::uint64_t budget = 4 * area / 3;
  const std::int32_t halfU = s.halfUnitD;
  std::uint64_t sum = p.area;
  std::int64_t sx = p.x, sy = p.y, n = 0;
  for (PairD* q = NearestOf(a, t); q != nullptr; q = NextOf(a, *q)) {
    Candidate& x = CandidateOf(a, *q);
    const Polygon* xp = OutlineOf(a, x);
    if (q == own || !Free(a, x) || x.exclusive == 0 || xp == nullptr) continue;
    const Box xb = LoadBox(xp);
    // Within u of the box: half the box gap below u/2.
    const std::int32_t gap = BoxGapOf(xb, box);
    if (gap / 2 >= halfU) continue;
    const TouchPointD& xq = PointOf(a, x);
    // Overlapping boxes count three quarters of the piece.
    const std::uint64_t share = gap == 0 ? 3 * std::uint64_t{xq.area} / 4 : std::uint64_t{xq.area};
    if (sum + share >= budget) continue;
    sum += share;
    x.settled = static_cast<std::uint8_t>(x.settled | kAbsorbedMark);
    HoldThrough(a, x, *q);  // held by t; t's own pair stays C's
    Grow(box, xb);
    sx += xq.x;
    sy += xq.y;
    ++n;
  }
  if (n == 0) return;
  p.x = Low16(sx / (n + 1));
  p.y = Low16(sy / (n + 1));
  p.area = static_cast<std::uint32_t>((sum + 2 * area) / 3);
  own->distanceSq = SquaredDistance(p.x - t.predictedX, p.y - t.predictedY);
  FreePolygon(a.At(Ref<Polygon>(c.polygon)), StateClip(s.core));
  c.polygon = Ref<Polygon>{};
  UpdateTrack(s, t, *own, list);
  t.candidateWord.raw[3] = 0;
}

void DrawTrackCrosses(EngineState& s, drawing::DisplayList* list) {
  if (list != nullptr) DrawTrackTargetsOf(StateArena(s.core), FirstTrack<TrackD>(s.core), *list);
}

}  // namespace engine::d
