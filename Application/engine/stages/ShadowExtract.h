// The shadow stage: runs of blocked beams of every scan group become Shadows
// whose edges lie between beam positions, placed by the degrees of the
// beams at the run's ends, with markers at open group ends and a little
// widening. The routines work on the state core that engines A and H share;
// the engines differ only in which groups they take (ExtractShadowsOf). The
// walks themselves are templates (RunShadowsOf.h) that engine G runs too.
#pragma once
#include <algorithm>
#include <cstdint>

#include "engine/stages/EngineState.h"
#include "engine/stages/ScanSections.h"

namespace engine {

namespace shadowflag {
inline constexpr std::uint8_t kKind = 0x0F;
inline constexpr std::uint8_t kWeak = 0x10;
inline constexpr std::uint8_t kOpenLow = 0x40;
inline constexpr std::uint8_t kOpenHigh = 0x80;
}  // namespace shadowflag

#pragma pack(push, 1)
// One run of a group, from the low end of the arena. Low and high follow the
// group's list order (for kind 10 low lies at the larger side-1 coordinate).
struct Shadow {
  Le<std::int16_t> low1, low2, high1, high2;
  Le<std::uint8_t> useCount;
  Le<std::uint8_t> flags;
  Le<std::uint16_t> blockedCount;  // beams (paired groups: references); 0 for a marker
  Le<std::uint32_t> firstBeam;     // image offset of the run's first reference; 0 none
  Le<std::int32_t> link;
};

// One step of a paired group, from the top of the arena while the group is
// being extracted.
struct StepRecord {
  Le<std::uint32_t> word;
  Le<std::int16_t> position;
  Le<std::uint8_t> references;
  Le<std::uint8_t> degree;
  Le<std::uint32_t> firstRef;  // image offset
};
#pragma pack(pop)
static_assert(sizeof(Shadow) == 20);
static_assert(offsetof(Shadow, useCount) == 8);
static_assert(offsetof(Shadow, blockedCount) == 10);
static_assert(offsetof(Shadow, firstBeam) == 12);
static_assert(offsetof(Shadow, link) == 16);
static_assert(sizeof(StepRecord) == 12);
static_assert(offsetof(StepRecord, position) == 4);
static_assert(offsetof(StepRecord, degree) == 7);

// k objects cast at most k strong Shadows on a group (weak ones are the
// unsettled beams' and the end markers'). Twice the touches, 10 to 31 of
// them, is more than any set of touches casts; beyond it the glass holds a
// palm, a sleeve or things lying on it, whose crossings, grid and pairs would
// cost up to seconds a frame. A group with more is handled as one whose
// Shadows found no room.
inline std::uint32_t MostStrongShadows(const EngineStateCore& s) {
  return 2 * std::clamp<std::uint32_t>(s.maxTouches, 10, 31);
}

// Per group: 0 when the group yields nothing (held, not listed), 1 when it
// is processed (possibly with no Shadow).
std::uint8_t ExtractGroupShadows(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image);
std::uint8_t ExtractShadowsKind9(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image);
std::uint8_t ExtractShadowsKind10(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image);
std::uint8_t ExtractPairedShadows(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image);
// The hard bit on short gaps next to long runs, in the real beam words.
void FillHardGaps(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image);
// Counter cleared and hold bit set on every beam of the group.
void HoldGroupBeams(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image);

// A group's Shadows as an array; null when it has none.
inline Shadow* FirstShadow(EngineStateCore& s, const ScanGroup& g) {
  return Ref<Shadow>(g.lastShadow) ? StateArena(s).At(Ref<Shadow>(g.firstShadow)) : nullptr;
}

// The per-group dispatch of one group and the listing of the result.
void ExtractGroup(ScanGroup& g, int axis, EngineStateCore& s, const std::uint8_t* image);
void BeginShadowStage(EngineStateCore& s);

// The stage. E::SkipsGroup(state, group) says whether the engine leaves a
// group out this frame (engine A: its level is above the device scan level).
template <typename E>
void ExtractShadowsOf(typename E::State& st, const std::uint8_t* image) {
  EngineStateCore& s = E::Core(st);
  BeginShadowStage(s);
  EngineArena& a = StateArena(s);
  for (int axis = 0; axis < 2; ++axis)
    for (Ref<ScanGroup> r = s.firstGroup[axis]; r; r = a.At(r)->next) {
      ScanGroup& g = *a.At(r);
      if (E::SkipsGroup(st, g)) continue;
      ExtractGroup(g, axis, s, image);
    }
}

}  // namespace engine
