#include "engine/ZoneStatus.h"

namespace engine {

// Placeholders until the zone stage lands.
std::uint32_t ZoneCellMask(EngineStateA&) { return 0xFFFFFFFFu; }
void UpdateZoneStatusA(EngineStateA&) {}
void MapToCalArea(std::int32_t, std::int32_t, CalArea&) {}
CalArea* FindCalArea(std::int32_t, std::int32_t, EngineStateA&) { return nullptr; }
const std::uint8_t* LocateIcon(TrackA& t, EngineStateA&, const std::uint8_t*) {
  t.iconGroup = 0;
  t.icon = 0;
  return nullptr;
}

}  // namespace engine
