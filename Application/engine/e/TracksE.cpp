// Engine E's tracker: the third family's core (engine C's) with the second
// family's pairing and assignment (engine B's), on engine E's state.
#include "engine/e/EngineE.h"
#include "engine/e/PoliciesE.h"
#include "engine/stages/TrackerCoreOf.h"

namespace engine::e {

PairWindow TrackPolicyE::PairWindowOf(State& s, const TrackHead& h, std::int32_t) {
  return SpeedGateWindow(h, static_cast<std::int16_t>(s.core.threeUnit), static_cast<std::uint16_t>(s.tenUnit));
}

// No re-finding in the raw Shadows, no touched beams (the ghost stage marks
// them) and no zone status here.
template <typename Frame>
void TrackPolicyE::PairTracks(Frame& f) {
  BuildPairs(f);
  AssignPairsOf(f);
}

FilterDistances TrackPolicyE::Distances(const State& s) {
  return FilterDistances{
      static_cast<std::uint16_t>(s.stillDistance), static_cast<std::uint16_t>(s.pathB),
      static_cast<std::uint16_t>(s.pathC),         static_cast<std::uint16_t>(s.pathE),
      static_cast<std::uint16_t>(s.pathF),         static_cast<std::int16_t>(s.core.releasedPointDistance)};
}

void TrackPolicyE::DrawTracks(State& s, drawing::DisplayList& list) {
  DrawTracksOf(StateArena(s.core), FirstTrack<TrackH>(s.core), list);
}

void FilterE::Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list) {
  AppendOutputPointOf<FilterE>(t, Low16(x), Low16(y), a, list);
}

void EngineE::AgeTracks(State& s) { AgeTracksOf<TrackPolicyE>(s); }

void EngineE::UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list, const std::uint8_t*) {
  UpdateTracksCoreOf<TrackPolicyE>(s, image, list);
}

}  // namespace engine::e
