/*
 * Binds the shared engine templates to engine H, whose exchange with the device is a scan mode and
 * a zone mask of four 32-bit words. TakeDeviceStatus copies both from a fresh frame into the
 * State, and WriteAnswer sends back a separate request and result mask, so what the device
 * reported and what it is asked for stay apart. Two more methods reserve zeroed blocks in the
 * arena and record their offsets in the Handle.
 */
#include "engine/EngineH.h"

#include "engine/EngineCommon.h"

namespace engine {

std::uint8_t EngineH::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) { return CreateOf<EngineH>(h, buffer, size); }
std::uint8_t EngineH::Configure(Handle& h) { return ConfigureOf<EngineH>(h); }
std::uint8_t EngineH::FeedFrame(Handle& h) { return FeedFrameOf<EngineH>(h); }
std::uint8_t EngineH::ProcessFrame(Handle& h, drawing::DisplayList* list) { return ProcessFrameOf<EngineH>(h, list); }
void EngineH::ResetFrames(Handle& h) { ResetFramesOf<EngineH>(h); }

void EngineH::Reset(State& s) {
  ResetCore(s.core);
  s.twentyUnit = Low16(20 * static_cast<std::int32_t>(s.core.u));
}

std::uint8_t EngineH::TakeStateExtras(Handle& h, EngineArena& a) {
  const std::uint32_t off = TakeZeroedCreation(a, kBlockSize);
  // Offset 0 means that the arena had no room, so the Handle is changed only after this test.
  if (off == 0) return result::kNoMemory;
  h.block64 = off;
  return result::kOk;
}

std::uint8_t EngineH::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length, State& s) {
  return ParseZoneGrid(image + blockOffset, length, s);
}

std::uint8_t EngineH::TakeFrameExtras(Handle& h, State& s, EngineArena& a) {
  // Beams are rounded up to groups of 60, plus one block more: 0 beams give 1 block, 60 give 2 and
  // 61 give 3. The 16-bit cast makes the count unsigned before it is widened.
  const std::uint32_t count = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(s.core.frameBeams)) + 59) / 60 + 1;
  const std::uint32_t off = TakeZeroedCreation(a, count * kBlockSize);
  if (off == 0) return result::kNoMemory;
  // The Handle keeps one byte of the count, which equals the full count up to 255 blocks, that is
  // up to 15,240 beams.
  h.reserveCount = static_cast<std::uint8_t>(count & 0xFFu);
  h.reserve = off;
  return result::kOk;
}

void EngineH::TakeDeviceStatus(State& s, const EngineFrame& fresh) {
  s.scanModeUsed = static_cast<std::uint8_t>(fresh.scanMode);
  for (int i = 0; i < 4; ++i) s.deviceZoneMask[i] = static_cast<std::uint32_t>(fresh.status[i]);
}

void EngineH::WriteAnswer(State& s, EngineFrame& retired) {
  retired.scanMode = static_cast<std::uint8_t>(s.scanModeRequest);
  // The result mask goes out here, not the deviceZoneMask that TakeDeviceStatus stored.
  for (int i = 0; i < 4; ++i) retired.status[i] = static_cast<std::uint32_t>(s.resultZoneMask[i]);
}

void EngineH::ResetFrameStatus(State&, EngineFrame&) {}

void EngineH::ResetBeams(State& s) {
  // The constant answers; the beam words and track states join here with
  // the beam tracker and the tracker.
  s.scanModeRequest = 255;
  // With these values WriteAnswer sends mode 255 and four words of ones until something changes
  // the request or the result mask.
  s.scanModeUsed = 255;
  for (int i = 0; i < 4; ++i) {
    s.resultZoneMask[i] = 0xFFFFFFFFu;
    s.deviceZoneMask[i] = 0xFFFFFFFFu;
  }
}

// ---- stages still to be filled in ----

std::uint8_t EngineH::ParseHardwareLayout(const std::uint8_t*, std::int32_t, Handle&, State&) { return result::kOk; }
std::uint8_t EngineH::ParseGeometry(const std::uint8_t*, std::int32_t, State&) { return result::kOk; }
std::uint8_t EngineH::ParseZoneGrid(const std::uint8_t*, std::int32_t, State&) { return result::kOk; }
std::uint8_t EngineH::ParseScanGroups(const std::uint8_t*, std::int32_t, State&) { return result::kOk; }
std::uint8_t EngineH::ApplyParams(Handle&, State&) { return result::kOk; }

void EngineH::DrawFrameStart(State& s, drawing::DisplayList* list) { StartFrameDrawing(s.core, list); }
// Opens the frame's arena; UpdateTracks closes it, so it has to run later in the same frame.
void EngineH::AgeTracks(State& s) { BeginFrameArena(s.core); }
std::uint8_t EngineH::TrackBeams(State&) { return result::kOk; }
void EngineH::ExtractShadows(State&) {}
void EngineH::BuildCandidates(State&) {}
void EngineH::UpdateTracks(State& s) { EndFrameArena(s.core); }

}  // namespace engine
