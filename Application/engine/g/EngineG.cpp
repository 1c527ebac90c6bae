/*
 * Runs engine G for its host: configuration turns a parameter block into limits, gates and an
 * arena list of touch rectangles, and each frame turns an image into tracked, filtered points.
 * Configure calls Reset first, then overwrites the defaults with what the parameters ask for.
 * ProcessFrame passes one State through beam tracking, candidates, tracks, zone status and point
 * filtering, each stage reading what the earlier ones left there. The status word links engine and
 * device: the device's word is split into level and zones, and the engine's own answer is packed
 * the same way into a frame.
 */
#include "engine/g/EngineG.h"

#include "device/ByteOrder.h"
#include "drawing/DisplayList.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/TrackerOf.h"
#include "engine/g/CandidatesG.h"
#include "engine/g/PoliciesG.h"
#include "engine/g/ZoneStatusG.h"

namespace engine::g {

// The host's row, the creation and the frame reset are made over this engine.
static_assert(EngineContract<EngineG> && EngineCreation<EngineG> && EngineFrameReset<EngineG>);

namespace {

constexpr std::uint32_t kTouchRectColour = 0xFF00FF00u;
constexpr std::uint32_t kNoTapGate = 0x01000000u;
constexpr std::uint16_t kLevelTimer = 1500;  // ms

std::int32_t I16(const std::uint8_t* p, std::int32_t off) { return dev::LoadI16(p + off); }

// Squares that can leave 32 bits wrap as the device's 32-bit arithmetic does.
std::int32_t Sq(std::int64_t v) { return Low32(v * v); }

// Only word 0 holds cells. A deviceZones of 0x12 has bits 1 and 4 set and shifts to 0x9, naming
// cells 0 and 3.
struct ZoneLayoutG {
  using State = EngineState;
  using Cell = ZoneCellG;
  static constexpr CellRect kCellRect = CellRect::ScanArea;
  static const EngineStateCore& Core(const State& s) { return s.core; }
  // The status word carries cell k at bit k + 1, the cell's record at bit k.
  static std::uint32_t DeviceZoneMask(const State& s, int w) { return w == 0 ? s.deviceZones >> 1 : 0; }
  static std::uint32_t ResultZoneMask(const State&, int) { return 0; }
};

}  // namespace

std::uint8_t EngineG::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
  return CreateOf<EngineG>(h, buffer, size);
}
std::uint8_t EngineG::FeedFrame(Handle& h) { return FeedFrameOf<EngineG>(h); }

void EngineG::ResetFrames(Handle& h) {
  ResetFramesOf<EngineG>(h);
  auto* st = HandleState<EngineG>(h);
  if (st == nullptr) return;
  // Ids restart here, whereas Reset keeps them, so a reconfiguration alone does not repeat recent
  // ids.
  st->core.lastTouchId = 0;
  // The frames carry the answer ResetBeams has just set.
  for (EngineFrame* f : {h.current, h.spare}) WriteAnswer(*st, *f);
}

