// Engine C's readers of the scan pattern: section 2 and the groups in the
// forms the third family shares, the geometry head and the zone grid.
#include "engine/c/EngineC.h"

#include "engine/stages/ScanSections.h"

namespace engine::c {

std::uint8_t EngineC::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s) {
  return ReadBeamBlocks(section2, length, h, s.core);
}

std::uint8_t EngineC::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& st) {
  EngineStateCore& s = st.core;
  // The zone references and the cell count are cleared before the head is read, so a head that
  // fails leaves nothing behind of an earlier zone grid.
  s.zoneCellsFirst = Ref<std::uint8_t>{};
  s.zoneCellsEnd = Ref<std::uint8_t>{};
  s.zoneFlagsFirst = Ref<std::uint8_t>{};
  s.zoneFlagsEnd = Ref<std::uint8_t>{};
  st.zoneCellCount = 0;
  if (const std::uint8_t r = CopyGeometryHead(head, length, s); r != result::kOk) return r;
  // With u = 4 the margin is 60, so an active x range of 0 to 1000 leaves innerX1 = 60 and innerX2
  // = 940.
  const std::int32_t margin = 15 * static_cast<std::int32_t>(s.u);
  st.innerY1 = Low16(static_cast<std::int16_t>(s.rowYMin) + margin);
  st.innerY2 = Low16(static_cast<std::int16_t>(s.rowYMax) - margin);
  st.innerX1 = Low16(static_cast<std::int16_t>(s.rowXMin) + margin);
  st.innerX2 = Low16(static_cast<std::int16_t>(s.rowXMax) - margin);
  return result::kOk;
}

std::uint8_t EngineC::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length,
                                     State& s) {
  return ParseZoneGrid(image + blockOffset, length, blockOffset, s);
}

// Flag bytes are kept in whole words.
std::uint8_t EngineC::ParseZoneGrid(const std::uint8_t* body, std::int32_t length, std::uint32_t bodyOffset, State& s) {
  if (const std::uint8_t r = ReadZoneGridOf<ZoneCellC>(body, length, bodyOffset, s.core, 4); r != result::kOk) return r;
  // A failed read returns above and keeps the earlier count, which is 0 after ParseGeometry.
  s.zoneCellCount = static_cast<std::uint8_t>(s.core.zoneColumns * s.core.zoneRows);
  return result::kOk;
}

std::uint8_t EngineC::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                      State& s) {
  return ParseLongScanGroupsOf<EngineC>(data, length, dataOffset, s);
}

// Kinds 8 and 9 are refused; SetOpenEnds treats 10 like 5, 6 and 7.
bool EngineC::AcceptsKind(std::uint8_t kind) { return kind <= 7 || kind == 10; }

void EngineC::SetOpenEnds(LongScanGroup& g, bool firstOfAxis, const LongGroupEnds& e, const EngineStateCore& s) {
  const std::uint8_t kind = g.kind;
  g.lowOpen = 0;
  g.highOpen = 0;
  // The first group of an axis and kinds 1 and 4 keep both ends closed, whatever their
  // coordinates.
  if (firstOfAxis || kind == 1 || kind == 4) return;
  std::int32_t low = 0, high = 0;
  if (kind == 0 || kind == 2 || kind == 3) {
    low = s.rowXMin, high = s.rowXMax;
  } else if (kind == 5 || kind == 6 || kind == 7 || kind == 10) {
    low = s.rowYMin, high = s.rowYMax;
  } else {
    return;
  }
  // One of the two coordinates short of the rectangle is enough to open an end: with low = 0, a0 =
  // 0 and a1 = 12 set lowOpen. FillShortGaps later closes a gap at the group's end only when
  // highOpen is set.
  if (e.a0 > low || e.a1 > low) g.lowOpen = kEdgeOpenLow;
  if (e.b0 < high || e.b1 < high) g.highOpen = kEdgeOpenHigh;
}

}  // namespace engine::c
