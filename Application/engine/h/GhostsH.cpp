// Engine H's ghost stage: its rules over the shared stage.
#include "engine/h/PoliciesH.h"
#include "engine/stages/GhostsOf.h"

namespace engine {

bool GhostPolicyH::ListsSingleAxis(const EngineStateCore& s, int axis, std::int32_t centre) {
  const std::int32_t lo = axis == 1 ? s.activeX : s.activeY;
  const std::int32_t hi = lo + (axis == 1 ? s.activeWidth : s.activeHeight);
  return centre >= lo && centre <= hi;
}

void GhostPolicyH::OnResolveEnd(EngineStateCore& s) { StateOfH(s).scanModeRequest = 255; }

ENGINE_GHOST_POLICY(GhostPolicyH)

}  // namespace engine
