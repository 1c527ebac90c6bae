#include "engine/stages/ScanSections.h"

namespace engine {

std::uint8_t CopyGeometryHead(const std::uint8_t* head, std::int32_t length, EngineStateCore& s) {
  if (length < static_cast<std::int32_t>(sizeof(scanimage::GeometryHead))) return result::kMalformed;
  const auto& g = *reinterpret_cast<const scanimage::GeometryHead*>(head);
  s.d = g.divisor;
  s.u = g.unit;
  s.gap = g.gap;
  s.outerYa = g.outerYa;
  s.outerYb = g.outerYb;
  s.outerXa = g.outerXa;
  s.outerXb = g.outerXb;
  s.rowYMin = g.rowYMin;
  s.rowYMax = g.rowYMax;
  s.rowXMin = g.rowXMin;
  s.rowXMax = g.rowXMax;
  s.activeX = g.activeX;
  s.activeY = g.activeY;
  s.activeWidth = g.activeWidth;
  s.activeHeight = g.activeHeight;
  s.zoneColumns = g.zoneColumns;
  s.zoneRows = g.zoneRows;
  if (g.divisor == 0 || g.unit == 0) return result::kMalformed;
  return result::kOk;
}

std::uint8_t ReadTables(const std::uint8_t* block, std::int32_t length, std::uint32_t blockOffset, EngineStateCore& s) {
  if (length < static_cast<std::int32_t>(sizeof(scanimage::TableBlockHead))) return result::kMalformed;
  const auto& t = *reinterpret_cast<const scanimage::TableBlockHead*>(block);
  if (t.marker != scanimage::kTableBlockMarker) return result::kBadMarker;
  // The vector length divides by a cosine and looks an angle index up in the
  // cosine table: neither may come from the image unchecked.
  for (const auto& c : t.cosine)
    if (c == 0) return result::kMalformed;
  for (const std::uint8_t i : t.angleIndex)
    if (i > scanimage::kMaxAngleIndex) return result::kMalformed;
  s.cosineTable = blockOffset + static_cast<std::uint32_t>(offsetof(scanimage::TableBlockHead, cosine));
  s.angleIndexTable = blockOffset + static_cast<std::uint32_t>(offsetof(scanimage::TableBlockHead, angleIndex));
  return result::kOk;
}

void PresetOutline(ShadowQuad& q, std::uint8_t kind, const EngineStateCore& s) {
  const std::int16_t ya = s.outerYa, yb = s.outerYb, xa = s.outerXa, xb = s.outerXb;
  switch (kind) {
    case 0: case 1: case 2: case 3:  // kind 0: engine B's axis-0 group of no other kind
      q.p0y = yb, q.p1y = ya, q.p2y = ya, q.p3y = yb;
      q.dy1 = Low16(yb - ya), q.dy2 = Low16(yb - ya);
      break;
    case 4: case 5: case 6:
      q.p0x = xa, q.p1x = xb, q.p2x = xb, q.p3x = xa;
      q.dx1 = Low16(xa - xb), q.dx2 = Low16(xa - xb);
      break;
    case 7: q.p0x = xa, q.p1y = ya, q.p2y = ya, q.p3x = xa, q.min = xa; break;
    case 8: q.p0y = yb, q.p1x = xb, q.p2x = xb, q.p3y = yb, q.max = xb; break;
    case 9: q.p0x = xb, q.p1y = ya, q.p2y = ya, q.p3x = xb, q.max = xb; break;
    case 10: q.p0y = yb, q.p1x = xa, q.p2x = xa, q.p3y = yb, q.min = xa; break;
    default: break;
  }
}

void SetEdgeBytes(ScanGroup& g, bool firstOfAxis, std::int32_t end1, std::int32_t end2, const EngineStateCore& s) {
  SetEdgeBytesOf(g, firstOfAxis, end1, end2, s);
}

std::uint8_t ReadGroupReferences(const std::uint8_t* data, std::int32_t length, std::int32_t& at, ScanGroup& g,
                                 std::uint32_t dataOffset, EngineStateCore& s, std::int32_t& end1, std::int32_t& end2) {
  // A sub-beam run holds at most one reference with flag bit 1 (checked
  // first), at most two with bit 2 alone, none without either: the sensor
  // model's reading of the same flags, so a pattern loads in both or in neither.
  const int runLimit = (g.flags & 0x02) ? 1 : (g.flags & 0x04) ? 2 : 0;
  return ReadGroupReferencesOf(data, length, at, g, dataOffset, s, end1, end2, 4, runLimit);
}

}  // namespace engine
