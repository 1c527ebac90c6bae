/*
 * Connects engine D to the shared engine templates and supplies what differs for D. Configure
 * first lets Reset restore the defaults and derive every threshold from u and d, then lays the
 * parameter block over them, building linked lists of areas in the state's arena. Per frame,
 * TakeDeviceStatus brings in the scan mode and zone masks, TrackBeams and BuildCandidates work on
 * the image, and WriteAnswer puts the next request into a frame. Shadow extraction is an empty
 * step here because Localise does it while building the Candidates.
 */
#include "engine/d/EngineD.h"

#include "engine/d/CandidatesD.h"

#include "device/ByteOrder.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/TrackerOf.h"
#include "engine/stages/ZoneStatus.h"
#include "engine/d/ZoneStatusD.h"

namespace engine::d {

// The host's row, the creation and the frame reset are made over this engine.
static_assert(EngineContract<EngineD> && EngineCreation<EngineD> && EngineFrameReset<EngineD>);

namespace {

constexpr std::uint32_t kTouchRectText = 0xFF00FF00u;
constexpr std::uint32_t kTouchRectFrame = 0xFFFFFF33u;
constexpr std::uint32_t kTapMemoryOff = 0x01000000u;
constexpr std::uint32_t kMergeClose = 0x00000020u;

std::int32_t I16(const std::uint8_t* p, std::int32_t off) { return dev::LoadI16(p + off); }

// Lets the shared zone drawing read D's state: the device mask is the one that arrived with the
// frame, the result mask the one WriteAnswer will send, each in four words indexed by w.
struct ZoneLayoutD {
  using State = EngineState;
  using Cell = ZoneCellD;
  static constexpr CellRect kCellRect = CellRect::Grid;
  static const EngineStateCore& Core(const State& s) { return s.core; }
  static std::uint32_t DeviceZoneMask(const State& s, int w) { return s.frameZoneMask[w]; }
  static std::uint32_t ResultZoneMask(const State& s, int w) { return s.resultZoneMask[w]; }
};

using Tracker = LongGroupTracker<ScanGroupD>;
static_assert(BeamRules<Tracker>);

// What the Tracks' reset needs of D's layout.
struct TrackStatesD {
  using State = EngineState;
  using Track = TrackD;
  static EngineStateCore& Core(State& s) { return s.core; }
};

// Squares in 64 bits and keeps the low 32, so a large operand wraps instead of overflowing a
// signed product.
std::int32_t Sq(std::int64_t v) { return Low32(v * v); }

}  // namespace

std::uint8_t EngineD::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
  return CreateOf<EngineD>(h, buffer, size);
}
std::uint8_t EngineD::FeedFrame(Handle& h) { return FeedFrameOf<EngineD>(h); }
std::uint8_t EngineD::ProcessFrame(Handle& h, drawing::DisplayList* list) { return ProcessFrameOf<EngineD>(h, list); }

void EngineD::ResetFrames(Handle& h) {
  ResetFramesOf<EngineD>(h);
  auto* st = HandleState<EngineD>(h);
  if (st == nullptr) return;
  st->tapCountdown = 0;
  // The frames carry the answer ResetBeams has just set, not the one before it.
  for (EngineFrame* f : {h.current, h.spare}) WriteAnswer(*st, *f);
}

