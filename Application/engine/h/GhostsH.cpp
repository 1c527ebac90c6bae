// Engine H's ghost stage: its rules over the shared stage.
#include "engine/h/PoliciesH.h"
#include "engine/stages/GhostsOf.h"

namespace engine {

void GhostPolicyH::OnResolveEnd(EngineStateCore& s) { StateOfH(s).scanModeRequest = 255; }

ENGINE_GHOST_POLICY(GhostPolicyH)

}  // namespace engine
