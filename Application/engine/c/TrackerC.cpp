#include "engine/c/TrackerC.h"

#include "engine/c/EngineC.h"
#include "engine/stages/TrackerCoreOf.h"

namespace engine::c {

PairWindow TrackPolicyC::PairWindowOf(State& s, const TrackHead& h, std::int32_t) {
  return SpeedWindow(h, static_cast<std::int16_t>(s.core.fifteenUnit), static_cast<std::int16_t>(s.fourUnit));
}

template <typename Frame>
void TrackPolicyC::PairTracks(Frame& f) {
  BuildPairs(f);
  AssignPairsOf(f);
}

std::uint8_t TrackPolicyC::TakeId(State& s) { return TakeFreeIdOf(s); }
void TrackPolicyC::ReturnId(State& s, std::uint8_t id) { ReturnFreeIdOf(s, id); }

FilterDistances TrackPolicyC::Distances(const State& s) {
  return FilterDistances{static_cast<std::int16_t>(s.pathStartRadius), static_cast<std::int16_t>(s.pathSpeedLimit),
                         static_cast<std::int16_t>(s.pathGainStep),    static_cast<std::int16_t>(s.pathDeadZone),
                         static_cast<std::int16_t>(s.pathIntermediate), static_cast<std::int16_t>(s.releaseDistance)};
}

void TrackPolicyC::DrawTracks(State& s, drawing::DisplayList& list) { EngineC::DrawTracks(s, list); }

void FilterC::Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list) {
  AppendOutputPointOf<FilterC>(t, Low16(x), Low16(y), a, list);
}

void AgeTracksC(EngineState& s) { AgeTracksOf<TrackPolicyC>(s); }

void UpdateTracksC(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  UpdateTracksCoreOf<TrackPolicyC>(s, image, list);
}

}  // namespace engine::c