// Needs valid u and d, since the thresholds below are derived from them; a change of either needs
// another Reset. The three configuration lists are emptied by clearing their heads, without
// walking their entries.
void EngineD::Reset(State& st) {
  EngineStateCore& s = st.core;
  ResetCore(s);
  s.maxTouches = 0;
  s.scanLevelSwitch = 255;  // the adaptive scan mode
  s.zoneStatusSwitch = 255;
  s.detectionLevel = 64;
  s.smoothingSteps = 6;
  s.maxArea = 0xFFFFFFFFu;
  st.mergeClose = 0;
  st.liftTimer = -1;
  st.lowerSizeBound = 0;
  st.maxTouchSize = -1;
  st.upperSizeBound = -1;
  st.calAreas = Ref<CalAreaB>{};
  st.iconGroups = Ref<IconGroupD>{};
  st.touchRects = Ref<TouchRectAreaD>{};
  st.tapCountdown = 0;
  const std::uint32_t u = s.u;
  const std::int32_t d = s.d;  // the reader refuses d = 0
  const std::int32_t iu = static_cast<std::int32_t>(u);
  st.thirdUnit = static_cast<std::uint16_t>(u / 3);
  // The third is rounded down before doubling here, but twoThirdsUnit below doubles first. With u
  // = 11 this subtracts 2 * 3 = 6 and gives 27, while twoThirdsUnit is 22 / 3 = 7.
  st.threeUMinusTwoThirds = static_cast<std::uint16_t>(3 * u - 2 * (u / 3));
  st.fiveUnitD = static_cast<std::uint16_t>(5 * u);
  st.halfUnitD = static_cast<std::uint16_t>(u / 2);
  st.twentyUnit = static_cast<std::uint16_t>(20 * u);
  st.unitSq = u * u;
  st.sixteenUnitSq = 16 * u * u;
  st.twoUnitSq = 2 * u * u;
  // The product is taken as a signed 16-bit number before the division, so 100u keeps its value up
  // to u = 327 and 400u only up to u = 81. The squared variants below multiply in 32 bits.
  st.hundredUPerD = static_cast<std::int16_t>(Low16(100 * iu)) / d;
  st.fourHundredUPerD = static_cast<std::int16_t>(Low16(400 * iu)) / d;
  // The quotient is truncated before it is squared: u = 10 and d = 7 give 3000 / 7 = 428, hence
  // 183184.
  st.threeHundredUPerDSq[0] = st.threeHundredUPerDSq[1] = Sq(300 * iu / d);
  st.sixtyUPerDSq = Sq(60 * iu / d);
  st.hundredTwentyUPerDSq = Sq(120 * iu / d);
  st.thousandUPerD = 1000 * iu / d;
  st.eightHundredUPerDSq = Sq(800 * iu / d);
  st.twoHundredUPerDSq[0] = st.twoHundredUPerDSq[1] = Sq(200 * iu / d);
  for (auto& v : st.halfUnitSq) v = Sq(iu / 2);
  st.hundredUPerDSq = Sq(100 * iu / d);
  st.tapDistanceSq = Sq(100 * iu / d);
  st.twoThirdsUnit = 2 * iu / 3;
  st.fourUnitSq = 4 * iu * iu;
  st.twoThirdsFourUnitSq = Low32(static_cast<std::int64_t>(2 * iu / 3) * 4 * iu * iu);
  st.threeUnitD[0] = st.threeUnitD[1] = 3 * iu;
}

void EngineD::ConvertTouchRect(TouchRectAreaD& area, const std::uint8_t* t, const EngineStateCore& s) {
  const std::int32_t w = static_cast<std::int16_t>(s.activeWidth), h = static_cast<std::int16_t>(s.activeHeight);
  const std::int32_t x0 = static_cast<std::int16_t>(s.activeX), y0 = static_cast<std::int16_t>(s.activeY);
  // With size 1000 and origin 50, a low edge scaled to 0 or less becomes 50 - 500 = -450, while
  // one scaled to 1 becomes 51.
  auto low = [](std::int32_t scaled, std::int32_t size, std::int32_t origin) {
    return Low16(scaled > 0 ? scaled + origin : origin - size / 2);
  };
  // With the same numbers, a high edge scaled to 999 becomes 1049, and one scaled to 1000 becomes
  // 1550.
  auto high = [](std::int32_t scaled, std::int32_t size, std::int32_t origin) {
    return Low16(scaled + origin + (scaled >= size ? size / 2 : 0));
  };
  // The record stores both x edges before both y edges, each as a signed 16-bit value, then the
  // contact limit in one byte at offset 8.
  area.left = low(DevWidth(I16(t, 0), s), w, x0);
  area.right = high(DevWidth(I16(t, 2), s), w, x0);
  area.top = low(DevHeight(I16(t, 4), s), h, y0);
  area.bottom = high(DevHeight(I16(t, 6), s), h, y0);
  area.maxContacts = t[8];
}

