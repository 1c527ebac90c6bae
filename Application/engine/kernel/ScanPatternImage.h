// The byte layout of a scan-pattern image: the head with its three section
// spans, and the parts of sections 2 and 3 that more than one reader walks.
// The sensor model's reader and the engines' section readers both use it;
// each applies its own checks, and both read the head only through
// ReadImageHead, which takes the buffer's length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/kernel/Record.h"

namespace scanimage {

using engine::Le;

#pragma pack(push, 1)
struct SectionSpan {
  Le<std::int32_t> offset;
  Le<std::int32_t> length;
};

struct ImageHead {
  Le<std::uint8_t> format;    // 7
  Le<std::uint8_t> revision;  // 1 (the engines insist on it)
  Le<std::int32_t> total;     // the whole image
  SectionSpan sections[3];    // device head, beam table, scan layout
};

// Section 3 starts with this, then the geometry head (headLength bytes), the
// table block (bodyLength bytes) and the scan groups.
struct Section3Head {
  Le<std::uint8_t> marker;  // 0xB0
  Le<std::uint8_t> headLength;
  Le<std::uint16_t> bodyLength;
};

// Device units: u is the element size, gap the space between two elements.
struct GeometryHead {
  Le<std::uint8_t> divisor;
  Le<std::uint8_t> unit;
  Le<std::uint8_t> gap;
  Le<std::uint8_t> reserved;
  Le<std::int16_t> outerXa, outerXb;  // outer x minimum and maximum
  Le<std::int16_t> outerYa, outerYb;  // outer y minimum and maximum
  Le<std::int16_t> rowXMin, rowXMax;
  Le<std::int16_t> rowYMin, rowYMax;
  Le<std::int16_t> activeX, activeY, activeWidth, activeHeight;
  Le<std::uint8_t> zoneColumns, zoneRows;
};

inline constexpr int kCosineEntries = 46;
inline constexpr int kAngleIndexEntries = 252;
inline constexpr std::uint8_t kMaxAngleIndex = 45;  // the last cosine entry

struct TableBlockHead {
  Le<std::uint16_t> marker;  // 0xB0B0
  Le<std::uint16_t> cosine[kCosineEntries];
  std::uint8_t angleIndex[kAngleIndexEntries];
};

// One zone cell of the table block; every series uses this one format.
struct ZoneCellRecord {
  Le<std::uint32_t> mask[4];
  Le<std::int16_t> scanLeft, scanTop, scanRight, scanBottom;  // the area the cell's beams scan
  Le<std::int16_t> left, top, right, bottom;                  // the cell itself
};

struct GroupsHead {
  Le<std::uint16_t> beamCount;
  Le<std::uint8_t> groupCount[2];  // axis 0, axis 1
};

// The short form of a scan group; its 16-bit references follow.
struct GroupHead {
  Le<std::uint8_t> flags;
  Le<std::uint8_t> kind;
  Le<std::uint8_t> level;
  Le<std::uint8_t> reserved;
  Le<std::int16_t> start1;  // side 1's first position
  Le<std::int16_t> start2;
  Le<std::uint16_t> mark;  // 0xFFFE
};

// Section 2 of series types 1 and 2: blocks, then the attribute and code lists.
struct BeamBlock {
  Le<std::uint8_t> drive[4];
  Le<std::int32_t> attributes;  // section offsets
  Le<std::int32_t> codes;
  Le<std::uint16_t> count;
  Le<std::uint16_t> reserved;
};

// Section 2 of series type 8: block heads, then the beam entries of all blocks.
struct EntryBlockHead {
  Le<std::uint8_t> drive[4];
  Le<std::uint16_t> count;
};

struct BeamEntry {
  Le<std::uint16_t> emitterWord;
  Le<std::uint16_t> receiverWord;
  Le<std::uint8_t> level;
  Le<std::uint8_t> block;  // index of its block head
  std::uint8_t values[16];
};
#pragma pack(pop)

static_assert(sizeof(SectionSpan) == 8);
static_assert(sizeof(ImageHead) == 30);
static_assert(offsetof(ImageHead, total) == 2);
static_assert(offsetof(ImageHead, sections) == 6);
static_assert(offsetof(ImageHead, sections) + sizeof(SectionSpan) == 14);
static_assert(offsetof(ImageHead, sections) + 2 * sizeof(SectionSpan) == 22);
static_assert(sizeof(Section3Head) == 4);
static_assert(offsetof(Section3Head, bodyLength) == 2);
static_assert(sizeof(GeometryHead) == 30);
static_assert(offsetof(GeometryHead, outerXa) == 4);
static_assert(offsetof(GeometryHead, outerYa) == 8);
static_assert(offsetof(GeometryHead, rowXMin) == 12);
static_assert(offsetof(GeometryHead, rowYMin) == 16);
static_assert(offsetof(GeometryHead, activeX) == 20);
static_assert(offsetof(GeometryHead, activeWidth) == 24);
static_assert(offsetof(GeometryHead, zoneColumns) == 28);
static_assert(sizeof(TableBlockHead) == 346);
static_assert(offsetof(TableBlockHead, cosine) == 2);
static_assert(offsetof(TableBlockHead, angleIndex) == 94);
static_assert(sizeof(ZoneCellRecord) == 32);
static_assert(offsetof(ZoneCellRecord, scanLeft) == 16);
static_assert(offsetof(ZoneCellRecord, left) == 24);
static_assert(sizeof(GroupsHead) == 4);
static_assert(sizeof(GroupHead) == 10);
static_assert(offsetof(GroupHead, start1) == 4);
static_assert(offsetof(GroupHead, mark) == 8);
static_assert(sizeof(BeamBlock) == 16);
static_assert(offsetof(BeamBlock, attributes) == 4);
static_assert(offsetof(BeamBlock, codes) == 8);
static_assert(offsetof(BeamBlock, count) == 12);
static_assert(sizeof(EntryBlockHead) == 6);
static_assert(sizeof(BeamEntry) == 22);
static_assert(offsetof(BeamEntry, block) == 5);

inline constexpr std::uint8_t kFormat = 7;
inline constexpr std::uint8_t kRevision = 1;
inline constexpr std::uint8_t kSection3Marker = 0xB0;
inline constexpr std::uint16_t kTableBlockMarker = 0xB0B0;
inline constexpr std::uint16_t kGroupMark = 0xFFFE;
inline constexpr std::uint16_t kReferenceEnd = 0xFFFF;
inline constexpr std::uint16_t kReferenceIndexMask = 0x3FFF;
inline constexpr int kReferenceStepShift = 14;
inline constexpr std::uint8_t kLongFormFlag = 0x80;

// The head's fields, widened so that sums of them cannot wrap.
struct HeadFields {
  std::uint8_t format = 0;
  std::uint8_t revision = 0;
  std::int64_t total = 0;
  std::int64_t offset[3] = {};
  std::int64_t length[3] = {};
};

// False when the buffer cannot hold the head; the spans are not checked here.
inline bool ReadImageHead(std::span<const std::uint8_t> image, HeadFields& out) {
  if (image.data() == nullptr || image.size() < sizeof(ImageHead)) return false;
  const auto& h = *reinterpret_cast<const ImageHead*>(image.data());
  out.format = h.format;
  out.revision = h.revision;
  out.total = static_cast<std::int32_t>(h.total);
  for (int i = 0; i < 3; ++i) {
    out.offset[i] = static_cast<std::int32_t>(h.sections[i].offset);
    out.length[i] = static_cast<std::int32_t>(h.sections[i].length);
  }
  return true;
}

}  // namespace scanimage
