// The tracker's building blocks of engines F and G: the rings of path nodes
// and output cells, a Track made from a Candidate, the kept Polygon and the
// anchor following it, a shared Candidate split and several Candidates merged
// through temporary Candidates, the confirmation rules and the Track given
// back. One template over the layout L, which names:
//   State, Track, Jump, Candidate, Centre, Link   the records
//   Core(st)                         the shared core
//   AnchorCircle(st)                 squared radius the anchor follows at
//   UpdateFromCandidate(c, t, st, image, list)  the engine's own move to a Candidate
//   AcceptedLinks(a, c)              a Candidate's links to the Tracks sharing it
// the Track's fields whose names differ: Misses, Strong, Exclusive (the
// Candidate's bytes 0-2), Frames, Missed, AnchorTime, HistoryCount,
// PendingJump; the shared ones it reads by name: accepted (the match byte,
// the Candidate's byte 3), acceptedPairs (the frame's links); and the jump
// record's: JumpX/JumpY (its position), JumpCentreX/JumpCentreY (the centre
// as located), JumpTime (the Track's time since its update when made).
#pragma once
#include <cstdint>
#include <cstring>

#include "drawing/DisplayList.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/WideMath.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/RingCandidates.h"
#include "engine/stages/TrackIdsOf.h"
#include "engine/stages/TrackMath.h"

namespace engine {
struct PointF {
  std::int32_t x = 0, y = 0;
};


template <typename L>
struct JumpTrackerOf {
  using State = typename L::State;
  using T = typename L::Track;
  using J = typename L::Jump;
  using C = typename L::Candidate;
  using Centre = typename L::Centre;
  using Link = typename L::Link;
  using Node = PathNode;

  static EngineArena& Arena(State& st) { return StateArena(L::Core(st)); }
  static ClipContext& Clip(State& st) { return StateClip(L::Core(st)); }
  static T* First(State& st) { return Arena(st).At(Ref<T>{Ref<Track>(L::Core(st).tracks).off}); }
  static T* Next(State& st, const T& t) { return Arena(st).At(Ref<T>(t.next)); }
  static void SetFirst(State& st, const T* t) { L::Core(st).tracks = Ref<Track>{Arena(st).RefOf(t).off}; }
  static std::int32_t FrameInterval(State& st) { return static_cast<std::uint8_t>(L::Core(st).frameInterval); }
  // Velocities divide by a Track's elapsed time: none yet counts as one frame, and never below 1 ms.
  static std::int32_t TimeBase(State& st, std::int32_t ms) {
    if (ms <= 0) ms = FrameInterval(st);
    return ms < 1 ? 1 : ms;
  }

  // ---- rings ----------------------------------------------------------------

  template <typename Cell>
  static void FreeRing(EngineArena& a, Ref<Cell> newest, FreeList list) {
    Cell* n = a.At(newest);
    if (n == nullptr) return;
    Ref<Cell> v = n->next;
    for (;;) {
      const Ref<Cell> nxt = a.At(v)->next;
      const bool last = v == newest;
      ArenaFree(a, list, v.off);
      if (last) return;
      v = nxt;
    }
  }
  // The ring down to its newest cell.
  static void KeepNewestCell(EngineArena& a, T& t) {
    PolygonVertex* n = a.At(Ref<PolygonVertex>(t.output));
    if (n == nullptr) return;
    const Ref<PolygonVertex> self = t.output;
    Ref<PolygonVertex> v = n->next;
    while (v != self) {
      const Ref<PolygonVertex> nxt = a.At(v)->next;
      ArenaFree(a, FreeList::LowCell, v.off);
      v = nxt;
    }
    n->next = self;
  }

