/*
 * Binds the shared stages to engine H: most methods pass the state to a template filled with this
 * engine's policies, and the rest handle its own layout, buffers and scan status. Around a frame,
 * TakeDeviceStatus brings in what the device used, the stages work on the common state, and
 * WriteAnswer puts out the next request. ResetBeams returns beams, zone cells and Tracks to their
 * start, and TrackBeams hands it to the shared stage as a callback.
 */
#include "engine/h/EngineH.h"

#include "engine/stages/BeamTracker.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/stages/Tracker.h"
#include "engine/h/PoliciesH.h"

namespace engine {

// The host's row, the creation and the frame reset are made over this engine.
static_assert(EngineContract<EngineH> && EngineCreation<EngineH> && EngineFrameReset<EngineH>);

std::uint8_t EngineH::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
  return CreateOf<EngineH>(h, buffer, size);
}
std::uint8_t EngineH::Configure(Handle& h) { return ConfigureOf<EngineH>(h); }
std::uint8_t EngineH::FeedFrame(Handle& h) { return FeedFrameOf<EngineH>(h); }
std::uint8_t EngineH::ProcessFrame(Handle& h, drawing::DisplayList* list) { return ProcessFrameOf<EngineH>(h, list); }
void EngineH::ResetFrames(Handle& h) { ResetFramesOf<EngineH>(h); }

void EngineH::Reset(State& s) {
  ResetCore(s.core);
  // Derived from the core's u, so it follows ResetCore; a u of 10 gives 200.
  s.twentyUnit = Low16(20 * static_cast<std::int32_t>(s.core.u));
}

std::uint8_t EngineH::TakeStateExtras(Handle& h, EngineArena& a) {
  const std::uint32_t off = TakeZeroedCreation(a, kBlockSize);
  // Offset 0 stands for no room, so the handle takes the offset only after this test.
  if (off == 0) return result::kNoMemory;
  h.block64 = off;
  return result::kOk;
}

std::uint8_t EngineH::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length,
                                     State& s) {
  return ParseZoneGrid(image + blockOffset, length, blockOffset, s);
}

// The section holds a 4-byte head with the block count n in byte 3, n block heads of 6 bytes, the
// beam entries and an end mark. totalBeams is zeroed first, so a malformed section leaves no
// beams, and the two handle offsets are written only once every check has passed.
std::uint8_t EngineH::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s) {
  EngineStateCore& c = s.core;
  c.totalBeams = 0;
  for (int i = 0; i < 3; ++i) h.section2Head[i] = section2[i + 1];
  const std::int64_t n = section2[3];
  // With n = 2 the entries start at 4 + 12 = 16. The length test has to come before the block
  // heads are read, since n comes from the data.
  const std::int64_t entries = 4 + 6 * n;
  if (entries > length) return result::kMalformed;
  std::int64_t total = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const auto& head = *reinterpret_cast<const scanimage::EntryBlockHead*>(section2 + 4 + 6 * k);
    if (head.drive[0] > kMaxDriveSelect || head.drive[3] > kMaxDriveLevel || head.drive[2] > kMaxDriveLevel)
      return result::kMalformed;
    total += static_cast<std::uint16_t>(head.count);
  }
  constexpr std::int64_t kEntry = sizeof(scanimage::BeamEntry);
  // The extra entry leaves room for the end mark, and the upper limit is what the 16-bit
  // totalBeams can hold. The 64-bit sum cannot overflow, even with 255 counts of 65535.
  if ((total + 1) * kEntry + entries > length || total > 0xFFFF) return result::kMalformed;
  auto endMark = [&](std::int64_t at) {
    return dev::LoadU16(section2 + at) == 0xFFFF && dev::LoadU16(section2 + at + 2) == 0xFFFF;
  };
  for (std::int64_t i = 0; i < total; ++i) {
    const std::int64_t at = entries + kEntry * i;
    // An entry must name one of the n blocks, and an end mark met early means that the counts and
    // the list disagree.
    if (section2[at + offsetof(scanimage::BeamEntry, block)] >= n || endMark(at)) return result::kMalformed;
  }
  if (!endMark(entries + kEntry * total)) return result::kMalformed;
  // Positions are kept as offsets from the image start, so section2 must point into h.image.
  const auto sectionOffset = static_cast<std::uint32_t>(section2 - h.image);
  h.firstBlockHead = sectionOffset + 4;
  h.firstBeamEntry = sectionOffset + static_cast<std::uint32_t>(entries);
  c.totalBeams = static_cast<std::uint16_t>(total);
  return result::kOk;
}

std::uint8_t EngineH::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& s) {
  return CopyGeometryHead(head, length, s.core);
}

