// Engine G's allowance of work per frame and what each piece of work costs,
// in steps of about ten instructions.
#pragma once
#include <cstdint>

#include "engine/stages/FrameSteps.h"

namespace engine::g {

// The crossing, the refinement, the merge, the gating of Tracks, the zone
// areas and the new Tracks spend it. The simulated frames of up to ten
// fingers take at most about 214,000 steps, 31 separate spots about 650,000;
// crowded glass far more. Once spent, the frame goes on as one whose records
// find no room: no further Candidate, piece, pair, cluster, area or Track is
// made, and the Candidates not yet located go.
inline constexpr std::uint32_t kFrameSteps = 3u << 18;
// A crossing, or a cut of a Candidate by a refining Shadow.
inline constexpr std::uint32_t kClipSteps = 100;
// A Candidate measured against a refining Shadow or a Track's gate.
inline constexpr std::uint32_t kTestSteps = 3;
// A Candidate located: its rays and their crossings.
inline constexpr std::uint32_t kLocateSteps = 100;
// A live or new Track's frame: its gating, cluster, path and filter. So the
// allowance holds at most about 190 Tracks, however many spots the glass has.
inline constexpr std::uint32_t kTrackSteps = 4096;
// Any other record looked at in a list (a box entry, a Shadow pair, a later
// Candidate, a cluster or its Track, an assignment, an area) costs 1.

}  // namespace engine::g
