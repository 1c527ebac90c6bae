// What engine G brings to the shared stages: the rules of its beam tracker
// and the track records its beam reset touches.
#pragma once
#include <cstdint>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/TrackRecord.h"
#include "engine/g/StateG.h"
#include "engine/g/TrackG.h"

namespace engine::g {

// Engine D's tracker at engine G's levels: edges more than 30 apart over the
// short-form references (sub-beams included); an unstable beam creeps up
// below 25 and is trusted above 30, a stable one falls back at 25 or less;
// an unstable beam is clear only above 30 and twice its level. A beam that
// becomes stable starts a new floor and keeps its counter and falling bit.
struct TrackerG : LongGroupTracker<ScanGroupG> {
  static constexpr std::int32_t kStableAbove = 30;
  static constexpr std::int32_t kUnstableCreepBelow = 25;
  static constexpr std::int32_t kLowerLimit = 26;
  static constexpr std::uint32_t kStableAlsoClears = 0;
  static constexpr bool kStableKeepsFloor = false;
  static constexpr bool kStableClearsCounter = false;
  static constexpr DipWalk kDipWalk{2, 0, 0x3FFF, 30};
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return !(v > 30 && v / 2 > l); }
  // The caller passes the all-cells word when every cell of the grid was scanned.
  static constexpr bool FullScan(std::uint32_t word) { return word == status_word::kAllCellsLevel0; }
  static void MarkGroupDips(EngineStateCore& s, const std::uint8_t* image) {
    MarkGroupDipsOf<ScanGroupG>(s, image, kDipWalk, [](const ScanGroupG& g, std::uint32_t& first, std::uint32_t& last) {
      first = g.firstRef, last = g.lastRef;
    });
  }
};

// The family's shared ageing and ids on engine G's records: positions are
// its current position, the filter's reset is its history count, a tap gate,
// the anchor timer against the option timer and the size limits decide an
// id; a Track on a rectangle's edge lies outside it, the rectangle cells come
// from the low end and go back, and the ageing leaves the top end alone.
struct TracksPolicyG {
  using State = EngineState;
  using Track = TrackG;
  using Jump = JumpG;
  using Rect = TouchRectAreaG;
  static EngineStateCore& Core(State& s) { return s.core; }
  static Ref<Rect> FirstRect(State& s) { return s.touchRects; }
  static std::int32_t X(const Track& t) { return t.currentX; }
  static std::int32_t Y(const Track& t) { return t.currentY; }
  static std::int32_t PreviousX(const Track& t) { return t.previousX; }
  static std::int32_t PreviousY(const Track& t) { return t.previousY; }
  static std::uint8_t& FrameMark(Track& t) { return t.accepted.raw[0]; }
  static constexpr bool kRectEdgesInside = false;
  static constexpr bool kStartsFrameTop = false;
  static constexpr bool kRectCellsAtLowEnd = true;
  static bool TapOn(const State& s) { return s.tapGate > 0; }
  static Le<std::int16_t>& TapX(State& s) { return s.tapX; }
  static Le<std::int16_t>& TapY(State& s) { return s.tapY; }
  static Le<std::uint16_t>& TapCountdown(State& s) { return s.tapHoldOff; }
  static void ResetFilter(Track& t) { t.historyCount = track_g::kNoHistory; }
  static void FreeTrack(State& s, Track& t);
  // The option timer is the core's dead-contact time (all ones: unset).
  static bool HeldTooLong(const State& s, const Track& t) {
    return static_cast<std::uint32_t>(t.anchorTimer) > static_cast<std::uint32_t>(s.core.deadContactTime);
  }
  static bool SizeFits(const State& s, const Track& t) {
    const std::uint32_t area = t.area;
    return std::uint32_t{s.minSizeLimit} <= area && area <= static_cast<std::uint32_t>(s.maxSizeLimit);
  }
};

}  // namespace engine::g
