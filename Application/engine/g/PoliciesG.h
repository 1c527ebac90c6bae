// What engine G brings to the shared stages: the rules of its beam tracker
// and the track records its beam reset touches.
#pragma once
#include <cstdint>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/TrackRecord.h"
#include "engine/g/ResolvedG.h"
#include "engine/g/StateG.h"
#include "engine/g/TrackG.h"

namespace drawing {
class DisplayList;
}

namespace engine::g {

// Engine D's tracker at engine G's levels: edges more than 30 apart over the
// short-form references (sub-beams included); an unstable beam creeps up
// below 25 and is trusted above 30, a stable one falls back at 25 or less;
// an unstable beam is clear only above 30 and twice its level. A beam that
// becomes stable starts a new floor and keeps its counter and falling bit.
struct TrackerG {
  static constexpr bool kDips = true;
  static constexpr bool kGroupDipPass = true;
  static constexpr bool kLanes = true;
  static constexpr bool kPlausibilityReset = false;
  static constexpr std::int32_t kSettle = 80;
  static constexpr std::int32_t kLimit = 180;
  static constexpr std::int32_t kLowerLimit = 26;
  static constexpr std::int32_t kStableAbove = 30;
  static constexpr bool kUnstableRisesByEighths = true;
  static constexpr std::int32_t kUnstableCreepBelow = 25;
  static constexpr bool kFloorAverages = true;
  static constexpr bool kClearsCounterBit0 = true;
  static constexpr std::uint32_t kStableAlsoClears = 0;
  static constexpr bool kStableKeepsFloor = false;
  static constexpr bool kStableClearsCounter = false;
  static constexpr bool kShadowedOnlyWhenBlocked = true;
  static constexpr bool kZeroIsNotMeasured = true;
  static constexpr std::int32_t kBlockHysteresis = 10;
  static constexpr bool kPartialMeasured = false;
  static constexpr bool kHeldUnstableTakesReading = false;
  static constexpr std::int32_t kHoldOffAfterReset = 10000;
  static constexpr bool kRefiresInHoldOff = false;
  static constexpr DipWalk kDipWalk{2, 0, 0x3FFF, 30};
  static constexpr std::int32_t FrameStep(std::int32_t i) { return LongGroupTracker<ScanGroupG>::FrameStep(i); }
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext& c) {
    return LongGroupTracker<ScanGroupG>::RiseTarget(v, c);
  }
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return !(v > 30 && v / 2 > l); }
  // The caller passes the all-cells word when every cell of the grid was scanned.
  static constexpr bool FullScan(std::uint32_t word) { return AllCellsAtLevel0(word); }
  static void MarkGroupDips(EngineStateCore& s, const std::uint8_t* image, Lanes lanes) {
    MarkGroupDipsOf<ScanGroupG>(
        s, image, kDipWalk,
        [](const ScanGroupG& g, std::uint32_t& first, std::uint32_t& last) { first = g.firstRef, last = g.lastRef; },
        lanes);
  }
};
static_assert(BeamRules<TrackerG>);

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

