// Walks over the scan groups and their references. A group's references lie
// in the scan-pattern image between its first and last reference; the
// section reader checked that every index is below the beam count, so the
// beam words and the frame bytes indexed by them are never left.
#pragma once
#include <cstdint>
#include <cstring>

#include "device/ByteOrder.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/ScanSections.h"

namespace engine {

inline constexpr std::uint32_t kReferenceIndex = 0x3FFF;

// Clear beams are the bulk of a frame, and where references list consecutive
// beams their words and degrees lie side by side: such stretches are tested
// sixteen references at a time in 128-bit vectors (the compiler's vector
// types, so any target builds them).
inline constexpr std::int32_t kQuietBlock = 16;
using V16u8 = std::uint8_t __attribute__((vector_size(16)));
using V8u16 = std::uint16_t __attribute__((vector_size(16)));
using V4u32 = std::uint32_t __attribute__((vector_size(16)));
template <typename V>
inline V LoadV(const std::uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
inline bool AnyLane(V v) {
  std::uint64_t h[2];
  std::memcpy(h, &v, sizeof h);
  return (h[0] | h[1]) != 0;
}

// Whether the 16 references at refs, under mask, list beams first..first+15.
inline bool ListsConsecutive16(const std::uint8_t* refs, std::uint32_t first, std::uint16_t mask) {
  const V8u16 step = {0, 1, 2, 3, 4, 5, 6, 7};
  const V8u16 low = step + static_cast<std::uint16_t>(first), high = low + std::uint16_t{8};
  const V8u16 m = V8u16{} + mask;
  return !AnyLane(V8u16((LoadV<V8u16>(refs) & m) != low) | V8u16((LoadV<V8u16>(refs + 16) & m) != high));
}

// Whether any of 16 side-by-side 4-byte words at w is at least `level`.
inline bool AnyWordAtLeast16(const std::uint8_t* w, std::uint32_t level) {
  const V4u32 top = V4u32{} + (level - 1u);
  return AnyLane(V4u32(LoadV<V4u32>(w) > top) | V4u32(LoadV<V4u32>(w + 16) > top) | V4u32(LoadV<V4u32>(w + 32) > top) |
                 V4u32(LoadV<V4u32>(w + 48) > top));
}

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
