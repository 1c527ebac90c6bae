/*
 * Sets engine E up and supplies the hooks that the shared creation, reset and frame templates
 * call. Configure derives the constants from the unit sizes, applies the host's parameters and
 * then takes the ring of free ids; Reset does the first and last of these without the parameters.
 * The order matters, because DeriveConstants clears the ring, the cluster references and the touch
 * limit that the later steps fill in.
 */
#include "engine/e/EngineE.h"

#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/FreeIdRing.h"
#include "engine/stages/TrackerOf.h"
#include "engine/e/PoliciesE.h"

namespace engine::e {

// The host's row, the creation and the frame reset are made over this engine.
static_assert(EngineContract<EngineE> && EngineCreation<EngineE> && EngineFrameReset<EngineE>);

std::uint8_t EngineE::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
  return CreateOf<EngineE>(h, buffer, size);
}
void EngineE::ResetFrames(Handle& h) { ResetFramesOf<EngineE>(h); }
std::uint8_t EngineE::ProcessFrame(Handle& h, drawing::DisplayList* list) { return ProcessFrameOf<EngineE>(h, list); }

// Engine E has no further blocks to take, so both hooks just report success.
std::uint8_t EngineE::TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }
std::uint8_t EngineE::TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }

// Drops the references to the ring, the areas and the clusters without returning anything to the
// arena.
void EngineE::DeriveConstants(State& st) {
  EngineStateCore& s = st.core;
  ResetCore(s);
  s.maxTouches = 0;
  s.beamResetHoldOff = 0;  // the beam-reset rule armed
  // Read after ResetCore, which therefore has to leave u and gap in place.
  const std::int32_t u = static_cast<std::uint8_t>(s.u), w = static_cast<std::uint8_t>(s.gap);
  // With u 30 and w 20 this is (20 - 10) * 2 + 30 = 50; with w 5 it is 20.
  st.minShadowWidth = static_cast<std::uint16_t>((w - u / 3) * 2 + u);  // 16-bit arithmetic: a narrow w wraps
  st.shadowWidening = static_cast<std::uint16_t>(u / 3);
  st.tenUnit = static_cast<std::uint16_t>(10 * u);
  st.pathB = static_cast<std::uint16_t>(2 * u);
  st.pathC = static_cast<std::uint16_t>(u / 2);
  st.pathE = static_cast<std::uint16_t>(u / 2);
  st.pathF = static_cast<std::uint16_t>(3 * u);
  st.stillDistance = static_cast<std::uint16_t>(2 * u);
  s.releasedPointDistance = Low16(2 * u);  // the re-touch distance
  st.ringRead = 0;
  st.ringFree = 0;
  st.ring = Ref<std::uint8_t>{};
  st.calAreas = Ref<CalAreaB>{};
  // While this is empty, TestClusters returns at once.
  st.clustersFirst = Ref<ClusterState>{};
  st.clustersLast = Ref<ClusterState>{};
}

void EngineE::RefillFreeIds(State& s) { FillFreeIdRingOf(s); }

void EngineE::Reset(Handle& h) {
  auto* st = HandleState<EngineE>(h);
  if (st == nullptr) return;
  DeriveConstants(*st);
  // DeriveConstants has just set the limit to 0, and the ring below is sized by it.
  st->core.maxTouches = h.maxTouches;
  TakeFreeIdRingOf(*st);  // without room the ring stays empty
}

std::uint8_t EngineE::Configure(Handle& h) {
  auto* st = HandleState<EngineE>(h);
  if (st == nullptr) return result::kNoMemory;
  DeriveConstants(*st);
  st->core.maxTouches = h.maxTouches;
  const std::uint8_t r = ApplyParams(h, *st);
  // Any other parameter error still gets its ring, and its code is returned at the end.
  if (r == result::kNoMemory) return r;
  // The ring after the parameters: its size is the maximum tag 4 left, so no
  // id past it is ever handed out or returned.
  if (TakeFreeIdRingOf(*st) != result::kOk) return result::kNoMemory;
  return r;
}

std::uint8_t EngineE::ApplyParams(Handle& h, State& st) {
  EngineStateCore& s = st.core;
  const std::uint8_t* p = h.params;
  ParamsHead head{};
  // A bad head returns before any parameter has been applied.
  if (const std::uint8_t r = ReadParamsHead(p, h.paramsLength, head); r != result::kOk) return r;
  const std::uint32_t flags = head.flags;

  const SizeLimits limits = ComputeSizeLimits(p, flags, s);
  s.minArea = limits.floor;
  s.maxArea = limits.ceiling;
  // DeriveConstants left 0, the armed value; HeldOff treats both 0 and -1 as not holding.
  if ((flags & params::flag::kBeamHoldOff) == 0) s.beamResetHoldOff = -1;  // 0xFFFFFFFF: the rule is off

  if ((flags & kClusterStateFlag) != 0 && st.clusterBlock != 0) {
    const std::uint32_t n = dev::LoadU16(h.image + static_cast<std::uint32_t>(st.clusterBlock));
    EngineArena& a = StateArena(s);
    // Two bytes a cluster, run and kind; the steps of 2 * i below depend on that size.
    const std::uint32_t off = ArenaTakeConfig(a, 2 * n);
    if (off == 0) return result::kNoMemory;
    // Each cluster's kind from its flags byte, walking the block's records.
    const std::uint8_t* c = h.image + static_cast<std::uint32_t>(st.clusterBlock) + 2;
    for (std::uint32_t i = 0; i < n; ++i) {
      auto& e = *reinterpret_cast<ClusterState*>(a.Base() + off + 2 * i);
      e.run = 0;
      e.kind = static_cast<std::uint8_t>(c[0] & 0x0F);
      // A record is a flags byte, a count byte and that many 16-bit offsets, so a count of 3 moves
      // on by 8 bytes.
      c += 2 + 2 * static_cast<std::uint32_t>(c[1]);
    }
    st.clustersFirst = Ref<ClusterState>{off};
    st.clustersLast = Ref<ClusterState>{off + 2 * (n - 1)};
  }
  if ((flags & params::flag::kSizeSwitch) != 0) s.sizeSwitch = 1;  // quick touch-down
  if ((flags & params::flag::kNoReleasedDistance) != 0) s.releasedPointDistance = 0;
  s.smoothingSteps = SmoothingStepOf(p[24]);
  s.detectionLevel = PercentLevelOf(p[10], 89, 51);  // the blocking level

  return ApplyCalRectsAndOptions(p, head, s, st.calAreas);
}

void EngineE::ResetFrameStatus(State&, EngineFrame& f) { f.status[0] = 0xFFFFFFFFu; }

// TrackBeams passes this as its reset callback; the Tracks' states are reset together with the
// beam words they were built on.
void EngineE::ResetBeams(State& s) {
  ResetBeamWords(s.core);
  ResetTrackStatesOf<TrackPolicyE>(s);
}

void EngineE::DrawFrameStart(State& s, const std::uint8_t*, drawing::DisplayList* list) {
  StartFrameDrawing(s.core, list);
}

std::uint8_t EngineE::FrameResult(const State& s) {
  // Every id is back in the ring, so no touch holds one: with 10 touches allowed, 10 free gives
  // kNoCandidate and 9 gives kOk.
  return s.ringFree == s.core.maxTouches ? kNoCandidate : result::kOk;
}

}  // namespace engine::e
