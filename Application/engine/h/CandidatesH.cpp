// Engine H's candidate stage: its rules over the shared stage.
#include "engine/h/PoliciesH.h"
#include "engine/stages/CandidatesOf.h"

namespace engine {

ENGINE_CANDIDATE_POLICY(CandidatePolicyH)

}  // namespace engine
