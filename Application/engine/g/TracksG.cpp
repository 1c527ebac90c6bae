#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/WideMath.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/TrackValuesOf.h"
#include "engine/g/EngineG.h"
#include "engine/g/PoliciesG.h"

namespace engine::g {

// Tracks and jump records are blocks of the arena's Track list.
static_assert(sizeof(TrackG) == EngineG::kTrackSize);

void EngineG::ResetTrackStates(State& s) {
  EngineArena& a = StateArena(s.core);
  for (TrackG* t = a.At(FirstTrack<TrackG>(s.core)); t != nullptr; t = a.At(Ref<TrackG>(t->next))) {
    if (t->state <= track_g::kSeen) t->state = track_g::kDropped;
    else if (t->state == track_g::kConfirmed) t->state = track_g::kReleased;
  }
}

std::uint16_t EngineG::NextSlowTime(std::uint16_t slow, std::int32_t vx, std::int32_t vy, const State& s) {
  const std::int64_t q = std::int64_t{vx} * vx + std::int64_t{vy} * vy;
  const std::uint16_t t = static_cast<std::uint8_t>(s.core.frameInterval);
  if (slow == 0) return q < std::int64_t{s.sixtyUPerDSq} ? t : std::uint16_t{0};
  if (q > std::int64_t{s.hundredTwentyUPerDSq}) return 0;
  return slow < 0x7FFF ? static_cast<std::uint16_t>(slow + t) : slow;
}

bool EngineG::DropJump(State& s, TrackG& t) {
  EngineArena& a = StateArena(s.core);
  JumpG* j = a.At(Ref<JumpG>(t.pendingJump));
  if (j == nullptr) return false;
  FreePolygon(a.At(Ref<Polygon>(j->keptPolygon)), StateClip(s.core));
  ArenaFree(a, FreeList::LowTrack, a.RefOf(j).off);
  t.pendingJump = Ref<JumpG>{};
  return true;
}

void EngineG::FreeTrack(State& s, TrackG& t) {
  EngineArena& a = StateArena(s.core);
  ClipContext& ctx = StateClip(s.core);
  DropJump(s, t);
  FreePolygon(a.At(Ref<Polygon>(t.keptPolygon)), ctx);
  t.keptPolygon = Ref<Polygon>{};
  if (PathNodeG* newest = a.At(Ref<PathNodeG>(t.path)); newest != nullptr) {
    const Ref<PathNodeG> self = t.path;
    Ref<PathNodeG> v = newest->next;
    for (;;) {
      const Ref<PathNodeG> next = a.At(v)->next;
      ArenaFree(a, FreeList::LowRecord, v.off);
      if (v == self) break;
      v = next;
    }
    t.path = Ref<PathNodeG>{};
  }
  FreePath(t.output, a);
  ArenaFree(a, FreeList::LowTrack, a.RefOf(&t).off);
}

void EngineG::SmoothTowardPrediction(std::int32_t step, std::int32_t& x, std::int32_t& y, const TrackG& t, const State& s) {
  const std::int64_t r = s.pullRadius;
  if (step < r) {
    // step >= 0 here, so r > 0.
    x += static_cast<std::int32_t>((std::int64_t{t.currentX} - x) * (r - step) / (2 * r));
    y += static_cast<std::int32_t>((std::int64_t{t.currentY} - y) * (r - step) / (2 * r));
  }
  const std::int64_t px = t.predictedX, py = t.predictedY;
  std::int64_t w = s.smoothWeight;
  if (w < 0) w = 0;
  if (w > INT32_MAX) w = INT32_MAX;
  std::int64_t e = (x - px) * (x - px) + (y - py) * (y - py);
  // The 48-bit products take 32-bit factors; a prediction this far off weighs nothing anyway.
  if (e > INT32_MAX - w) e = INT32_MAX - w;
  // Weight 0 (u < 4) on a centre right at the prediction: nothing to blend.
  if (e + w == 0) return;
  const auto e32 = static_cast<std::int32_t>(e), w32 = static_cast<std::int32_t>(w);
  auto blend = [&](std::int32_t v, std::int64_t p) {
    Wide48 sum = MulWide48(e32, v);
    AddWide48(MulWide48(w32, static_cast<std::int32_t>(p)), sum);
    return DivWide48(sum, e32 + w32);
  };
  x = blend(x, px);
  y = blend(y, py);
}

void EngineG::CoastPosition(TrackG& t, std::int32_t n, std::int32_t sumX, std::int32_t sumY) {
  const std::int32_t ox = t.currentX, oy = t.currentY;
  t.previousX = t.currentX;
  t.previousY = t.currentY;
  if (n == 0) {
    t.currentX = t.predictedX;
    t.currentY = t.predictedY;
    return;
  }
  const std::int64_t cx = (std::int64_t{n} * ox + sumX + t.predictedX) / (n + 1);
  const std::int64_t cy = (std::int64_t{n} * oy + sumY + t.predictedY) / (n + 1);
  t.currentX = Low16(cx);
  t.currentY = Low16(cy);
  // No time since the last update yet counts 1 ms.
  const std::int64_t dt = t.sinceUpdate < 1 ? 1 : static_cast<std::uint16_t>(t.sinceUpdate);
  const std::int64_t ovx = t.velocityX, ovy = t.velocityY;
  const std::int64_t vx = ((t.currentX - ox) * 32 / dt + ovx) / 2, vy = ((t.currentY - oy) * 32 / dt + ovy) / 2;
  t.velocityX = Low16(vx);
  t.velocityY = Low16(vy);
  t.accelerationX = Low16((vx - ovx) * 32 / dt);
  t.accelerationY = Low16((vy - ovy) * 32 / dt);
}

void TracksPolicyG::FreeTrack(State& s, Track& t) { EngineG::FreeTrack(s, t); }

std::size_t EngineG::TrackValues(const State& s, std::span<TrackValue> out) {
  // After the filter: this frame's first output cell, or none.
  return TrackValuesOf<TrackG>(s.core, out, [](const TrackG& t) {
    return t.state >= track_g::kDown ? static_cast<std::uint32_t>(t.listOrRects) : 0u;
  });
}

}  // namespace engine::g
