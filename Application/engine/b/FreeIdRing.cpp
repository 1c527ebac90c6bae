#include "engine/b/FreeIdRing.h"

namespace engine::b {

std::uint8_t TakeFreeIdRing(EngineState& s) {
  s.ring = Ref<std::uint8_t>{};
  s.ringRead = 0;
  s.ringFree = 0;
  const std::uint32_t n = s.core.maxTouches;
  if (n == 0) return result::kOk;
  const std::uint32_t off = ArenaTakeConfig(StateArena(s.core), n);
  if (off == 0) return result::kNoMemory;
  s.ring = Ref<std::uint8_t>{off};
  FillFreeIdRing(s);
  return result::kOk;
}

void FillFreeIdRing(EngineState& s) {
  s.ringRead = 0;
  s.ringFree = 0;
  std::uint8_t* ring = StateArena(s.core).At(Ref<std::uint8_t>(s.ring));
  if (ring == nullptr) return;
  const std::uint8_t n = s.core.maxTouches;
  for (std::uint8_t i = 0; i < n; ++i) ring[i] = static_cast<std::uint8_t>(i + 1);
  s.ringFree = n;
}

std::uint8_t TakeFreeId(EngineState& s) {
  std::uint8_t* ring = StateArena(s.core).At(Ref<std::uint8_t>(s.ring));
  const std::uint8_t n = s.core.maxTouches;
  if (ring == nullptr || s.ringFree == 0 || n == 0) return kNoFreeId;
  const std::uint8_t at = s.ringRead;
  const std::uint8_t id = ring[at];
  s.ringRead = static_cast<std::uint8_t>(at + 1 == n ? 0 : at + 1);
  s.ringFree = static_cast<std::uint8_t>(s.ringFree - 1);
  return id;
}

void ReturnFreeId(EngineState& s, std::uint8_t id) {
  std::uint8_t* ring = StateArena(s.core).At(Ref<std::uint8_t>(s.ring));
  const std::uint32_t n = s.core.maxTouches;
  // A full ring has no room: a second return of one id must not overwrite another.
  if (ring == nullptr || n == 0 || s.ringFree >= n) return;
  ring[(static_cast<std::uint32_t>(s.ringRead) + s.ringFree) % n] = id;
  s.ringFree = static_cast<std::uint8_t>(s.ringFree + 1);
}

}  // namespace engine::b
