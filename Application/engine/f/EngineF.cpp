/*
 * Binds engine F to the shared stages: creation, configuration and the beam scan go to templates
 * that call back into EngineF, while the derived constants, the parameter reading and the frame
 * order are settled here. Configuration runs Reset before ApplyParams, which then overwrites part
 * of what Reset stored, so Reset's values must stand on their own where a parameter leaves them
 * alone. A frame passes from the image through beams and candidates to tracks and output, all held
 * in the one State behind the Handle.
 */
#include "engine/f/EngineF.h"

#include "drawing/DisplayList.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/PathFilterOf.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/TrackerOf.h"
#include "engine/f/CandidatesF.h"
#include "engine/f/PoliciesF.h"

namespace engine::f {

// The host's row, the creation and the frame reset are made over this engine.
static_assert(EngineContract<EngineF> && EngineCreation<EngineF> && EngineFrameReset<EngineF>);

namespace {

constexpr std::uint32_t kReportFlags = 0x70800080u;
constexpr std::uint32_t kReportEntries = 5;
constexpr std::uint32_t kNoTapGate = 0x01000000u;

// u32 products narrowed as the device's 32-bit arithmetic wraps them.
constexpr std::uint32_t Square(std::uint32_t v) { return static_cast<std::uint32_t>(std::uint64_t{v} * v); }

// The entry size the flags choose; the block is five entries.
std::uint32_t ReportEntrySize(std::uint32_t flags) {
  // The largest size wins when several flags are set: large and medium together take 132 bytes an
  // entry, 660 for the block.
  if (flags & params::flag::kReportLarge) return 132;
  if (flags & params::flag::kReportMedium) return 67;
  if (flags & 0x80u) return 43;
  return 10;
}

}  // namespace

std::uint8_t EngineF::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
  return CreateOf<EngineF>(h, buffer, size);
}
// Neither hook takes anything from the arena, so creation can't run out of room here.
std::uint8_t EngineF::TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }
std::uint8_t EngineF::TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }
std::uint8_t EngineF::Configure(Handle& h) { return ConfigureOf<EngineF>(h); }

void EngineF::ResetFrames(Handle& h) { ResetFramesOf<EngineF>(h); }

void EngineF::ResetFrameStatus(State&, EngineFrame& f) { f.status[0] = 0xFFFFFFFFu; }

void EngineF::Reset(State& st) {
  EngineStateCore& s = st.core;
  // Ids go on round robin across a reconfiguration.
  ResetCore(s, LastId::kKept);
  s.maxTouches = 0;
  s.deadContactTime = 0xFFFFFFFFu;  // the option timer unset
  const std::uint32_t u = s.u, d = s.d, g = s.gap;
  // ParseGeometry refused d = 0 and any u/d whose squares leave 32 bits.
  const std::uint32_t h100 = 100 * u / d, h200 = 200 * u / d;
  // The gap plus the odd unit that halving u drops: u = 7 with gap 3 gives 4, u = 8 gives 3.
  st.minShadowWidth = static_cast<std::uint16_t>(g + u - 2 * (u / 2));
  st.shadowWidening = static_cast<std::uint16_t>(u / 2);
  st.minSizeLimit = 0;
  st.maxSizeLimit = 0xFFFFFFFFu;
  st.pieceMinWidth = static_cast<std::uint16_t>(u / 2);
  st.pieceArea = (3 * u / 2) * (3 * u);
  st.hundredUnit = static_cast<std::uint16_t>(h100);
  // Multiplying before dividing keeps the fraction of u/d: u = 7, d = 2 gives 3500, where u/d
  // first would give 3000.
  st.thousandUnit = 1000 * u / d;
  st.resolveNearSq = Square(h200);
  st.resolveFarSq = Square(800 * u / d);
  st.tapFarSq = Square(300 * u / d);
  st.tapNearSq = Square(h100);
  st.halfUnitSq = Square(u / 2);
  st.trackNearSq = Square(h200);
  // Starts equal to tapNearSq; ApplyParams zeroes it when the flags ask for no gate.
  st.tapGate = static_cast<std::int32_t>(Square(h100));
  st.stepByte = 6;
  st.outputNear = static_cast<std::uint16_t>(h100);
  st.outputFar = static_cast<std::uint16_t>(h100);
  st.outputStep = static_cast<std::uint16_t>(30 * u / d);
  st.outputNearSq = Square(h100);
  st.outputSpeed = static_cast<std::int32_t>(9000 * u / d * 32 / 1000);
  // Evaluated left to right, truncating at each division: u = 7, d = 3 gives 4666, then 149312,
  // then 149.
  st.outputSlow = static_cast<std::uint16_t>(2000 * u / d * 32 / 1000);
  st.outputTwoThirds = static_cast<std::uint16_t>(2 * u / 3);
  st.calAreas = Ref<CalAreaB>{};
}

