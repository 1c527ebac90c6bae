/*
 * Fits engine A into the shared stage templates by supplying its layouts, policies and State.
 * Parsing derives the active area and a grid of widened zone cells from the geometry head; in a
 * frame, the device's status word decides which scan groups are skipped and which zone mask the
 * beam tracker gets. The stages pass their data through the State: Tracks and cells feed
 * UpdateZoneStatus, which builds the statusWord that WriteAnswer returns. ResetBeams puts the
 * words, cells and Tracks back to their start together.
 */
#include "engine/a/EngineA.h"

#include "engine/stages/BeamTracker.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/ScanSections.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/ZoneStatus.h"
#include "engine/a/PoliciesA.h"

namespace engine {

// The host's row, the creation and the frame reset are made over this engine.
static_assert(EngineContract<EngineA> && EngineCreation<EngineA> && EngineFrameReset<EngineA>);

std::uint8_t EngineA::Create(Handle& h, std::uint8_t* buffer, std::int32_t size) {
  return CreateOf<EngineA>(h, buffer, size);
}
std::uint8_t EngineA::Configure(Handle& h) { return ConfigureOf<EngineA>(h); }
std::uint8_t EngineA::FeedFrame(Handle& h) { return FeedFrameOf<EngineA>(h); }
std::uint8_t EngineA::ProcessFrame(Handle& h, drawing::DisplayList* list) { return ProcessFrameOf<EngineA>(h, list); }
void EngineA::ResetFrames(Handle& h) { ResetFramesOf<EngineA>(h); }

void EngineA::Reset(State& s) {
  ResetCore(s.core);
  const std::int32_t u = s.core.u, d = s.core.d;
  // Read u and d only after ResetCore, which may set the core they come from.
  s.sixtyUnitPerD = Low32(DivTrunc(60 * u, d));
  s.hundredTwentyUnitPerD = Low32(DivTrunc(120 * u, d));
  s.iconGroups = Ref<IconGroup>{};
}

std::uint8_t EngineA::TakeStateExtras(Handle&, EngineArena&) { return result::kOk; }

std::uint8_t EngineA::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length,
                                     State& s) {
  return ReadTables(image + blockOffset, length, blockOffset, s.core);
}

std::uint8_t EngineA::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s) {
  return ReadBlockLists(section2, length, h, s.core);
}

std::uint8_t EngineA::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& s) {
  EngineStateCore& c = s.core;
  // The head is copied into the core first, because the area, the grid size and the unit used
  // below are read from there.
  if (const std::uint8_t r = CopyGeometryHead(head, length, c); r != result::kOk) return r;
  const std::int32_t ax = c.activeX, ay = c.activeY, aw = c.activeWidth, ah = c.activeHeight;
  s.activeTop = c.activeY;
  s.activeBottom = Low16(ay + ah);
  s.activeLeft = c.activeX;
  s.activeRight = Low16(ax + aw);
  const int columns = c.zoneColumns, rows = c.zoneRows;
  // Checked before the grid is taken, since each cell needs its own bit in a 32-bit mask.
  if (columns * rows > kMaxZoneCellsA) return result::kMalformed;
  const std::int32_t tenU = 10 * static_cast<std::int32_t>(c.u);
  // A grid without columns or rows gets size 0 here instead of a division by zero.
  const std::int32_t cw = columns == 0 ? 0 : aw / columns;
  const std::int32_t ch = rows == 0 ? 0 : ah / rows;
  const std::uint8_t r = TakeZoneGrid<ZoneCellA>(c, [&](int k, int row, int col, ZoneCellA& cell) {
    const std::int32_t x0 = ax + col * cw, y0 = ay + row * ch;
    // The last column runs to the edge of the area and takes up the remainder: a width of 100 in 3
    // columns gives 33, 33 and 34. Rows work the same way.
    const std::int32_t x1 = col + 1 == columns ? ax + aw : x0 + cw;
    const std::int32_t y1 = row + 1 == rows ? ay + ah : y0 + ch;
    // Cell k owns bit k + 1, so cell 0 has mask 2 and bit 0 belongs to no cell.
    cell.mask = 2u << k;
    // Each side moves out by ten units, so neighbouring cells overlap by twenty and a point near a
    // border lies in both.
    cell.left = Low16(x0 - tenU);
    cell.top = Low16(y0 - tenU);
    cell.right = Low16(x1 + tenU);
    cell.bottom = Low16(y1 + tenU);
  });
  if (r != result::kOk) return r;
  // The inner bounds move inward by the same ten units by which the cells move outward.
  s.innerYMin = Low16(c.rowYMin + tenU);
  s.innerYMax = Low16(c.rowYMax - tenU);
  s.innerXMin = Low16(c.rowXMin + tenU);
  s.innerXMax = Low16(c.rowXMax - tenU);
  return result::kOk;
}