std::uint8_t EngineH::ParseZoneGrid(const std::uint8_t* block, std::int32_t length, std::uint32_t blockOffset,
                                    State& s) {
  static_assert(kMaxZoneCellsH == kMaxZoneCells);
  return ReadZoneGridOf<ZoneCellH>(block, length, blockOffset, s.core);
}

std::uint8_t EngineH::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                      State& s) {
  return ParseScanGroupsOf<EngineH>(data, length, dataOffset, s);
}

std::uint8_t EngineH::ApplyParams(Handle& h, State& s) { return ApplyParamsOf<EngineH>(h, s); }

std::uint8_t EngineH::TakeFrameExtras(Handle& h, State& s, EngineArena& a) {
  // One 64-byte block for every 60 beams begun, plus one: 120 beams give 179 / 60 + 1 = 3 blocks,
  // 121 give 4, and 0 still gives 1. frameBeams must be set before this call.
  const std::uint32_t count = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(s.core.frameBeams)) + 59) / 60 + 1;
  const std::uint32_t off = TakeZeroedCreation(a, count * kBlockSize);
  if (off == 0) return result::kNoMemory;
  h.reserveCount = static_cast<std::uint8_t>(count & 0xFFu);
  h.reserve = off;
  return result::kOk;
}

void EngineH::TakeDeviceStatus(State& s, const EngineFrame& fresh) {
  s.scanModeUsed = static_cast<std::uint8_t>(fresh.scanMode);
  for (int i = 0; i < 4; ++i) s.deviceZoneMask[i] = static_cast<std::uint32_t>(fresh.status[i]);
}

// Uses the same frame fields that TakeDeviceStatus reads, now for the request instead of the
// report.
void EngineH::WriteAnswer(State& s, EngineFrame& retired) {
  retired.scanMode = static_cast<std::uint8_t>(s.scanModeRequest);
  for (int i = 0; i < 4; ++i) retired.status[i] = static_cast<std::uint32_t>(s.resultZoneMask[i]);
}

void EngineH::ResetFrameStatus(State&, EngineFrame&) {}

// Both the requested and the used side go back to mode 255 and full masks, so no narrowed scan
// from before the reset lives on.
void EngineH::ResetBeams(State& s) {
  ResetBeamWords(s.core);
  s.scanModeRequest = 255;
  s.scanModeUsed = 255;
  for (int i = 0; i < 4; ++i) {
    s.resultZoneMask[i] = 0xFFFFFFFFu;
    s.deviceZoneMask[i] = 0xFFFFFFFFu;
  }
  EngineArena& a = StateArena(s.core);
  const std::uint32_t first = Ref<std::uint8_t>(s.core.zoneCellsFirst).off,
                      end = Ref<std::uint8_t>(s.core.zoneCellsEnd).off;
  // A first offset of 0 means there are no zone cells, and a partial cell at the end is left out.
  for (std::uint32_t at = first; first != 0 && at + sizeof(ZoneCellH) <= end; at += sizeof(ZoneCellH))
    reinterpret_cast<ZoneCellH*>(a.Base() + at)->countdown = 0;
  ResetTrackStates(s);
}

void EngineH::ResetTrackStates(State& s) { ResetTrackStatesOf<TrackPolicyH>(s); }

// Engine H takes every group.
bool EngineH::SkipsGroup(const State&, const ScanGroup&) { return false; }

std::int16_t EngineH::VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image) {
  // The qualifier is needed: the bare name would find this member, which takes the whole state
  // instead of the core.
  return engine::VectorLength(dx, dy, s.core, image);
}

void EngineH::DrawFrameStart(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  StartFrameDrawing(s.core, list);
  // StartFrameDrawing is called even without a list; the drawing below dereferences it and must
  // stay behind this test.
  if (list == nullptr) return;
  DrawZoneRecordCells<ZoneLayoutH>(s, image, *list);
  DrawTouchRects(s.core, *list);
}

void EngineH::AgeTracks(State& s) { AgeTracksOf<TrackPolicyH>(s); }

std::uint8_t EngineH::TrackBeams(State& s, const std::uint8_t* image) {
  // The shared stage gets only the core, so the callback carries the full state that ResetBeams
  // needs.
  return TrackBeamsOf<TrackerH>(s.core, 0, image, [&] { ResetBeams(s); });
}

void EngineH::ExtractShadows(State& s, const std::uint8_t* image) { ExtractShadowsOf<EngineH>(s, image); }

void EngineH::BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  // Only the core is passed; the ghost policy gets back to the engine H state through StateOfH to
  // set scanModeRequest to 255.
  BuildCandidatesOf<CandidatePolicyH>(s.core, list, image);
}

void EngineH::UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list,
                           const std::uint8_t* params) {
  UpdateTracksOf<TrackPolicyH>(s, image, list, params);
}

}  // namespace engine