std::uint8_t EngineF::ApplyParams(Handle& h, State& st) {
  EngineStateCore& s = st.core;
  const std::uint8_t* p = h.params;
  ParamsHead head{};
  // A bad head ends the call before any of Reset's values are touched.
  if (const std::uint8_t r = ReadParamsHead(p, h.paramsLength, head); r != result::kOk) return r;
  const std::uint32_t flags = head.flags;

  // The block is taken only if a report flag is set; without room the call ends before the size
  // limits are set.
  if ((flags & kReportFlags) != 0) {
    const std::uint32_t size = kReportEntries * ReportEntrySize(flags);
    const std::uint32_t off = ArenaTakeConfig(StateArena(s), size);
    if (off == 0) return result::kNoMemory;
    s.reportBlock = Ref<std::uint8_t>{off};
    s.reportBlockSize = static_cast<std::uint16_t>(size);
  }

  const SizeLimits limits = ComputeSizeLimits(p, flags, s);
  const std::uint32_t u = s.u;
  const auto unitSq = static_cast<std::uint16_t>(u * u);
  s.minArea = limits.floor;
  // The floor grows by u squared, but at most doubles: with u = 8, a floor of 100 gives 164 and a
  // floor of 50 gives 100.
  st.minSizeLimit = static_cast<std::uint16_t>(unitSq < limits.floor ? limits.floor + unitSq : 2 * limits.floor);
  s.maxArea = limits.ceiling;
  // An unlimited ceiling keeps Reset's 0xFFFFFFFF. Otherwise u squared comes off, but never more
  // than half: with u = 8, 200 gives 136 and 100 gives 50.
  if (limits.ceiling != 0xFFFFFFFFu)
    st.maxSizeLimit = limits.ceiling > 2 * u * u ? limits.ceiling - unitSq : limits.ceiling / 2;

  if ((flags & params::flag::kBeamHoldOff) == 0) s.beamResetHoldOff = -1;  // the rule is off
  if ((flags & kNoTapGate) != 0) st.tapGate = 0;
  st.stepByte = p[24];
  s.detectionLevel = PercentLevelOf(p[10], 89, 51);

  return ApplyCalRectsAndOptions(p, head, s, st.calAreas);
}

void EngineF::TrackBeams(State& s, const std::uint8_t* image) {
  // The beam reset goes in as a callback, so the shared tracker decides when it runs while the
  // engine supplies what it does.
  TrackBeamsOf<TrackerF>(s.core, 0, image, [&] { ResetBeams(s); });
}

std::uint8_t EngineF::ProcessFrame(Handle& h, drawing::DisplayList* list) {
  State* st = HandleState<EngineF>(h);
  // Without a state nothing runs, and the answer is the same as for a processed frame.
  if (st == nullptr) return kNoCandidate;
  StartFrameDrawing(st->core, list);
  // The order matters: candidates are built from this frame's beams, tracks take up those
  // candidates, and the output filter reads the updated tracks.
  AgeTracks(*st);
  TrackBeams(*st, h.image);
  BuildCandidates(*st, h.image, list);
  UpdateTracks(*st, list);
  FilterPoints(*st, h.image, list);
  return kNoCandidate;
}

std::uint16_t EngineF::ComputeAngle(std::int32_t dx, std::int32_t dy, const std::uint8_t* angleTable) {
  return engine::ComputeAngle(dx, dy, angleTable);
}

void EngineF::DrawCross(std::int32_t x, std::int32_t y, drawing::DisplayList& list) { DrawPendingPoint(x, y, list); }

}  // namespace engine::f
