/*
 * Places a touch point within a finished Candidate and picks the scan mode to ask of the device.
 * ComputeTouchPoint crosses the centre lines of the Candidate's own Shadows, averages the
 * crossings with the box centre and corrects the result near the borders. ChooseScanMode works
 * from the finished touch list, the Shadows' use counts and the Tracks' speeds, and leaves its
 * choice in scanModeOut, which EngineD::WriteAnswer sends. Both read use counts, so those must be
 * settled by the localisation first.
 */
#include "engine/d/GhostsD.h"

#include "engine/kernel/ClipLine.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/LongShadowsOf.h"
#include "engine/d/CandidatesD.h"
#include "engine/d/TrackD.h"

namespace engine::d {

namespace {

using family2::Closed;
using family2::Weak;

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

// A Shadow's centre line from a through b, with what every crossing with it
// reads: its direction and a × direction.
struct CentreLine {
  CentreLine() = default;
  CentreLine(Point from, Point to, int along)
      : ux(to.x - from.x), uy(to.y - from.y), k(clipdetail::Cross32(from.x, uy, from.y, ux)), axis(along) {}
  std::int32_t ux = 0, uy = 0, k = 0;
  int axis = 0;
};

// The kernel's crossing rule (the exact quotient truncated toward zero, its
// low 16 bits) for two centre lines, false when parallel or when the
// crossing lies outside the box: y is divided for only once x lies in it.
bool CrossInBox(const CentreLine& l, const CentreLine& m, const Box& box, Point& at) {
  // For the upright line from (5, 0) to (5, 10), k is 50; for the level line from (0, 3) to (10,
  // 3), it is -30. Then den is -100, x = -500 / -100 = 5 and y = -300 / -100 = 3.
  const std::int32_t den = clipdetail::Cross32(l.ux, m.uy, l.uy, m.ux);
  if (den == 0) return false;
  const std::int64_t k1 = l.k, k2 = m.k;
  const std::int16_t x = Low16(DivTrunc64By32(k2 * l.ux - k1 * m.ux, den));
  if (x < box.minX || x > box.maxX) return false;
  const std::int16_t y = Low16(DivTrunc64By32(k2 * l.uy - k1 * m.uy, den));
  if (y < box.minY || y > box.maxY) return false;
  at = Point{x, y};
  return true;
}

// Toward the low border when the box starts inside its first half unit,
// else toward the high one; u / 2 is at least 1.
std::int32_t Pull(std::int32_t v, std::int32_t lo, std::int32_t hi, std::int32_t border0, std::int32_t border1,
                  std::int32_t u) {
  const std::int32_t h = u / 2;
  if (lo < border0 + h) {
    if (lo > border0) {
      // The incoming v is replaced by a weighted mean that slides from the box's middle to a third
      // of its width as lo nears the border. With border0 = 0, u = 20, lo = 5 and hi = 35, k is 50
      // and v = (3500 + 750) / 250 = 17 instead of 20.
      const std::int64_t k = static_cast<std::int64_t>(border0 + h - lo) * 100 / h;
      v = static_cast<std::int32_t>((static_cast<std::int64_t>(hi) * 100 + lo * (k + 100)) / (k + 200));
    } else {
      v = (hi + 2 * lo) / 3;
    }
    // Limits the shift to half of u from the box's middle: lo = 0, hi = 90 and u = 20 give 30 at
    // first, raised to 35.
    return v < (lo + hi - u) / 2 ? (lo + hi - u) / 2 : v;
  }
  // Reached only when the low border did not apply, so a box close to both borders is pulled
  // toward the low one.
  if (hi > border1 - h) {
    if (hi < border1) {
      const std::int64_t k = static_cast<std::int64_t>(hi - (border1 - h)) * 100 / h;
      v = static_cast<std::int32_t>((static_cast<std::int64_t>(lo) * 100 + hi * (k + 100)) / (k + 200));
    } else {
      v = (lo + 2 * hi) / 3;
    }
    return v > (lo + hi + u) / 2 ? (lo + hi + u) / 2 : v;
  }
  // Only a box clear of both borders keeps the averaged crossing.
  return v;
}

}  // namespace

// Returns false and leaves p untouched when no two usable lines cross inside the box, so the
// caller needs another source for the point.
bool ComputeTouchPoint(const Candidate& c, TouchPointD& p, EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  const Box box = family2::BoxOf(a, c);
  constexpr int kMaxLines = 16;  // more add nothing a frame needs
  CentreLine lines[kMaxLines];
  int n = 0;
  for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr && n < kMaxLines;
       cell = a.At(Ref<ShadowCell>(cell->next))) {
    const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
    const std::uint8_t kind = sh.flags & shadowflag::kKind;
    // A line needs both edges of a strong Shadow, and a Shadow shared with another Candidate could
    // pull the point toward that one.
    if (!Closed(sh) || Weak(sh) || sh.useCount != 1 || kind == 7 || kind == 10) continue;
    const std::int16_t m1 = Low16((I16(sh.low1) + I16(sh.high1)) / 2), m2 = Low16((I16(sh.low2) + I16(sh.high2)) / 2);
    // Side 1 lies on the first side line (y1 above, x2 on the right), side 2 on the other.
    if (AxisOfKind(kind) == 0) lines[n++] = CentreLine(Point{m1, s.outerYa}, Point{m2, s.outerYb}, 0);
    else lines[n++] = CentreLine(Point{s.outerXb, m1}, Point{s.outerXa, m2}, 1);
  }
  // The box centre enters with weight 1 and steadies the mean: centre x 100 and one crossing of
  // different axes at 110 give (100 + 440) / 5 = 108.
  std::int64_t sx = (box.minX + box.maxX) / 2, sy = (box.minY + box.maxY) / 2, weight = 1;
  bool crossed = false;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      Point x{};
      if (!CrossInBox(lines[i], lines[j], box, x)) continue;
      // Lines of the same axis meet at a flatter angle, which makes their crossing less certain,
      // so it counts half as much.
      const int w = lines[i].axis != lines[j].axis ? 4 : 2;
      sx += static_cast<std::int64_t>(w) * x.x;
      sy += static_cast<std::int64_t>(w) * x.y;
      weight += w;
      crossed = true;
    }
  if (!crossed) return false;
  const std::int32_t u = s.u;
  p.x = Low16(Pull(static_cast<std::int32_t>(sx / weight), box.minX, box.maxX, s.rowXMin, s.rowXMax, u));
  p.y = Low16(Pull(static_cast<std::int32_t>(sy / weight), box.minY, box.maxY, s.rowYMin, s.rowYMax, u));
  return true;
}

