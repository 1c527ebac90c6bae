/*
 * Binds engine C's state and policies to the shared engine templates and fixes the order in which
 * a frame's Candidates are built. Creation, frame feeding and frame processing go straight to
 * templates made over EngineC, while Configure first resets the state through DeriveConstants and
 * then overwrites parts of it from the parameter block. In a frame, the device's zone mask enters
 * through TakeDeviceStatus and steers TrackBeams; the scan mode and mask wanted next leave through
 * WriteAnswer. BuildCandidates starts from empty lists and passes one step allowance through the
 * stages that build, confirm and resolve, so steps spent early are missing later.
 */
#include "engine/c/EngineC.h"

#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/FreeIdRing.h"
#include "engine/stages/TrackerOf.h"
#include "engine/c/CandidatesC.h"
#include "engine/c/GhostsC.h"
#include "engine/c/PoliciesC.h"
#include "engine/c/ShadowsC.h"
#include "engine/c/StepsC.h"
#include "engine/c/TrackerC.h"
#include "engine/c/ZoneStatusC.h"

namespace engine::c {

// The host's row, the creation and the frame reset are made over this engine.
static_assert(EngineContract<EngineC> && EngineCreation<EngineC> && EngineFrameReset<EngineC>);

std::uint8_t EngineC::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
  return CreateOf<EngineC>(h, buffer, size);
}
std::uint8_t EngineC::FeedFrame(Handle& h) { return FeedFrameOf<EngineC>(h); }
void EngineC::ResetFrames(Handle& h) { ResetFramesOf<EngineC>(h); }
std::uint8_t EngineC::ProcessFrame(Handle& h, drawing::DisplayList* list) { return ProcessFrameOf<EngineC>(h, list); }

std::uint8_t EngineC::TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }
std::uint8_t EngineC::TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }

// Every length here is a multiple of u cut to 16 bits: with u = 64, wideningLimit is 32,
// pathIntermediate 192 and fourUnit 256. maxTouches ends at 0, so Reset and Configure both put the
// handle's value back before they take the id ring.
void EngineC::DeriveConstants(State& st) {
  EngineStateCore& s = st.core;
  ResetCore(s);
  // ResetCore takes the arena back to its creation marks, so references to anything taken later
  // (ring, calibration areas, scanned cells) are cleared below; kept, they would point into room
  // that is handed out again.
  s.maxTouches = 0;
  s.scanLevelSwitch = 255;  // the status rule
  s.zoneStatusSwitch = 255;
  const std::int32_t u = s.u;
  st.wideningLimit = Low16(u / 2);
  st.fourUnit = Low16(4 * u);
  st.pathStartRadius = Low16(u / 2);
  st.pathSpeedLimit = Low16(2 * u);
  st.pathGainStep = Low16(u / 2);
  st.pathDeadZone = Low16(u / 2);
  st.pathIntermediate = Low16(3 * u);
  st.stillDistance = Low16(2 * u);
  st.releaseDistance = Low16(2 * u);
  st.calAreaMargin = Low16(3 * u);
  st.quickDown = 0;
  st.ringRead = 0;
  st.ringFree = 0;
  st.ring = Ref<std::uint8_t>{};
  st.calAreas = Ref<CalAreaB>{};
  st.scannedCells = Ref<ZoneCellC>{};
}

void EngineC::RefillFreeIds(State& s) { FillFreeIdRingOf(s); }

// The parameter block is not read again here, so the switches and distances stay at their derived
// defaults until Configure runs.
void EngineC::Reset(Handle& h) {
  auto* st = HandleState<EngineC>(h);
  if (st == nullptr) return;
  DeriveConstants(*st);
  st->core.maxTouches = h.maxTouches;
  TakeFreeIdRingOf(*st);  // without room the ring stays empty
}

