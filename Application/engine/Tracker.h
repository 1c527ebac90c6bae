// The tracker of engines A and H: the frame's TouchCandidates become Tracks
// that persist from frame to frame, with states, touch ids and released
// points. One implementation serves both engines; the policy says where
// they differ (layouts, gates, assignment, classification and coasting).
#pragma once
#include <cstdint>

#include "engine/EngineState.h"
#include "engine/TrackRecord.h"

namespace drawing {
class DisplayList;
}

namespace engine {

struct TrackPolicyA {
  using State = EngineStateA;
  using Track = TrackA;
  static constexpr bool kIsH = false;
};
struct TrackPolicyH {
  using State = EngineStateH;
  using Track = TrackH;
  static constexpr bool kIsH = true;
};

// The state's Track list in the engine's layout.
template <typename T>
Ref<T> FirstTrack(const EngineStateCore& s) {
  return Ref<T>{Ref<Track>(s.tracks).off};
}

// Start of every frame: released points age, Tracks move through their end
// states and are freed, then the frame's arena starts.
template <typename P>
void AgeTracksOf(typename P::State& s);

// After the ghost stage: pairs, assignment, update or create, classification,
// unmatched Tracks, the point filter, ids and the drawing. `image` gives the
// vector lengths; `params` is the parameter block the icon lookup reads
// (engine A; may be null); `list` may be null.
template <typename P>
void UpdateTracksOf(typename P::State& s, const std::uint8_t* image, drawing::DisplayList* list,
                    const std::uint8_t* params);

// The beam tracker's reset: states 0 and 1 go to 255, state 2 to 7.
template <typename P>
void ResetTrackStatesOf(typename P::State& s);

inline constexpr std::uint32_t kTrackArmColour = 0xFFFFFFFFu;
inline constexpr std::uint32_t kTrackTargetColour = 0xFFFF0000u;

// A Track's mark: the arms (5, 0)-(-5, 0) and (0, 5)-(0, -5) at (x, y).
void DrawTrackCross(drawing::DisplayList& list, std::int32_t x, std::int32_t y, std::uint32_t colour);

// Engine A's track drawing: level 2 or more, the arms at the current
// position and each Track's TouchTrace.
void DrawTracksA(EngineArena& a, Ref<TrackA> tracks, drawing::DisplayList& list);

// Level 4: the arms at each Track's prediction (engine A's, and the second
// family's for engine H).
template <typename T>
void DrawTrackTargetsOf(EngineArena& a, Ref<T> tracks, drawing::DisplayList& list);

// One axis of a single-axis candidate against a down Track: the Track's
// centre x and width w with the box's centre c and width cw.
struct Span {
  std::int32_t centre, width;
};
Span ReconcileSpan(std::int32_t x, std::int32_t w, std::int32_t c, std::int32_t cw);

}  // namespace engine
