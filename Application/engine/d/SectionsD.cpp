// Engine D's readers of the scan pattern: section 2 and the long-form groups
// in the forms the third family shares, its geometry head and zone grid.
#include "engine/d/EngineD.h"

#include "engine/stages/ScanSections.h"

namespace engine::d {

std::uint8_t EngineD::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s) {
  return ReadBeamBlocks(section2, length, h, s.core);
}

std::uint8_t EngineD::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& st) {
  EngineStateCore& s = st.core;
  s.zoneCellsFirst = Ref<std::uint8_t>{};
  s.zoneCellsEnd = Ref<std::uint8_t>{};
  s.zoneFlagsFirst = Ref<std::uint8_t>{};
  s.zoneFlagsEnd = Ref<std::uint8_t>{};
  if (const std::uint8_t r = CopyGeometryHead(head, length, s); r != result::kOk) return r;
  const std::int32_t half = s.u / 2, central = 20 * static_cast<std::int32_t>(s.u);
  const std::int32_t y1 = static_cast<std::int16_t>(s.rowYMin), y2 = static_cast<std::int16_t>(s.rowYMax);
  const std::int32_t x1 = static_cast<std::int16_t>(s.rowXMin), x2 = static_cast<std::int16_t>(s.rowXMax);
  st.innerY1 = Low16(y1 + half), st.innerY2 = Low16(y2 - half);
  st.innerX1 = Low16(x1 + half), st.innerX2 = Low16(x2 - half);
  st.centralY1 = Low16(y1 + central), st.centralY2 = Low16(y2 - central);
  st.centralX1 = Low16(x1 + central), st.centralX2 = Low16(x2 - central);
  // The logical range maps onto W x H; the stages divide by u / 2, so a
  // unit of 1 is refused with the rest.
  if (static_cast<std::int16_t>(s.activeWidth) <= 0 || static_cast<std::int16_t>(s.activeHeight) <= 0 || s.u < 2)
    return result::kMalformed;
  return result::kOk;
}

// Cell records are read at +0 (masks) and +24 (rectangle); flag bytes in whole words.
std::uint8_t EngineD::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length,
                                     State& s) {
  return ReadZoneGridOf<ZoneCellD>(image + blockOffset, length, blockOffset, s.core, 4, kMaxZoneCells);
}

// Every group's level is kept; a level-0 group is accepted here although no
// scan mode ever selects it, so the frames never walk it.
std::uint8_t EngineD::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                      State& st) {
  if (const std::uint8_t r = ParseLongScanGroupsOf<EngineD>(data, length, dataOffset, st); r != result::kOk) return r;
  EngineArena& a = StateArena(st.core);
  for (int axis = 0; axis < 2; ++axis) {
    std::uint8_t bits = 0;
    // The last group of an axis does not add its level.
    for (Ref<ScanGroupD> r{Ref<ScanGroup>(st.core.firstGroup[axis]).off}; r && Ref<ScanGroupD>(a.At(r)->next);
         r = a.At(r)->next)
      bits = static_cast<std::uint8_t>(bits | a.At(r)->level);
    st.groupBits[axis] = bits;
  }
  return result::kOk;
}

void EngineD::SetOpenEnds(ScanGroupD& g, bool firstOfAxis, const LongGroupEnds& e, const EngineStateCore& s) {
  const std::uint8_t kind = g.kind;
  const std::int32_t xMin = s.rowXMin, xMax = s.rowXMax, yMin = s.rowYMin, yMax = s.rowYMax;
  bool low = false, high = false;
  switch (kind) {
    case 0:
    case 2:
    case 3:
      low = !firstOfAxis && (e.a0 > xMin || e.a1 > xMin);
      high = !firstOfAxis && (e.b0 < xMax || e.b1 < xMax);
      break;
    case 5:
    case 6:
      low = !firstOfAxis && (e.a0 > yMin || e.a1 > yMin);
      high = !firstOfAxis && (e.b0 < yMax || e.b1 < yMax);
      break;
    case 7: low = e.a0 > xMin || e.a1 > xMin, high = true; break;
    case 10: low = e.a0 < yMax || e.a1 > xMin, high = true; break;
    default: break;  // kinds 1 and 4 span the whole side
  }
  g.lowOpen = static_cast<std::uint8_t>(kind | (low ? kEdgeOpenLow : 0));
  g.highOpen = static_cast<std::uint8_t>(kind | (high ? kEdgeOpenHigh : 0));
}

}  // namespace engine::d