  static void SetAnchorIfLeft(State& st, T& t, bool clearTimer) {
    if (SqDist(t.currentX, t.currentY, t.anchorX, t.anchorY) <= std::int64_t{L::AnchorCircle(st)}) return;
    t.flags = static_cast<std::uint32_t>(t.flags) | jump_track::kLeftAnchor;
    t.anchorX = static_cast<std::int16_t>(t.currentX);
    t.anchorY = static_cast<std::int16_t>(t.currentY);
    if (clearTimer) L::AnchorTime(t) = 0;
  }

  // The kept Polygon becomes a low-end copy of `from`; when the low end is
  // full the old one moves by the position change instead.
  static void ReplaceKeptPolygon(State& st, T& t, Ref<Polygon> from) {
    EngineArena& a = Arena(st);
    ClipContext& ctx = Clip(st);
    const Polygon* src = a.At(from);
    Polygon* kept = src != nullptr ? KeepPolygon(*src, ctx) : nullptr;
    Polygon* old = a.At(Ref<Polygon>(t.keptPolygon));
    if (kept != nullptr) {
      FreePolygon(old, ctx);
      t.keptPolygon = a.RefOf(kept);
    } else if (old != nullptr) {
      ShiftPolygon(*old, t.currentX - t.previousX, t.currentY - t.previousY, a);
    }
  }

  static void AverageSize(T& t, const Centre& c) {
    t.width = static_cast<std::uint16_t>((std::int32_t{static_cast<std::uint16_t>(t.width)} + c.width) / 2);
    t.height = static_cast<std::uint16_t>((std::int32_t{static_cast<std::uint16_t>(t.height)} + c.height) / 2);
    t.area = static_cast<std::uint32_t>((std::int64_t{static_cast<std::uint32_t>(t.area)} + c.area) / 2);
  }

  // ---- building blocks ------------------------------------------------------

  static void AppendPathPoint(T& t, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    Node* newest = a.At(Ref<Node>(t.path));
    const std::uint16_t since = t.sinceUpdate;
    if (newest != nullptr && newest->x == t.currentX && newest->y == t.currentY && newest->repeat < 255) {
      const std::uint32_t d = std::uint32_t{newest->duration} + since;
      newest->duration = static_cast<std::uint16_t>(d > 0xFFFFu ? 0xFFFFu : d);
      newest->repeat = static_cast<std::uint8_t>(newest->repeat + 1);
    } else if (const std::uint32_t off = ArenaTake(a, FreeList::LowRecord); off != 0) {
      Node& n = *a.At(Ref<Node>{off});
      n.x = static_cast<std::int16_t>(t.currentX);
      n.y = static_cast<std::int16_t>(t.currentY);
      n.duration = since;
      n.flags = static_cast<std::uint8_t>(L::Misses(t));
      n.repeat = 1;
      if (newest != nullptr) {
        n.next = Ref<Node>(newest->next);
        newest->next = Ref<Node>{off};
      } else {
        n.next = Ref<Node>{off};
      }
      t.path = Ref<Node>{off};
    }
    if (list != nullptr && list->detailLevel >= 2) {
      list->GetTouchTrace(&t, t.id, t.state);
      list->AddPathPoint(t.currentX, t.currentY, since);
    }
  }

