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
    case 1: case 2: case 3:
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
  const std::int32_t ax0 = s.rowXMin, ax1 = s.rowXMax, ay0 = s.rowYMin, ay1 = s.rowYMax;
  const std::int32_t s1 = g.start1, s2 = g.start2;
  bool low = false, high = false;
  switch (static_cast<std::uint8_t>(g.kind)) {
    case 2: case 3:
      low = !firstOfAxis && (s1 > ax0 || s2 > ax0);
      high = !firstOfAxis && (end1 < ax1 || end2 < ax1);
      break;
    case 5: case 6:
      low = !firstOfAxis && (s1 > ay0 || s2 > ay0);
      high = !firstOfAxis && (end1 < ay1 || end2 < ay1);
      break;
    case 7: low = s1 > ax0 || s2 > ay0, high = true; break;
    case 8: low = true, high = end1 < ay1 || end2 < ax1; break;
    case 9: low = true, high = end1 < ax1 || end2 > ay0; break;
    case 10: low = s1 < ay1 || s2 > ax0, high = true; break;
    default: break;  // kinds 1 and 4 span the whole side
  }
  const std::uint8_t kind = g.kind;
  g.lowEdge = static_cast<std::uint8_t>(kind | (low ? kEdgeOpenLow : 0));
  g.highEdge = static_cast<std::uint8_t>(kind | (high ? kEdgeOpenHigh : 0));
}

std::uint8_t ReadGroupReferences(const std::uint8_t* data, std::int32_t length, std::int32_t& at, ScanGroup& g,
                                 std::uint32_t dataOffset, EngineStateCore& s, std::int32_t& end1, std::int32_t& end2) {
  const beams::Steps st = beams::StepsOf(s.u, s.gap, g.flags, g.kind);
  const std::uint32_t beamCount = static_cast<std::uint16_t>(s.totalBeams);
  std::uint8_t* words = StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off;
  // A sub-beam run holds at most one reference with flag bit 1 (checked
  // first), at most two with bit 2 alone, none without either: the sensor
  // model's reading of the same flags, so a pattern loads in both or in neither.
  const int runLimit = (g.flags & 0x02) ? 1 : (g.flags & 0x04) ? 2 : 0;
  std::int32_t pos1 = g.start1 + st.sign1 * st.p2;
  std::int32_t pos2 = g.start2 + st.sign2 * st.p2;
  std::uint32_t positions = 0;
  int run = 0;
  bool afterFullStep = false;
  bool any = false;
  for (;; at += 2) {
    if (at < 0 || at > length - 2) return result::kMalformed;
    const std::uint16_t v = dev::LoadU16(data + at);
    if (v == scanimage::kReferenceEnd) break;
    const std::uint32_t index = v & scanimage::kReferenceIndexMask;
    const int stepKind = v >> scanimage::kReferenceStepShift;
    if (index >= beamCount) return result::kMalformed;
    std::uint8_t* w = words + 4 * index;
    dev::StoreU32(w, dev::LoadU32(w) & ~kBeamUngrouped);
    const std::uint32_t here = dataOffset + static_cast<std::uint32_t>(at);
    if (!any) g.firstRef = here;
    g.lastRef = here;
    any = true;
    if (stepKind == 1) {
      // A run follows a reference that stepped both sides.
      if (run == 0 && !afterFullStep) return result::kMalformed;
      if (run == 0) ++positions;
      if (++run > runLimit) return result::kMalformed;
      continue;
    }
    run = 0;
    ++positions;
    afterFullStep = stepKind == 0;
    if (stepKind != 3) pos1 += st.sign1 * st.Pitch();
    if (stepKind != 2) pos2 += st.sign2 * st.Pitch();
  }
  // The list holds a reference, and no run reaches the end mark.
  if (!any || run != 0) return result::kMalformed;
  at += 2;
  g.beamCount = static_cast<std::uint16_t>(positions & 0xFFFFu);
  end1 = pos1 + st.sign1 * st.p2;
  end2 = pos2 + st.sign2 * st.p2;
  return result::kOk;
}

}  // namespace engine
