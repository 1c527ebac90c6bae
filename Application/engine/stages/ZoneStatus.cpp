#include "engine/stages/ZoneStatus.h"

#include "device/ByteOrder.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/stages/ScanSections.h"

namespace engine {

namespace {

using zonestatus::I16;

// extent x along / half, the product in 64 bits, truncated toward zero.
std::int64_t Scaled(std::int32_t extent, std::int64_t along, std::int32_t half) {
  return DivTrunc(static_cast<std::int64_t>(extent) * along, half);
}

// Configure refuses areas with a zero length or half length; a record that
// has one anyway is never mapped, so nothing divides by it.
template <typename Area>
bool Mappable(const Area& area) {
  return I16(area.hLength) != 0 && I16(area.vLength) != 0 && I16(area.hHalf) != 0 && I16(area.vHalf) != 0;
}

}  // namespace

template <typename Area>
bool MapToCalArea(std::int32_t x, std::int32_t y, Area& area) {
  if (!Mappable(area)) return false;
  // Signed distance of the point from the axis through (sx, sy) along (dx, dy).
  const auto along = [&](std::int64_t sx, std::int64_t sy, std::int64_t dx, std::int64_t dy, std::int32_t length) {
    return DivTrunc((y - sy) * dx - (x - sx) * dy, length);
  };
  std::int64_t distance = 0;
  const std::int64_t a = along(I16(area.vStartX), I16(area.vStartY), I16(area.vDeltaX), I16(area.vDeltaY),
                               I16(area.vLength));
  const std::int64_t hLimit = I16(area.hLimit), vLimit = I16(area.vLimit);
  area.mappedX = Low32(area.centreX - Scaled(a >= 0 ? area.leftExtent : area.rightExtent, a, I16(area.hHalf)));
  if (const std::int64_t m = a < 0 ? -a : a; m > hLimit) distance += m - hLimit;
  const std::int64_t b = along(I16(area.hStartX), I16(area.hStartY), I16(area.hDeltaX), I16(area.hDeltaY),
                               I16(area.hLength));
  area.mappedY = Low32(area.centreY + Scaled(b >= 0 ? area.bottomExtent : area.topExtent, b, I16(area.vHalf)));
  if (const std::int64_t m = b < 0 ? -b : b; m > vLimit) distance += m - vLimit;
  area.distance = Low32(distance);
  return true;
}

template bool MapToCalArea<CalArea>(std::int32_t, std::int32_t, CalArea&);
template bool MapToCalArea<CalAreaB>(std::int32_t, std::int32_t, CalAreaB&);

CalArea* FindCalArea(std::int32_t x, std::int32_t y, EngineStateCore& s) {
  return FindCalAreaOf<CalSearchA>(x, y, Ref<CalArea>(s.calAreas), static_cast<std::int16_t>(s.threeUnit),
                                   StateArena(s));
}

}  // namespace engine