  // A Track from four head bytes, a centre record and a Polygon to keep;
  // null when the low end is full. `accepted` marks it matched this frame.
  static T* MakeTrack(const std::uint8_t (&head)[4], const Centre& c, const Polygon* poly, std::uint32_t accepted,
                      State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const std::uint32_t off = ArenaTake(a, FreeList::LowTrack);
    if (off == 0) return nullptr;
    Polygon* kept = poly != nullptr ? KeepPolygon(*poly, Clip(st)) : nullptr;
    if (kept == nullptr) {
      ArenaFree(a, FreeList::LowTrack, off);
      return nullptr;
    }
    T& t = *a.At(Ref<T>{off});
    std::memset(&t, 0, sizeof(T));
    L::Misses(t) = head[0];
    L::Strong(t) = head[1];
    L::Exclusive(t) = head[2];
    t.accepted = head[3];
    t.anchorX = t.previousX = t.currentX = t.predictedX = static_cast<std::int16_t>(c.x);
    t.anchorY = t.previousY = t.currentY = t.predictedY = static_cast<std::int16_t>(c.y);
    t.width = static_cast<std::uint16_t>(static_cast<std::int16_t>(c.width));
    t.height = static_cast<std::uint16_t>(static_cast<std::int16_t>(c.height));
    t.area = static_cast<std::uint32_t>(static_cast<std::int32_t>(c.area));
    t.keptPolygon = a.RefOf(kept);
    L::HistoryCount(t) = jump_track::kNoHistory;
    t.acceptedPairs = accepted;
    t.next = Ref<T>{Ref<Track>(L::Core(st).tracks).off};
    SetFirst(st, &t);
    AppendPathPoint(t, st, list);
    return &t;
  }

  static void HeadOf(const C& c, std::uint8_t (&head)[4]) {
    head[0] = c.misses;
    head[1] = c.closed;
    head[2] = c.exclusive;
    head[3] = c.match;
  }

  static T* NewTrack(C& c, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const Centre* centre = a.At(CentreRef(c));
    if (centre == nullptr) return nullptr;
    std::uint8_t head[4];
    HeadOf(c, head);
    return MakeTrack(head, *centre, a.At(Ref<Polygon>(c.polygon)), a.RefOf(&c).off, st, list);
  }

  // The pending jump and its kept Polygon given back; false without one.
  static bool DropJump(T& t, State& st) {
    EngineArena& a = Arena(st);
    J* j = a.At(Ref<J>(L::PendingJump(t)));
    if (j == nullptr) return false;
    FreePolygon(a.At(Ref<Polygon>(j->keptPolygon)), Clip(st));
    ArenaFree(a, FreeList::LowTrack, a.RefOf(j).off);
    L::PendingJump(t) = Ref<J>{};
    return true;
  }

