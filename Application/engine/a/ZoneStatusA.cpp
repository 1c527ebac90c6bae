// Engine A's zone status over the shared templates, and its shortcut icons.
#include "device/ByteOrder.h"
#include "engine/a/PoliciesA.h"
#include "engine/stages/EngineParams.h"
#include "engine/stages/ZoneStatus.h"

namespace engine {
namespace {

using zonestatus::I16;

}  // namespace

std::uint32_t ZoneCellMask(EngineStateA& s) { return ZoneCellMaskOf<ZoneLayoutA>(s); }
void UpdateZoneStatusA(EngineStateA& s) { UpdateZoneStatusOf<ZoneLayoutA>(s); }

// Both bytes start at 0 and are stored after every lookup, whatever it returns, so no group or
// icon from an earlier position is kept. TrackPolicyA::OnIcon and FilterA::HasIconGroup test the
// group byte set here.
const std::uint8_t* LocateIcon(TrackA& t, EngineStateA& st, const std::uint8_t* params) {
  EngineStateCore& s = st.core;
  const std::int32_t c = static_cast<std::int16_t>(s.threeUnit);
  std::uint8_t group = 0, icon = 0;
  // The second distance is added onto the first: 30 and 15 are passed as 30 and 45.
  const std::uint8_t* e = LocateIconOf<CalSearchA>(
      I16(t.head.currentX), I16(t.head.currentY), Ref<IconGroup>(st.iconGroups), Ref<CalArea>(s.calAreas), c,
      c + static_cast<std::int16_t>(s.threeHalfUnit), params, StateArena(s), group, icon);
  t.iconGroup = group;
  t.icon = icon;
  return e;
}

}  // namespace engine