// Every derived value below comes from u and d in integer arithmetic, so the order of multiplying
// and dividing is part of the result.
void EngineG::Reset(State& st) {
  EngineStateCore& s = st.core;
  // Ids go on round robin across a reconfiguration.
  ResetCore(s, LastId::kKept);
  s.maxTouches = 0;
  s.scanLevelSwitch = 255;
  s.zoneStatusSwitch = 255;
  s.detectionLevel = 64;
  s.deadContactTime = 0xFFFFFFFFu;  // the option timer unset
  s.maxArea = 0xFFFFFFFFu;
  st.stepByte = 6;
  st.minSizeLimit = 0;
  st.maxSizeLimit = 0xFFFFFFFFu;
  st.calAreas = Ref<CalAreaB>{};
  st.touchRects = Ref<TouchRectAreaG>{};
  const std::int64_t u = s.u, d = s.d;  // the reader refuses d = 0
  // With u = 10 this is 15 - 2 * 3 = 9; u / 3 truncates before it is doubled.
  st.shadowMinWidth = Low16(3 * u / 2 - 2 * (u / 3));
  st.shadowWiden = Low16(u / 3);
  st.mergeGap = Low16(5 * u);
  st.halfUnitGate = Low16(u / 2);
  st.tenUnit = Low16(10 * u);
  // Evaluated from the left, so the half is dropped before the second product: u = 5 gives 7 * 15
  // = 105, not 112.
  st.splitArea = Low32(3 * u / 2 * (3 * u));
  st.hundredUPerD = Low16(100 * u / d);
  st.clusterReach = Low32(1000 * u / d);
  // The quotient truncates first and is squared afterwards: u = 100 and d = 3 give 6666 squared.
  // The other squared gates follow the same order.
  st.clusterGate = Sq(200 * u / d);
  st.pairGate = Sq(800 * u / d);
  st.jumpGate = static_cast<std::uint16_t>(static_cast<std::uint16_t>(300 * u) / d);
  st.pullRadius = Low16(2 * u / 3);
  st.smoothWeight = Sq(u / 4);
  st.trackGate = Sq(200 * u / d);
  st.sixtyUPerDSq = Sq(60 * u / d);
  st.hundredTwentyUPerDSq = Sq(120 * u / d);
  st.eightyUPerDSq = Sq(80 * u / d);
  st.tapGate = Sq(100 * u / d);
  st.filterNear = Low16(80 * u / d);
  st.filterFar = Low16(100 * u / d);
  st.filterStep = Low16(30 * u / d);
  st.filterNearSq = Sq(100 * u / d);
  // Truncates twice, at d and at 1000: u = 1 and d = 7 give 1285, then 41120, then 41. Regrouping
  // the factors would shift the threshold.
  st.filterSpeed = Low32(9000 * u / d * 32 / 1000);
  st.filterSlow = Low16(2000 * u / d * 32 / 1000);
  st.filterStep2 = Low16(30 * u / d);
  st.filterReach = Low16(3 * u / 2);
  st.filterHalf = Low16(u / 2);
  st.filterReach2 = Low16(3 * u / 2);
}

// The record stores both x values before both y values, then the contact limit as a single byte.
// The link is left alone; the caller sets it.
void EngineG::ConvertTouchRect(TouchRectAreaG& area, const std::uint8_t* t, const EngineStateCore& s) {
  area.left = Low16(DevX(I16(t, 0), s));
  area.right = Low16(DevX(I16(t, 2), s));
  area.top = Low16(DevY(I16(t, 4), s));
  area.bottom = Low16(DevY(I16(t, 6), s));
  area.maxContacts = t[8];
}

