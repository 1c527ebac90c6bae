// Engine E's reading of sections 2 and 3: the beam-code list, the geometry
// head, the scan groups with one 4-byte beam word each and the cluster block.
#include "device/ByteOrder.h"
#include "engine/kernel/BeamGeometry.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/ScanSections.h"
#include "engine/e/EngineE.h"

namespace engine::e {
namespace {

// A frame's length is a u16 count of one byte a beam.
constexpr std::uint32_t kMaxBeams = 0xFFFF;

}  // namespace

std::uint8_t EngineE::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& st) {
  return ReadBeamCodeList(section2, length, h, st.core, kMaxBeams);
}

std::uint8_t EngineE::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& st) {
  return CopyFramedGeometry(head, length, st.core);
}

std::uint8_t EngineE::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length,
                                     State& st) {
  return ReadTables(image + blockOffset, length, blockOffset, st.core);
}

// Positions follow the beam geometry: from each start, a step of u plus the
// width byte (the element gap), each beam's band the element. A group ends
// half the width byte short of where its last step lands, so a group whose
// last band stops inside the active rectangle is open there.
std::uint8_t EngineE::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                      State& st) {
  st.groupBlock = dataOffset;
  st.clusterBlock = 0;
  std::int32_t at = 0;
  const std::uint8_t r = ReadWideningGroups(data, length, dataOffset, st.core, /*kindZeroOpens=*/true, at,
                                            /*endsHalfWidthIn=*/true);
  if (r != result::kOk) return r;
  const std::uint32_t beams = static_cast<std::uint16_t>(st.core.totalBeams);
  if (const std::int32_t c = FindBeamClusterBlock(data, length, at, beams); c >= 0)
    st.clusterBlock = dataOffset + static_cast<std::uint32_t>(c);
  return result::kOk;
}

}  // namespace engine::e
