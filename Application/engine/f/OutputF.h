// Engine F's touch output over the shared path filter (PathFilterOf.h):
// its own output step, the limited target trailing P by at most 2u/3 and S
// following it by a third (twice once the Track is lifted), and the halved
// step times while the history fills.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/stages/PathFilterOf.h"
#include "engine/f/PoliciesF.h"
#include "engine/f/TracksF.h"

namespace engine::f {

template <class Filter>
void TrackLayoutF::OutputStep(Filter& f, TrackF& t) {
  const std::int32_t px = t.out.px, py = t.out.py;
  const std::int32_t dx = px - t.out.qx, dy = py - t.out.qy;
  const std::int32_t l = f.Len(dx, dy), lim = OutputLimit(f.st);
  if (l > lim) {
    t.out.qx = Clamp16(px - std::int64_t{dx} * lim / l);
    t.out.qy = Clamp16(py - std::int64_t{dy} * lim / l);
  }
  const std::int32_t s0x = t.out.sx, s0y = t.out.sy;
  t.out.sx = Clamp16((t.out.qx + 2 * s0x) / 3);
  t.out.sy = Clamp16((t.out.qy + 2 * s0y) / 3);
  f.EmitOutputPoint(t.out.sx, t.out.sy, t);
  if (t.state >= track_f::kHeld) {
    t.out.sx = Clamp16((2 * t.out.sx - s0x + t.out.qx) / 2);
    t.out.sy = Clamp16((2 * t.out.sy - s0y + t.out.qy) / 2);
    f.EmitOutputPoint(t.out.sx, t.out.sy, t);
  }
}

template <class Filter>
void TrackLayoutF::ShortHistoryStep(Filter&, TrackF& t, int n, std::int32_t) {
  const std::int32_t step = t.out.stepTime;
  const std::int32_t next = n == 1 ? step / 2 : (t.out.previousStep + step) / 2;
  t.out.previousStep = Filter::Byte(step);
  t.out.stepTime = Filter::Byte(next);
}

}  // namespace engine::f