std::uint8_t EngineG::Configure(Handle& h) {
  auto* st = HandleState<EngineG>(h);
  if (st == nullptr) return result::kNoMemory;
  EngineStateCore& s = st->core;
  Reset(*st);
  // Must follow Reset, which zeroes it; the options at the end may still lower it.
  s.maxTouches = h.maxTouches;

  const std::uint8_t* p = h.params;
  ParamsHead head{};
  if (const std::uint8_t r = ReadParamsHead(p, h.paramsLength, head); r != result::kOk) return r;
  const std::uint32_t flags = head.flags;
  if (TakeReportBlock(flags, s) != result::kOk) return result::kNoMemory;

  // Sizes in squared device units; the limits keep a unit square of slack.
  const SizeLimits limits = ComputeSizeLimits(p, flags, s);
  const std::uint32_t u = s.u;
  const auto unitSq = static_cast<std::uint16_t>(u * u);
  s.minArea = limits.floor;
  // The slack is the smaller of a unit square and the floor itself. With u = 10, a floor of 150
  // gives 250 and a floor of 60 gives 120.
  st->minSizeLimit = static_cast<std::uint16_t>(unitSq < limits.floor ? limits.floor + unitSq : 2 * limits.floor);
  s.maxArea = limits.ceiling;
  // Without a ceiling the limit stays at Reset's maximum. With u = 10, a ceiling of 500 gives 400
  // and one of 150 gives 75, so the subtraction cannot go below zero.
  if (limits.ceiling != 0xFFFFFFFFu)
    st->maxSizeLimit = limits.ceiling > 2 * u * u ? limits.ceiling - unitSq : limits.ceiling / 2;

  // Reset left both switches at 255; a clear flag turns them to 0, a set flag keeps that default.
  if ((flags & params::flag::kScanLevel) == 0) s.scanLevelSwitch = 0;
  if ((flags & params::flag::kZoneStatus) == 0) s.zoneStatusSwitch = 0;
  if ((flags & params::flag::kBeamHoldOff) == 0) s.beamResetHoldOff = -1;  // the rule is off
  // Opposite sense to the flags above: here the set bit switches the gate to 0.
  if ((flags & kNoTapGate) != 0) st->tapGate = 0;
  st->stepByte = p[24];
  s.detectionLevel = ReleaseLevelOf(p[10]);

  bool invalid = false;
  // An error code stops the configuration at once, while `invalid` is only remembered: the touch
  // rectangles and options are still applied before it is reported.
  if (const std::uint8_t r = ApplyCalRects(p, head, s, st->calAreas, invalid); r != result::kOk) return r;

  // TouchRects whether or not CalRects are on; one that finds no room is dropped.
  EngineArena& a = StateArena(s);
  // The touch records follow the calibration records directly, so their start depends on how many
  // of those the head announces.
  const std::uint8_t* touch = p + params::kHeadSize + params::kCalRectSize * head.calRects;
  for (std::int32_t i = 0; i < head.touchRects; ++i) {
    const std::uint8_t* t = touch + params::kTouchRectSize * i;
    // Empty or reversed rectangles are skipped without failing the configuration.
    if (!(I16(t, 0) < I16(t, 2) && I16(t, 4) < I16(t, 6))) continue;
    const std::uint32_t off = ArenaTakeConfig(a, sizeof(TouchRectAreaG));
    if (off == 0) continue;
    auto& area = *reinterpret_cast<TouchRectAreaG*>(a.Base() + off);
    area = TouchRectAreaG{};
    ConvertTouchRect(area, t, s);
    // Pushed at the front, so the list runs in reverse of the parameter order.
    area.next = Ref<TouchRectAreaG>(st->touchRects);
    st->touchRects = Ref<TouchRectAreaG>{off};
  }

  // For the contact limit `value` is an offset into the parameter block, not the option's content.
  WalkOptions(p, head, [&](std::uint8_t tag, std::int32_t value, std::int32_t len) {
    if (tag == params::kTagDeadContacts && len == 2) ApplyDeadContacts(p, value, s);
    // The state only: the handle keeps the device's value for the next configuration.
    if (tag == params::kTagMaxContacts && len == 1) LowerMaxTouches(p[value], s);
  });
  return invalid ? result::kParamsInvalid : result::kOk;
}

// Both parts stay at their bit positions in the word, so they compare directly with the status
// masks and need no shift when an answer is packed.
void EngineG::TakeDeviceStatus(State& s, const EngineFrame& fresh) {
  const std::uint32_t word = fresh.status[0];
  s.deviceLevel = word & status_word::kLevelMask;
  s.deviceZones = word & status_word::kZoneMask;
}

// Masked: zone bits past the 28 cells would otherwise reach the level bits.
void EngineG::WriteAnswer(State& s, EngineFrame& retired) {
  retired.status[0] = (static_cast<std::uint32_t>(s.modeWord) & status_word::kLevelMask) |
                      (static_cast<std::uint32_t>(s.zoneBits) & status_word::kZoneMask);
}

void EngineG::ResetFrameStatus(State& s, EngineFrame& f) { WriteAnswer(s, f); }

