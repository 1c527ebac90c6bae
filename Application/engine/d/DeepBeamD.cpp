// The ghost stage's deep-beam test for engine D, apart from the
// localisation whose helpers share names with the ghost templates.
#include "engine/stages/GhostsOf.h"
#include "engine/d/GhostsD.h"

namespace engine {
template bool HasDeepBeam<d::DeepD>(const Candidate&, EngineStateCore&, const std::uint8_t*);
}  // namespace engine
