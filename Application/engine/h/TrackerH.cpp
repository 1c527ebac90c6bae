// Engine H's tracker: its rules over the shared tracker.
#include "engine/h/PoliciesH.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/TrackerOf.h"

namespace engine {

PairWindow TrackPolicyH::PairWindowOf(State& st, const TrackHead& h, std::int32_t) {
  EngineStateCore& s = st.core;
  PairWindow w;
  w.gate = std::int32_t{s.fiveUnit} + st.twentyUnit;
  w.gateX = w.fromX = h.predictedX;
  w.gateY = w.fromY = h.predictedY;
  // The lookup needs gateX and gateY already set. Age 99 can still get the doubled gate; age 100
  // cannot.
  if (h.age < 100 && ReleasedPointNear(s, w.gateX, w.gateY)) w.gate *= 2;
  return w;
}

bool TrackPolicyH::MayGoDown(const TrackHead& h, const TouchCandidate* c) {
  const std::uint8_t ex = h.candidateExclusive, cm = h.candidateMisses, n = h.matches;
  const bool paired = c != nullptr && cm < kCrossingMisses && c->settled == kPairedCrossing;
  // At age 34 with 3 matches, one exclusive candidate is enough, or a paired crossing once the age
  // passes kDownWithoutExclusiveAfterMs. Younger or less matched tracks need at least 4 exclusive
  // ones. A null c only closes the paired route.
  if (h.age >= 34 && n >= 3)
    return cm < kCrossingMisses && (ex != 0 || (paired && h.age > kDownWithoutExclusiveAfterMs));
  return cm < kCrossingMisses && ex > 3;
}

void TrackPolicyH::DrawTracks(EngineArena& a, const EngineStateCore& s, drawing::DisplayList& list) {
  DrawTrackLabels(a, FirstTrack<TrackH>(s), list);
  DrawTrackTargetsOf(a, FirstTrack<TrackH>(s), list);
}

ENGINE_TRACK_POLICY(TrackPolicyH)

}  // namespace engine