// Starts as though the device had scanned every cell, so ScannedAllCells holds until a status word
// says otherwise.
void EngineG::ResetBeams(State& s) {
  ResetBeamWords(s.core);
  s.levelTimerLow = kLevelTimer;
  s.levelTimerHigh = kLevelTimer;
  s.modeWord = status_word::kLevelMask;
  s.deviceLevel = status_word::kLevelMask;
  s.zoneBits = status_word::kZoneMask;
  s.deviceZones = status_word::kZoneMask;
  EngineArena& a = StateArena(s.core);
  const std::uint32_t first = Ref<std::uint8_t>(s.core.zoneCellsFirst).off,
                      end = Ref<std::uint8_t>(s.core.zoneCellsEnd).off;
  // An offset of 0 means there is no grid, and a record that would run past the end is not
  // touched.
  for (std::uint32_t at = first; first != 0 && at + sizeof(ZoneCellG) <= end; at += sizeof(ZoneCellG))
    reinterpret_cast<ZoneCellG*>(a.Base() + at)->hits = 0;
  ResetTrackStates(s);
}

// Every cell of the grid, whatever its size: with 28 cells that is the word
// 0x1FFFFFFE; with fewer the bits past the grid name no cell. No grid: the
// device scans everything.
bool EngineG::ScannedAllCells(const State& s) {
  const std::uint32_t cells = static_cast<std::uint32_t>(s.core.zoneColumns) * s.core.zoneRows;
  if (cells == 0 || !Ref<std::uint8_t>(s.core.zoneCellsFirst)) return true;
  // Cell k sits at bit k + 1: 20 cells give 0xFFFFF << 1 = 0x1FFFFE. Taking the fixed mask from 28
  // cells up also keeps the shift below the word's width.
  const std::uint32_t grid = cells >= 28 ? status_word::kZoneMask : ((1u << cells) - 1) << 1;
  return (static_cast<std::uint32_t>(s.deviceZones) & grid) == grid;
}

void EngineG::TrackBeams(State& s, const std::uint8_t* image) {
  // All or nothing: a single unscanned cell of the grid makes the word 0.
  const std::uint32_t word = ScannedAllCells(s) ? status_word::kAllCellsLevel0 : 0;
  TrackBeamsOf<TrackerG>(s.core, word, image, [&] { ResetBeams(s); });
}

void EngineG::DrawZoneCells(const State& s, const std::uint8_t* image, drawing::DisplayList& list) {
  DrawZoneRecordCells<ZoneLayoutG>(s, image, list);
}

void EngineG::DrawTouchRects(State& s, drawing::DisplayList& list) {
  if (list.detailLevel < 2) return;
  EngineArena& a = StateArena(s.core);
  for (const TouchRectAreaG* r = a.At(Ref<TouchRectAreaG>(s.touchRects)); r != nullptr;
       r = a.At(Ref<TouchRectAreaG>(r->next)))
    DrawTouchRect(list, r->left, r->top, r->right, r->bottom, r->maxContacts, kTouchRectColour, kTouchRectColour);
}

// The result is the same with or without a state, so it does not tell whether a frame was
// processed.
std::uint8_t EngineG::ProcessFrame(Handle& h, drawing::DisplayList* list) {
  State* st = HandleState<EngineG>(h);
  if (st == nullptr) return kNoCandidate;
  StartFrameDrawing(st->core, list);
  if (list != nullptr) {
    DrawZoneCells(*st, h.image, *list);
    DrawTouchRects(*st, *list);
  }
  BeginFrameArena(st->core);
  AgeTracks(*st);
  TrackBeams(*st, h.image);
  // One allowance for the frame: the candidate stage and the new Tracks spend it.
  FrameSteps steps{kFrameSteps};
  BuildCandidates(*st, h.image, list, steps);
  // The list outlives BuildCandidates although that gives back the arena's low end, because
  // Candidate records and ring cells are taken from the top lists. Whatever steps the candidate
  // stage used are gone for the new Tracks.
  UpdateTracks(*st, h.image, list, CandidateListOf(*st), steps);
  UpdateZoneStatus(*st, h.image);
  FilterPoints(*st, h.image, list);
  return kNoCandidate;
}

}  // namespace engine::g
