// What engine F brings to the shared stages: the rules of its beam tracker
// and the records and constants of its tracker.
#pragma once
#include <cstdint>

#include "engine/stages/BeamTracker.h"
#include "engine/f/ResolvedF.h"
#include "engine/f/TrackF.h"
#include "engine/f/StateF.h"

namespace drawing {
class DisplayList;
}

namespace engine::f {

// Engine E's design with a reading of 0 like any other; references below 10
// creep up, settled above 20 and unstable at 10 or less; an unstable beam is
// clear only above 20 and twice its reference; bit 31 only ever set with the
// blocked bit, so that it means "blocked now or before"; the reset rule
// waits 10 s after firing and never fires while it waits.
struct TrackerF {
  static constexpr bool kDips = false;
  static constexpr bool kLanes = true;
  static constexpr bool kPlausibilityReset = false;
  static constexpr bool kZeroIsNotMeasured = false;
  static constexpr bool kShadowedOnlyWhenBlocked = true;
  static constexpr bool kUnstableRisesByEighths = true;
  static constexpr std::int32_t kUnstableCreepBelow = 10;
  static constexpr bool kFloorAverages = true;
  static constexpr bool kClearsCounterBit0 = true;
  static constexpr std::int32_t kSettle = 80;
  static constexpr std::int32_t kLimit = 180;
  static constexpr std::int32_t kLowerLimit = 11;
  static constexpr std::int32_t kStableAbove = 20;
  static constexpr std::int32_t kHoldOffAfterReset = 10000;
  static constexpr std::int32_t kBlockHysteresis = 10;
  static constexpr bool kPartialMeasured = false;
  static constexpr bool kHeldUnstableTakesReading = false;
  static constexpr std::uint32_t kStableAlsoClears = 0;
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i > 40 ? 20 : i <= 1 ? 1 : i / 2; }
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext&) { return v; }
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return v <= 20 || v / 2 <= l; }
  static constexpr bool kGroupDipPass = false;
  static constexpr bool kStableKeepsFloor = false;
  static constexpr bool kStableClearsCounter = false;
  static constexpr bool kRefiresInHoldOff = false;
  static constexpr bool FullScan(std::uint32_t word) { return AllCellsAtLevel0(word); }
};
static_assert(BeamRules<TrackerF>);

// Engine F's records and constants for the tracker (TracksF.h).
struct TrackLayoutF {
  using State = EngineState;
  using Track = TrackF;
  using Jump = JumpF;
  using Candidate = CandidateF;
  using Centre = CentreF;
  using Link = LinkF;
  static EngineStateCore& Core(State& s) { return s.core; }
  static Ref<CandidateF> CandidateList(const State& s) {
    return Ref<CandidateF>{Ref<engine::Candidate>(s.core.candidates[0]).off};
  }
  static void ClearCandidateList(State& s) { s.core.candidates[0] = Ref<engine::Candidate>{}; }
  static std::uint32_t JumpGate(const State& s) { return s.tapFarSq; }         // (300u/d)^2
  static std::uint32_t AnchorCircle(const State& s) { return s.trackNearSq; }  // (200u/d)^2
  static std::uint32_t SmoothWeight(const State& s) { return s.halfUnitSq; }   // (u/2)^2
  static std::uint32_t BlendWeight(const State& s) { return s.tapNearSq; }     // (100u/d)^2
  static Ref<LinkF> AcceptedLinks(EngineArena&, const CandidateF& c) { return AcceptedLinksOf(c); }
  // F's moves need no scan-pattern tables.
  static void UpdateFromCandidate(CandidateF& c, TrackF& t, State& s, const std::uint8_t* image,
                                  drawing::DisplayList* list);
  template <class X>
  static auto& Misses(X& t) {
    return t.candidateFlags;
  }
  template <class X>
  static auto& Strong(X& t) {
    return t.closedCount;
  }
  template <class X>
  static auto& Exclusive(X& t) {
    return t.exclusiveCount;
  }
  template <class X>
  static auto& Frames(X& t) {
    return t.frames;
  }
  template <class X>
  static auto& Missed(X& t) {
    return t.missed;
  }
  template <class X>
  static auto& AnchorTime(X& t) {
    return t.anchorTime;
  }
  template <class X>
  static auto& HistoryCount(X& t) {
    return t.out.historyCount;
  }
  template <class X>
  static auto& PendingJump(X& t) {
    return t.jump;
  }
  static auto& JumpX(JumpF& j) { return j.x; }
  static auto& JumpY(JumpF& j) { return j.y; }
  static std::int32_t JumpCentreX(const JumpF& j) { return j.ownCentre.x; }
  static std::int32_t JumpCentreY(const JumpF& j) { return j.ownCentre.y; }
  static std::uint16_t JumpTime(const JumpF& j) { return j.sinceUpdate; }
  // The touch output (OutputF.h).
  static std::uint8_t StepByte(const State& s) { return s.stepByte; }
  static std::int32_t StationaryRadius(const State& s) { return s.outputFar; }   // 100u/d
  static std::int32_t KinkBound(const State& s) { return s.outputNear; }         // 100u/d
  static std::int32_t MergeRadius(const State& s) { return s.outputStep; }       // 30u/d
  static std::uint32_t JumpNearSq(const State& s) { return s.outputNearSq; }     // (100u/d)^2
  static std::int32_t SlowSpeed(const State& s) { return s.outputSlow; }         // (2000u/d) x 32 / 1000
  static std::int32_t FastSpeed(const State& s) { return s.outputSpeed; }        // (9000u/d) x 32 / 1000
  static std::int32_t OutputLimit(const State& s) { return s.outputTwoThirds; }  // 2u/3
  static std::int32_t CleanRadius(const State& s) { return s.outputNear; }       // 100u/d
  // Its own output step and step times (OutputF.h); nothing more at the start or per node.
  template <class Filter>
  static void OutputStep(Filter& f, TrackF& t);
  template <class Filter>
  static void ShortHistoryStep(Filter& f, TrackF& t, int n, std::int32_t mean);
  template <class Filter>
  static void FullHistoryStep(Filter&, TrackF&, std::int32_t, std::int32_t) {}
  static void StartFilter(TrackF&) {}
  static void FeedNode(TrackF&, const PathNodeF&) {}
  template <class X>
  static auto& Px(X& t) {
    return t.out.px;
  }
  template <class X>
  static auto& Py(X& t) {
    return t.out.py;
  }
  template <class X>
  static auto& StepTime(X& t) {
    return t.out.stepTime;
  }
  template <class X>
  static auto& HistoryIndex(X& t) {
    return t.out.historyIndex;
  }
  template <class X>
  static auto& Placement(X& t) {
    return t.out.gain;
  }
  template <class X>
  static auto& PreviousStep(X& t) {
    return t.out.previousStep;
  }
  template <class X>
  static auto& MeanStep(X& t) {
    return t.out.meanStep;
  }
  template <class X>
  static auto& HistX(X& t) {
    return t.out.hx;
  }
  template <class X>
  static auto& HistY(X& t) {
    return t.out.hy;
  }
  template <class X>
  static auto& Sx(X& t) {
    return t.out.sx;
  }
  template <class X>
  static auto& Sy(X& t) {
    return t.out.sy;
  }
  template <class X>
  static auto& Qx(X& t) {
    return t.out.qx;
  }
  template <class X>
  static auto& Qy(X& t) {
    return t.out.qy;
  }
};

}  // namespace engine::f