// Works from defaults towards the parameters: a missing flag mostly turns a default off, a present
// one turns an extra on. An early return leaves the state with the defaults and whatever was
// applied up to that point.
std::uint8_t EngineC::Configure(Handle& h) {
  auto* st = HandleState<EngineC>(h);
  if (st == nullptr) return result::kNoMemory;
  EngineStateCore& s = st->core;
  DeriveConstants(*st);
  s.maxTouches = h.maxTouches;
  if (TakeFreeIdRingOf(*st) != result::kOk) return result::kNoMemory;

  const std::uint8_t* p = h.params;
  ParamsHead head{};
  if (const std::uint8_t r = ReadParamsHead(p, h.paramsLength, head); r != result::kOk) return r;
  const std::uint32_t flags = head.flags;
  if (TakeReportBlock(flags, s) != result::kOk) return result::kNoMemory;
  if ((flags & params::flag::kScanLevel) == 0) s.scanLevelSwitch = 0;
  if ((flags & params::flag::kZoneStatus) == 0) s.zoneStatusSwitch = 0;
  // DeriveConstants has already run, so -1 replaces the hold-off that came from the reset; it must
  // not move above that call.
  if ((flags & params::flag::kBeamHoldOff) == 0) s.beamResetHoldOff = -1;
  if ((flags & params::flag::kSizeSwitch) != 0) st->quickDown = 1;
  if ((flags & params::flag::kNoReleasedDistance) != 0) st->releaseDistance = 0;

  const SizeLimits limits = ComputeSizeLimits(p, flags, s);
  s.minArea = limits.floor;
  s.maxArea = limits.ceiling;
  s.smoothingSteps = SmoothingStepOf(p[24]);
  s.detectionLevel = ReleaseLevelOf(p[10]);  // the blocking level

  bool invalid = false;
  // Bad rectangles only set `invalid`: the options are still walked and dead contacts applied
  // before kParamsInvalid is returned. An error code from ApplyCalRects itself ends the work at
  // once.
  if (const std::uint8_t r = ApplyCalRects(p, head, s, st->calAreas, invalid); r != result::kOk) return r;
  // Long tags carry a u16 length: the walk stays aligned past them.
  WalkOptions(p, head, [&](std::uint8_t tag, std::int32_t value, std::int32_t len) {
    // A dead-contact option of any length other than 2 is passed over without an error.
    if (tag == params::kTagDeadContacts && len == 2) ApplyDeadContacts(p, value, s);
  });
  return invalid ? result::kParamsInvalid : result::kOk;
}

void EngineC::TakeDeviceStatus(State& s, const EngineFrame& fresh) {
  for (int i = 0; i < 4; ++i) s.incomingZoneMask[i] = static_cast<std::uint32_t>(fresh.status[i]);
}

// A pending full scan hides the status state: any nonzero fullScan answers 255, while with
// fullScan 0 a statusState of 2 answers 2.
void EngineC::WriteAnswer(State& s, EngineFrame& retired) {
  retired.scanMode = s.fullScan != 0 ? std::uint8_t{255} : static_cast<std::uint8_t>(s.statusState);
  for (int i = 0; i < 4; ++i) retired.status[i] = static_cast<std::uint32_t>(s.resultZoneMask[i]);
}

void EngineC::ResetFrameStatus(State&, EngineFrame& f) { f.status[0] = 0xFFFFFFFFu; }

// Puts scanning back to asking for everything: full scan, status state 255 and all zone mask bits
// set, with both hold-offs restarted at 5000. TrackBeams hands this to the beam tracker as its
// reset action.
void EngineC::ResetBeams(State& s) {
  s.steppingIndex = 0;
  s.fullScan = 255;
  s.statusState = 255;
  for (auto& w : s.resultZoneMask) w = 0xFFFFFFFFu;
  ResetBeamWords(s.core);
  s.statusHoldOff = 5000;
  s.zoneHoldOff = 5000;
  EngineArena& a = StateArena(s.core);
  const std::uint32_t first = Ref<std::uint8_t>(s.core.zoneCellsFirst).off,
                      end = Ref<std::uint8_t>(s.core.zoneCellsEnd).off;
  // An offset of 0 means there is no zone grid, so nothing is touched; the size test keeps the
  // walk from writing into a partial record at the end.
  for (std::uint32_t at = first; first != 0 && at + sizeof(ZoneCellC) <= end; at += sizeof(ZoneCellC))
    reinterpret_cast<ZoneCellC*>(a.Base() + at)->countdown = 0;
  ResetTrackStatesOf<TrackPolicyC>(s);
}

