// What the resolve stage leaves for the tracker: the frame's Candidates with
// their centre records, match bytes and links to the Tracks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/f/ResolveF.h"

namespace engine::f {

struct TrackF;

#pragma pack(push, 1)
// One Candidate-Track link (24 bytes, top end).
struct LinkF {
  Le<std::int32_t> key;
  LeRef<CandidateF> candidate;
  LeRef<TrackF> track;
  LeRef<LinkF> nextOfCandidate;
  LeRef<LinkF> nextOfTrack;
  LeRef<LinkF> nextOfFrame;
};

// One Track on a cluster's list.
struct TrackCellF {
  LeRef<TrackF> track;
  LeRef<TrackCellF> next;
};

// Nearby Tracks moving alike (24 bytes, top end, while gating).
struct ClusterF {
  Le<std::int16_t> minX, maxX, minY, maxY;  // the union of its Tracks' boxes
  LeRef<TrackCellF> tracks, last;
  LeRef<ClusterF> next;
  std::uint8_t spare[4];
};
#pragma pack(pop)

static_assert(sizeof(LinkF) == 24);
static_assert(sizeof(TrackCellF) == 8);
static_assert(sizeof(ClusterF) == 24);

// After the gating a Candidate's piece field holds its accepted links.
inline Ref<LinkF> AcceptedLinksOf(const CandidateF& c) { return Ref<LinkF>{Ref<PieceF>(c.pieces).off}; }
inline void SetAcceptedLinks(CandidateF& c, Ref<LinkF> r) { c.pieces = Ref<PieceF>{r.off}; }

}  // namespace engine::f
