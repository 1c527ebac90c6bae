/*
 * Runs engine B by joining the shared engine templates to its own stages: a frame's calls track
 * beams, extract Shadows, build Candidates and update tracks, each forwarding to the routine made
 * for this state. The rest sets that state up. Configure and Reset both begin with
 * DeriveConstants, then copy the maximum touches from the handle and take the free-id ring. The
 * ring's free count and that maximum later decide the frame's answer.
 */
#include "engine/b/EngineB.h"

#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/EngineDraw.h"
#include "engine/b/BeamTrackerB.h"
#include "engine/b/CandidatesB.h"
#include "engine/b/FreeIdRing.h"
#include "engine/b/ShadowsB.h"
#include "engine/b/TrackerB.h"

namespace engine::b {

// The host's row, the creation and the frame reset are made over this engine.
static_assert(EngineContract<EngineB> && EngineCreation<EngineB> && EngineFrameReset<EngineB>);

std::uint8_t EngineB::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
  return CreateOf<EngineB>(h, buffer, size);
}
void EngineB::ResetFrames(Handle& h) { ResetFramesOf<EngineB>(h); }
std::uint8_t EngineB::ProcessFrame(Handle& h, drawing::DisplayList* list) { return ProcessFrameOf<EngineB>(h, list); }

void EngineB::DrawFrameStart(State& s, const std::uint8_t*, drawing::DisplayList* list) {
  StartFrameDrawing(s.core, list);
  if (list != nullptr) DrawTouchRects(s.core, *list, true);
}

void EngineB::AgeTracks(State& s) { AgeTracksB(s); }

std::uint8_t EngineB::TrackBeams(State& s, const std::uint8_t*) {
  TrackBinaryBeams(s);
  return result::kOk;
}

void EngineB::ExtractShadows(State& s, const std::uint8_t* image) { ExtractShadowsB(s, image); }

// Parts 7.106 and 7.104: the axis Candidates, then the TouchCandidates.
void EngineB::BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  BuildCandidatesB(s, image, list);
}

void EngineB::UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list, const std::uint8_t*) {
  UpdateTracksB(s, image, list);
}

// Each id in use is missing from the ring, so a free count equal to the maximum means no touch:
// with a maximum of 10, ringFree 10 gives kNoCandidate and 9 gives kOk.
std::uint8_t EngineB::FrameResult(const State& s) {
  // Without a ring (it did not fit) no touch can hold an id either.
  const bool noIdInUse = !Ref<std::uint8_t>(s.ring) || s.ringFree == s.core.maxTouches;
  return noIdInUse ? kNoCandidate : result::kOk;
}

std::int16_t EngineB::VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image) {
  return VectorLengthOf<VectorLengthSecond>(dx, dy, s.core, image);
}

// Leaves the maximum at 0 and the ring empty, so callers must set maxTouches and then take the
// ring, in that order. Halves round down: u = 5 gives a pathStartRadius of 2.
void EngineB::DeriveConstants(State& st) {
  EngineStateCore& s = st.core;
  ResetCore(s);
  s.maxTouches = 0;
  const std::uint32_t u = s.u;
  // Open limits, which stay so until Configure narrows them.
  st.entryFloor = 0;
  st.entryCeiling = 0xFFFFFFFFu;
  st.tenUnit = static_cast<std::uint16_t>(10 * u);
  st.pathStartRadius = static_cast<std::uint16_t>(u / 2);
  st.pathSpeedLimit = static_cast<std::uint16_t>(2 * u);
  st.pathGainStep = static_cast<std::uint16_t>(u / 2);
  st.pathDeadZone = static_cast<std::uint16_t>(u / 2);
  st.pathIntermediate = static_cast<std::uint16_t>(3 * u);
  st.stillDistance = static_cast<std::uint16_t>(2 * u);
  st.retouchDistance = static_cast<std::uint16_t>(2 * u);
  st.calAreaMargin = static_cast<std::uint16_t>(3 * u);
  st.ringRead = 0;
  st.ringFree = 0;
  st.ring = Ref<std::uint8_t>{};
  st.calAreas = Ref<CalAreaB>{};
}

