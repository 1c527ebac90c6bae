/*
 * Binds the shared engine templates to engine A: the entry points forward to the templates, and
 * the other methods act on the State they are given. The device's status word passes through that
 * State in both directions. TakeDeviceStatus splits the first word of a fresh frame into level
 * bits and zone bits, and WriteAnswer puts the State's own statusWord into the same slot of a
 * retired frame. ResetBeams gives all these words their start values.
 */
#include "engine/EngineA.h"

#include "engine/EngineCommon.h"

namespace engine {

std::uint8_t EngineA::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) { return CreateOf<EngineA>(h, buffer, size); }
std::uint8_t EngineA::Configure(Handle& h) { return ConfigureOf<EngineA>(h); }
std::uint8_t EngineA::FeedFrame(Handle& h) { return FeedFrameOf<EngineA>(h); }
std::uint8_t EngineA::ProcessFrame(Handle& h) { return ProcessFrameOf<EngineA>(h); }
void EngineA::ResetFrames(Handle& h) { ResetFramesOf<EngineA>(h); }

void EngineA::Reset(State& s) {
  ResetCore(s.core);
  const std::int32_t u = s.core.u, d = s.core.d;
  // ResetCore has to come first, because u and d are read from the core it leaves behind. The
  // quotient is truncated, so u = 7 and d = 8 give 420 / 8 = 52.
  s.sixtyUnitPerD = Low32(DivTrunc(60 * u, d));
  s.hundredTwentyUnitPerD = Low32(DivTrunc(120 * u, d));
  s.iconGroups = Ref<std::uint8_t>{};
}

std::uint8_t EngineA::TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }

std::uint8_t EngineA::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length, State& s) {
  if (length < kTableBlockMinLength) return result::kMalformed;
  // The length test above comes first, so the marker is not loaded from a block that is too short.
  if (dev::LoadU16(image + blockOffset) != scanimage::kTableBlockMarker) return result::kBadMarker;
  // Both table positions count from the start of the image, not of the block, so they are used
  // together with the same image pointer.
  s.core.cosineTable = blockOffset + kCosineTableOffset;
  s.core.angleIndexTable = blockOffset + kAngleIndexTableOffset;
  return result::kOk;
}

std::uint8_t EngineA::TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }

void EngineA::TakeDeviceStatus(State& s, const EngineFrame& fresh) {
  const std::uint32_t w0 = fresh.status[0];
  s.deviceScanLevel = w0 & status_word::kLevelMask;
  s.deviceZoneMask = w0 & status_word::kZoneMask;
}

void EngineA::WriteAnswer(State& s, EngineFrame& retired) { retired.status[0] = static_cast<std::uint32_t>(s.statusWord); }

void EngineA::ResetFrameStatus(State& s, EngineFrame& f) { f.status[0] = static_cast<std::uint32_t>(s.statusWord); }

void EngineA::ResetBeams(State& s) {
  // The zone-status words' start values; the beam words and track states
  // join here with the beam tracker and the tracker.
  s.requestedScanLevel = status_word::kLevelMask;
  s.deviceScanLevel = status_word::kLevelMask;
  s.ownZoneMask = 0xFFFFFFFFu;
  s.deviceZoneMask = 0xFFFFFFFFu;
  s.statusWord = 0xFFFFFFFFu;
  s.statusHoldOff = 0;
  s.zoneTimer = 1500;
  s.levelHoldOff = 1500;
}

// ---- stages still to be filled in ----

std::uint8_t EngineA::ParseHardwareLayout(const std::uint8_t*, std::int32_t, Handle&, State&) { return result::kOk; }
std::uint8_t EngineA::ParseGeometry(const std::uint8_t*, std::int32_t, State&) { return result::kOk; }
std::uint8_t EngineA::ParseScanGroups(const std::uint8_t*, std::int32_t, State&) { return result::kOk; }
std::uint8_t EngineA::ApplyParams(Handle&, State&) { return result::kOk; }

void EngineA::DrawFrameStart(State& s) { StartFrameDrawing(s.core); }
// Opens the frame's arena that UpdateTracks closes, so the two belong around the stages between
// them.
void EngineA::AgeTracks(State& s) { BeginFrameArena(s.core); }
std::uint8_t EngineA::TrackBeams(State&) { return result::kOk; }
void EngineA::ExtractShadows(State&) {}
void EngineA::BuildCandidates(State&) {}
void EngineA::UpdateTracks(State& s) { EndFrameArena(s.core); }
void EngineA::UpdateZoneStatus(State&) {}

}  // namespace engine
