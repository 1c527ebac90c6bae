// What the engines make of sections 2 and 3 of the scan pattern: the zone
// grid, the beam words and the engine form of the scan groups; each engine's
// section-2 records and zone cells are its own. The readers shared by engines
// A and H are templates over the engine's traits (its state and what it
// refuses or keeps).
#pragma once
#include <cstddef>
#include <concepts>
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/BeamGeometry.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineState.h"
#include "engine/kernel/Record.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/kernel/ShadowPolygon.h"

namespace engine {

inline constexpr std::uint32_t kBeamUngrouped = 0x10000000u;
inline constexpr std::uint8_t kEdgeOpenLow = 0x40;
inline constexpr std::uint8_t kEdgeOpenHigh = 0x80;
inline constexpr std::uint8_t kMaxDriveSelect = 8;        // drive bytes 0 and 1
inline constexpr std::uint8_t kMaxDriveLevel = 32;        // drive bytes 2 and 3
inline constexpr std::uint8_t kGroupByDriveByte1 = 0x10;  // DevInfo byte 32
inline constexpr std::uint8_t kExtraWordsFlag = 0x01;     // the handle's flags byte

struct Shadow;

#pragma pack(push, 1)
struct ScanGroup {
  Le<std::uint16_t> step;       // p0
  Le<std::uint16_t> extraStep;  // p1
  Le<std::int16_t> halfStep;    // p2
  Le<std::int16_t> start1, start2;
  Le<std::int16_t> shadowWork;
  Le<std::uint32_t> levelWord;
  Le<std::uint8_t> flags, kind;
  Le<std::uint8_t> lowEdge, highEdge;
  Le<std::int16_t> lowWidening, highWidening;
  Le<std::uint16_t> shadowCount, solidCount;
  Le<std::uint16_t> beamCount;
  Le<std::uint32_t> firstRef, lastRef;  // image offsets of 16-bit references
  LeRef<ShadowQuad> outline;
  LeRef<Shadow> firstShadow, lastShadow;
  LeRef<ScanGroup> next;
  LeRef<ScanGroup> processedNext, processedPrev;
  ShadowQuad outlineRecord;
};
#pragma pack(pop)
static_assert(offsetof(ScanGroup, levelWord) == 12);
static_assert(offsetof(ScanGroup, flags) == 16);
static_assert(offsetof(ScanGroup, beamCount) == 28);
static_assert(offsetof(ScanGroup, outlineRecord) == 62);
static_assert(sizeof(ScanGroup) == 62 + sizeof(ShadowQuad));

#pragma pack(push, 1)
// The group record of engines E and F: the widening of each side, filled per
// frame.
struct WideningGroup {
  Le<std::int16_t> start1, start2;
  Le<std::uint8_t> flags, kind, lowEdge, highEdge;
  Le<std::int16_t> lowWidening1, highWidening1, lowWidening2, highWidening2;
  Le<std::uint16_t> shadowCount;
  Le<std::uint32_t> firstRef, lastRef;  // image offsets of the beam entries
  LeRef<ShadowQuad> outline;
  LeRef<Shadow> firstShadow, lastShadow;
  LeRef<WideningGroup> next;          // same axis, in file order
  LeRef<WideningGroup> shadowedNext;  // the axis's shadowed-group list
  std::uint8_t pad[2];
  ShadowQuad outlineRecord;
};
#pragma pack(pop)
static_assert(sizeof(WideningGroup) == 76);
static_assert(offsetof(WideningGroup, lowWidening1) == 8);
static_assert(offsetof(WideningGroup, shadowCount) == 16);
static_assert(offsetof(WideningGroup, firstRef) == 18);
static_assert(offsetof(WideningGroup, outline) == 26);
static_assert(offsetof(WideningGroup, firstShadow) == 30);
static_assert(offsetof(WideningGroup, shadowedNext) == 42);
static_assert(offsetof(WideningGroup, outlineRecord) == 48);

// The geometry head into the shared state fields; 4 for a short head or a
// zero divisor or unit (every engine constant divides by them).
std::uint8_t CopyGeometryHead(const std::uint8_t* head, std::int32_t length, EngineStateCore& s);

// The geometry head of an engine without a zone grid (head bytes 28 and 29
// are not its); 4 also when the frame lines meet, since the groups' frame
// quads run between them and the shadow stage divides by their distance.
std::uint8_t CopyFramedGeometry(const std::uint8_t* head, std::int32_t length, EngineStateCore& s);

// Section 2 as a head of two bytes (or four: two words, then the two bytes)
// and a list of u16 beam codes ending in 0xFFFF: the beam count into the
// state, the head and the list's place into the handle; 4 for an odd length,
// a section shorter than its head and end mark, a missing end or more than
// `maxBeams` beams.
std::uint8_t ReadBeamCodeList(const std::uint8_t* section2, std::int32_t length, EngineHandleSmall& h,
                              EngineStateCore& s, std::uint32_t maxBeams, std::int32_t headBytes = 2);

// The table block's head: 4 when it is short, 3 for a wrong marker, 4 for a
// zero cosine or an angle index past the cosine table. Stores both tables.
std::uint8_t ReadTables(const std::uint8_t* block, std::int32_t length, std::uint32_t blockOffset, EngineStateCore& s);

// The n = columns x rows cells and the flag bytes (one per row, then one per
// column); `fill(k, row, column, cell)` completes cell k.
// The flag bytes' room is rounded up to a multiple of `flagRound`.
template <typename Cell, typename Fill>
std::uint8_t TakeZoneGrid(EngineStateCore& s, Fill fill, std::uint32_t flagRound = 1) {
  const int columns = s.zoneColumns, rows = s.zoneRows;
  const int n = columns * rows;
  constexpr auto kCell = static_cast<std::uint32_t>(sizeof(Cell));
  s.zoneCellsFirst = Ref<std::uint8_t>{};
  s.zoneCellsEnd = Ref<std::uint8_t>{};
  s.zoneFlagsFirst = Ref<std::uint8_t>{};
  s.zoneFlagsEnd = Ref<std::uint8_t>{};
  if (n == 0) return result::kOk;
  EngineArena& a = StateArena(s);
  const std::uint32_t cells = TakeZeroedCreation(a, static_cast<std::uint32_t>(n) * kCell);
  if (cells == 0) return result::kNoMemory;
  const auto flagBytes = static_cast<std::uint32_t>(rows + columns);
  const std::uint32_t flags = TakeZeroedCreation(a, (flagBytes + flagRound - 1) / flagRound * flagRound);
  if (flags == 0) return result::kNoMemory;
  s.zoneCellsFirst = Ref<std::uint8_t>{cells};
  s.zoneCellsEnd = Ref<std::uint8_t>{cells + static_cast<std::uint32_t>(n) * kCell};
  s.zoneFlagsFirst = Ref<std::uint8_t>{flags};
  s.zoneFlagsEnd = Ref<std::uint8_t>{flags + static_cast<std::uint32_t>(rows + columns)};
  for (int k = 0; k < n; ++k) {
    const int r = k / columns, c = k % columns;
    auto* cell = reinterpret_cast<Cell*>(a.Base() + cells + static_cast<std::uint32_t>(k) * kCell);
    cell->rowFlag = Ref<std::uint8_t>{flags + static_cast<std::uint32_t>(r)};
    cell->columnFlag = Ref<std::uint8_t>{flags + static_cast<std::uint32_t>(rows + c)};
    fill(k, r, c, *cell);
  }
  return result::kOk;
}

inline constexpr std::int64_t kMaxZoneCells = 128;  // the 128-bit zone mask

// The table block and the zone grid after it: the tables (ReadTables), at
// most 128 cells, each with its 32-byte record inside the block; Cell keeps
// the record's image offset. 3 or 4 as ReadTables, 4 for a grid too large
// for the mask or the block, 5 without room.
template <typename Cell>
std::uint8_t ReadZoneGridOf(const std::uint8_t* block, std::int32_t length, std::uint32_t blockOffset,
                            EngineStateCore& s, std::uint32_t flagRound = 1, std::int64_t maxCells = kMaxZoneCells) {
  if (const std::uint8_t r = ReadTables(block, length, blockOffset, s); r != result::kOk) return r;
  const std::int64_t n = static_cast<std::int64_t>(s.zoneColumns) * s.zoneRows;
  constexpr std::int64_t kFirst = sizeof(scanimage::TableBlockHead);
  constexpr std::int64_t kRecord = sizeof(scanimage::ZoneCellRecord);
  if (n > maxCells || kFirst + kRecord * n > length) return result::kMalformed;
  return TakeZoneGrid<Cell>(
      s,
      [&](int k, int, int, Cell& cell) {
        cell.record = blockOffset + static_cast<std::uint32_t>(kFirst + kRecord * k);
      },
      flagRound);
}

// One BeamWord per beam, each "in no group" until a group lists it; none
// for no beams. 5 without room.
std::uint8_t TakeBeamWords(EngineStateCore& s, std::uint32_t beams);

// The outline a group's kind presets.
void PresetOutline(ShadowQuad& q, std::uint8_t kind, const EngineStateCore& s);

// The low and high edge bytes of a group whose positions ran from start to
// end; G is any copy's group record with the kind, the starts and the bytes.
// Kind 0 opens like kinds 2 and 3 unless `kindZeroOpens` is false.
template <typename G>
void SetEdgeBytesOf(G& g, bool firstOfAxis, std::int32_t end1, std::int32_t end2, const EngineStateCore& s,
                    bool kindZeroOpens = true) {
  const std::int32_t ax0 = s.rowXMin, ax1 = s.rowXMax, ay0 = s.rowYMin, ay1 = s.rowYMax;
  const std::int32_t s1 = g.start1, s2 = g.start2;
  bool low = false, high = false;
  const std::uint8_t opensAs = g.kind == 0 && !kindZeroOpens ? 1 : static_cast<std::uint8_t>(g.kind);
  switch (opensAs) {
    case 0:
    case 2:
    case 3:  // kind 0: engine B's axis-0 group of no other kind
      low = !firstOfAxis && (s1 > ax0 || s2 > ax0);
      high = !firstOfAxis && (end1 < ax1 || end2 < ax1);
      break;
    case 5:
    case 6:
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

// The longest run of sub-beam references the flags allow: one with flag
// bit 1 (checked first), two with bit 2 alone, none without either: the
// sensor model's reading of the same flags, so a pattern loads in both or in
// neither.
constexpr int SubBeamRunLimit(std::uint8_t flags) { return (flags & 0x02) ? 1 : (flags & 0x04) ? 2 : 0; }

// One group's reference walk for any copy's group record G, with beam words
// `wordStride` bytes apart and at most `runLimit` sub-beam references after
// a plain one (0: a sub-beam reference is malformed); with
// `refusesNamedTwice` a beam already in a group is malformed.
template <typename G>
std::uint8_t ReadGroupReferencesOf(const std::uint8_t* data, std::int32_t length, std::int32_t& at, G& g,
                                   std::uint32_t dataOffset, EngineStateCore& s, std::int32_t& end1, std::int32_t& end2,
                                   std::uint32_t wordStride, int runLimit, bool refusesNamedTwice = false) {
  const beams::Steps st = beams::StepsOf(s.u, s.gap, g.flags, g.kind);
  const std::uint32_t beamCount = static_cast<std::uint16_t>(s.totalBeams);
  std::uint8_t* words = StateArena(s).Base() + Ref<std::uint32_t>(s.beamWordsFirst).off;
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
    std::uint8_t* w = words + wordStride * index;
    if (refusesNamedTwice && (dev::LoadU32(w) & kBeamUngrouped) == 0) return result::kMalformed;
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
  if constexpr (requires { g.beamCount; }) g.beamCount = static_cast<std::uint16_t>(positions & 0xFFFFu);
  end1 = pos1 + st.sign1 * st.p2;
  end2 = pos2 + st.sign2 * st.p2;
  return result::kOk;
}

// The optional cluster block at `at` of the group block (after the groups):
// 'D', 1, a u16 cluster count, then per cluster its flags (the kind in the
// low nibble), its size c and c u16 offsets into the group block, each of a
// whole beam entry before the cluster block whose index is below `beams`.
// The offset of its cluster count when there is one and every cluster is
// sound; else -1 (the block is ignored).
std::int32_t FindBeamClusterBlock(const std::uint8_t* data, std::int32_t length, std::int32_t at, std::uint32_t beams);

// The group block's head: its beam count must be the section-2 count (else
// 4; 4 also when it is short); the beam words taken for it (else 5).
inline std::uint8_t TakeGroupsHead(const std::uint8_t* data, std::int32_t length, EngineStateCore& s,
                                   const scanimage::GroupsHead*& head) {
  if (length < static_cast<std::int32_t>(sizeof(scanimage::GroupsHead))) return result::kMalformed;
  head = reinterpret_cast<const scanimage::GroupsHead*>(data);
  if (head->beamCount != static_cast<std::uint16_t>(s.totalBeams)) return result::kMalformed;
  return TakeBeamWords(s, head->beamCount);
}

// What ParseScanGroupsOf reads of a copy's traits: its group record, whether
// a long-form head is refused, whether the highest group level is kept
// (HighestGroupLevel) and whether a beam a second group lists again is refused
// (as the sensor model does).
template <typename E>
concept ScanGroupTraits = requires(typename E::State& st) {
  typename E::Group;
  { E::Core(st) } -> std::same_as<EngineStateCore&>;
  { E::kRefusesLongGroups } -> std::convertible_to<bool>;
  { E::kKeepsHighestLevel } -> std::convertible_to<bool>;
  { E::kRefusesBeamsNamedTwice } -> std::convertible_to<bool>;
}
&&(!E::kKeepsHighestLevel || requires(typename E::State & st) { E::HighestGroupLevel(st); });

// The scan groups of both axes into the copy's group record (E::Group).
template <ScanGroupTraits E>
std::uint8_t ParseScanGroupsOf(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                               typename E::State& st) {
  using Group = typename E::Group;
  EngineStateCore& s = E::Core(st);
  EngineArena& a = StateArena(s);
  const scanimage::GroupsHead* groups = nullptr;
  if (const std::uint8_t r = TakeGroupsHead(data, length, s, groups); r != result::kOk) return r;
  const scanimage::GroupsHead& head = *groups;
  std::int32_t at = sizeof(scanimage::GroupsHead);
  for (int axis = 0; axis < 2; ++axis) {
    s.firstGroup[axis] = Ref<ScanGroup>{};
    Group* previous = nullptr;
    for (int i = 0; i < head.groupCount[axis]; ++i) {
      if (length - at < 12) return result::kMalformed;
      const std::uint32_t off = TakeZeroedCreation(a, sizeof(Group));
      if (off == 0) return result::kNoMemory;
      auto& g = *reinterpret_cast<Group*>(a.Base() + off);
      const auto& gh = *reinterpret_cast<const scanimage::GroupHead*>(data + at);
      g.flags = gh.flags;
      g.kind = gh.kind;
      g.levelWord = static_cast<std::uint32_t>(gh.level) << 29;
      if constexpr (E::kRefusesLongGroups)
        if ((g.flags & scanimage::kLongFormFlag) != 0) return result::kMalformed;
      // Kinds name the outline and the shadow flags' low bits: nothing else is a group.
      if (g.kind < 1 || g.kind > 10) return result::kMalformed;
      if constexpr (E::kKeepsHighestLevel) {
        auto& highest = E::HighestGroupLevel(st);
        if (static_cast<std::uint32_t>(g.levelWord) > static_cast<std::uint32_t>(highest))
          highest = static_cast<std::uint32_t>(g.levelWord);
      }
      g.start1 = static_cast<std::int16_t>(gh.start1);
      g.start2 = static_cast<std::int16_t>(gh.start2);
      if (gh.mark != scanimage::kGroupMark) return result::kMalformed;
      const beams::Steps steps = beams::StepsOf(s.u, s.gap, g.flags, g.kind);
      g.step = static_cast<std::uint16_t>(steps.p0);
      g.extraStep = static_cast<std::uint16_t>(steps.p1);
      g.halfStep = static_cast<std::int16_t>(steps.p2);
      g.outline = a.RefOf(&g.outlineRecord);
      PresetOutline(g.outlineRecord, g.kind, s);
      at += static_cast<std::int32_t>(sizeof(scanimage::GroupHead));
      std::int32_t end1 = 0, end2 = 0;
      if (const std::uint8_t r = ReadGroupReferencesOf(data, length, at, g, dataOffset, s, end1, end2, 4,
                                                       SubBeamRunLimit(g.flags), E::kRefusesBeamsNamedTwice);
          r != result::kOk)
        return r;
      SetEdgeBytesOf(g, previous == nullptr, end1, end2, s);
      if (previous == nullptr) s.firstGroup[axis] = Ref<ScanGroup>{off};
      else previous->next = Ref<Group>{off};
      previous = &g;
    }
  }
  return result::kOk;
}

#pragma pack(push, 1)
// One section-2 block of series types 1, 2 and 7 in the arena.
struct BlockRecord {
  Le<std::uint8_t> drive0, drive1, drive3, drive2;
  Le<std::uint16_t> beamCount;
  std::uint8_t pad[2];
  Le<std::uint32_t> attributes;  // image offsets of the two lists
  Le<std::uint32_t> codes;
  LeRef<std::uint32_t> extraWords;  // M + 1 words, when asked for
};
#pragma pack(pop)
static_assert(sizeof(BlockRecord) == 20);
static_assert(offsetof(BlockRecord, attributes) == 8);

// Section 2 of series types 1, 2 and 7: four head bytes (into the handle),
// N 16-byte blocks, each with its attribute list (ended by 0) and its code
// list (ended by 0xFFFFFFFF). The block records into the arena, the beam
// count into the state; with board grouping each block's board byte becomes
// 0 or 1 and the handle's first head byte the two boards. 4 for lists
// outside the section or out of order, a drive byte out of range, a missing
// end entry, more than 65,535 beams or a third board; 5 without room.
std::uint8_t ReadBlockLists(const std::uint8_t* section2, std::int32_t length, EngineHandleLarge& h,
                            EngineStateCore& c);

// Section 2 of series types 4 and 6 (engines C and D): four head bytes, N
// block heads of 8 bytes (drive bytes a, b, c, e and the i32 section offset
// of the block's 22-byte entries), each list ended by an entry whose two
// words are 0xFFFF.
namespace blocks4 {
inline constexpr std::int64_t kHeadBytes = 4;
inline constexpr std::int64_t kBlockHead = 8;
// The least section holds 16 bytes per block, not the 8 of its head.
inline constexpr std::int64_t kLeastPerBlock = 16;
inline constexpr std::int64_t kEntry = 22;
inline constexpr std::uint16_t kEndWord = 0xFFFF;
}  // namespace blocks4

#pragma pack(push, 1)
// One block of section 2 in the arena: its drive bytes (the third and the
// fourth swapped; with board grouping the second is the block's side), its
// entries and the offset table nothing fills.
struct BeamBlockRecord {
  Le<std::uint8_t> drive[4];
  Le<std::uint16_t> count;
  std::uint8_t pad[2];
  Le<std::uint32_t> firstEntry;  // image offset
  LeRef<std::int32_t> offsets;   // count + 1 words, only with the handle's flag bit 0
};
#pragma pack(pop)
static_assert(sizeof(BeamBlockRecord) == 16);
static_assert(offsetof(BeamBlockRecord, firstEntry) == 8);

// The section's head bytes into the handle, its block records into the arena
// (the handle's blockRecords) and the beam count into the state. 4 for a
// short section, a drive byte out of range, an entry list outside the
// section, empty or ended by one 0xFFFF word alone, more than 65,535 beams
// or (board grouping) a third board id; 5 without room.
std::uint8_t ReadBeamBlocks(const std::uint8_t* section2, std::int32_t length, EngineHandleLarge& h,
                            EngineStateCore& s);

// The long form of the scan groups (the third family): a 20-byte head with
// flags (bit 7 set) and kind, 0xFFFE at +18; then 16-byte entries, the two
// edges' positions on both side lines at +0..+6, the beam index at +14; the
// entry of index 0xFFFF ends the list and the next group follows it.
namespace longform {
inline constexpr std::int32_t kHead = 20;
inline constexpr std::int32_t kMarkAt = 18;
inline constexpr std::int32_t kEntry = 16;
inline constexpr std::int32_t kIndexAt = 14;
inline constexpr std::uint16_t kEnd = 0xFFFF;
inline constexpr std::uint8_t kFlagsMark = 0x80;
}  // namespace longform

#pragma pack(push, 1)
// The third family's group record.
struct LongScanGroup {
  Le<std::uint8_t> flags, kind;
  Le<std::uint8_t> lowOpen, highOpen;  // kEdgeOpenLow / kEdgeOpenHigh or 0
  Le<std::int16_t> lowWidening1, highWidening1, lowWidening2, highWidening2;
  Le<std::uint16_t> shadowCount, solidCount;
  LeRef<ShadowQuad> outline;
  Le<std::uint32_t> firstEntry, lastEntry;  // image offsets
  LeRef<Shadow> firstShadow, lastShadow;
  LeRef<LongScanGroup> next;
  LeRef<LongScanGroup> shadowedNext, shadowedPrev;
  ShadowQuad outlineRecord;
};
#pragma pack(pop)
static_assert(offsetof(LongScanGroup, shadowCount) == 12);
static_assert(offsetof(LongScanGroup, outline) == 16);
static_assert(offsetof(LongScanGroup, firstShadow) == 28);
static_assert(offsetof(LongScanGroup, next) == 36);
static_assert(offsetof(LongScanGroup, outlineRecord) == 48);
static_assert(sizeof(LongScanGroup) == 76);

// The first and last edge positions of a group's list.
struct LongGroupEnds {
  std::int16_t a0 = 0, a1 = 0;  // the first entry's first edge
  std::int16_t b0 = 0, b1 = 0;  // the last entry's second edge
};

// The groups of both axes in the long form, with the beam words. The traits
// E say which kinds are groups (E::AcceptsKind) and set a group's open ends
// (E::SetOpenEnds(group, firstOfAxis, ends, core)). 4 for a beam count
// other than section 2's, a head or entry outside the data, flags without
// bit 7, a kind not accepted, a missing mark, an index out of range or an
// empty list; 5 without room. The group record is E::Group (the third
// family's LongScanGroup, or one with a level byte, which the reader copies).
template <typename E>
std::uint8_t ParseLongScanGroupsOf(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                   typename E::State& st) {
  using namespace longform;
  using Group = typename E::Group;
  EngineStateCore& s = E::Core(st);
  EngineArena& a = StateArena(s);
  if (length < static_cast<std::int32_t>(sizeof(scanimage::GroupsHead))) return result::kMalformed;
  const std::uint32_t beams = dev::LoadU16(data);
  if (beams != static_cast<std::uint16_t>(s.totalBeams)) return result::kMalformed;
  if (const std::uint8_t r = TakeBeamWords(s, beams); r != result::kOk) return r;
  std::int64_t at = sizeof(scanimage::GroupsHead);
  for (int axis = 0; axis < 2; ++axis) {
    s.firstGroup[axis] = Ref<ScanGroup>{};
    Group* previous = nullptr;
    for (int i = 0; i < data[2 + axis]; ++i) {
      if (length - at < 4) return result::kMalformed;
      const std::uint32_t off = TakeZeroedCreation(a, sizeof(Group));
      if (off == 0) return result::kNoMemory;
      auto& g = *reinterpret_cast<Group*>(a.Base() + off);
      g.flags = data[at];
      g.kind = data[at + 1];
      if constexpr (requires { g.level; }) g.level = data[at + 2];
      if ((g.flags & kFlagsMark) == 0 || !E::AcceptsKind(g.kind)) return result::kMalformed;
      g.outline = a.RefOf(&g.outlineRecord);
      PresetOutline(g.outlineRecord, g.kind, s);
      if (length - at < kHead + kEntry || dev::LoadU16(data + at + kMarkAt) != scanimage::kGroupMark)
        return result::kMalformed;
      LongGroupEnds ends;
      std::int64_t e = at + kHead;
      for (bool first = true;; first = false, e += kEntry) {
        if (length - e < kEntry) return result::kMalformed;
        const std::uint8_t* entry = data + e;
        const std::uint32_t index = dev::LoadU16(entry + kIndexAt);
        if (index == kEnd) {
          // A group lists a beam: the sensor model refuses an empty one too.
          if (first) return result::kMalformed;
          break;
        }
        if (index >= beams) return result::kMalformed;
        std::uint8_t* w = a.Base() + Ref<std::uint32_t>(s.beamWordsFirst).off + 4 * index;
        dev::StoreU32(w, dev::LoadU32(w) & ~kBeamUngrouped);
        const auto here = dataOffset + static_cast<std::uint32_t>(e);
        if (first) {
          g.firstEntry = here;
          ends.a0 = dev::LoadI16(entry);
          ends.a1 = dev::LoadI16(entry + 2);
        }
        g.lastEntry = here;
        ends.b0 = dev::LoadI16(entry + 4);
        ends.b1 = dev::LoadI16(entry + 6);
      }
      at = e + kEntry;
      E::SetOpenEnds(g, previous == nullptr, ends, s);
      if (previous == nullptr) s.firstGroup[axis] = Ref<ScanGroup>{off};
      else previous->next = Ref<Group>{off};
      previous = &g;
    }
  }
  return result::kOk;
}

// The 76-byte groups of both axes from the group block's head on, each beam
// list walked by the beam geometry; kinds 0-3 on axis 0 and 4-6 on axis 1
// (a kind in the other axis's slot would leave its outline's fixed lines
// unset). `at` ends after the last group. With `endsHalfWidthIn` the ends
// a group's high flag is tested with lie where whole steps from each start
// less half the width byte stop, less half the width byte again (in 16
// bits); the beam geometry's offsets of paired beams take no part.
inline std::uint8_t ReadWideningGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset,
                                       EngineStateCore& s, bool kindZeroOpens, std::int32_t& at,
                                       bool endsHalfWidthIn = false) {
  EngineArena& a = StateArena(s);
  const scanimage::GroupsHead* groups = nullptr;
  if (const std::uint8_t r = TakeGroupsHead(data, length, s, groups); r != result::kOk) return r;
  const scanimage::GroupsHead& head = *groups;
  at = sizeof(scanimage::GroupsHead);
  for (int axis = 0; axis < 2; ++axis) {
    s.firstGroup[axis] = Ref<ScanGroup>{};
    WideningGroup* previous = nullptr;
    for (int i = 0; i < head.groupCount[axis]; ++i) {
      if (length - at < 12) return result::kMalformed;
      const std::uint32_t off = TakeZeroedCreation(a, sizeof(WideningGroup));
      if (off == 0) return result::kNoMemory;
      auto& g = *reinterpret_cast<WideningGroup*>(a.Base() + off);
      const auto& gh = *reinterpret_cast<const scanimage::GroupHead*>(data + at);
      if (gh.mark != scanimage::kGroupMark) return result::kMalformed;
      g.flags = gh.flags;
      g.kind = gh.kind;
      if (g.kind > 6 || (axis == 0) != (g.kind <= 3)) return result::kMalformed;
      g.start1 = static_cast<std::int16_t>(gh.start1);
      g.start2 = static_cast<std::int16_t>(gh.start2);
      g.outline = a.RefOf(&g.outlineRecord);
      PresetOutline(g.outlineRecord, g.kind, s);
      at += static_cast<std::int32_t>(sizeof(scanimage::GroupHead));
      std::int32_t end1 = 0, end2 = 0;
      if (const std::uint8_t r = ReadGroupReferencesOf(data, length, at, g, dataOffset, s, end1, end2, 4, 0);
          r != result::kOk)
        return r;
      if (endsHalfWidthIn) {
        const std::int32_t in = 2 * (static_cast<std::uint8_t>(s.gap) / 2) +
                                2 * beams::StepsOf(s.u, s.gap, g.flags, g.kind).p2;
        end1 = static_cast<std::int16_t>(Low16(end1 - in));
        end2 = static_cast<std::int16_t>(Low16(end2 - in));
      }
      SetEdgeBytesOf(g, previous == nullptr, end1, end2, s, kindZeroOpens);
      if (previous == nullptr) s.firstGroup[axis] = Ref<ScanGroup>{off};
      else previous->next = Ref<WideningGroup>{off};
      previous = &g;
    }
  }
  return result::kOk;
}

}  // namespace engine
