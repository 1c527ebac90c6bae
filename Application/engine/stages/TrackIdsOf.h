// The ageing and the touch ids of the third family's copies D and G: the
// ageing with its motion prediction and tap memory, and the touch ids handed
// out round robin within the touch rectangles' contact limits.
//
// The Track type names its fields as both copies do (state, id, flags, age,
// sinceUpdate, velocity, acceleration, predicted, pendingJump, output,
// listOrRects, next); the policy P names what differs:
//   State, Track, Jump, Rect, Core(st), FirstRect(st)
//   X(t), Y(t)            where the prediction starts and the rectangles look
//   PreviousX/Y(t)        the position before the last update
//   FrameMark(t)          byte 3 of the Track, the per-frame flag
//   kRectEdgesInside      a Track on a rectangle's edge lies inside it
//   kStartsFrameTop       the ageing also starts the frame's top end
//   kRectCellsAtLowEnd    the rectangle cells at the low end, given back when
//                         the ids are done (else the frame's top end)
//   TapOn(st), TapX/TapY/TapCountdown(st)   the tap memory
//   ResetFilter(t), FreeTrack(st, t)
//   HeldTooLong(st, t), SizeFits(st, t)     why a Track gets no id
#pragma once
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/JumpTrackRecords.h"

namespace engine {


inline constexpr std::uint32_t kTapMaxAge = 199;  // ms
inline constexpr std::uint16_t kTapMemoryMs = 700;

// base + v t / 32 + a t^2 / 2048, each term truncated toward zero.
inline std::int16_t Extrapolate(std::int32_t from, std::int32_t v, std::int32_t acc, std::int64_t t) {
  return Low16(from + static_cast<std::int64_t>(v) * t / 32 + static_cast<std::int64_t>(acc) * t * t / 2048);
}

template <typename P>
void AgeJumpTracksOf(typename P::State& st) {
  using T = typename P::Track;
  EngineStateCore& s = P::Core(st);
  EngineArena& a = StateArena(s);
  const std::int32_t interval = s.frameInterval;
  auto& countdown = P::TapCountdown(st);
  countdown = static_cast<std::uint16_t>(countdown > interval ? countdown - interval : 0);
  T* prev = nullptr;
  for (T* t = a.At(FirstTrack<T>(s)); t != nullptr;) {
    T* next = a.At(Ref<T>(t->next));
    const std::uint8_t state = t->state;
    if (state >= jump_track::kReleased + 2) {
      if (prev == nullptr) s.tracks = Ref<Track>{Ref<T>(t->next).off};
      else prev->next = Ref<T>(t->next);
      P::FreeTrack(st, *t);
      t = next;
      continue;
    }
    switch (state) {
      case jump_track::kLifted:
      case jump_track::kLifted + 1: t->state = static_cast<std::uint8_t>(state + 1); break;
      case jump_track::kLifted + 2:
        t->state = jump_track::kConfirmed;
        t->id = jump_track::kNoId;
        t->flags = static_cast<std::uint32_t>(t->flags) & jump_track::kTouching;
        P::ResetFilter(*t);
        break;
      case jump_track::kReleased: {
        t->state = static_cast<std::uint8_t>(state + 1);
        const PolygonVertex* out = a.At(Ref<PolygonVertex>(t->output));
        if (t->age <= kTapMaxAge && out != nullptr &&
            (static_cast<std::uint32_t>(t->flags) & jump_track::kLeftAnchor) == 0 && P::TapOn(st)) {
          // A second quick tap on the same spot ends the memory of the first.
          if (out->x == P::TapX(st) && out->y == P::TapY(st)) {
            countdown = 0;
          } else {
            P::TapX(st) = out->x;
            P::TapY(st) = out->y;
            countdown = kTapMemoryMs;
          }
        }
        break;
      }
      case jump_track::kReleased + 1: t->state = static_cast<std::uint8_t>(state + 1); break;
      default: t->flags = static_cast<std::uint32_t>(t->flags) & ~jump_track::kConfirmedNow; break;
    }
    if (t->state >= jump_track::kDown) TrimPathToNewest(t->output, a);
    else if (Ref<PolygonVertex>(t->output)) FreePath(t->output, a);

    std::int64_t ahead = interval;
    const std::uint16_t since = t->sinceUpdate;
    if (auto* j = a.At(Ref<typename P::Jump>(t->pendingJump))) {
      j->predictedX = Extrapolate(j->baseX, j->velocityX, j->accelerationX, ahead);
      j->predictedY = Extrapolate(j->baseY, j->velocityY, j->accelerationY, ahead);
      // An unconfirmed jump widens the Track's own look-ahead.
      ahead += since / 2;
    }
    t->sinceUpdate = static_cast<std::uint16_t>(since + interval > 0xFFFF ? 0xFFFF : since + interval);
    t->predictedX = Extrapolate(P::X(*t), t->velocityX, t->accelerationX, ahead);
    t->predictedY = Extrapolate(P::Y(*t), t->velocityY, t->accelerationY, ahead);
    prev = t;
    t = next;
  }
  if constexpr (P::kStartsFrameTop) BeginFrameArena(s);
  else if (!Ref<Track>(s.tracks)) ArenaEmptyLowEnd(a);
}

// Ids round robin: the counter steps on (after the maximum comes 1) and
// takes the first value no Track holds; 0 when every id is held.
template <typename P>
std::uint8_t AllocateRoundRobinIdOf(typename P::State& st) {
  using T = typename P::Track;
  EngineStateCore& s = P::Core(st);
  EngineArena& a = StateArena(s);
  const std::uint8_t n = s.maxTouches;
  std::uint8_t c = s.lastTouchId;
  for (std::uint8_t i = 0; i < n; ++i) {
    c = static_cast<std::uint8_t>(c >= n ? 1 : c + 1);
    bool held = false;
    for (const T* t = a.At(FirstTrack<T>(s)); t != nullptr && !held; t = a.At(Ref<T>(t->next))) held = t->id == c;
    if (!held) {
      s.lastTouchId = c;
      return c;
    }
  }
  s.lastTouchId = c;
  return jump_track::kNoId;
}

template <typename P>
bool InsideRectOf(const typename P::Rect& r, std::int32_t x, std::int32_t y) {
  const std::int32_t l = r.left, rt = r.right, tp = r.top, b = r.bottom;
  if constexpr (P::kRectEdgesInside) return l <= x && x <= rt && tp <= y && y <= b;
  else return l < x && x < rt && tp < y && y < b;
}

template <typename P>
void AssignRectIdsOf(typename P::State& st) {
  using T = typename P::Track;
  using R = typename P::Rect;
  EngineStateCore& s = P::Core(st);
  EngineArena& a = StateArena(s);
  const ArenaSnapshot before = ArenaSnap(a);
  for (T* t = a.At(FirstTrack<T>(s)); t != nullptr; t = a.At(Ref<T>(t->next))) {
    t->listOrRects = 0;
    P::FrameMark(*t) = 255;
  }
  auto inside = [](const R& r, const T& t) { return InsideRectOf<P>(r, P::X(t), P::Y(t)); };
  for (R* r = a.At(P::FirstRect(st)); r != nullptr; r = a.At(Ref<R>(r->next))) {
    std::int32_t count = 0;
    for (T* t = a.At(FirstTrack<T>(s)); t != nullptr; t = a.At(Ref<T>(t->next))) {
      if (!inside(*r, *t)) continue;
      if (t->state == jump_track::kDown) {
        ++count;
      } else if (t->state == jump_track::kConfirmed) {
        const std::uint32_t cell = P::kRectCellsAtLowEnd ? ArenaTakeLow(a, sizeof(ListCell))
                                                         : ArenaTakeTop(a, sizeof(ListCell));
        if (cell == 0) break;  // no room: this rectangle's scan stops
        auto& c = *reinterpret_cast<ListCell*>(a.Base() + cell);
        c.item = a.RefOf(r).off;
        c.next = Ref<ListCell>{static_cast<std::uint32_t>(t->listOrRects)};
        t->listOrRects = cell;
      }
    }
    // Over the limit: the Tracks that have just come in are lifted first.
    const std::int32_t limit = r->maxContacts;
    for (int pass = 0; pass < 2 && count > limit; ++pass)
      for (T* t = a.At(FirstTrack<T>(s)); t != nullptr && count > limit; t = a.At(Ref<T>(t->next))) {
        if (t->state != jump_track::kDown || !inside(*r, *t)) continue;
        const bool cameIn = !InsideRectOf<P>(*r, P::PreviousX(*t), P::PreviousY(*t));
        if (pass == 0 && !cameIn) continue;
        t->state = jump_track::kLifted;
        --count;
      }
    r->contacts = static_cast<std::uint8_t>(count);
  }
  for (;;) {
    T* oldest = nullptr;
    for (T* t = a.At(FirstTrack<T>(s)); t != nullptr; t = a.At(Ref<T>(t->next)))
      if (t->state == jump_track::kConfirmed && P::FrameMark(*t) != 0 && (oldest == nullptr || t->age > oldest->age))
        oldest = t;
    if (oldest == nullptr) break;
    T& t = *oldest;
    P::FrameMark(t) = 0;
    if (P::HeldTooLong(st, t) || !P::SizeFits(st, t)) continue;
    bool full = false;
    for (const ListCell* c = a.At(Ref<ListCell>{static_cast<std::uint32_t>(t.listOrRects)}); c != nullptr && !full;
         c = a.At(Ref<ListCell>(c->next))) {
      const R& r = *a.At(Ref<R>{c->item});
      full = r.contacts >= r.maxContacts;
    }
    if (full) continue;
    const std::uint8_t id = AllocateRoundRobinIdOf<P>(st);
    if (id == jump_track::kNoId) break;
    t.state = jump_track::kDown;
    t.id = id;
    for (const ListCell* c = a.At(Ref<ListCell>{static_cast<std::uint32_t>(t.listOrRects)}); c != nullptr;
         c = a.At(Ref<ListCell>(c->next))) {
      R& r = *a.At(Ref<R>{c->item});
      r.contacts = static_cast<std::uint8_t>(r.contacts + 1);
    }
  }
  if constexpr (P::kRectCellsAtLowEnd) {
    for (T* t = a.At(FirstTrack<T>(s)); t != nullptr; t = a.At(Ref<T>(t->next))) t->listOrRects = 0;
    a.low = before.low;
  }
}

}  // namespace engine
