// The engines' configuration: the parameter block (the device configuration
// in its wire form) turned into the state's configuration fields and the
// configuration records (calibration areas, icon groups, touch rectangles).
// One implementation for engines A and H; the traits say whether the engine
// keeps icon groups.
#pragma once
#include <cstddef>
#include <cstdint>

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

struct IconCell {
  Le<std::uint32_t> entry;  // offset of its 12-byte entry record in the parameter block
  LeRef<IconCell> next;
};

// The group's CalArea directly follows the node.
struct IconGroup {
  LeRef<IconCell> icons;
  LeRef<CalArea> area;
  LeRef<IconGroup> next;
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
static_assert(sizeof(IconCell) == 8);
static_assert(sizeof(IconGroup) == 12);
static_assert(sizeof(TouchRectArea) == 19);

// 8191 over the largest magnitude among the rectangle's twelve values, at least 1.
std::uint16_t GetCalRectScale(const std::uint8_t* calRect);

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

std::uint8_t ApplyParamsCore(const std::uint8_t* block, std::int32_t length, EngineStateCore& s, Ref<IconGroup>* groups);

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