  // The Candidate lies between a Track and its jump: the Track takes the jump's hypothesis.
  static void TakeOverJump(T& t, J& j, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    if (Polygon* jp = a.At(Ref<Polygon>(j.keptPolygon)); jp != nullptr) {
      FreePolygon(a.At(Ref<Polygon>(t.keptPolygon)), Clip(st));
      t.keptPolygon = Ref<Polygon>(j.keptPolygon);
      j.keptPolygon = Ref<Polygon>{};
    } else if (Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon)); kept != nullptr) {
      ShiftPolygon(*kept, L::JumpCentreX(j) - t.currentX, L::JumpCentreY(j) - t.currentY, a);
    }
    t.stepEstimate = static_cast<std::int32_t>(j.stepEstimate);
    t.previousX = static_cast<std::int16_t>(t.currentX);
    t.previousY = static_cast<std::int16_t>(t.currentY);
    t.currentX = static_cast<std::int16_t>(L::JumpX(j));
    t.currentY = static_cast<std::int16_t>(L::JumpY(j));
    t.predictedX = static_cast<std::int16_t>(j.predictedX);
    t.predictedY = static_cast<std::int16_t>(j.predictedY);
    SetAnchorIfLeft(st, t, true);
    const std::uint16_t old = t.sinceUpdate, jt = L::JumpTime(j);
    t.sinceUpdate = jt;
    AppendPathPoint(t, st, list);
    t.sinceUpdate = static_cast<std::uint16_t>(old > jt ? old - jt : 0);
  }

  // A temporary Candidate (top end) with the Track's head bytes, a moved
  // copy of its kept Polygon and a centre record at (x, y); the Track is
  // updated from it and the temporaries go back. Nothing without room.
  static void UpdateFromMovedCopy(T& t, std::int32_t dx, std::int32_t dy, std::int32_t x, std::int32_t y, State& st,
                                  const std::uint8_t* image, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    ClipContext& ctx = Clip(st);
    const Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon));
    Polygon* copy = kept != nullptr ? CopyPolygon(*kept, ctx) : nullptr;
    if (copy == nullptr) return;
    ShiftPolygon(*copy, dx, dy, a);
    const std::uint32_t co = ArenaTake(a, FreeList::TopPolygon);
    const std::uint32_t ko = co != 0 ? ArenaTake(a, FreeList::TopRecord24) : 0;
    if (ko != 0) {
      Centre& centre = *a.At(Ref<Centre>{co});
      centre.x = Clamp16(x);
      centre.y = Clamp16(y);
      centre.width = static_cast<std::int16_t>(static_cast<std::uint16_t>(t.width));
      centre.height = static_cast<std::int16_t>(static_cast<std::uint16_t>(t.height));
      centre.area = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.area));
      C& c = *a.At(Ref<C>{ko});
      std::memset(&c, 0, sizeof(C));
      c.misses = L::Misses(t);
      c.closed = L::Strong(t);
      c.exclusive = L::Exclusive(t);
      c.match = t.accepted;
      c.polygon = a.RefOf(copy);
      SetCentreRef(c, Ref<Centre>{co});
      L::UpdateFromCandidate(c, t, st, image, list);
      ArenaFree(a, FreeList::TopRecord24, ko);
    }
    ArenaFree(a, FreeList::TopPolygon, co);
    FreePolygon(copy, ctx);
  }

  // The union grows by b; the first box starts it.
  static void Widen(Box& u, const Box& b, bool& any) {
    if (!any) u = b;
    if (b.minX < u.minX) u.minX = b.minX;
    if (b.minY < u.minY) u.minY = b.minY;
    if (b.maxX > u.maxX) u.maxX = b.maxX;
    if (b.maxY > u.maxY) u.maxY = b.maxY;
    any = true;
  }

  // A Track that took several Candidates moves its kept Polygon toward their union.
  static void MergeTrackCandidates(T& t, State& st, const std::uint8_t* image, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon));
    if (kept == nullptr) return;
    Box u{};
    bool any = false;
    for (int pass = 0; pass < 2 && !any; ++pass) {
      for (const Link* l = a.At(Ref<Link>{static_cast<std::uint32_t>(t.acceptedPairs)}); l != nullptr;
           l = a.At(Ref<Link>(l->nextOfTrack))) {
        const C* c = a.At(Ref<C>(l->candidate));
        const Polygon* p = c != nullptr ? a.At(Ref<Polygon>(c->polygon)) : nullptr;
        if (p == nullptr || (pass == 0 && c->exclusive == 0)) continue;
        Widen(u, LoadBox(p), any);
      }
    }
    if (!any) return;
    const Box k = LoadBox(kept);
    const std::int32_t dx = BoxShift(k.minX, k.maxX, u.minX, u.maxX);
    const std::int32_t dy = BoxShift(k.minY, k.maxY, u.minY, u.maxY);
    UpdateFromMovedCopy(t, dx, dy, t.currentX + dx, t.currentY + dy, st, image, list);
  }

  // A Candidate taken by several Tracks: each gets its share, placed by its
  // offset in the union of their kept Polygons scaled to the Candidate.
  static void SplitSharedCandidate(C& c, State& st, const std::uint8_t* image, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const Ref<Link> links = L::AcceptedLinks(a, c);
    const Polygon* poly = a.At(Ref<Polygon>(c.polygon));
    const Centre* centre = a.At(CentreRef(c));
    if (!links || poly == nullptr || centre == nullptr) return;
    Box u{};
    bool any = false;
    for (const Link* l = a.At(links); l != nullptr; l = a.At(Ref<Link>(l->nextOfCandidate))) {
      const T* t = a.At(Ref<T>(l->track));
      const Polygon* k = t != nullptr ? a.At(Ref<Polygon>(t->keptPolygon)) : nullptr;
      if (k != nullptr) Widen(u, LoadBox(k), any);
    }
    if (!any) return;
    const Box cb = LoadBox(poly);
    const std::int32_t cx = (cb.minX + cb.maxX) / 2, cy = (cb.minY + cb.maxY) / 2;
    const std::int32_t ux = (u.minX + u.maxX) / 2, uy = (u.minY + u.maxY) / 2;
    const std::int32_t uw = u.maxX - u.minX, uh = u.maxY - u.minY;
    for (const Link* l = a.At(links); l != nullptr; l = a.At(Ref<Link>(l->nextOfCandidate))) {
      T* t = a.At(Ref<T>(l->track));
      if (t == nullptr) continue;
      // A union without extent on an axis leaves every Track at the Candidate's centre there.
      const std::int32_t nx = cx +
                              static_cast<std::int32_t>(DivTrunc(std::int64_t{t->currentX - ux} * centre->width, uw));
      const std::int32_t ny = cy +
                              static_cast<std::int32_t>(DivTrunc(std::int64_t{t->currentY - uy} * centre->height, uh));
      UpdateFromMovedCopy(*t, nx - t->currentX, ny - t->currentY, nx, ny, st, image, list);
    }
  }

  static bool AreaFits(State& st, const T& t) {
    const std::uint32_t area = t.area;
    return area >= std::uint32_t{st.minSizeLimit} && area <= std::uint32_t{st.maxSizeLimit};
  }

  static bool Confirms(const T& t) {
    const std::uint8_t b = L::Exclusive(t), n = L::Strong(t), c = L::Misses(t);
    const std::uint32_t age = t.age;
    if (c == 0) return n / 2 < b || age > 50;
    if (c >= 64 && (c & 0x0F) != 0) return (n > 3 && age > 80 && n / 2 < b) || age > 150;
    return (n > 2 && b >= n) || age > 50;
  }

  static void FinishTrack(T& t, State& st) {
    const std::uint32_t fi = static_cast<std::uint32_t>(FrameInterval(st));
    L::Missed(t) = 0;
    if (L::Frames(t) < 255) L::Frames(t) = static_cast<std::uint8_t>(L::Frames(t) + 1);
    t.age = static_cast<std::uint32_t>(t.age) + fi;
    L::AnchorTime(t) = static_cast<std::uint32_t>(L::AnchorTime(t)) + fi;
    std::uint32_t flags = t.flags;
    if ((flags & jump_track::kTouching) == 0 && L::Exclusive(t) != 0 && Confirms(t)) flags |= jump_track::kTouching;
    t.flags = flags;
    const bool confirmed = (flags & jump_track::kTouching) != 0;
    if (t.state == jump_track::kNew && (confirmed || t.age > 150)) t.state = jump_track::kSeen;
    if (t.state == jump_track::kSeen && confirmed) {
      t.state = jump_track::kConfirmed;
      t.flags = flags | jump_track::kConfirmedNow;
    } else if (t.state == jump_track::kDown &&
               (L::AnchorTime(t) > static_cast<std::uint32_t>(L::Core(st).deadContactTime) || !AreaFits(st, t))) {
      t.state = jump_track::kLifted;
    }
  }
  static void FreeTrack(T& t, State& st) {
    EngineArena& a = Arena(st);
    ClipContext& ctx = Clip(st);
    DropJump(t, st);
    FreePolygon(a.At(Ref<Polygon>(t.keptPolygon)), ctx);
    FreeRing(a, Ref<Node>(t.path), FreeList::LowRecord);
    FreeRing(a, Ref<PolygonVertex>(t.output), FreeList::LowCell);
    ArenaFree(a, FreeList::LowTrack, a.RefOf(&t).off);
  }

  // Taken by several Tracks (their bytes carry the count | 0x80).
  static bool SharedCandidate(std::uint8_t match) { return match >= 2 && match < ringcand::match_f::kShared; }
};

}  // namespace engine
