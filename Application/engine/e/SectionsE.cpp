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
constexpr std::uint8_t kMaxKind = 6;

// Kinds 0-3 run along x, 4-6 along y: a kind in the other axis's slot would
// leave its outline's fixed lines unset.
bool KindFitsAxis(std::uint8_t kind, int axis) { return axis == 0 ? kind <= 3 : kind >= 4; }

}  // namespace

std::uint8_t EngineE::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& st) {
  return ReadBeamCodeList(section2, length, h, st.core, kMaxBeams);
}

std::uint8_t EngineE::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& st) {
  return CopyFramedGeometry(head, length, st.core);
}

std::uint8_t EngineE::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length, State& st) {
  return ReadTables(image + blockOffset, length, blockOffset, st.core);
}

// Positions follow the beam geometry: from each start, a step of u plus the
// width byte (the element gap), each beam's band the element.
std::uint8_t EngineE::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset, State& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  if (length < static_cast<std::int32_t>(sizeof(scanimage::GroupsHead))) return result::kMalformed;
  const auto& head = *reinterpret_cast<const scanimage::GroupsHead*>(data);
  const std::uint32_t beams = head.beamCount;
  if (beams != static_cast<std::uint16_t>(s.totalBeams)) return result::kMalformed;
  if (const std::uint8_t r = TakeBeamWords(s, beams); r != result::kOk) return r;
  st.groupBlock = dataOffset;
  st.clusterBlock = 0;
  std::int32_t at = sizeof(scanimage::GroupsHead);
  for (int axis = 0; axis < 2; ++axis) {
    s.firstGroup[axis] = Ref<engine::ScanGroup>{};
    ScanGroup* previous = nullptr;
    for (int i = 0; i < head.groupCount[axis]; ++i) {
      if (length - at < 12) return result::kMalformed;
      const std::uint32_t off = TakeZeroedCreation(a, sizeof(ScanGroup));
      if (off == 0) return result::kNoMemory;
      auto& g = *reinterpret_cast<ScanGroup*>(a.Base() + off);
      const auto& gh = *reinterpret_cast<const scanimage::GroupHead*>(data + at);
      if (gh.mark != scanimage::kGroupMark) return result::kMalformed;
      g.flags = gh.flags;
      g.kind = gh.kind;
      if (g.kind > kMaxKind || !KindFitsAxis(g.kind, axis)) return result::kMalformed;
      g.start1 = static_cast<std::int16_t>(gh.start1);
      g.start2 = static_cast<std::int16_t>(gh.start2);
      g.outline = a.RefOf(&g.outlineRecord);
      PresetOutline(g.outlineRecord, g.kind, s);
      at += static_cast<std::int32_t>(sizeof(scanimage::GroupHead));
      std::int32_t end1 = 0, end2 = 0;
      if (const std::uint8_t r = ReadGroupReferencesOf(data, length, at, g, dataOffset, s, end1, end2, 4, 0);
          r != result::kOk)
        return r;
      SetEdgeBytesOf(g, previous == nullptr, end1, end2, s);
      if (previous == nullptr) s.firstGroup[axis] = Ref<engine::ScanGroup>{off};
      else previous->next = Ref<ScanGroup>{off};
      previous = &g;
    }
  }
  if (const std::int32_t c = FindBeamClusterBlock(data, length, at, beams); c >= 0)
    st.clusterBlock = dataOffset + static_cast<std::uint32_t>(c);
  return result::kOk;
}

}  // namespace engine::e
