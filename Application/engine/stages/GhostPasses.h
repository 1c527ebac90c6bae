// The ghost stage one step at a time: the phases of the crossing pruning, the
// passes of the ghost elimination and the pruning's decision on one Candidate.
// The stage runs them in order; the tests run them singly to see each one's
// effect on the links.
#pragma once
#include <cstdint>

#include "engine/stages/Ghosts.h"

namespace engine {

inline constexpr int kPruneCrossingPhases = 4;
inline constexpr int kGhostPasses = 6;

// Phase 1 (slim ends), 2 (merging), 3 (rivals) or 4 (small crossings) of
// PruneCrossings; returns the new head of the area list.
Ref<CandidateLink> PruneCrossingsPhase(int phase, Ref<CandidateLink> head, EngineStateCore& s, FrameSteps& steps);

// Pass 1 to 6 of EliminateGhosts.
template <typename P>
void EliminateGhostsPass(int pass, Ref<CandidateLink> head, EngineStateCore& s, FrameSteps& steps);

// Either without an allowance.
inline Ref<CandidateLink> PruneCrossingsPhase(int phase, Ref<CandidateLink> head, EngineStateCore& s) {
  FrameSteps steps{kNoStepLimit};
  return PruneCrossingsPhase(phase, head, s, steps);
}
template <typename P>
void EliminateGhostsPass(int pass, Ref<CandidateLink> head, EngineStateCore& s) {
  FrameSteps steps{kNoStepLimit};
  EliminateGhostsPass<P>(pass, head, s, steps);
}

// Whether PruneCandidates keeps the Candidate it has just taken; rest is the
// list of those not taken yet.
template <typename P>
bool KeepsTaken(Candidate& c, Ref<Candidate> rest, EngineStateCore& s);

}  // namespace engine
