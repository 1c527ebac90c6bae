// Walks over the scan groups and their references. A group's references lie
// in the scan-pattern image between its first and last reference; the
// section reader checked that every index is below the beam count, so the
// beam words and the frame bytes indexed by them are never left.
#pragma once
#include <cstdint>

#include "device/ByteOrder.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/ScanSections.h"

namespace engine {

inline constexpr std::uint32_t kReferenceIndex = 0x3FFF;

// The number of 16-bit references a group lists (sub-beams included), for
// any group record with the core's reference fields.
template <typename G>
std::int32_t ReferenceCount(const G& g) {
  const std::uint32_t first = g.firstRef, last = g.lastRef;
  return first == 0 || last < first ? 0 : static_cast<std::int32_t>((last - first) / 2 + 1);
}

inline std::uint16_t ReferenceAt(const std::uint8_t* image, const ScanGroup& g, std::int32_t k) {
  return dev::LoadU16(image + static_cast<std::uint32_t>(g.firstRef) + 2u * static_cast<std::uint32_t>(k));
}

// fn(group) for every group of axis 0, then of axis 1, in list order.
template <typename Fn>
void ForEachGroup(EngineStateCore& s, Fn fn) {
  EngineArena& a = StateArena(s);
  for (int axis = 0; axis < 2; ++axis)
    for (Ref<ScanGroup> r = s.firstGroup[axis]; r; r = a.At(r)->next) fn(*a.At(r), axis);
}

}  // namespace engine
