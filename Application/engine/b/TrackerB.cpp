// Engine B's tracker: pairing and assignment of the second family, the
// shared update and coasting with engine B's rules, its state rules, its
// touch-down from the free-id ring, and its path smoother.
#include "engine/b/TrackerB.h"

#include "engine/b/FreeIdRing.h"
#include "engine/stages/PointFilterOf.h"
#include "engine/stages/TrackerOf.h"

namespace engine::b {
namespace {

using FrameB = TrackFrame<TrackPolicyB>;

// Compared with a strict greater-than, so a Track of exactly 20 still counts as young.
constexpr std::uint16_t kYoungForStateMs = 20;

FrameB MakeFrameB(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  return MakeFrame<TrackPolicyB>(s, image, list, nullptr);
}

FilterDistances DistancesB(const EngineState& s) {
  return FilterDistances{static_cast<std::uint16_t>(s.pathStartRadius),  static_cast<std::uint16_t>(s.pathSpeedLimit),
                         static_cast<std::uint16_t>(s.pathGainStep),     static_cast<std::uint16_t>(s.pathDeadZone),
                         static_cast<std::uint16_t>(s.pathIntermediate), static_cast<std::uint16_t>(s.retouchDistance)};
}

// Three ways down. Support of 6 or more with fewer misses than kCrossingMisses is enough at once.
// A Track with other misses needs 4 matches and support above 2. With no misses, support 3 is
// enough at once, while support 1 or 2 needs 4 matches and an age above 20: support 1 with 4
// matches goes down at age 21 but not at 20.
bool GoesDown(const TrackHead& h) {
  const std::uint8_t support = h.candidateExclusive, kind = h.candidateMisses, n = h.matches;
  if (support >= 6 && kind < kCrossingMisses) return true;
  if (kind != 0) return n >= 4 && support > 2;
  return support > 2 || (n >= 4 && support != 0 && h.age > kYoungForStateMs);
}

// While ids are free: the strongest Track ready to touch, the larger first
// on equal support, the first in list order on a full tie.
void TouchDown(EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::uint32_t floor = static_cast<std::uint16_t>(st.entryFloor), ceiling = st.entryCeiling;
  // Each pass gives out one id. The chosen Track leaves the pool because it now has an id and
  // state kDown, so the search starts over for the next best.
  while (st.ringFree != 0) {
    TrackH* best = nullptr;
    for (TrackH* t = a.At(FirstTrack<TrackH>(s)); t != nullptr; t = a.At(Ref<TrackH>(t->next))) {
      const TrackHead& h = t->head;
      const std::uint32_t size = t->tail.area;
      // The flags must equal kTrackDown exactly, so a Track carrying another flag bit as well is
      // passed over. Both size limits are inclusive.
      if (h.id != kNoTouchId || h.state != track_state::kConfirmed || h.flags != kTrackDown || size < floor ||
          size > ceiling)
        continue;
      if (best == nullptr || h.candidateExclusive > best->head.candidateExclusive ||
          (h.candidateExclusive == best->head.candidateExclusive && size > best->tail.area))
        best = t;
    }
    if (best == nullptr) return;
    const std::uint8_t id = TakeFreeId(st);
    if (id == kNoFreeId) return;
    best->head.state = track_state::kDown;
    best->head.id = id;
    // Replaces the 0 that UpdateTracksB stored while the Track had no id, so the new touch has
    // output in this same frame.
    if (const PolygonVertex* newest = a.At(Ref<PolygonVertex>(best->tail.path)))
      best->tail.pairsOrOutput = newest->next.Off();
  }
}

}  // namespace

PairWindow TrackPolicyB::PairWindowOf(State& s, const TrackHead& h, std::int32_t) {
  return SpeedGateWindow(h, ThreeUnit(s), TenUnit(s));
}

void TrackPolicyB::ReturnId(State& s, std::uint8_t id) { ReturnFreeId(s, id); }

void FilterB::Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList*) {
  AppendPathPoint(Low16(x), Low16(y), t, a);
}

void AgeTracksB(EngineState& s) { AgeTracksOf<TrackPolicyB>(s); }

void BuildTrackPairs(EngineState& s, const std::uint8_t* image) {
  FrameB f = MakeFrameB(s, image, nullptr);
  BuildPairs(f);
}

void AssignPairs(EngineState& s, const std::uint8_t* image) {
  FrameB f = MakeFrameB(s, image, nullptr);
  AssignPairsOf(f);
}