void ChooseScanMode(EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  if (s.scanLevelSwitch == 0) {
    st.scanModeOut = 255;
    return;
  }
  // While the timer set by ResetBeams runs, the mode stays as it is; the call that brings it down
  // to 0 still returns without choosing.
  if (const std::int32_t t = st.beamResetTimers[1]; t > 0) {
    const std::int32_t left = t - static_cast<std::int32_t>(s.frameInterval);
    st.beamResetTimers[1] = static_cast<std::uint16_t>(left > 0 ? left : 0);
    return;
  }
  const std::uint8_t S = st.scanModeOut, A0 = st.groupBits[0], A1 = st.groupBits[1];
  const std::int32_t s0 = S & A0, s1 = S & A1;
  std::int32_t touches = 0;
  for (const Candidate* c = a.At(Ref<Candidate>(st.touchList)); c != nullptr; c = a.At(Ref<Candidate>(c->next)))
    ++touches;
  if (touches == 0) {
    // Without touches the second group of each axis rotates: 3, 5, 9 and back to 3 in the low four
    // bits for axis 0, the same in the high four for axis 1. A value above the available bits
    // starts over, so A0 = 7 alternates between 3 and 5.
    std::int32_t p0 = s0 == 3 ? 5 : s0 == 5 ? 9 : 3;
    if (A0 < p0) p0 = 3;
    std::int32_t p1 = s1 == 0x30 ? 0x50 : s1 == 0x50 ? 0x90 : 0x30;
    if (A1 < p1) p1 = 0x30;
    if (st.firstShadows[0] > 2 || st.firstShadows[1] > 2) {
      // Adds further groups to the rotation's pair when either axis shows more than two first
      // Shadows: 3 becomes 7, 5 becomes 13 and 9 becomes 11.
      std::int32_t q0 = p0 == 3 ? 4 : p0 == 5 ? 8 : 3;
      if (A0 < q0) q0 = 3;
      std::int32_t q1 = p1 == 0x30 ? 0x40 : p1 == 0x50 ? 0x80 : 0x30;
      if (A1 < q1) q1 = 0x30;
      p0 |= q0;
      p1 |= q1;
    }
    st.scanModeOut = static_cast<std::uint8_t>(p0 | p1);
    return;
  }
  std::int32_t mode = 0;
  if (touches == 1) {
    // Near the top or bottom, axis 0 gets all four bits (0x3F), and near the left or right, axis 1
    // does (0xF3). A corner asks for 255 and the middle for 0x33.
    const Box b = family2::BoxOf(a, *a.At(Ref<Candidate>(st.touchList)));
    const std::int32_t band = 20 * static_cast<std::int32_t>(s.u);
    const bool rowBand = b.maxY < s.rowYMin + band || b.minY > s.rowYMax - band;
    const bool columnBand = b.maxX < s.rowXMin + band || b.minX > s.rowXMax - band;
    mode = rowBand ? (columnBand ? 255 : 0x3F) : columnBand ? 0xF3 : 0x33;
  } else {
    std::int32_t least[2] = {0x7FFFFFFF, 0x7FFFFFFF};
    for (const Candidate* c = a.At(Ref<Candidate>(st.touchList)); c != nullptr; c = a.At(Ref<Candidate>(c->next))) {
      // An open Shadow that counts for its own axis takes one from the other, so a count can go
      // negative. The weakest touch on each axis decides below.
      std::int32_t n[2] = {0, 0};
      for (const ShadowCell* cell = a.At(Ref<ShadowCell>(c->shadows)); cell != nullptr;
           cell = a.At(Ref<ShadowCell>(cell->next))) {
        const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
        const int axis = AxisOfKind(sh.flags & shadowflag::kKind);
        if (Closed(sh)) {
          if (sh.useCount == 1 && !Weak(sh)) ++n[axis];
        } else if (Weak(sh) || sh.useCount == 1) {
          ++n[axis];
          --n[1 - axis];
        }
      }
      for (int k = 0; k < 2; ++k)
        if (n[k] < least[k]) least[k] = n[k];
    }
    // More than four Shadows on every touch drop a group by shifting the bits down: s0 = 15 gives
    // 7, and 7 gives 3. Three or four keep the present groups, and fewer ask for all four.
    const std::int32_t p0 = least[0] > 4 ? (s0 | 6) / 2 : least[0] > 2 ? s0 : 15;
    const std::int32_t p1 = least[1] > 2 ? (least[1] < 5 ? s1 : ((s1 & 0xE1) | 0x60) / 2) : 0xF0;
    mode = p0 | p1;
  }
  if (mode != 255) {
    // A narrower scan only while a touch moves fast.
    const std::int64_t limit = S == 255 ? st.hundredTwentyUPerDSq : st.sixtyUPerDSq;
    // Leaving the full scan takes twice the speed that staying in a narrower one does, which keeps
    // the mode from flickering around a single limit.
    bool fast = false;
    for (const TrackD* t = a.At(Ref<TrackD>{s.tracks.Off()}); t != nullptr && !fast; t = a.At(Ref<TrackD>(t->next))) {
      const std::int64_t vx = t->velocityX, vy = t->velocityY;
      fast = vx * vx + vy * vy > limit;
    }
    if (!fast) mode = 255;
  }
  st.scanModeOut = static_cast<std::uint8_t>(mode);
}

void MarkBeamsUsed(EngineState& st, const std::uint8_t* image) {
  longshadow::HoldUsedShadowBeams(StateArena(st.core).At(Ref<ScanGroupD>(st.firstTaken)), st.core, image);
}

}  // namespace engine::d
