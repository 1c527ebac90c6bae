/*
 * Draws the diagnostic marks for a list of Tracks, following the next links through the arena
 * until a link gives null. Labels combine a cross at the current position with the Track's id,
 * coloured by its state.
 */
#include "engine/EngineB.h"

#include <string_view>

#include "drawing/DisplayList.h"
#include "engine/Tracker.h"

namespace engine {
namespace {

constexpr std::uint32_t kNewColour = 0xFFB0B0B0u;
constexpr std::uint32_t kDownColour = 0xFF00FF00u;
constexpr std::uint32_t kFreedColour = 0xFFFFFF00u;
constexpr std::uint32_t kOtherColour = 0xFFFF0000u;

std::uint32_t LabelColour(const TrackHead& h) {
  const std::uint8_t state = h.state;
  // This test comes first, so a down Track whose flags are zero still gets the new colour.
  if (state == track_state::kNew || static_cast<std::uint16_t>(h.flags) == 0) return kNewColour;
  if (state == track_state::kDown || state == track_state::kDownWithId) return kDownColour;
  if (state == track_state::kFree) return kFreedColour;
  return kOtherColour;
}

}  // namespace

void EngineB::DrawTrackLabels(EngineArena& a, Ref<TrackH> tracks, drawing::DisplayList& list) {
  if (list.detailLevel < 2) return;
  for (const TrackH* t = a.At(tracks); t != nullptr; t = a.At(Ref<TrackH>(t->next))) {
    const std::int32_t x = t->head.currentX, y = t->head.currentY;
    DrawTrackCross(list, x, y, kTrackArmColour);
    char16_t digits[3];
    int n = 0;
    // Digits are written from the right: id 42 fills digits[2] and digits[1], and the text starts
    // at digits + 1. Testing n == 0 lets id 0 print one digit. The buffer limits ids to 999.
    for (unsigned v = t->head.id; n == 0 || v != 0; v /= 10) digits[2 - n++] = static_cast<char16_t>(u'0' + v % 10);
    list.AddText(std::u16string_view(digits + 3 - n, static_cast<std::size_t>(n)), x, y, LabelColour(t->head));
  }
}

void EngineB::DrawTrackTargets(EngineArena& a, Ref<TrackH> tracks, drawing::DisplayList& list) {
  DrawTrackTargetsOf(a, tracks, list);
}

}  // namespace engine