std::uint8_t EngineA::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                      State& s) {
  return ParseScanGroupsOf<EngineA>(data, length, dataOffset, s);
}

std::uint8_t EngineA::ApplyParams(Handle& h, State& s) { return ApplyParamsOf<EngineA>(h, s); }

std::uint8_t EngineA::TakeFrameExtras(Handle&, State&, EngineArena&) { return result::kOk; }

void EngineA::TakeDeviceStatus(State& s, const EngineFrame& fresh) {
  const std::uint32_t w0 = fresh.status[0];
  // Both parts keep their bit positions, so they can be compared with and joined to other status
  // words without shifting.
  s.deviceScanLevel = w0 & status_word::kLevelMask;
  s.deviceZoneMask = w0 & status_word::kZoneMask;
}

void EngineA::WriteAnswer(State& s, EngineFrame& retired) {
  retired.status[0] = static_cast<std::uint32_t>(s.statusWord);
}

void EngineA::ResetFrameStatus(State& s, EngineFrame& f) { f.status[0] = static_cast<std::uint32_t>(s.statusWord); }

void EngineA::ResetBeams(State& s) {
  ResetBeamWords(s.core);
  s.requestedScanLevel = status_word::kLevelMask;
  s.deviceScanLevel = status_word::kLevelMask;
  s.ownZoneMask = 0xFFFFFFFFu;
  s.deviceZoneMask = 0xFFFFFFFFu;
  s.statusWord = 0xFFFFFFFFu;
  s.statusHoldOff = 0;
  // UpdateZoneStatusA takes the frame interval off this timer, so at 10 ms a frame it lasts 150
  // frames. Meanwhile the ownZoneMask of all ones set above is what gets requested.
  s.zoneTimer = 1500;
  s.levelHoldOff = 1500;
  EngineArena& a = StateArena(s.core);
  const std::uint32_t first = Ref<std::uint8_t>(s.core.zoneCellsFirst).off,
                      end = Ref<std::uint8_t>(s.core.zoneCellsEnd).off;
  // Offset 0 means that no grid was taken, so nothing is touched then. Clearing the countdowns
  // keeps cells from staying open for Tracks from before the reset.
  for (std::uint32_t at = first; first != 0 && at + sizeof(ZoneCellA) <= end; at += sizeof(ZoneCellA))
    reinterpret_cast<ZoneCellA*>(a.Base() + at)->countdown = 0;
  ResetTrackStates(s);
}

void EngineA::ResetTrackStates(State& s) { ResetTrackStatesOf<TrackPolicyA>(s); }

bool EngineA::SkipsGroup(const State& s, const ScanGroup& g) {
  // The comparison is unsigned, so a group with level word 0 is never skipped.
  return static_cast<std::uint32_t>(g.levelWord) > static_cast<std::uint32_t>(s.deviceScanLevel);
}

std::int16_t EngineA::VectorLength(std::int32_t dx, std::int32_t dy, const State& s, const std::uint8_t* image) {
  // The namespace qualifier is needed: the plain name would find this member instead of the shared
  // function.
  return engine::VectorLength(dx, dy, s.core, image);
}

void EngineA::DrawFrameStart(State& s, const std::uint8_t*, drawing::DisplayList* list) {
  StartFrameDrawing(s.core, list);
  // The shared start runs without a list too; the calls below dereference it and must come after
  // this test.
  if (list == nullptr) return;
  DrawZoneGridCells<ZoneLayoutA>(s, *list);
  DrawTouchRects(s.core, *list);
}

void EngineA::AgeTracks(State& s) { AgeTracksOf<TrackPolicyA>(s); }

std::uint8_t EngineA::TrackBeams(State& s, const std::uint8_t* image) {
  // The callback lets the shared tracker trigger this engine's whole reset, including cells and
  // Track states, in the middle of the stage. Since deviceZoneMask is among the values reset, it
  // may have changed when the call returns.
  return TrackBeamsOf<TrackerA>(s.core, s.deviceZoneMask, image, [&] { ResetBeams(s); });
}

void EngineA::ExtractShadows(State& s, const std::uint8_t* image) { ExtractShadowsOf<EngineA>(s, image); }

void EngineA::BuildCandidates(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  BuildCandidatesOf<CandidatePolicyA>(s.core, list, image);
}

void EngineA::UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list,
                           const std::uint8_t* params) {
  UpdateTracksOf<TrackPolicyA>(s, image, list, params);
}
// Belongs after UpdateTracks, because the cells are chosen from the predicted positions, states,
// ages and speeds of the Tracks.
void EngineA::UpdateZoneStatus(State& s, const std::uint8_t*) { UpdateZoneStatusA(s); }

}  // namespace engine
