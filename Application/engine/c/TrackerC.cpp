#include "engine/c/TrackerC.h"

#include "engine/c/EngineC.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/stages/TrackerCoreOf.h"

namespace engine::c {

PairWindow TrackPolicyC::PairWindowOf(State& s, const TrackHead& h, std::int32_t) {
  return SpeedWindow(h, static_cast<std::int16_t>(s.core.fifteenUnit), static_cast<std::int16_t>(s.fourUnit));
}

// Re-finding unmatched Tracks in the raw Shadows and the full-scan flag
// join here with the axis-candidate and zone-status stages.
template <typename Frame>
void TrackPolicyC::PairTracks(Frame& f) {
  BuildPairs(f);
  AssignPairsOf(f);
  MarkTouchedBeams(f.st, f.image);
}

void MarkTouchedBeams(EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const std::uint32_t words = Ref<std::uint32_t>(s.beamWordsFirst).off;
  if (image == nullptr || words == 0) return;
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  for (int axis = 0; axis < 2; ++axis)
    for (auto* g = a.At(Ref<LongScanGroup>{s.groupsProcessed[axis].Off()}); g != nullptr; g = a.At(Ref<LongScanGroup>(g->shadowedNext))) {
      const std::uint32_t first = g->firstEntry, last = g->lastEntry;
      if (last < first) continue;
      const std::int32_t n = static_cast<std::int32_t>((last - first) / longform::kEntry + 1);
      auto mark = [&](std::int32_t k) {
        const std::uint32_t beam = dev::LoadU16(image + first + static_cast<std::uint32_t>(longform::kEntry * k) + longform::kIndexAt);
        if (beam >= beams) return;
        std::uint8_t* w = a.Base() + words + 4 * beam;
        dev::StoreU32(w, (dev::LoadU32(w) & ~beamword::kCounter) | beamword::kHold);
      };
      const Shadow* shadows = a.At(Ref<Shadow>(g->firstShadow));
      const std::int32_t count = static_cast<std::uint16_t>(g->shadowCount);
      for (std::int32_t i = 0; shadows != nullptr && i < count; ++i) {
        const Shadow& sh = shadows[i];
        if (sh.useCount == 0) continue;
        const std::uint32_t at = sh.firstBeam;
        if (at == 0) {
          // A zero-width marker: the group's first three beams, or its last three for an end.
          const bool end = (static_cast<std::uint8_t>(sh.flags) & kEdgeOpenHigh) != 0;
          for (std::int32_t j = 0; j < 3 && j < n; ++j) mark(end ? n - 1 - j : j);
          continue;
        }
        if (at < first) continue;
        const std::int32_t k0 = static_cast<std::int32_t>((at - first) / longform::kEntry);
        const std::int32_t run = static_cast<std::uint16_t>(sh.blockedCount) & 0x7FFF;
        for (std::int32_t k = k0 < 3 ? 0 : k0 - 3; k < k0 + run + 3 && k < n; ++k) mark(k);
      }
    }
}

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
