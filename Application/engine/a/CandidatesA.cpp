// Engine A's candidate stage: its rules over the shared stage.
#include "engine/a/PoliciesA.h"
#include "engine/stages/CandidatesOf.h"

namespace engine {

ENGINE_CANDIDATE_POLICY(CandidatePolicyA)
template void MarkZoneCells<ZoneCellA>(EngineStateCore&);

}  // namespace engine
