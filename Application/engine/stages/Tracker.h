// The tracker of engines A and H: the frame's TouchCandidates become Tracks
// that persist from frame to frame, with states, touch ids and released
// points. One implementation serves both engines; the policy says where
// they differ (layouts, gates, assignment, classification and coasting).
#pragma once
#include <cstdint>

#include "engine/stages/EngineState.h"
#include "engine/stages/FreeIdRing.h"
#include "engine/stages/TrackRecord.h"

namespace drawing {
class DisplayList;
}

namespace engine {

// The policy P of the templates below is the engine's: its State and Track
// layouts, Core(state) for the shared fields, and a member for each rule in
// which the engines differ (see TrackPolicyA and TrackPolicyH).

inline constexpr std::uint8_t kCrossingMisses = 64;  // misses below: made from a crossing

// Where a Track looks for its candidates: within `gate` of (gateX, gateY) on
// each axis, and nearest first by the distance from (fromX, fromY).
struct PairWindow {
  std::int32_t gate = 0;
  std::int32_t gateX = 0, gateY = 0;
  std::int32_t fromX = 0, fromY = 0;
  bool bySum = false;  // |dx| + |dy| below the gate rather than each axis within it
};

// The second family's pairing gate of a Track: the smaller of 8 x speed and
// 10u, widened for a Track matched in fewer than four frames, plus 3u.
std::int32_t SpeedGate(const TrackHead& h, std::int32_t threeUnit, std::int32_t tenUnit);
// The second family's window (engines B and E): |dx| + |dy| from the
// prediction below SpeedGate.
PairWindow SpeedGateWindow(const TrackHead& h, std::int32_t threeUnit, std::int32_t tenUnit);

// Where engines A and H agree and engine B's ring of ids differs: ids by
// the next free number, so none goes back anywhere; a down Track waits in
// state 2 for its id; lost Tracks are not paired; the support byte marks an
// exclusive count that reaches the support with 0x80; a new Track takes its
// candidate's counts at its first update; a Track not yet down takes its
// candidate's centre but keeps its anchor and still time, so that a dead
// contact, once lifted, stays lifted until it moves; the still distance is 3u/2.
template <typename State>
struct NumberedIdRules {
  static void ReturnId(State&, std::uint8_t) {}
  static constexpr bool kAgesDownIntoTouching = false;
  static constexpr bool kPairsLostTracks = false;
  static constexpr bool kMarksFullSupport = true;
  static constexpr bool kNewTrackTakesCandidate = false;
  static constexpr bool kFollowsCandidateUntilDown = false;
  static std::int32_t StillDistance(const State& s) { return static_cast<std::int16_t>(s.core.threeHalfUnit); }
};

// Where engines C and E agree (the third family's Track rules): every
// Track is paired, lost ones too; the support byte is the candidate's
// exclusive count as it is, taken by a new Track at once; a Track never
// down follows its candidate exactly; unmatched, it coasts a quarter toward
// its prediction, a new down one waits for its id in state 2, the others are
// lost on the second miss before 100 ms of age, else on the fourth; a down
// Track waits in state 2 for its id, which comes from the free-id ring; the
// touch trace is drawn.
template <typename State>
struct ThirdFamilyTrackRules {
  static std::uint8_t TakeId(State& s) { return TakeFreeIdOf(s); }
  static void ReturnId(State& s, std::uint8_t id) { ReturnFreeIdOf(s, id); }
  static constexpr bool kPairsLostTracks = true;
  static constexpr bool kOldTrackLowersBound = false;
  static constexpr bool kMarksFullSupport = false;
  static constexpr bool kNewTrackTakesCandidate = true;
  static constexpr bool kFollowsCandidateUntilDown = true;
  static constexpr bool kCoastsAQuarter = true;
  static constexpr std::uint8_t kUnmatchedDownNewBecomes = track_state::kDown;
  static constexpr bool kUnmatchedConfirmedEnds = false;
  static constexpr std::uint16_t kYoungTrackMs = 100;
  static constexpr bool kAgesDownIntoTouching = false;
  static constexpr bool kDrawsTouchTrace = true;
  static void LocateIcon(State&, TrackH&, const std::uint8_t*) {}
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
// The state byte of a Track with the shared head; an engine with its own
// record gives an overload beside it.
template <typename T>
Le<std::uint8_t>& TrackStateByte(T& t) {
  return t.head.state;
}

template <typename P>
void ResetTrackStatesOf(typename P::State& s);

inline constexpr std::uint32_t kTrackArmColour = 0xFFFFFFFFu;
inline constexpr std::uint32_t kTrackTargetColour = 0xFFFF0000u;

// A cross at (x, y): the arms (a, 0)-(-a, 0) and (0, a)-(0, -a).
void DrawCrossArms(drawing::DisplayList& list, std::int32_t x, std::int32_t y, std::int32_t arm, std::uint32_t colour);
// A Track's mark: the cross of arm 5.
inline void DrawTrackCross(drawing::DisplayList& list, std::int32_t x, std::int32_t y, std::uint32_t colour) {
  DrawCrossArms(list, x, y, 5, colour);
}

// The second family's track drawing (engine H's too): level 2 or more, two
// arms at each Track's current position and its id.
void DrawTrackLabels(EngineArena& a, Ref<TrackH> tracks, drawing::DisplayList& list);

// Level 2 or more: the arms at each Track's current position and its trace
// looked up (engine A's, and the third family's); for TrackA and TrackH.
template <typename T>
void DrawTracksOf(EngineArena& a, Ref<T> tracks, drawing::DisplayList& list);

// Level 4: the arms at each Track's prediction (engine A's, and the second
// family's for engine H); instantiated for TrackA and TrackH, and by engine
// D for its own Track (TrackerOf.h).
template <typename T>
void DrawTrackTargetsOf(EngineArena& a, Ref<T> tracks, drawing::DisplayList& list);

// One axis of a single-axis candidate against a down Track: the Track's
// centre x and width w with the box's centre c and width cw.
struct Span {
  std::int32_t centre, width;
};
Span ReconcileSpan(std::int32_t x, std::int32_t w, std::int32_t c, std::int32_t cw);

}  // namespace engine
