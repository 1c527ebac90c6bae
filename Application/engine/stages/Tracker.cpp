/*
 * Works out where a Track looks for its next candidate and how a one-axis measurement is merged
 * into it, and puts Track marks into a display list. SpeedGateWindow wraps the gate from SpeedGate
 * around the predicted position for the pairing; ReconcileSpan serves the position update of down
 * Tracks. The explicit instantiations at the end give the drawing templates their code for both
 * Track layouts.
 */
#include "engine/stages/Tracker.h"
#include "engine/stages/TrackerOf.h"

namespace engine {

Span ReconcileSpan(std::int32_t x, std::int32_t w, std::int32_t c, std::int32_t cw) {
  const std::int32_t tl = x - w / 2, tr = tl + w;
  const std::int32_t cl = c - cw / 2, cr = c + cw - cw / 2;
  if (cl < tl) {
    if (tr < cr) return {x, w};
    // The new left edge moves out by at most twice what the right edge drew in: for x 100, w 20
    // and a box from 65 to 105, l is 80 and the centre 92.
    const std::int32_t l = tl + 2 * (cr - tr);
    return {((cl > l ? cl : l) + cr) / 2, w};
  }
  if (cr > tr) {
    const std::int32_t r = tr + 2 * (cl - tl);
    return {(cl + (r < cr ? r : cr)) / 2, w};
  }
  return {(x + c) / 2, (w + cw) / 2};
}

std::int32_t SpeedGate(const TrackHead& h, std::int32_t threeUnit, std::int32_t tenUnit) {
  const std::int32_t fast = 8 * std::int32_t{static_cast<std::uint16_t>(h.speed)};
  std::int32_t g = fast < tenUnit ? fast : tenUnit;
  const std::int32_t n = h.matches;
  if (n < 4) g = ((((4 - n) * tenUnit) >> 2) + g) >> 1;
  return g + threeUnit;
}

PairWindow SpeedGateWindow(const TrackHead& h, std::int32_t threeUnit, std::int32_t tenUnit) {
  PairWindow w;
  w.gate = SpeedGate(h, threeUnit, tenUnit);
  w.gateX = w.fromX = h.predictedX;
  w.gateY = w.fromY = h.predictedY;
  w.bySum = true;
  return w;
}

void DrawCrossArms(drawing::DisplayList& list, std::int32_t x, std::int32_t y, std::int32_t arm, std::uint32_t colour) {
  list.AddArm(x, y, arm, 0, -arm, 0, colour);
  list.AddArm(x, y, 0, arm, 0, -arm, colour);
}

void DrawTrackLabels(EngineArena& a, Ref<TrackH> tracks, drawing::DisplayList& list) {
  if (list.detailLevel < 2) return;
  for (const TrackH* t = a.At(tracks); t != nullptr; t = a.At(Ref<TrackH>(t->next))) {
    const std::int32_t x = t->head.currentX, y = t->head.currentY;
    DrawTrackCross(list, x, y, kTrackArmColour);
    char16_t digits[3];
    int n = 0;
    // Digits fill from the end; testing n first makes id 0 print one digit.
    for (unsigned v = t->head.id; n == 0 || v != 0; v /= 10) digits[2 - n++] = static_cast<char16_t>(u'0' + v % 10);
    list.AddText(std::u16string_view(digits + 3 - n, static_cast<std::size_t>(n)), x, y, LabelColour(t->head));
  }
}

template void DrawTracksOf<TrackA>(EngineArena&, Ref<TrackA>, drawing::DisplayList&);
template void DrawTracksOf<TrackH>(EngineArena&, Ref<TrackH>, drawing::DisplayList&);
template void DrawTrackTargetsOf<TrackA>(EngineArena&, Ref<TrackA>, drawing::DisplayList&);
template void DrawTrackTargetsOf<TrackH>(EngineArena&, Ref<TrackH>, drawing::DisplayList&);

}  // namespace engine