bool IsNearOtherTrack(const TrackH& t, EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  // The sum must stay below the reach: with u = 10 the reach is 160, so offsets of 100 and 59 are
  // near and 100 and 60 are not.
  const std::int32_t reach = 16 * std::int32_t{s.u};
  const std::int32_t x = t.head.currentX, y = t.head.currentY;
  for (const TrackH* o = a.At(FirstTrack<TrackH>(s)); o != nullptr; o = a.At(Ref<TrackH>(o->next)))
    if (o != &t && Abs(o->head.currentX - x) + Abs(o->head.currentY - y) < reach) return true;
  return false;
}

void UpdateTrackState(TrackH& t, EngineState& st) {
  const EngineStateCore& s = st.core;
  TrackHead& h = t.head;
  const std::uint32_t timeOut = s.deadContactTime;
  if (IsDown(h)) {
    // A timeout of 0 switches the still-time limit off. Otherwise a Track that rests too long
    // loses its down flag, and the return keeps the state rules below from running on it.
    if (timeOut != 0 && h.stillTime >= timeOut) {
      h.flags = static_cast<std::uint16_t>(h.flags & ~kTrackDown);
      if (h.state == track_state::kDown || h.state == track_state::kDownWithId) h.state = track_state::kLifted;
      return;
    }
  } else if ((timeOut == 0 || h.stillTime < timeOut) && (h.age > kYoungForStateMs || !IsNearOtherTrack(t, st)) &&
             GoesDown(h)) {
    // An assignment, not an added bit: it clears the other flags, which the exact comparison in
    // TouchDown depends on.
    h.flags = kTrackDown;
  }
  const std::uint8_t state = h.state;
  // The range test relies on the numeric order of the states from kConfirmed to kDownWithId.
  if (state >= track_state::kConfirmed && state <= track_state::kDownWithId) {
    if (!AreaFits(s, t.tail.area)) h.state = track_state::kLifted;
  } else if (state == track_state::kNew) {
    // Support of 6 without misses confirms a new Track at once; otherwise it takes 3 matches and
    // an age above 20. The down flag was settled above, so one update can set both conditions that
    // TouchDown looks for.
    const bool strong = h.candidateExclusive > 5 && h.candidateMisses == 0;
    if (strong || (h.age > kYoungForStateMs && h.matches > 2)) h.state = track_state::kConfirmed;
  }
}

void UpdateTrackPath(TrackH& t, EngineState& s, const std::uint8_t* image) {
  Filter<FilterB>(s.core, DistancesB(s), t, image, nullptr).Run();
}

Ref<ReleasedPoint> FindReleasedPoint(std::int32_t x, std::int32_t y, EngineState& s) {
  return ReleasedPointWithin(s.core, x, y, static_cast<std::uint16_t>(s.retouchDistance));
}

void UpdateTracksB(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list) {
  FrameB f = MakeFrameB(st, image, list);
  EngineStateCore& s = f.s;
  if (list != nullptr) DrawTrackTargetsOf(f.a, FirstTrack<TrackH>(s), *list);
  // The frame's Shadows are dropped; the pairs live above them until assigned.
  ArenaDropToShadowMark(f.a);
  BuildPairs(f);
  AssignPairsOf(f);
  RaiseArenaFigure(f);
  // The pairs are no longer needed once assigned. Their space is released here and the reference
  // cleared, so nothing can follow it into reused memory.
  ArenaDropToShadowMark(f.a);
  s.pairs = Ref<CandidateTrackPair>{};
  UpdateOrCreate(f);
  RaiseArenaFigure(f);
  EndFrameArena(s);
  for (TrackH* t = f.First(); t != nullptr; t = f.Next(*t)) {
    TrackHead& h = t->head;
    // From kLifted on, a Track is neither updated nor smoothed. If it had an id its output is the
    // path as it stands, else 0.
    if (h.state >= track_state::kLifted) {
      t->tail.pairsOrOutput = h.id == kNoTouchId ? 0 : Ref<PolygonVertex>(t->tail.path).off;
      continue;
    }
    if (f.Match(*t) != nullptr) UpdateTrackState(*t, st);
    else HandleUnmatched(f, *t);
    // The path head is saved before smoothing because AppendedCellOf compares against it to find
    // what this frame added.
    const Ref<PolygonVertex> before = t->tail.path;
    UpdateTrackPath(*t, st, image);
    t->tail.pairsOrOutput = h.id == kNoTouchId ? 0 : AppendedCellOf(before, *t, f.a);
  }
  // Runs after the loop, since it chooses among all Tracks by the states and flags just settled
  // and overwrites their output field.
  TouchDown(st);
  if (list != nullptr) DrawTrackLabels(f.a, FirstTrack<TrackH>(s), *list);
}

}  // namespace engine::b
