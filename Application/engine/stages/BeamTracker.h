// The beam tracker: per beam a reference level that follows the unblocked
// intensity, a floor level and a settling counter in its BeamWord, and the
// frame's intensity byte turned into a blocking degree (0 clear .. 128 fully
// blocked). Every engine but B (its own two-valued tracker) shares one
// implementation; their differences are the policy types (TrackerA, ...).
#pragma once
#include <concepts>
#include <cstdint>

#include "engine/stages/EngineState.h"
#include "engine/stages/ScanSections.h"

namespace engine {

namespace beamword {
inline constexpr std::uint32_t kReference = 0x000000FFu;
inline constexpr std::uint32_t kFloor = 0x0000FF00u;
inline constexpr std::uint32_t kCounter = 0x00FF0000u;  // byte 2; bit 16 is also the suspect bit
inline constexpr std::uint32_t kSuspect = 0x00010000u;
inline constexpr std::uint32_t kFalling = 0x01000000u;
inline constexpr std::uint32_t kSuspectHold = 0x02000000u;
inline constexpr std::uint32_t kFloorSet = 0x04000000u;
inline constexpr std::uint32_t kHold = 0x08000000u;
inline constexpr std::uint32_t kUngrouped = 0x10000000u;
inline constexpr std::uint32_t kUnstable = 0x20000000u;
inline constexpr std::uint32_t kBlocked = 0x40000000u;  // also the paired groups' hard bit
inline constexpr std::uint32_t kMeasured = 0x80000000u;
inline constexpr std::uint32_t kBlockedWord = 0xC0000000u;  // at or above: blocked
inline constexpr std::uint32_t kUnstableBlockedWord = 0xE0000000u;
}  // namespace beamword

// What one beam's update needs besides its word and intensity.
struct BeamContext {
  std::int32_t step = 2;    // frame step s from the frame interval
  std::int32_t level = 64;  // detection level t
  bool allCells = true;     // engine A: the device zone mask is 0x1FFFFFFE
  std::int32_t quiet = 5;   // engine H: the quiet count before this beam
};

enum class BeamClass : std::uint8_t {
  NotMeasured,  // intensity 0
  Unstable,
  AtReference,  // stable, at or above its reference
  Full,         // stable, at or below its floor: degree 128
  Partial,      // stable, between floor and reference
};

struct BeamOutcome {
  std::uint32_t word = 0;
  std::uint8_t degree = 0;
  BeamClass cls = BeamClass::NotMeasured;
};

// The lanes of the tracker's per-beam update: 128-bit (the baseline x86-64
// set) or, where the processor has AVX2, 256-bit. Both give the same bytes.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PELMORIX_WIDE_LANES 1
#else
#define PELMORIX_WIDE_LANES 0
#endif
enum class Lanes : std::uint8_t { Narrow, Wide };
bool LanesAvailable(Lanes lanes);
// The widest lanes this processor runs.
Lanes BestLanes();

// The policy P of the templates below is the engine's beam rules. Every rule
// is spelt by the policy itself, none is taken by default, so that a rule
// left out or misspelt fails here with its name:
// - kDips: the dip pass and suspect handling run (engine A's); kGroupDipPass:
//   the copy's own group form brings that pass (MarkGroupDips);
// - kLanes: the lanes serve it (every rise target of the reading or three
//   quarters of it, see tracker_detail::TargetForm);
// - kPlausibilityReset: after all beams, engine A's plausibility check and
//   reset rather than the share rule (ApplyShareRule);
// - kSettle, kLimit, kLowerLimit, kStableAbove: its levels; FrameStep,
//   RiseTarget, UnstableDark: its frame step, rise target and dark test;
// - kUnstableRisesByEighths, kUnstableCreepBelow: an unstable beam rises by
//   eighths of the gap after creeping up by one while below the creep limit;
// - kFloorAverages: the floor averages with a quarter of the reference;
// - kClearsCounterBit0: the counter's bit 0 (the suspect mark) lives one frame;
// - kStableKeepsFloor, kStableClearsCounter, kStableAlsoClears: what a beam
//   that becomes stable keeps and loses (the third family keeps its floor and
//   loses its falling bit and counter);
// - kShadowedOnlyWhenBlocked: the shadowed bit 0x80000000 is set with the
//   blocked bit only and outlives a release (engines D, F and G);
// - kZeroIsNotMeasured: a reading of 0 is "not measured" (levels kept,
//   nothing blocked) rather than taken like any other;
// - kBlockHysteresis, kPartialMeasured, kHeldUnstableTakesReading: a partial
//   beam's blocked bit, whether it always counts as scanned, whether an
//   unstable beam under a touch takes a lower reading at once;
// - kHoldOffAfterReset, kRefiresInHoldOff (with kRefireShare, kRefirePartial):
//   the share rule's hold-off and whether it fires again while that runs;
// - FullScan: whether the caller's zone word means every cell was scanned.
template <typename P>
concept BeamRules = requires(EngineStateCore& s, const std::uint8_t* image, std::uint32_t word, std::int32_t v,
                             const BeamContext& c) {
  { P::kDips } -> std::convertible_to<bool>;
  { P::kGroupDipPass } -> std::convertible_to<bool>;
  { P::kLanes } -> std::convertible_to<bool>;
  { P::kPlausibilityReset } -> std::convertible_to<bool>;
  { P::kSettle } -> std::convertible_to<std::int32_t>;
  { P::kLimit } -> std::convertible_to<std::int32_t>;
  { P::kLowerLimit } -> std::convertible_to<std::int32_t>;
  { P::kStableAbove } -> std::convertible_to<std::int32_t>;
  { P::kUnstableRisesByEighths } -> std::convertible_to<bool>;
  { P::kUnstableCreepBelow } -> std::convertible_to<std::int32_t>;
  { P::kFloorAverages } -> std::convertible_to<bool>;
  { P::kClearsCounterBit0 } -> std::convertible_to<bool>;
  { P::kStableKeepsFloor } -> std::convertible_to<bool>;
  { P::kStableClearsCounter } -> std::convertible_to<bool>;
  { P::kStableAlsoClears } -> std::convertible_to<std::uint32_t>;
  { P::kShadowedOnlyWhenBlocked } -> std::convertible_to<bool>;
  { P::kZeroIsNotMeasured } -> std::convertible_to<bool>;
  { P::kBlockHysteresis } -> std::convertible_to<std::int32_t>;
  { P::kPartialMeasured } -> std::convertible_to<bool>;
  { P::kHeldUnstableTakesReading } -> std::convertible_to<bool>;
  { P::kHoldOffAfterReset } -> std::convertible_to<std::int32_t>;
  { P::kRefiresInHoldOff } -> std::convertible_to<bool>;
  { P::FrameStep(v) } -> std::convertible_to<std::int32_t>;
  { P::RiseTarget(v, c) } -> std::convertible_to<std::int32_t>;
  { P::UnstableDark(v, v) } -> std::convertible_to<bool>;
  { P::FullScan(word) } -> std::convertible_to<bool>;
}
&&(!P::kRefiresInHoldOff ||
   requires {
     { P::kRefireShare } -> std::convertible_to<std::int32_t>;
     { P::kRefirePartial } -> std::convertible_to<std::int32_t>;
   }) &&
    (!P::kGroupDipPass ||
     requires(EngineStateCore & s, const std::uint8_t* image, Lanes lanes) { P::MarkGroupDips(s, image, lanes); });

// The zone word of a copy whose scan answer names every cell at level 0.
constexpr bool AllCellsAtLevel0(std::uint32_t word) { return word == status_word::kAllCellsLevel0; }

// One beam's update for one frame: the new word and the degree that replaces
// its intensity byte.
template <BeamRules P>
BeamOutcome TrackBeam(std::uint32_t word, std::int32_t v, const BeamContext& c);

// Every BeamWord back to "unstable", keeping only its ungrouped bit; the
// words lie `stride` bytes apart (engine B keeps a release level after each).
void ResetBeamWords(EngineStateCore& s, std::uint32_t stride = 4);

// Counts of engine H's share rule.
struct ShareCounts {
  std::int32_t others = 0, partial = 0, dark = 0;
};
// Engine H after all beams: 107 when most counted beams are dark, else 106;
// may reset the beams (the caller's reset) and set the policy's hold-off.
template <typename P, typename ResetFn>
std::uint8_t ApplyShareRule(EngineStateCore& s, const ShareCounts& n, ResetFn reset);

// Engine A's dip pass: suspect marks on narrow dips between bright
// neighbours, from the reference levels the previous frame left. Returns
// the number of references when the groups, in walking order, list the
// beams 0, 1, 2, ... without sub-beam marks (as scan patterns usually do;
// then a walk over the references is one over the arrays), else -1.
std::int32_t MarkDips(EngineStateCore& s, const std::uint8_t* image, Lanes lanes);

// Engine A's plausibility check over the groups' beams after the update;
// true when the picture is implausible. `plain` is MarkDips' answer.
bool PictureImplausible(EngineStateCore& s, const std::uint8_t* image, std::int32_t plain, Lanes lanes);

// The whole stage over the current frame. Returns the policy's per-frame
// answer: engine A 0, engine H 106 or 107. `reset` is the engine's ResetBeams.
template <BeamRules P, typename ResetFn>
std::uint8_t TrackBeamsOf(EngineStateCore& s, std::uint32_t deviceZoneMask, const std::uint8_t* image, ResetFn reset);
// The same on the lanes given (which must be available).
template <BeamRules P, typename ResetFn>
std::uint8_t TrackBeamsWith(EngineStateCore& s, std::uint32_t deviceZoneMask, const std::uint8_t* image, ResetFn reset,
                            Lanes lanes);

// The beam rules of the third family (engine D's; engine G's policy derives
// from it with its own levels): engine A's dip handling over the long-form groups,
// stable above 15, unstable at 10 or below, settle 80 and limit 180, the
// share rule's reset with a hold-off of 10 s.
template <typename Group>
struct LongGroupTracker {
  static constexpr bool kDips = true;
  static constexpr bool kLanes = true;
  static constexpr bool kPlausibilityReset = false;
  static constexpr std::int32_t kSettle = 80;
  static constexpr std::int32_t kLimit = 180;
  static constexpr std::int32_t kLowerLimit = 11;
  static constexpr std::int32_t kStableAbove = 15;
  static constexpr std::int32_t kUnstableCreepBelow = 10;
  static constexpr std::int32_t kHoldOffAfterReset = 10000;
  static constexpr std::int32_t kBlockHysteresis = 10;
  static constexpr bool kPartialMeasured = false;
  static constexpr bool kHeldUnstableTakesReading = false;
  static constexpr std::uint32_t kStableAlsoClears = beamword::kFalling;
  static constexpr bool kStableKeepsFloor = true;
  static constexpr bool kStableClearsCounter = true;
  static constexpr bool kShadowedOnlyWhenBlocked = true;
  static constexpr bool kGroupDipPass = true;
  static constexpr bool kUnstableRisesByEighths = true;
  static constexpr bool kFloorAverages = true;
  static constexpr bool kClearsCounterBit0 = true;
  static constexpr bool kZeroIsNotMeasured = true;
  static constexpr bool kRefiresInHoldOff = false;
  static constexpr std::int32_t FrameStep(std::int32_t i) { return i <= 4 ? 2 : i <= 40 ? i / 2 : 20; }
  static constexpr std::int32_t RiseTarget(std::int32_t v, const BeamContext& c) { return c.allCells ? v : 3 * v / 4; }
  // Lit only when clearly brighter than twice the level.
  static constexpr bool UnstableDark(std::int32_t v, std::int32_t l) { return !(v > 15 && v / 2 > l); }
  static constexpr bool FullScan(std::uint32_t folded) { return folded == 0xFFFFFFFFu; }
  static void MarkGroupDips(EngineStateCore& s, const std::uint8_t* image, Lanes lanes);
};

// How a group's beam list is laid out for the dip pass: entries `stride`
// bytes apart from the group's first to its last, the beam index in the
// `indexMask` bits of the u16 at `indexAt`; and how far apart two
// neighbours' levels lie at an edge (more than `edgeGap`).
struct DipWalk {
  std::uint32_t stride = 16;
  std::uint32_t indexAt = 14;
  std::uint16_t indexMask = 0xFFFF;
  std::int32_t edgeGap = 15;
};
// The long-form groups' walk (engine D).
inline constexpr DipWalk kLongFormDips{16, 14, 0xFFFF, 15};

// The lowest and highest reference level over every beam word, in one pass
// over the array that vectorises.
struct LevelBand {
  std::int32_t low = 0, high = 0;
};
LevelBand ReferenceBand(EngineStateCore& s, Lanes lanes);
// Whether two levels inside the band can lie a rise or fall of the dip pass
// apart (one a third of the other or less, and more than `edgeGap` apart):
// when not, no group has a dip to mark.
constexpr bool EdgesPossible(const LevelBand& band, std::int32_t edgeGap) {
  return 3 * band.low + 3 <= band.high && band.high - band.low > edgeGap;
}
// Whether any beam word is blocked: without one, no group has a run.
bool AnyBeamBlocked(EngineStateCore& s, Lanes lanes);

// The dip pass: a run of beams between a big rise and a big fall (a third,
// and more than the walk's edge gap apart) that is shorter than the bright
// runs around it gets the dip mark on its beams below the threshold.
// `entries(group, first, last)` gives a group's first and last entry (image
// offsets).
template <typename Group, typename Entries>
void MarkGroupDipsOf(EngineStateCore& s, const std::uint8_t* image, const DipWalk& walk, Entries entries, Lanes lanes) {
  EngineArena& a = StateArena(s);
  std::uint8_t* words = a.Base() + Ref<std::uint32_t>(s.beamWordsFirst).off;
  const std::int32_t gap = walk.edgeGap;
  // An idle frame's references lie close together: nothing to walk.
  if (!EdgesPossible(ReferenceBand(s, lanes), gap)) return;
  for (int axis = 0; axis < 2; ++axis)
    for (Ref<Group> r{Ref<ScanGroup>(s.firstGroup[axis]).off}; r; r = a.At(r)->next) {
      const Group& g = *a.At(r);
      std::uint32_t first = 0, last = 0;
      entries(g, first, last);
      if (first == 0 || last < first) continue;
      const std::int32_t n = static_cast<std::int32_t>((last - first) / walk.stride + 1);
      auto word = [&](std::int32_t k) {
        const std::uint32_t at = first + walk.stride * static_cast<std::uint32_t>(k) + walk.indexAt;
        return words + 4u * (dev::LoadU16(image + at) & walk.indexMask);
      };
      auto level = [&](std::int32_t k) { return static_cast<std::int32_t>(*word(k)); };
      std::int32_t threshold = 0;
      auto mark = [&](std::int32_t from, std::int32_t length) {
        for (std::int32_t k = from; k < from + length; ++k)
          if (level(k) < threshold) dev::StoreU32(word(k), dev::LoadU32(word(k)) | beamword::kSuspect);
      };
      bool dip = false, fell = false;
      std::int32_t dipFirst = 0, dipLength = 0, previous = 0, runFirst = 0, run = 1;
      auto judge = [&] {
        const std::int32_t around = fell ? previous + run : run;
        if (dipLength > 0 && dipLength < around) mark(dipFirst, dipLength);
        return around;
      };
      // Each level read once (the marks change no level). Neighbours within a
      // factor of 3 are neither edge (for levels, a < b / 3 is 3a + 3 <= b):
      // one rarely taken branch, not one on the beams' noise.
      std::int32_t here = level(0);
      for (std::int32_t k = 0; k + 1 < n; ++k) {
        const std::int32_t next = level(k + 1);
        // Both 3a + 2 - b and 3b + 2 - a at least 0: their bits or'ed are not negative.
        if (((3 * here + 2 - next) | (3 * next + 2 - here)) >= 0) [[likely]] {
          ++run;
        } else if (here < next / 3 && next - here > gap) {
          if (!dip) dipFirst = runFirst;
          dip = true;
          dipLength = k + 1 - dipFirst;
          if (next / 3 > threshold) threshold = next / 3;
          runFirst = k + 1, run = 1;
        } else if (next < here / 3 && here - next > gap) {
          std::int32_t combined = run;
          if (dip) combined = judge();
          dip = false;
          threshold = here / 3;
          previous = combined;
          fell = true;
          runFirst = k + 1, run = 1;
        } else {
          ++run;
        }
        here = next;
      }
      if (dip) judge();
      else if (fell && run < previous && run > 0) mark(runFirst, run);
    }
}

// The dip pass over long-form groups (16-byte entries, the beam index at
// +14, first to last entry), edges more than 15 apart.
template <typename Group>
void MarkLongGroupDips(EngineStateCore& s, const std::uint8_t* image, Lanes lanes) {
  MarkGroupDipsOf<Group>(
      s, image, kLongFormDips,
      [](const Group& g, std::uint32_t& first, std::uint32_t& last) { first = g.firstEntry, last = g.lastEntry; },
      lanes);
}

template <typename Group>
void LongGroupTracker<Group>::MarkGroupDips(EngineStateCore& s, const std::uint8_t* image, Lanes lanes) {
  MarkLongGroupDips<Group>(s, image, lanes);
}

// Where the families' vector lengths differ: the first gives the other leg
// when one leg is 0; the second divides it by the cosine of angle index 0
// like any other ratio (the two agree while that cosine is 16384).
struct VectorLengthFirst {
  static constexpr bool kZeroLegThroughTable = false;
};
struct VectorLengthSecond {
  static constexpr bool kZeroLegThroughTable = true;
};

// (M << 14) / cos(angle of the vector), from the scan pattern's tables.
template <typename P>
std::int16_t VectorLengthOf(std::int32_t dx, std::int32_t dy, const EngineStateCore& s, const std::uint8_t* image);
inline std::int16_t VectorLength(std::int32_t dx, std::int32_t dy, const EngineStateCore& s,
                                 const std::uint8_t* image) {
  return VectorLengthOf<VectorLengthFirst>(dx, dy, s, image);
}

// Direction of (dx, dy) in whole degrees from +x toward +y, through the
// 252-entry angle-index table; 0x7FFF for (0, 0). Equal legs, or a leg ratio
// past the table, give the quadrant's diagonal.
inline constexpr std::uint16_t kNoDirection = 0x7FFF;
std::uint16_t ComputeAngle(std::int32_t dx, std::int32_t dy, const std::uint8_t* angleTable);

}  // namespace engine

#include "engine/stages/BeamTracker.inl"
