// Engine F's reading of sections 2 and 3: the beam-code list after a
// four-byte head, the geometry head with the inner rectangle, the tables and
// the 76-byte groups.
#include "engine/stages/EngineCommon.h"
#include "engine/stages/ScanSections.h"
#include "engine/f/EngineF.h"

namespace engine::f {
namespace {

constexpr std::uint32_t kMaxBeams = 0xFFFF;
constexpr std::int32_t kSection2Head = 4;
// Above this u/d, Reset's (800u/d)^2 leaves 32 bits: no sensor is that
// coarse, so the geometry is refused.
constexpr std::int32_t kMaxUnitPerDivisor = 81;

}  // namespace

std::uint8_t EngineF::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& st) {
  return ReadBeamCodeList(section2, length, h, st.core, kMaxBeams, kSection2Head);
}

std::uint8_t EngineF::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& st) {
  EngineStateCore& s = st.core;
  if (const std::uint8_t r = CopyFramedGeometry(head, length, s); r != result::kOk) return r;
  if (s.u / s.d > kMaxUnitPerDivisor) return result::kMalformed;
  const std::int32_t half = s.u / 2;
  st.innerY0 = Low16(s.rowYMin + half);
  st.innerY1 = Low16(s.rowYMax - half);
  st.innerX0 = Low16(s.rowXMin + half);
  st.innerX1 = Low16(s.rowXMax - half);
  return result::kOk;
}

std::uint8_t EngineF::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length,
                                     State& st) {
  return ReadTables(image + blockOffset, length, blockOffset, st.core);
}

// Positions follow the beam geometry (a step of u plus the gap, each beam's
// band the element); kind 0 is never open.
std::uint8_t EngineF::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                      State& st) {
  std::int32_t at = 0;
  return ReadWideningGroups(data, length, dataOffset, st.core, false, at);
}

}  // namespace engine::f
