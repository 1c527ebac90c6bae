// Engine D's pairing of its Tracks with the frame's TouchCandidates, and
// what a pair does to its Track.
#pragma once
#include <cstdint>

#include "engine/d/StateD.h"
#include "engine/d/StepsD.h"
#include "engine/d/TrackD.h"
#include "engine/stages/Candidates.h"
#include "engine/d/GhostsD.h"

namespace drawing {
class DisplayList;
}

namespace engine::d {

// A candidate's marks, bit 7: absorbed into a Track by the merge of a split touch.
inline constexpr std::uint8_t kAbsorbedMark = 0x80;

const TouchPointD& PointOf(EngineArena& a, const Candidate& c);
// This frame's assigned pair of a Track or candidate, and its nearest pair.
PairD* PairOf(EngineArena& a, const TrackD& t);
PairD* PairOf(EngineArena& a, const Candidate& c);
PairD* NearestOf(EngineArena& a, const TrackD& t);
PairD* NearestOf(EngineArena& a, const Candidate& c);
// The pair's Track and candidate hold each other; their former partners are free.
void Assign(EngineArena& a, PairD& p);
// c is held through p (its Track is p's), and only c knows it.
void HoldThrough(EngineArena& a, Candidate& c, PairD& p);
// How far p lies from where q lies shifted by (dx, dy), squared: a candidate
// "lies where" another lies plus the shift when this is below (200u/d)^2.
std::int64_t ShiftErrorSq(const TouchPointD& p, const TouchPointD& q, std::int64_t dx, std::int64_t dy);
bool LiesWhere(const EngineState& s, const TouchPointD& p, const TouchPointD& q, std::int64_t dx, std::int64_t dy);

// Into the candidate's, the Track's and the frame's lists, after equal distances.
PairD* NewPair(EngineState& s, TrackD& t, Candidate& c, std::uint32_t distanceSq);
// Every candidate within (800u/d)^2 of the prediction, or near a waiting jump;
// the lists in making order until OrderPairs. The steps below are the
// frame's pairing allowance: once spent, no further pair is made, no Track
// joins a cluster, the cluster trials and the second looks stop, as without
// room. Without steps, each has an allowance of its own.
void GatherPairs(EngineState& s, TrackD& t, FrameSteps& steps);
void GatherPairs(EngineState& s, TrackD& t);
// The gathered pairs' three lists nearest first, equal distances in making
// order: the lists NewPair's insertions would have made.
void OrderPairs(EngineState& s);
// Joins the clusters near its prediction whose Tracks move as it does.
void ClusterTracks(EngineState& s, TrackD& t, FrameSteps& steps);
void ClusterTracks(EngineState& s, TrackD& t);
// Tracks that move together keep their places relative to each other.
void AssignClusters(EngineState& s, FrameSteps& steps);
void AssignClusters(EngineState& s);
void AssignPairs(EngineState& s);
// A down Track (state 2 or above, with pairs) looks again: from a candidate
// without an exclusive Shadow to an exclusive one beside it; without a
// candidate, to its nearest, taken from a Track in a lower state, or found
// by shifting a neighbour's candidate by their predictions' difference.
void ReassignTracks(EngineState& s, TrackD& t, FrameSteps& steps);
void ReassignTracks(EngineState& s, TrackD& t);
// A Track larger than its candidate by more than u^2 takes the free
// exclusive pieces beside it within its area budget and is updated at once
// (byte 3 cleared, so the frame's update loop passes it by).
void MergeSplitTouches(EngineState& s, TrackD& t, drawing::DisplayList* list = nullptr);
// Level 4: a cross at each Track's prediction (the first drawing of UpdateTracks).
void DrawTrackCrosses(EngineState& s, drawing::DisplayList* list);
// A Track without a candidate moves on alone, or along with its companions.
void CoastTrack(EngineState& s, TrackD& t, drawing::DisplayList* list = nullptr);
// A Track for a candidate no Track took, at the head of the list; none
// without room or without the candidate's outline.
TrackD* NewTrack(EngineState& s, Candidate& c, const std::uint8_t* params, drawing::DisplayList* list = nullptr);
// The matched Track moves, or holds a jump back for a frame. Every path
// point of these goes to the Track's trace at detail level 2 or more.
void UpdateTrack(EngineState& s, TrackD& t, PairD& pair, drawing::DisplayList* list = nullptr);
// A Track just down brings its new cluster members down with it.
void ClusterTouchDown(EngineState& s);

}  // namespace engine::d
