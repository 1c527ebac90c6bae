// Engine A's tracker: its rules over the shared tracker.
#include "engine/a/PoliciesA.h"
#include "engine/stages/TrackerOf.h"

namespace engine {

// The gate's size changes at 3 crossings but its centre only at 7, so 3 to 6 crossings use the
// fixed gate around the current position. With u = 10, speed 4 and 2 crossings the gate is 90 + 20
// = 110.
PairWindow TrackPolicyA::PairWindowOf(State& st, const TrackHead& h, std::int32_t crossings) {
  const EngineStateCore& s = st.core;
  PairWindow w;
  w.gate = crossings < 3 ? 9 * std::int32_t{s.u} + 5 * static_cast<std::int32_t>(static_cast<std::uint16_t>(h.speed))
                         : std::int32_t{s.fifteenUnit} + s.threeUnit;
  const bool few = crossings <= 6;
  w.gateX = few ? h.currentX : h.predictedX;
  w.gateY = few ? h.currentY : h.predictedY;
  w.fromX = few ? h.predictedX : h.currentX;
  w.fromY = few ? h.predictedY : h.currentY;
  return w;
}

// The low four bits of ex count in the first rule, while the second compares the whole byte, so
// bit 0x80 alone already exceeds 3. With ex = 0x85, 3 matches and age 10, the first rule passes on
// the low bits, 5.
bool TrackPolicyA::MayGoDown(const TrackHead& h, const TouchCandidate*) {
  const std::uint8_t ex = h.candidateExclusive, cm = h.candidateMisses, n = h.matches;
  const std::uint16_t age = h.age;
  return (n >= 3 && (age > 50 || (ex & 0x0F) >= 5)) ||
         (cm < kCrossingMisses && ex > 3 && ((ex & 0x80) != 0 || cm == 0 || n >= 3));
}

// The qualifier is needed: a plain LocateIcon here would find this member and not the free
// function.
void TrackPolicyA::LocateIcon(State& s, Track& t, const std::uint8_t* params) { engine::LocateIcon(t, s, params); }

void TrackPolicyA::DrawTracks(EngineArena& a, const EngineStateCore& s, drawing::DisplayList& list) {
  DrawTracksA(a, FirstTrack<TrackA>(s), list);
  DrawTrackTargetsOf(a, FirstTrack<TrackA>(s), list);
}

void DrawTracksA(EngineArena& a, Ref<TrackA> tracks, drawing::DisplayList& list) { DrawTracksOf(a, tracks, list); }

ENGINE_TRACK_POLICY(TrackPolicyA)

}  // namespace engine
