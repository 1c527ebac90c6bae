// Engine G's resolve stage, the second half of BuildCandidates: the
// Candidates merged and located, tied to the live Tracks by pairs, the beams
// under them held, the zone cells they cover marked, and the ghosts removed.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/g/CandidatesG.h"
#include "engine/g/ResolvedG.h"

namespace engine::g {

#pragma pack(push, 1)
// One strong Shadow's centre line through a Candidate (low end, while locating).
struct RayG {
  Le<std::int16_t> x1, y1, x2, y2;
  Le<std::uint16_t> direction;  // degrees; above 360 none
  std::uint8_t pad[2];
};
#pragma pack(pop)
static_assert(sizeof(RayG) == 12);

void MergeCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);
// False when the Candidate is rejected (a miss and no weighted crossing, or no room).
bool LocateCandidate(CandidateG& c, EngineState& s, const std::uint8_t* image);
void GateTracks(EngineState& s, FrameSteps& steps);
void JoinTrackCluster(TrackG& t, EngineState& s, FrameSteps& steps);
void OrderClusterTracks(ClusterG& k, EngineArena& a);
void AssignCluster(ClusterG& k, EngineState& s, FrameSteps& steps);
void ApplyAssignments(EngineState& s);
void MarkCandidateBeams(EngineState& s, const std::uint8_t* image);
void MarkZones(EngineState& s, const std::uint8_t* image, FrameSteps& steps);
void ScoreCandidates(EngineState& s);
void EliminateGhosts(EngineState& s);
void DrawCandidateMarks(EngineState& s, drawing::DisplayList* list);

// The stages in order, spending from the frame's steps.
void ResolveCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps);

}  // namespace engine::g
