// Engine B's reading of sections 2 and 3: the beam-code list, the geometry
// head and the scan groups with their 6-byte beam words.
#include "device/ByteOrder.h"
#include "engine/kernel/BeamGeometry.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/ScanSections.h"
#include "engine/b/EngineB.h"

namespace engine::b {
namespace {

// Frame lengths are u16 byte counts of two bytes a beam.
constexpr std::uint32_t kMaxBeams = 0x7FFF;
constexpr std::uint8_t kClusterMarker = 'D';
constexpr std::uint8_t kClusterVersion = 1;
constexpr std::uint8_t kMaxKind = 6;

// Kinds 0 to 3 belong to axis 0 and those from 4 up to axis 1; the upper bound is kMaxKind's,
// tested apart.
bool KindFitsAxis(std::uint8_t kind, int axis) { return axis == 0 ? kind <= 3 : kind >= 4; }

}  // namespace

// At the limit of 0x7FFF beams a frame is 65534 bytes long, which still fits 16 bits.
std::uint8_t EngineB::ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& st) {
  return ReadBeamCodeList(section2, length, h, st.core, kMaxBeams);
}

std::uint8_t EngineB::ParseGeometry(const std::uint8_t* head, std::int32_t length, State& st) {
  return CopyFramedGeometry(head, length, st.core);
}

std::uint8_t EngineB::ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length,
                                     State& st) {
  return ReadTables(image + blockOffset, length, blockOffset, st.core);
}

// Needs totalBeams, u and gap already set in the core. Takes one word per beam, then builds each
// axis's groups in file order. An error returns at once and leaves the groups linked so far in
// place, so the state is complete only after kOk.
std::uint8_t EngineB::ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                      State& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  if (length < static_cast<std::int32_t>(sizeof(scanimage::GroupsHead))) return result::kMalformed;
  const auto& head = *reinterpret_cast<const scanimage::GroupsHead*>(data);
  const std::uint32_t beams = head.beamCount;
  if (beams != static_cast<std::uint16_t>(s.totalBeams)) return result::kMalformed;
  // Cleared first, so that a layout of no beams leaves both null; ExtractGroupShadows tests for
  // that.
  s.beamWordsFirst = Ref<std::uint32_t>{};
  s.beamWordsLast = Ref<std::uint32_t>{};
  if (beams != 0) {
    const std::uint32_t words = TakeZeroedCreation(a, kWordStride * beams);
    if (words == 0) return result::kNoMemory;
    // Every beam starts outside any group. The store covers the first four bytes of each 6-byte
    // word, and the release level keeps the zero it was created with.
    for (std::uint32_t i = 0; i < beams; ++i) dev::StoreU32(a.Base() + words + kWordStride * i, beam_flag::kUngrouped);
    s.beamWordsFirst = Ref<std::uint32_t>{words};
    // The last reference names the last word itself, not the end: three beams put it 12 bytes
    // after the first.
    s.beamWordsLast = Ref<std::uint32_t>{words + kWordStride * (beams - 1)};
  }
  const std::uint8_t widthByte = s.gap;
  std::int32_t at = sizeof(scanimage::GroupsHead);
  for (int axis = 0; axis < 2; ++axis) {
    s.firstGroup[axis] = Ref<engine::ScanGroup>{};
    ScanGroup* previous = nullptr;
    for (int i = 0; i < head.groupCount[axis]; ++i) {
      // The remaining bytes are checked before the head is read or room is taken for the group.
      if (length - at < 12) return result::kMalformed;
      // Zeroed room, so the links, counts and Shadow references start empty.
      const std::uint32_t off = TakeZeroedCreation(a, sizeof(ScanGroup));
      if (off == 0) return result::kNoMemory;
      auto& g = *reinterpret_cast<ScanGroup*>(a.Base() + off);
      const auto& gh = *reinterpret_cast<const scanimage::GroupHead*>(data + at);
      if (gh.mark != scanimage::kGroupMark) return result::kMalformed;
      g.flags = gh.flags;
      g.kind = gh.kind;
      // A kind in the other axis's slot would leave its outline's fixed
      // lines unset, and the shadow stage divides by their distance.
      if (g.kind > kMaxKind || !KindFitsAxis(g.kind, axis)) return result::kMalformed;
      g.start1 = static_cast<std::int16_t>(gh.start1);
      g.start2 = static_cast<std::int16_t>(gh.start2);
      const beams::Steps steps = beams::StepsOf(s.u, s.gap, g.flags, g.kind);
      g.pitch = static_cast<std::uint16_t>(steps.Pitch());
      // The gap is the beam width when it is set. With a gap of 0, a group with a paired flag
      // takes u and the others 0, while halfWidth, taken from the gap alone, is 0 for both.
      g.beamWidth = widthByte != 0                         ? widthByte
                    : (g.flags & beams::kPairedFlags) != 0 ? static_cast<std::uint8_t>(s.u)
                                                           : 0;
      g.halfWidth = static_cast<std::uint16_t>(widthByte / 2);
      g.outline = a.RefOf(&g.outlineRecord);
      PresetOutline(g.outlineRecord, g.kind, s);
      at += static_cast<std::int32_t>(sizeof(scanimage::GroupHead));
      std::int32_t end1 = 0, end2 = 0;
      if (const std::uint8_t r = ReadGroupReferencesOf(data, length, at, g, dataOffset, s, end1, end2, kWordStride, 0);
          r != result::kOk)
        return r;
      SetEdgeBytesOf(g, previous == nullptr, end1, end2, s);
      // Linked only once its references are read, so the axis's list holds no half-read group.
      if (previous == nullptr) s.firstGroup[axis] = Ref<engine::ScanGroup>{off};
      else previous->next = Ref<ScanGroup>{off};
      previous = &g;
    }
  }
  // The block is optional and the answer is dropped: a malformed one does not fail the layout.
  ReadBeamClusterBlock(data, length, at, beams);
  return result::kOk;
}

// After the marker, the version and a 16-bit cluster count, each cluster is two bytes, the second
// its entry count, then that many 16-bit offsets; two entries make 6 bytes. Positions are 64-bit,
// so the sums cannot overflow before they are compared.
bool ReadBeamClusterBlock(const std::uint8_t* data, std::int32_t length, std::int32_t at, std::uint32_t beams) {
  const std::int64_t end = length;
  if (end - at <= 4 || data[at] != kClusterMarker || data[at + 1] != kClusterVersion) return false;
  const std::uint32_t clusters = dev::LoadU16(data + at + 2);
  std::int64_t pos = at + 4;
  for (std::uint32_t k = 0; k < clusters; ++k) {
    if (end - pos < 2) return false;
    const std::int64_t count = data[pos + 1];
    pos += 2;
    if (end - pos < 2 * count) return false;
    for (std::int64_t i = 0; i < count; ++i, pos += 2) {
      const std::int64_t entry = dev::LoadU16(data + pos);
      // The two-byte beam entry must end before the block begins: with the block at 100, offset 98
      // passes and 99 does not.
      if (entry + 2 > at) return false;
      if ((dev::LoadU16(data + entry) & scanimage::kReferenceIndexMask) >= beams) return false;
    }
  }
  return true;
}

}  // namespace engine::b