void EngineC::DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  StartFrameDrawing(s.core, list);
  if (list != nullptr) DrawZoneCells(s, image, *list);
}

void EngineC::AgeTracks(State& s) { AgeTracksC(s); }

std::uint8_t EngineC::TrackBeams(State& s, const std::uint8_t* image) {
  // A grid of fewer than 128 cells never asks for every bit: a scan of all
  // its cells is a full scan (the quiet target would sink to 3r/4 otherwise).
  std::uint32_t folded = 0xFFFFFFFFu;
  // The masks are folded with AND, so a bit survives only if every word has it: one word of
  // 0x0000FFFF among words of all ones leaves 0x0000FFFF. When every cell was scanned the fold is
  // skipped and all bits stay set.
  if (!ScansEveryCell(s, image))
    for (const auto& w : s.incomingZoneMask) folded &= static_cast<std::uint32_t>(w);
  TrackBeamsOf<TrackerC>(s.core, folded, image, [&] { ResetBeams(s); });
  return result::kOk;
}

void EngineC::ExtractShadows(State& s, const std::uint8_t* image) { ExtractShadowsC(s, image); }

void EngineC::BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  FrameSteps steps{kFrameSteps};
  BuildCandidates(s, image, list, steps);
}

// Both axes need their first lists before PairAxes can compare them, and pairing comes before
// confirmation so that no steps go into Candidates without a partner. rest0 and rest1 carry the
// first group each axis has not used yet, which is where its confirmation begins.
void EngineC::BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  EngineStateCore& c = s.core;
  ListScannedCells(s, image);
  c.candidates[0] = Ref<Candidate>{};
  c.candidates[1] = Ref<Candidate>{};
  c.touchCandidates = Ref<TouchCandidate>{};
  LongScanGroup* rest0 = FirstGroupCandidates(0, s, image, list, steps);
  // A description without groups on one axis: axis 0 alone (ResolveGhosts
  // then chooses among its Candidates).
  if (!Ref<ScanGroup>(c.firstGroup[0]) || !Ref<ScanGroup>(c.firstGroup[1])) {
    family2::DrawCandidateList(c, ConfirmCandidates(0, rest0, s, list, steps), family2::kConfirmed0Colour, list);
  } else {
    LongScanGroup* rest1 = FirstGroupCandidates(1, s, image, list, steps);
    PairAxes(s);
    family2::DrawCandidateList(c, ConfirmCandidates(0, rest0, s, list, steps), family2::kConfirmed0Colour, list);
    family2::DrawCandidateList(c, ConfirmCandidates(1, rest1, s, list, steps), family2::kConfirmed1Colour, list);
  }
  // Runs after confirmation on either path, since it takes the lists that ConfirmCandidates leaves
  // in the state and turns them into the touches drawn below.
  ResolveGhosts(s, image, list, steps);
  MarkCrossedRowsColumns(ShadowedHead(s, 0), ShadowedHead(s, 1), s, image);
  DrawTouchCandidates(s, list);
}

void EngineC::UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list, const std::uint8_t*) {
  UpdateTracksC(s, image, list);
}

void EngineC::UpdateZoneStatus(State& s, const std::uint8_t* image) { engine::c::UpdateZoneStatus(s, image); }

// All ids back in the ring means no touch is alive: with maxTouches 10, ringFree 10 answers
// kNoCandidate and ringFree 9 answers kOk.
std::uint8_t EngineC::FrameResult(const State& s) {
  return s.ringFree == s.core.maxTouches ? kNoCandidate : result::kOk;
}

void EngineC::DrawZoneCells(const State& s, const std::uint8_t* image, drawing::DisplayList& list) {
  DrawZoneRecordCells<ZoneLayoutC>(s, image, list);
}

void EngineC::DrawTracks(State& s, drawing::DisplayList& list) {
  DrawTracksOf(StateArena(s.core), FirstTrack<TrackH>(s.core), list);
}

std::int16_t EngineC::VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image) {
  return VectorLengthOf<VectorLengthSecond>(dx, dy, s.core, image);
}

}  // namespace engine::c