// Engine G's records for the tracker's shared building blocks
// (JumpTrackerOf.h): its field names, the anchor circle (200u/d)^2, the
// Candidates sharing a Track through their pair heads, and its own move.
struct TrackLayoutG {
  using State = EngineState;
  using Track = TrackG;
  using Jump = JumpG;
  using Candidate = CandidateG;
  using Centre = CentreF;
  using Link = PairG;
  static EngineStateCore& Core(State& s) { return s.core; }
  static std::uint32_t AnchorCircle(const State& s) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(s.trackGate));
  }
  static Ref<PairG> AcceptedLinks(EngineArena& a, const CandidateG& c) {
    const PairHeadG* h = a.At(PairHeadRef(c));
    return h != nullptr ? Ref<PairG>(h->assigned) : Ref<PairG>{};
  }
  static void UpdateFromCandidate(CandidateG& c, TrackG& t, State& s, const std::uint8_t* image,
                                  drawing::DisplayList* list);
  template <class X>
  static auto& Misses(X& t) {
    return t.misses;
  }
  template <class X>
  static auto& Strong(X& t) {
    return t.strong;
  }
  template <class X>
  static auto& Exclusive(X& t) {
    return t.exclusive;
  }
  template <class X>
  static auto& Frames(X& t) {
    return t.framesWithCandidate;
  }
  template <class X>
  static auto& Missed(X& t) {
    return t.framesMissed;
  }
  template <class X>
  static auto& AnchorTime(X& t) {
    return t.anchorTimer;
  }
  template <class X>
  static auto& HistoryCount(X& t) {
    return t.historyCount;
  }
  template <class X>
  static auto& PendingJump(X& t) {
    return t.pendingJump;
  }
  static auto& JumpX(JumpG& j) { return j.baseX; }
  static auto& JumpY(JumpG& j) { return j.baseY; }
  static std::int32_t JumpCentreX(const JumpG& j) { return j.centreX; }
  static std::int32_t JumpCentreY(const JumpG& j) { return j.centreY; }
  static std::uint16_t JumpTime(const JumpG& j) { return j.time; }
  // The touch output (PathFilterOf.h) with this copy's radii: still within
  // 80u/d, the start cleaned within 80u/d, kinks above 100u/d, merged within 30u/d.
  static std::uint8_t StepByte(const State& s) { return s.stepByte; }
  static std::int32_t StationaryRadius(const State& s) { return s.filterNear; }
  static std::int32_t CleanRadius(const State& s) { return s.filterNear; }
  static std::int32_t KinkBound(const State& s) { return s.filterFar; }
  static std::int32_t MergeRadius(const State& s) { return s.filterStep; }
  static std::uint32_t JumpNearSq(const State& s) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(s.filterNearSq));
  }
  static std::int32_t SlowSpeed(const State& s) { return s.filterSlow; }
  static std::int32_t FastSpeed(const State& s) { return s.filterSpeed; }
  // Its own output step with the hold radius (OutputG.h).
  template <class Filter>
  static void OutputStep(Filter& f, TrackG& t);
  template <class Filter>
  static void ShortHistoryStep(Filter& f, TrackG& t, int n, std::int32_t mean);
  template <class Filter>
  static void FullHistoryStep(Filter& f, TrackG& t, std::int32_t mean, std::int32_t tm);
  static void StartFilter(TrackG& t) {
    t.holdGain = 0;
    t.lastStepX = t.lastStepY = 0;
  }
  static void FeedNode(TrackG& t, const PathNodeG& n) { t.nodeFlags = n.flags; }
  template <class X>
  static auto& Px(X& t) {
    return t.outputX;
  }
  template <class X>
  static auto& Py(X& t) {
    return t.outputY;
  }
  template <class X>
  static auto& StepTime(X& t) {
    return t.stepTime;
  }
  template <class X>
  static auto& HistoryIndex(X& t) {
    return t.historyIndex;
  }
  template <class X>
  static auto& Placement(X& t) {
    return t.placement;
  }
  template <class X>
  static auto& PreviousStep(X& t) {
    return t.previousStepTime;
  }
  template <class X>
  static auto& MeanStep(X& t) {
    return t.meanStep;
  }
  template <class X>
  static auto& HistX(X& t) {
    return t.historyX;
  }
  template <class X>
  static auto& HistY(X& t) {
    return t.historyY;
  }
  template <class X>
  static auto& Sx(X& t) {
    return t.smoothX;
  }
  template <class X>
  static auto& Sy(X& t) {
    return t.smoothY;
  }
  template <class X>
  static auto& Qx(X& t) {
    return t.limitedX;
  }
  template <class X>
  static auto& Qy(X& t) {
    return t.limitedY;
  }
};

}  // namespace engine::g
