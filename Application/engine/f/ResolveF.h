// Engine F's resolve stage, the second half of BuildCandidates:
// Candidates that describe one touch merged, the rest placed at their
// angle-weighted centres, the beams under used Shadows held, and the ghosts
// removed, the Candidates linked to the Tracks between the placing and the
// beam marking.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Record.h"
#include "engine/f/CandidatesF.h"
#include "engine/stages/FrameSteps.h"

namespace engine::f {

#pragma pack(push, 1)
// One Shadow's direction through a Candidate (low end while placing).
struct DirectionLineF {
  Le<std::int16_t> x1, y1;      // the Shadow's midpoint on side 1
  Le<std::int16_t> x2, y2;      // on side 2
  Le<std::uint16_t> direction;  // degrees; 0x7FFF none
};

struct LinkF;
// A placed Candidate's link field (its piece field) during the gating.
struct LinkHeaderF {
  LeRef<LinkF> accepted, open;
};

#pragma pack(pop)
static_assert(sizeof(DirectionLineF) == 10);
static_assert(sizeof(LinkHeaderF) == kCellSize);

// From placing on, a Candidate's area field holds its centre record and its
// piece field its link header (its accepted links once gated).
inline Ref<LinkHeaderF> LinksRef(const CandidateF& c) { return Ref<LinkHeaderF>{Ref<PieceF>(c.pieces).off}; }
inline void SetLinksRef(CandidateF& c, Ref<LinkHeaderF> r) { c.pieces = Ref<PieceF>{r.off}; }

// 1 placed (centre record and an empty link header), 0 refused.
std::uint8_t PlaceCandidate(CandidateF& c, EngineState& s, const std::uint8_t* image);
void MergeCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
// The same within the given allowances: once `merging` is spent no further
// Candidate merges, once `placing` is none is placed.
void MergeCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& merging,
                     FrameSteps& placing);
struct TrackF;
struct ClusterF;
// The track gating: every live Track's links to the Candidates near its
// prediction, clusters of nearby Tracks moving alike resolved by a common
// box shift, a large Candidate shared out, the cluster repair; the
// Candidates' link fields end as their accepted links.
void GateTracks(EngineState& s);
// The same within the given allowance: once spent, no further link is made
// and no further cluster resolved.
void GateTracks(EngineState& s, FrameSteps& steps);
void AddToCluster(TrackF& t, EngineState& s, Ref<ClusterF>& clusters, FrameSteps& steps);
void LinkCandidates(TrackF& t, EngineState& s, FrameSteps& steps, std::uint32_t tracksBefore);
LinkF* AddLink(std::int32_t distance, TrackF& t, CandidateF& c, EngineState& s);
void SortClusterTracks(ClusterF& k, EngineArena& a, FrameSteps& steps);
void ResolveClusterLinks(ClusterF& k, EngineState& s, Ref<LinkF>& frame, FrameSteps& steps);
void CommitMatches(EngineState& s, Ref<LinkF> frame, Ref<ClusterF> clusters);
void RepairClusterMatches(EngineState& s, Ref<ClusterF> clusters);
// The link moves from the owner's open list to the end of its accepted list
// and the owner's match byte rises by 1.
void AcceptLinkAtCandidate(LinkF& link, CandidateF& owner, EngineArena& arena);
void AcceptLinkAtTrack(LinkF& link, TrackF& owner, EngineArena& arena);
void MarkShadowBeams(EngineState& s, const std::uint8_t* image);
void ScoreCandidates(EngineState& s);
void EliminateGhosts(EngineState& s);

// The resolve stages in order.
void ResolveCandidates(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

}  // namespace engine::f