// Does not read the parameters, so the entry limits stay open. A ring that does not fit is not
// reported here; FrameResult then answers kNoCandidate.
void EngineB::Reset(Handle& h) {
  auto* st = HandleState<EngineB>(h);
  if (st == nullptr) return;
  DeriveConstants(*st);
  st->core.maxTouches = h.maxTouches;
  TakeFreeIdRing(*st);
}

std::uint8_t EngineB::Configure(Handle& h) {
  auto* st = HandleState<EngineB>(h);
  if (st == nullptr) return result::kNoMemory;
  EngineStateCore& s = st->core;
  DeriveConstants(*st);
  s.maxTouches = h.maxTouches;
  if (TakeFreeIdRing(*st) != result::kOk) return result::kNoMemory;

  const std::uint8_t* p = h.params;
  ParamsHead head{};
  if (const std::uint8_t r = ReadParamsHead(p, h.paramsLength, head); r != result::kOk) return r;

  const SizeLimits limits = ComputeSizeLimits(p, head.flags, s);
  const std::uint32_t unitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.unitSq));
  s.minArea = limits.floor;
  st->entryFloor = static_cast<std::uint16_t>(limits.floor + unitSq);
  s.maxArea = limits.ceiling;
  // A ceiling of all ones means no limit and leaves the entry ceiling open too. Otherwise entry is
  // stricter by one unitSq, or by half for small ceilings: with unitSq 100, a ceiling of 500 gives
  // 400 and one of 150 gives 75. Both forms meet at 200.
  if (limits.ceiling != 0xFFFFFFFFu)
    st->entryCeiling = limits.ceiling > 2 * unitSq ? limits.ceiling - unitSq : limits.ceiling / 2;

  s.smoothingSteps = SmoothingStepOf(p[24]);
  s.detectionLevel = ReleaseLevelOf(p[11]);

  // ApplyCalRects can flag bad parameters without stopping: the rest is still applied, and the
  // flag decides the answer at the end.
  bool invalid = false;
  if (const std::uint8_t r = ApplyCalRects(p, head, s, st->calAreas, invalid); r != result::kOk) return r;
  if (const std::uint8_t r = ApplyTouchRects(p, head, s); r != result::kOk) return r;

  // An option of another length is passed over. The value is an offset into the parameters, and a
  // lowered maximum refills the ring within the bytes already taken.
  WalkOptions(p, head, [&](std::uint8_t tag, std::int32_t value, std::int32_t len) {
    if (tag == params::kTagDeadContacts && len == 2) ApplyDeadContacts(p, value, s);
    // The ring shrinks with the maximum; the handle keeps the device's value.
    if (tag == params::kTagMaxContacts && len == 1 && LowerMaxTouches(p[value], s)) FillFreeIdRing(*st);
  });
  return invalid ? result::kParamsInvalid : result::kOk;
}

std::uint8_t EngineB::TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }
std::uint8_t EngineB::TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }

void EngineB::ResetFrameStatus(State&, EngineFrame& f) { f.status[0] = 0xFFFFFFFFu; }

void EngineB::ResetBeams(State& s) {
  FillFreeIdRing(s);
  ResetBeamWords(s.core, kWordStride);
}

EngineGeometry EngineB::Geometry(const State& s) { return GeometryOf<EngineB>(s.core); }

// Without beam words the stride is 0 as well as the pointer null.
BeamStates EngineB::BeamStatesOf(State& s) {
  std::uint8_t* first = StateArena(s.core).At(Ref<std::uint8_t>{Ref<std::uint32_t>(s.core.beamWordsFirst).off});
  return BeamStates{first, first != nullptr ? kWordStride : 0u};
}

}  // namespace engine::b
