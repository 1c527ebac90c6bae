// Engine A's zone status over the shared templates, and its shortcut icons.
#include "device/ByteOrder.h"
#include "engine/a/PoliciesA.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/ZoneStatus.h"

namespace engine {
namespace {

using zonestatus::I16;

constexpr std::uint8_t kOutside = 255;

// Icon entry record: i16 Left, Top, Right, Bottom from byte 4.
constexpr std::size_t kIconLeft = 4, kIconTop = 6, kIconRight = 8, kIconBottom = 10;

}  // namespace

std::uint32_t ZoneCellMask(EngineStateA& s) { return ZoneCellMaskOf<ZoneLayoutA>(s); }
void UpdateZoneStatusA(EngineStateA& s) { UpdateZoneStatusOf<ZoneLayoutA>(s); }

const std::uint8_t* LocateIcon(TrackA& t, EngineStateA& st, const std::uint8_t* params) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  t.iconGroup = 0;
  t.icon = 0;
  const std::int32_t x = I16(t.head.currentX), y = I16(t.head.currentY);
  const std::int32_t c = static_cast<std::int16_t>(s.threeUnit);
  std::uint8_t group = 0;
  for (IconGroup* g = a.At(Ref<IconGroup>(st.iconGroups)); g != nullptr; g = a.At(Ref<IconGroup>(g->next))) {
    ++group;
    CalArea& area = *a.At(Ref<CalArea>(g->area));
    if (!MapToCalArea(x, y, area) || area.distance > c) continue;
    t.iconGroup = group;
    const std::int32_t mx = area.mappedX, my = area.mappedY;
    std::uint8_t icon = 0;
    for (IconCell* cell = a.At(Ref<IconCell>(g->icons)); cell != nullptr && params != nullptr;
         cell = a.At(Ref<IconCell>(cell->next))) {
      ++icon;
      const std::uint8_t* e = params + static_cast<std::uint32_t>(cell->entry);
      if (dev::LoadI16(e + kIconLeft) <= mx && mx <= dev::LoadI16(e + kIconRight) && dev::LoadI16(e + kIconTop) <= my &&
          my <= dev::LoadI16(e + kIconBottom)) {
        t.icon = icon;
        return e;
      }
    }
    t.iconGroup = kOutside;
    return nullptr;
  }
  // Without calibration areas there is nothing to lie outside of.
  if (!Ref<CalArea>(s.calAreas)) return nullptr;
  const CalArea* area = FindCalArea(x, y, s);
  if (area == nullptr || area->distance > c + static_cast<std::int16_t>(s.threeHalfUnit)) t.iconGroup = kOutside;
  return nullptr;
}

}  // namespace engine
