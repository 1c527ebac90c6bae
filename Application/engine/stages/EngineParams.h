// The engines' configuration: the parameter block (the device configuration
// in its wire form) turned into the state's configuration fields and the
// configuration records (calibration areas, icon groups, touch rectangles).
// One implementation for engines A and H; the traits say whether the engine
// keeps icon groups.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/ByteOrder.h"
#include "engine/kernel/Arena.h"
#include "engine/stages/EngineState.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/kernel/Record.h"

namespace engine {

namespace params {
inline constexpr std::uint8_t kMarker = 0xB2;
inline constexpr std::int32_t kHeadSize = 28;
inline constexpr std::int32_t kCalRectSize = 60;
inline constexpr std::int32_t kTouchRectSize = 9;
inline constexpr std::int32_t kMaxRects = 32;
inline constexpr std::int32_t kIconHeadSize = 24;
inline constexpr std::int32_t kIconEntrySize = 12;
inline constexpr std::uint8_t kTagDeadContacts = 2;
inline constexpr std::uint8_t kTagMaxContacts = 4;
inline constexpr std::uint8_t kTagIcons = 0x80;
inline constexpr std::uint8_t kIconKeyEntry = 0x01;  // KeyConfig bit 0

namespace flag {
inline constexpr std::uint32_t kReportBlock = 0x00800080u;
inline constexpr std::uint32_t kReportLarge = 0x00800000u;
inline constexpr std::uint32_t kReportMedium = 0x00008000u;
inline constexpr std::uint32_t kSizeSwitch = 0x00000020u;
inline constexpr std::uint32_t kScanLevel = 0x00000100u;
inline constexpr std::uint32_t kZoneStatus = 0x00000200u;
inline constexpr std::uint32_t kBeamHoldOff = 0x00000400u;
inline constexpr std::uint32_t kCalRects = 0x00000800u;
inline constexpr std::uint32_t kNoMaxSize = 0x00100000u;
inline constexpr std::uint32_t kNoReleasedDistance = 0x01000000u;
}  // namespace flag
}  // namespace params

#pragma pack(push, 1)
struct CalArea {
  Le<std::int32_t> mappedX, mappedY, distance;
  Le<std::int32_t> centreX, centreY;
  Le<std::int32_t> leftExtent, rightExtent, bottomExtent, topExtent;
  Le<std::int32_t> monitorX, monitorY, monitorWidth, monitorHeight;
  Le<std::uint8_t> monitorRotation;
  Le<std::int16_t> hStartX, hStartY, hDeltaX, hDeltaY;
  Le<std::int16_t> vStartX, vStartY, vDeltaX, vDeltaY;
  Le<std::int16_t> hLength, vLength;  // negated to carry the orientation
  Le<std::int16_t> hHalf, vHalf;
  Le<std::int16_t> hLimit, vLimit;
  LeRef<CalArea> next;
};

// The second and third families' calibration area: engine A's fields with
// the padding those copies' layout has.
struct CalAreaB {
  Le<std::int32_t> mappedX, mappedY, distance;
  Le<std::int32_t> centreX, centreY;
  Le<std::int32_t> leftExtent, rightExtent, bottomExtent, topExtent;
  Le<std::int32_t> monitorX, monitorY, monitorWidth, monitorHeight;
  Le<std::uint8_t> monitorRotation;
  std::uint8_t pad0;
  Le<std::int16_t> hStartX, hStartY, hDeltaX, hDeltaY;
  Le<std::int16_t> vStartX, vStartY, vDeltaX, vDeltaY;
  Le<std::int16_t> hLength, vLength;  // negated to carry the orientation
  Le<std::int16_t> hHalf, vHalf;
  Le<std::int16_t> hLimit, vLimit;
  std::uint8_t pad1[2];
  LeRef<CalAreaB> next;
};

struct IconCell {
  Le<std::uint32_t> entry;  // offset of its 12-byte entry record in the parameter block
  LeRef<IconCell> next;
};

// The group's CalArea (engine A's or the later families' record) directly
// follows the node.
template <typename Area>
struct IconGroupOf {
  LeRef<IconCell> icons;
  LeRef<Area> area;
  LeRef<IconGroupOf> next;
};

struct TouchRectArea {
  Le<std::int16_t> left, right, top, bottom;
  Le<std::uint8_t> index;
  Le<std::uint8_t> maxContacts;
  Le<std::uint8_t> spareByte;
  Le<std::uint32_t> spareWord;
  LeRef<TouchRectArea> next;  // the list sorted by left edge
};
#pragma pack(pop)
static_assert(sizeof(CalArea) == 85);
static_assert(offsetof(CalArea, monitorRotation) == 52);
static_assert(offsetof(CalArea, hLength) == 69);
static_assert(sizeof(CalAreaB) == 88);
static_assert(offsetof(CalAreaB, centreX) == 12);
static_assert(offsetof(CalAreaB, leftExtent) == 20);
static_assert(offsetof(CalAreaB, monitorX) == 36);
static_assert(offsetof(CalAreaB, monitorRotation) == 52);
static_assert(offsetof(CalAreaB, hStartX) == 54);
static_assert(offsetof(CalAreaB, vStartX) == 62);
static_assert(offsetof(CalAreaB, hLength) == 70);
static_assert(offsetof(CalAreaB, hHalf) == 74);
static_assert(offsetof(CalAreaB, hLimit) == 78);
static_assert(offsetof(CalAreaB, next) == 84);
static_assert(sizeof(IconCell) == 8);
static_assert(sizeof(IconGroup) == 12);
static_assert(sizeof(IconGroupOf<CalAreaB>) == 12);
static_assert(sizeof(TouchRectArea) == 19);

// 8191 over the largest magnitude among the rectangle's twelve values, at least 1.
std::uint16_t GetCalRectScale(const std::uint8_t* calRect);

// Rotation at most 3, the four sizes at least 50, neither axis vector (0,0)
// and both half lengths at least 1 device unit (the area divides by them).
bool CalRectValid(const std::uint8_t* calRect, const EngineStateCore& s);
// A valid CalRect into its area (CalArea or CalAreaB), the ten 32-bit
// fields from the centre on times the scale; `next` is the caller's.
template <typename Area>
void ConvertCalRect(Area& area, const std::uint8_t* calRect, std::uint16_t scale, const EngineStateCore& s);

// The touch-rectangle areas from the first index on, by left edge; equal
// edges keep record order.
void SortTouchRects(EngineStateCore& s);

// The block's head as every engine checks it: 101 no block or no marker,
// 103 when its length or counts do not fit (the buffer included).
struct ParamsHead {
  std::int32_t total = 0;
  std::int32_t calRects = 0, touchRects = 0;
  std::uint32_t flags = 0;
};
std::uint8_t ReadParamsHead(const std::uint8_t* block, std::int32_t length, ParamsHead& out);

// The touch-size floor from the minimum at 14 and the ceiling from the
// maximum at 12, in squared device units; 0xFFFFFFFF: no ceiling.
struct SizeLimits {
  std::uint16_t floor = 0;
  std::uint32_t ceiling = 0xFFFFFFFFu;
};
SizeLimits ComputeSizeLimits(const std::uint8_t* block, std::uint32_t flags, const EngineStateCore& s);
// The step byte into the smoothing step, the percent byte into a level of 0..128.
std::uint8_t SmoothingStepOf(std::uint8_t step);
std::uint8_t ReleaseLevelOf(std::uint8_t percent);
// The percent byte's level where the copy's 90 and its out-of-range values
// differ: 11-89 scaled to 0..128, 10 gives 32.
std::uint8_t PercentLevelOf(std::uint8_t percent, std::uint8_t at90, std::uint8_t otherwise);

// The valid CalRects (flag 0x800) onto `list`, newest first, all taken at
// once; `invalid` when one was not. 0 or 5.
template <typename Area>
std::uint8_t ApplyCalRects(const std::uint8_t* block, const ParamsHead& h, EngineStateCore& s, Le<Ref<Area>>& list,
                           bool& invalid);
// The used TouchRects (left < right, top < bottom), converted and sorted. 0 or 5.
std::uint8_t ApplyTouchRects(const std::uint8_t* block, const ParamsHead& h, EngineStateCore& s);

// Any bit of 0x800080: the report block of the flags' unit size for the
// maximum touches, from the frame mark; nothing fills it. 0 or 5.
std::uint8_t TakeReportBlock(std::uint32_t flags, EngineStateCore& s);

// Tag 2: the still-touch time-out in ms from the u16 value at `value`.
void ApplyDeadContacts(const std::uint8_t* block, std::int32_t value, EngineStateCore& s);
// Tag 4: lowers the state's maximum (never to 0); true when it did.
bool LowerMaxTouches(std::uint8_t v, EngineStateCore& s);

// The tagged fields after the rectangles: {tag, byte length} below 0x80,
// {tag, u16 length} from 0x80 on; `visit(tag, valueOffset, length)` for
// each whose value lies inside the block. Stops where a head would pass the end.
template <typename Visit>
void WalkOptions(const std::uint8_t* p, const ParamsHead& h, Visit visit) {
  const std::int32_t total = h.total;
  std::int32_t pos = params::kHeadSize + params::kCalRectSize * h.calRects + params::kTouchRectSize * h.touchRects;
  while (total - pos >= 2) {
    const std::uint8_t tag = p[pos];
    std::int32_t len = 0, value = 0;
    if (tag < 0x80) {
      len = p[pos + 1];
      value = pos + 2;
    } else {
      if (total - pos < 3) break;
      len = dev::LoadU16(p + pos + 1);
      value = pos + 3;
    }
    if (value + len <= total) visit(tag, value, len);
    pos = value + len;
  }
}

// The second family's tail of the block: the valid CalRects onto `list`,
// the TouchRects stepped over, then tag 2 (the still-touch time-out) and tag
// 4 (the state's maximum only: the handle keeps the device's for the next
// configuration). 0, 5, or 102 after an invalid CalRect.
template <typename Area>
std::uint8_t ApplyCalRectsAndOptions(const std::uint8_t* p, const ParamsHead& head, EngineStateCore& s,
                                     Le<Ref<Area>>& list) {
  bool invalid = false;
  if (const std::uint8_t r = ApplyCalRects(p, head, s, list, invalid); r != result::kOk) return r;
  WalkOptions(p, head, [&](std::uint8_t tag, std::int32_t value, std::int32_t len) {
    if (tag == params::kTagDeadContacts && len == 2) ApplyDeadContacts(p, value, s);
    if (tag == params::kTagMaxContacts && len == 1) LowerMaxTouches(p[value], s);
  });
  return invalid ? result::kParamsInvalid : result::kOk;
}

// Logical (0..32767) to device units over the active area.
std::int32_t DevX(std::int32_t v, const EngineStateCore& s);
std::int32_t DevY(std::int32_t v, const EngineStateCore& s);
std::int32_t DevWidth(std::int32_t v, const EngineStateCore& s);
std::int32_t DevHeight(std::int32_t v, const EngineStateCore& s);

// The parameter block into the state (after Reset): 0, 5, 101-104.
// `groups` receives the icon groups; null for an engine without them. The
// maximum-touch limit of tag 4 lowers the state only: the handle keeps the
// device's own value, so a later configuration can raise the limit again.
// The 9-byte TouchRect (logical units) into device units over the state's
// active area, MaxContacts copied, the spare byte and word cleared; the
// index is the caller's. Engine H and the second family share it.
void ConvertTouchRect(TouchRectArea& area, const std::uint8_t* touchRect, const EngineStateCore& s);

// How a copy walks an icon group's entries: engine A's are 12 bytes each;
// the third family sizes an entry by its KeyConfig byte.
struct IconEntriesFixed {
  static constexpr std::int32_t EntrySize(std::uint8_t) { return params::kIconEntrySize; }
};
struct IconEntriesByKind {
  static constexpr std::int32_t EntrySize(std::uint8_t key) {
    return (key & 0x01) ? 12 : (key & 0x02) ? 20 : (key & 0x04) ? 24 : 12;
  }
};

// One icon group of the tag-0x80 field at block offset gOffset, `length`
// bytes, pushed at the head of `groups` with its area: 0, 102, 103 or 104.
template <typename Area, typename Entries>
std::uint8_t ConvertIconGroupOf(const std::uint8_t* block, std::int32_t gOffset, std::int32_t length,
                                EngineStateCore& s, Ref<IconGroupOf<Area>>& groups);

// The tag-0x80 value at `value`, `len` bytes: with 1..4 groups (byte 27)
// and room for their pairs, fn(block offset, length) per group until a
// group reaches past the value.
template <typename Fn>
void ForEachIconGroup(const std::uint8_t* p, std::int32_t value, std::int32_t len, Fn fn) {
  const std::int32_t c = p[27];
  if (c < 1 || c > 4 || 4 * c + 4 >= len) return;
  for (std::int32_t g = 0; g < c; ++g) {
    const std::int32_t off = dev::LoadU16(p + value + 4 + 4 * g);
    const std::int32_t glen = dev::LoadU16(p + value + 6 + 4 * g);
    if (off + glen > len) return;
    fn(value + off, glen);
  }
}

std::uint8_t ApplyParamsCore(const std::uint8_t* block, std::int32_t length, EngineStateCore& s,
                             Ref<IconGroup>* groups);

template <typename E>
std::uint8_t ApplyParamsOf(typename E::Handle& h, typename E::State& st) {
  Ref<IconGroup>* groups = nullptr;
  Ref<IconGroup> list{};
  if constexpr (E::kHasIconGroups) groups = &list;
  const std::uint8_t r = ApplyParamsCore(h.params, h.paramsLength, E::Core(st), groups);
  if constexpr (E::kHasIconGroups) E::IconGroups(st) = list;
  return r;
}

}  // namespace engine