// Reset must come first: it clears maxTouches and would otherwise undo what the parameters set. A
// failure in the head, the report block or the calibration rectangles returns at once and leaves
// the state partly configured, while later failures are remembered and the remaining parameters
// are still applied.
std::uint8_t EngineD::Configure(Handle& h) {
  auto* st = HandleState<EngineD>(h);
  if (st == nullptr) return result::kNoMemory;
  EngineStateCore& s = st->core;
  Reset(*st);
  s.maxTouches = h.maxTouches;

  const std::uint8_t* p = h.params;
  ParamsHead head{};
  if (const std::uint8_t r = ReadParamsHead(p, h.paramsLength, head); r != result::kOk) return r;
  const std::uint32_t flags = head.flags;
  if (TakeReportBlock(flags, s) != result::kOk) return result::kNoMemory;

  // Sizes in squared device units; the bounds keep a unit square of slack.
  const std::uint32_t u = s.u, d = s.d, uu = u * u;
  // A size of 0 keeps the defaults. The lower bound is m plus the smaller of m and uu: with u = 8,
  // so uu = 64, m = 40 gives 80 and m = 80 gives 144.
  if (const std::uint32_t size = dev::LoadU16(p + 14); size != 0) {
    const std::uint32_t m = static_cast<std::uint16_t>(size * u * 10 / d) * u * 10 / d;
    s.minArea = static_cast<std::uint16_t>(m);
    st->lowerSizeBound = static_cast<std::uint16_t>(uu >= m ? 2 * m : m + uu);
  }
  // Sizes 0 and 0xFFFF, like the flag, leave both limits at the -1 set by Reset. Otherwise the
  // bound lies below the maximum by uu, or by half the maximum when that is small: with uu = 64,
  // 200 gives 136 and 100 gives 50.
  if (const std::uint32_t size = dev::LoadU16(p + 12);
      size != 0 && size != 0xFFFF && (flags & params::flag::kNoMaxSize) == 0) {
    const std::uint32_t big = size * u * 10 / d * u * 10 / d;  // wraps as 32-bit arithmetic does
    st->maxTouchSize = static_cast<std::int32_t>(big);
    st->upperSizeBound = static_cast<std::int32_t>(big > 2 * uu ? big - uu : big / 2);
  }

  // ChooseScanMode picks groups on both axes, so one axis without a group turns adaptive scanning
  // off just as a missing flag does; it then keeps answering 255.
  const bool bothAxes = Ref<ScanGroup>(s.firstGroup[0]) && Ref<ScanGroup>(s.firstGroup[1]);
  if ((flags & params::flag::kScanLevel) == 0 || !bothAxes) s.scanLevelSwitch = 0;
  if ((flags & params::flag::kZoneStatus) == 0) s.zoneStatusSwitch = 0;
  if ((flags & params::flag::kBeamHoldOff) == 0) s.beamResetHoldOff = -1;
  if ((flags & kMergeClose) != 0) st->mergeClose = 1;
  if ((flags & kTapMemoryOff) != 0) st->tapDistanceSq = 0;
  s.smoothingSteps = SmoothingStepOf(p[24]);
  s.detectionLevel = ReleaseLevelOf(p[10]);

  bool invalid = false;
  // An invalid rectangle reported through the flag does not stop the configuration; it becomes the
  // final result unless something ends the work earlier.
  if (const std::uint8_t r = ApplyCalRects(p, head, s, st->calAreas, invalid); r != result::kOk) return r;
  std::uint8_t failure = invalid ? result::kParamsInvalid : result::kOk;
  // Keeps the first failure, so a bad icon group cannot hide an earlier kParamsInvalid, and the
  // groups after it are still converted.
  auto record = [&](std::uint8_t r) {
    if (failure == result::kOk) failure = r;
  };

  EngineArena& a = StateArena(s);
  const std::uint8_t* touch = p + params::kHeadSize + params::kCalRectSize * head.calRects;
  for (std::int32_t i = 0; i < head.touchRects; ++i) {
    const std::uint8_t* t = touch + params::kTouchRectSize * i;
    // Empty and reversed rectangles are skipped: both low edges must be strictly below their high
    // edges.
    if (!(I16(t, 0) < I16(t, 2) && I16(t, 4) < I16(t, 6))) continue;
    const std::uint32_t off = ArenaTakeConfig(a, sizeof(TouchRectAreaD));
    if (off == 0) continue;  // dropped without a result
    auto& area = *reinterpret_cast<TouchRectAreaD*>(a.Base() + off);
    area = TouchRectAreaD{};
    ConvertTouchRect(area, t, s);
    // Each area goes in at the head, so the finished list runs opposite to the order in the
    // parameters.
    area.next = Ref<TouchRectAreaD>(st->touchRects);
    st->touchRects = Ref<TouchRectAreaD>{off};
  }

  // The head stays local until the options have been walked; without an icon option the state's
  // list ends up empty.
  Ref<IconGroupD> groups{};
  WalkOptions(p, head, [&](std::uint8_t tag, std::int32_t value, std::int32_t len) {
    if (tag == params::kTagDeadContacts && len == 2) {
      // The 16-bit value times 1000 is at most 65535000, which fits the signed field. An option of
      // another length is ignored and leaves the timer at -1.
      st->liftTimer = static_cast<std::int32_t>(dev::LoadU16(p + value)) * 1000;
    } else if (tag == params::kTagMaxContacts && len == 1) {
      // The state only: the handle keeps the device's value for the next configuration.
      LowerMaxTouches(p[value], s);
    } else if (tag == params::kTagIcons && (flags & params::flag::kCalRects) != 0) {
      ForEachIconGroup(p, value, len, [&](std::int32_t at, std::int32_t glen) {
        record(ConvertIconGroupOf<CalAreaB, IconEntriesByKind>(p, at, glen, s, groups));
      });
    }
  });
  st->iconGroups = groups;
  return failure;
}

CalAreaB* EngineD::FindCalArea(State& s, std::int32_t x, std::int32_t y) {
  return FindCalAreaOf<CalSearchThird>(x, y, Ref<CalAreaB>(s.calAreas), 3 * static_cast<std::int32_t>(s.core.u),
                                       StateArena(s.core));
}

