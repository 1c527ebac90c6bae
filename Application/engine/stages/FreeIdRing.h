// The ring of free touch ids 1..N in the work buffer, N the state's maximum
// touches: taken at the read index, returned after the free ones. S is the
// engine's state with its core, the ring's reference and its read index and
// free count (engines B and C).
#pragma once
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineState.h"

namespace engine {

inline constexpr std::uint8_t kNoFreeId = 0;

// Ids 1..N in order, read index 0, free count N; nothing without a ring.
template <typename S>
void FillFreeIdRingOf(S& s) {
  s.ringRead = 0;
  s.ringFree = 0;
  std::uint8_t* ring = StateArena(s.core).At(Ref<std::uint8_t>(s.ring));
  if (ring == nullptr) return;
  const std::uint8_t n = s.core.maxTouches;
  for (std::uint8_t i = 0; i < n; ++i) ring[i] = static_cast<std::uint8_t>(i + 1);
  s.ringFree = n;
}

// The ring's N bytes at the frame mark, filled; 5 when they do not fit (the
// free count stays 0 and no touch gets an id). N = 0 takes nothing.
template <typename S>
std::uint8_t TakeFreeIdRingOf(S& s) {
  s.ring = Ref<std::uint8_t>{};
  s.ringRead = 0;
  s.ringFree = 0;
  const std::uint32_t n = s.core.maxTouches;
  if (n == 0) return result::kOk;
  const std::uint32_t off = ArenaTakeConfig(StateArena(s.core), n);
  if (off == 0) return result::kNoMemory;
  s.ring = Ref<std::uint8_t>{off};
  FillFreeIdRingOf(s);
  return result::kOk;
}

// The id at the read index; kNoFreeId when none is free.
template <typename S>
std::uint8_t TakeFreeIdOf(S& s) {
  std::uint8_t* ring = StateArena(s.core).At(Ref<std::uint8_t>(s.ring));
  const std::uint8_t n = s.core.maxTouches;
  if (ring == nullptr || s.ringFree == 0 || n == 0) return kNoFreeId;
  const std::uint8_t at = s.ringRead;
  const std::uint8_t id = ring[at];
  s.ringRead = static_cast<std::uint8_t>(at + 1 == n ? 0 : at + 1);
  s.ringFree = static_cast<std::uint8_t>(s.ringFree - 1);
  return id;
}

template <typename S>
void ReturnFreeIdOf(S& s, std::uint8_t id) {
  std::uint8_t* ring = StateArena(s.core).At(Ref<std::uint8_t>(s.ring));
  const std::uint32_t n = s.core.maxTouches;
  // A full ring has no room: a second return of one id must not overwrite another.
  if (ring == nullptr || n == 0 || s.ringFree >= n) return;
  ring[(static_cast<std::uint32_t>(s.ringRead) + s.ringFree) % n] = id;
  s.ringFree = static_cast<std::uint8_t>(s.ringFree + 1);
}

}  // namespace engine
