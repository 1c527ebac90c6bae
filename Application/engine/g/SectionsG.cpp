// Engine G's readers of the scan pattern: section 2 as blocks of attribute
// and code lists, the geometry head with its inner and central areas, the
// zone grid of at most 28 cells and the short-form groups.
#include "engine/g/EngineG.h"

#include "engine/stages/ScanSections.h"

namespace engine::g {

namespace {

// The central area keeps 10u from the element rows.
constexpr std::int32_t kCentralMargin = 10;
// Flag bytes in whole words.
constexpr std::uint32_t kFlagRound = 4;

}  // namespace

std::uint8_t EngineG::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s) {
  return ReadBlockLists(section2, length, h, s.core);
}

std::uint8_t EngineG::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& st) {
  EngineStateCore& s = st.core;
  s.zoneCellsFirst = Ref<std::uint8_t>{};
  s.zoneCellsEnd = Ref<std::uint8_t>{};
  s.zoneFlagsFirst = Ref<std::uint8_t>{};
  s.zoneFlagsEnd = Ref<std::uint8_t>{};
  if (const std::uint8_t r = CopyGeometryHead(head, length, s); r != result::kOk) return r;
  const std::int32_t half = s.u / 2, central = kCentralMargin * static_cast<std::int32_t>(s.u);
  const std::int32_t y0 = static_cast<std::int16_t>(s.rowYMin), y1 = static_cast<std::int16_t>(s.rowYMax);
  const std::int32_t x0 = static_cast<std::int16_t>(s.rowXMin), x1 = static_cast<std::int16_t>(s.rowXMax);
  st.innerY0 = Low16(y0 + half), st.innerY1 = Low16(y1 - half);
  st.innerX0 = Low16(x0 + half), st.innerX1 = Low16(x1 - half);
  st.centralY0 = Low16(y0 + central), st.centralY1 = Low16(y1 - central);
  st.centralX0 = Low16(x0 + central), st.centralX1 = Low16(x1 - central);
  // Logical coordinates map onto the touch size.
  if (static_cast<std::int16_t>(s.activeWidth) <= 0 || static_cast<std::int16_t>(s.activeHeight) <= 0)
    return result::kMalformed;
  return result::kOk;
}

std::uint8_t EngineG::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length,
                                     State& s) {
  return ReadZoneGridOf<ZoneCellG>(image + blockOffset, length, blockOffset, s.core, kFlagRound, kMaxZoneCells);
}

std::uint8_t EngineG::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                      State& s) {
  s.maxGroupLevel = 0;
  return ParseScanGroupsOf<EngineG>(data, length, dataOffset, s);
}

}  // namespace engine::g
