// What the resolve stage leaves for the tracker: the frame's Candidates with
// their centre records, match bytes and links to the Tracks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"
#include "engine/f/ResolveF.h"

namespace engine::f {

struct TrackF;

namespace match_f {
inline constexpr std::uint8_t kFree = 0;
inline constexpr std::uint8_t kTaken = 1;
inline constexpr std::uint8_t kRefused = 128;
inline constexpr std::uint8_t kShared = 0x80;  // | the number of Tracks sharing it
}  // namespace match_f

#pragma pack(push, 1)
// One Candidate-Track link (24 bytes, top end).
struct LinkF {
  Le<std::int32_t> distanceSq;
  LeRef<CandidateF> candidate;
  LeRef<TrackF> track;
  LeRef<LinkF> nextOfCandidate;
  LeRef<LinkF> nextOfTrack;
  LeRef<LinkF> nextOfFrame;
};
#pragma pack(pop)

static_assert(sizeof(LinkF) == 24);

}  // namespace engine::f
