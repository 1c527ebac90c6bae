// Engine D's pairing of its Tracks with the frame's TouchCandidates, and
// what a pair does to its Track.
#pragma once
#include <cstdint>

#include "engine/d/StateD.h"
#include "engine/d/TrackD.h"
#include "engine/stages/Candidates.h"
#include "engine/d/GhostsD.h"

namespace engine::d {

const TouchPointD& PointOf(EngineArena& a, const Candidate& c);
// This frame's assigned pair of a Track or candidate, and its nearest pair.
PairD* PairOf(EngineArena& a, const TrackD& t);
PairD* PairOf(EngineArena& a, const Candidate& c);
PairD* NearestOf(EngineArena& a, const TrackD& t);
PairD* NearestOf(EngineArena& a, const Candidate& c);
// The pair's Track and candidate hold each other; their former partners are free.
void Assign(EngineArena& a, PairD& p);

// Into the candidate's, the Track's and the frame's lists, after equal distances.
PairD* NewPair(EngineState& s, TrackD& t, Candidate& c, std::uint32_t distanceSq);
// Every candidate within (800u/d)^2 of the prediction, or near a waiting jump.
void GatherPairs(EngineState& s, TrackD& t);
// Joins the clusters near its prediction whose Tracks move as it does.
void ClusterTracks(EngineState& s, TrackD& t);
// Tracks that move together keep their places relative to each other.
void AssignClusters(EngineState& s);
void AssignPairs(EngineState& s);
// A Track without a candidate moves on alone, or along with its companions.
void CoastTrack(EngineState& s, TrackD& t);
// A Track for a candidate no Track took, at the head of the list; none
// without room or without the candidate's outline.
TrackD* NewTrack(EngineState& s, Candidate& c, const std::uint8_t* params);
// The matched Track moves, or holds a jump back for a frame.
void UpdateTrack(EngineState& s, TrackD& t, PairD& pair);
// A Track just down brings its new cluster members down with it.
void ClusterTouchDown(EngineState& s);

}  // namespace engine::d
