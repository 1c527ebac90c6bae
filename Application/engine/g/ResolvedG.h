// What engine G's resolve stage leaves for its tracker: the frame's
// Candidates with their centre records and pair heads, and the pairs that
// tie them to the Tracks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/stages/RingCandidates.h"
#include "engine/g/CandidatesG.h"
#include "engine/g/TrackG.h"

namespace engine::g {

using ringcand::CentreF;
using ringcand::CentreOf;
using ringcand::CentreRef;
using ringcand::SetCentreRef;
namespace match_g = ringcand::match_f;

#pragma pack(push, 1)
// One Candidate-Track pair (24 bytes: the frame's data bytes first, then
// the 24-byte free list and the top end). The key is the squared distance
// from the Track's prediction (or its second predictor) to the centre.
struct PairG {
  Le<std::uint32_t> key;
  LeRef<CandidateG> candidate;
  LeRef<TrackG> track;
  LeRef<PairG> nextOfCandidate;  // a back link while the pair is only on the Track's list
  LeRef<PairG> nextOfTrack;
  std::uint8_t pad[4];
};

// A placed Candidate's pair head (top end); its piece field points at it.
struct PairHeadG {
  LeRef<PairG> assigned, open;
};

// One Track on a cluster's list.
struct TrackCellG {
  LeRef<TrackG> track;
  LeRef<TrackCellG> next;
};

// Nearby Tracks moving alike (24 bytes, top end): the union of their reach
// boxes, their count and list. State::trackClusters holds the first.
struct ClusterG {
  Le<std::int16_t> x0, x1, y0, y1;
  Le<std::uint16_t> count;
  LeRef<TrackCellG> tracks, tail;
  LeRef<ClusterG> next;
  std::uint8_t pad[2];
};

// One pair the clusters chose (State::trackAssignments, ascending key).
struct AssignmentG {
  LeRef<PairG> pair;
  LeRef<AssignmentG> next;
};
#pragma pack(pop)
static_assert(sizeof(PairG) == 24);
static_assert(sizeof(TrackCellG) == kCellSize);
static_assert(sizeof(ClusterG) == 24);
static_assert(sizeof(AssignmentG) == kCellSize);
static_assert(sizeof(PairHeadG) == kCellSize);

inline Ref<PairHeadG> PairHeadRef(const CandidateG& c) { return Ref<PairHeadG>{Ref<PieceG>(c.pieces).off}; }
inline void SetPairHeadRef(CandidateG& c, Ref<PairHeadG> r) { c.pieces = Ref<PieceG>{r.off}; }

}  // namespace engine::g