// Passes two margins, the second half as large again as the first and rounded down: u = 5 gives 15
// and 22.
const std::uint8_t* EngineD::LocateIcon(State& s, std::int32_t x, std::int32_t y, const std::uint8_t* params,
                                        std::uint8_t& group, std::uint8_t& icon) {
  const std::int32_t m = 3 * static_cast<std::int32_t>(s.core.u);
  return LocateIconOf<CalSearchThird>(x, y, Ref<IconGroupD>(s.iconGroups), Ref<CalAreaB>(s.calAreas), m, m + m / 2,
                                      params, StateArena(s.core), group, icon);
}

// Must run before TrackBeams, which folds these masks, or the beams would be judged by the
// previous frame's zones.
void EngineD::TakeDeviceStatus(State& s, const EngineFrame& fresh) {
  s.scanModeIn = fresh.scanMode;
  for (int i = 0; i < 4; ++i) s.frameZoneMask[i] = static_cast<std::uint32_t>(fresh.status[i]);
}

// Writes the same frame fields that TakeDeviceStatus reads, so a frame's device status has to be
// taken before its answer goes in.
void EngineD::WriteAnswer(State& s, EngineFrame& retired) {
  retired.scanMode = s.scanModeOut;
  for (int i = 0; i < 4; ++i) retired.status[i] = static_cast<std::uint32_t>(s.resultZoneMask[i]);
}

void EngineD::ResetFrameStatus(State& s, EngineFrame& f) { WriteAnswer(s, f); }

// Asks for mode 255 and sets every zone bit, then restarts the timers. ChooseScanMode leaves the
// mode alone while the second timer runs: at a frame interval of 10, its 1500 lasts 150 calls.
void EngineD::ResetBeams(State& s) {
  s.scanModeOut = 255;
  for (auto& w : s.resultZoneMask) w = 0xFFFFFFFFu;
  ResetBeamWords(s.core);
  s.beamResetTimers[0] = 3000;
  s.beamResetTimers[1] = 1500;
  EngineArena& a = StateArena(s.core);
  const std::uint32_t first = Ref<std::uint8_t>(s.core.zoneCellsFirst).off,
                      end = Ref<std::uint8_t>(s.core.zoneCellsEnd).off;
  // An offset of 0 means there are no cells, and a cell is touched only when it fits whole before
  // the end.
  for (std::uint32_t at = first; first != 0 && at + sizeof(ZoneCellD) <= end; at += sizeof(ZoneCellD))
    reinterpret_cast<ZoneCellD*>(a.Base() + at)->countdown = 0;
  ResetTrackStatesOf<TrackStatesD>(s);
}

void EngineD::DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  StartFrameDrawing(s.core, list);
  if (list == nullptr) return;
  DrawZoneCells(s, image, *list);
  DrawTouchRects(s, *list);
}

void EngineD::DrawZoneCells(const State& s, const std::uint8_t* image, drawing::DisplayList& list) {
  DrawZoneRecordCells<ZoneLayoutD>(s, image, list);
}

void EngineD::DrawTouchRects(State& s, drawing::DisplayList& list) {
  if (list.detailLevel < 2) return;
  EngineArena& a = StateArena(s.core);
  for (const TouchRectAreaD* r = a.At(Ref<TouchRectAreaD>(s.touchRects)); r != nullptr;
       r = a.At(Ref<TouchRectAreaD>(r->next)))
    DrawTouchRect(list, r->left, r->top, r->right, r->bottom, r->maxContacts, kTouchRectText, kTouchRectFrame);
}

// A bit survives the folding only if all four mask words have it set: one word of 0xFFFFFFFE among
// full ones gives 0xFFFFFFFE. The tracker gets ResetBeams as a callback, so a reset it calls for
// also restores the answer, the zone countdowns and the Tracks' states.
std::uint8_t EngineD::TrackBeams(State& s, const std::uint8_t* image) {
  std::uint32_t folded = 0xFFFFFFFFu;
  for (const auto& w : s.frameZoneMask) folded &= static_cast<std::uint32_t>(w);
  TrackBeamsOf<Tracker>(s.core, folded, image, [&] { ResetBeams(s); });
  return result::kOk;  // D has no mostly-dark answer
}

// Shadows come only from the groups the device scanned, inside BuildCandidates.
void EngineD::ExtractShadows(State&, const std::uint8_t*) {}
// Storing the returned offset gives the localisation's working memory back to the arena, so the
// grid's cells must not be read after this.
void EngineD::BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  StateArena(s.core).low = Localise(s, image, list);
}
void EngineD::UpdateZoneStatus(State& s, const std::uint8_t* image) { d::UpdateZoneStatus(s, image); }

}  // namespace engine::d
