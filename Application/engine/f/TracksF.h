// The tracker of engine F: Tracks aged and predicted at the start of a frame,
// moved to their resolved Candidates with smoothing toward the prediction,
// a second hypothesis for a Candidate that jumps, shared Candidates split,
// Tracks without one extrapolated, new Tracks, the state machine and round
// robin ids, over the building blocks it shares with engine G
// (JumpTrackerOf.h). Besides the members those read, the layout L names:
//   CandidateList(st), ClearCandidateList(st)  the frame's resolved Candidates
//   JumpGate(st)                  squared distance past which a Candidate jumps
//   SmoothWeight(st)              the prediction's weight in the smoothing
//   BlendWeight(st)               the step below which velocities blend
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
#include "engine/stages/JumpTrackerOf.h"
#include "engine/f/TrackF.h"

namespace engine::f {

// How long a noted tap stays in force; AgeTracks takes the frame interval off it each frame.
inline constexpr std::uint16_t kTapHoldMs = 700;
// A Track of this age or older leaves no tap behind.
inline constexpr std::uint32_t kTapAgeMs = 200;

// Per-axis shift of a kept box toward a box: 0 when one spans the other on
template <typename L>
struct JumpTracker : JumpTrackerOf<L> {
  using B = JumpTrackerOf<L>;
  using B::AppendPathPoint;
  using B::AreaFits;
  using B::Arena;
  using B::AverageSize;
  using B::Clip;
  using B::DropJump;
  using B::FinishTrack;
  using B::First;
  using B::FrameInterval;
  using B::FreeRing;
  using B::FreeTrack;
  using B::HeadOf;
  using B::KeepNewestCell;
  using B::MakeTrack;
  using B::MergeTrackCandidates;
  using B::NewTrack;
  using B::Next;
  using B::ReplaceKeptPolygon;
  using B::SetAnchorIfLeft;
  using B::SharedCandidate;
  using B::SplitSharedCandidate;
  using B::TakeOverJump;
  using B::TimeBase;
  using typename B::C;
  using typename B::Centre;
  using typename B::J;
  using typename B::Link;
  using typename B::State;
  using typename B::T;

  // Halves the squared distance, so the reach shrinks to about 0.7. A flags byte of 0x41 halves
  // it, while 0x40 and 0x50 do not, as their low four bits are 0. ConfirmJump passes false so that
  // the frame count of a Track just made plays no part.
  static std::uint32_t Gate(State& st, const C& c, const T& t, bool countsFrames) {
    const std::uint8_t flags = c.misses;
    const bool halved = (flags > 64 && (flags & 0x0F) != 0) || (countsFrames && t.frames > 1);
    const std::uint32_t gate = L::JumpGate(st);
    return halved ? gate / 2 : gate;
  }


  // (e x centre + w x prediction) / (e + w), e the squared distance between them.
  static PointF SmoothTowardPrediction(PointF c, const T& t, State& st) {
    const std::int32_t px = t.predictedX, py = t.predictedY;
    const std::int64_t w = L::SmoothWeight(st);
    // The farther the centre lies from the prediction, the less the prediction counts. With the
    // centre at x 100, the prediction at 80 on the same y and w = 400, e is 400 and the result is
    // 90; at a distance of 200, e is 40000 and the result stays within 2 of the centre.
    std::int64_t e = SqDist(c.x, c.y, px, py);
    // The 48-bit kernel products take 32-bit factors; a weight this far off is nil anyway.
    if (e > INT32_MAX - w) e = INT32_MAX - w;
    const auto e32 = static_cast<std::int32_t>(e), w32 = static_cast<std::int32_t>(w);
    // Both are 0 when the centre sits on the prediction and the weight is 0; the division below
    // would then have a zero divisor.
    if (e32 + w32 == 0) return c;
    auto axis = [&](std::int32_t v, std::int32_t p) {
      Wide48 sum = MulWide48(e32, v);
      AddWide48(MulWide48(w32, p), sum);
      return DivWide48(sum, e32 + w32);
    };
    return PointF{axis(c.x, px), axis(c.y, py)};
  }

  // A jump record toward a Candidate at `pos` (its centre smoothed toward
  // `base`), with step g; false when there is no room.
  static bool OpenJump(C& c, const Centre& centre, PointF pos, std::int64_t g, T& base, State& st) {
    EngineArena& a = Arena(st);
    // A jump record is exactly as big as a Track, which lets both share one free list.
    const std::uint32_t off = ArenaTake(a, FreeList::LowTrack);
    if (off == 0) return false;
    J& j = *a.At(Ref<J>{off});
    std::memset(&j, 0, sizeof(J));
    std::uint8_t head[4];
    HeadOf(c, head);
    for (int i = 0; i < 4; ++i) j.head[i] = head[i];
    // The jump gets a kept polygon of its own, because the Candidate lasts for this frame and the
    // jump is judged in a later one. Without a polygon the reference stays null, which ConfirmJump
    // handles.
    const Polygon* poly = a.At(Ref<Polygon>(c.polygon));
    const Polygon* kept = poly != nullptr ? KeepPolygon(*poly, Clip(st)) : nullptr;
    j.keptPolygon = a.RefOf(kept);
    j.ownCentre = centre;
    // Points at the copy inside the same block, so the record does not depend on the Candidate's
    // centre after the frame ends.
    j.centre = a.RefOf(&j.ownCentre);
    const std::int64_t h = base.stepEstimate;
    const std::int64_t s = NextStepEstimate(h, g);
    j.stepEstimate = Clamp32(s);
    // A divisor for the velocities and accelerations below, so it must not be 0.
    const std::int64_t dt = TimeBase(st, base.sinceUpdate);
    const std::int64_t w = L::BlendWeight(st);
    // Velocities are per 32 ms: a move of 10 in 16 ms gives r = 20. Once the new step estimate
    // reaches the blend weight, r stands alone; below that the old velocity has a share.
    auto velocity = [&](std::int32_t p, std::int32_t cur, std::int64_t old) {
      const std::int64_t r = (std::int64_t{p} - cur) * 32 / dt;
      if (s >= w) return r;
      if (w - h > s) return (old * (w - h) + r * s) / w;
      return (old + r) / 2;
    };
    const std::int64_t vx = velocity(pos.x, base.currentX, base.velocityX);
    const std::int64_t vy = velocity(pos.y, base.currentY, base.velocityY);
    j.velocityX = Clamp16(vx);
    j.velocityY = Clamp16(vy);
    j.accelX = Clamp16((j.velocityX - base.velocityX) * 32 / dt);
    j.accelY = Clamp16((j.velocityY - base.velocityY) * 32 / dt);
    j.sinceUpdate = base.sinceUpdate;
    // Position and prediction start out equal; the next AgeTracks moves the prediction on and
    // leaves x and y where they are.
    j.x = j.predictedX = Clamp16(pos.x);
    j.y = j.predictedY = Clamp16(pos.y);
    // Overwrites the link without releasing anything, so `base` must not hold a jump already.
    base.jump = Ref<J>{off};
    return true;
  }

  // The Candidate confirms the jump: the Track lets it go and a new Track
  // starts from the jump.
  static void ConfirmJump(C& c, const Centre& centre, T& t, J& j, std::int64_t m, State& st,
                          drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    // The old Track has lost its Candidate. With acceptedPairs at 0, the last loop of UpdateTracks
    // extrapolates it and calls MissTrack, which raises this count again; it is then at least 2,
    // past the one-frame grace at the inner edge.
    t.missed = static_cast<std::uint8_t>(t.missed == 255 ? 255 : t.missed + 1);
    t.acceptedPairs = 0;
    if (t.state <= track_f::kConfirmed) t.state = track_f::kDropped;
    // With no polygon to start from, the jump's history is given up and the Candidate opens an
    // ordinary new Track.
    Polygon* jp = a.At(Ref<Polygon>(j.keptPolygon));
    if (jp == nullptr) {
      NewTrack(c, st, list);
      return;
    }
    std::uint8_t head[4];
    for (int i = 0; i < 4; ++i) head[i] = j.head[i];
    T* n = MakeTrack(head, j.ownCentre, jp, a.RefOf(&c).off, st, list);
    // Released whether or not a Track was made. The reference is cleared because the caller still
    // hands this jump to DropJump, which must not find a freed polygon.
    FreePolygon(jp, Clip(st));
    j.keptPolygon = Ref<Polygon>{};
    if (n == nullptr) return;
    const PointF pos = SmoothTowardPrediction(PointF{centre.x, centre.y}, *n, st);
    // Even the jump's own position is too far from this Candidate, so the new Track stays where
    // the jump was and opens a jump itself.
    if (m > std::int64_t{Gate(st, c, *n, false)}) {
      // N has no time of its own yet: its velocities take one frame, its record 0 ms.
      OpenJump(c, centre, pos, SqDist(pos.x, pos.y, n->currentX, n->currentY), *n, st);
      return;
    }
    // Lies outside 1..0x7F, so the first loop of UpdateTracks passes over this Track should it
    // reach it.
    n->accepted = track_f::kNoMatch;
    n->candidateFlags = c.misses;
    n->closedCount = c.closed;
    n->exclusiveCount = c.exclusive;
    n->currentX = Clamp16(pos.x);
    n->currentY = Clamp16(pos.y);
    SetAnchorIfLeft(st, *n, false);
    AverageSize(*n, centre);
    ReplaceKeptPolygon(st, *n, Ref<Polygon>(c.polygon));
    // The time since the jump was opened: the old Track's clock kept running from the value saved
    // in the jump. 48 ms now against 16 ms then gives 32 ms.
    n->sinceUpdate = static_cast<std::uint16_t>(t.sinceUpdate > j.sinceUpdate ? t.sinceUpdate - j.sinceUpdate : 0);
    AppendPathPoint(*n, st, list);
  }

  // The Track moves to the Candidate: smoothed position, step, velocity and acceleration.
  static void TakeCandidate(C& c, const Centre& centre, std::int64_t g, T& t, State& st, drawing::DisplayList* list) {
    const PointF p = SmoothTowardPrediction(PointF{centre.x, centre.y}, t, st);
    t.candidateFlags = c.misses;
    t.closedCount = c.closed;
    t.exclusiveCount = c.exclusive;
    // Saved before the current position is overwritten, since the velocity is taken from the
    // difference of the two.
    t.previousX = static_cast<std::int16_t>(t.currentX);
    t.previousY = static_cast<std::int16_t>(t.currentY);
    t.currentX = Clamp16(p.x);
    t.currentY = Clamp16(p.y);
    const std::int64_t s = NextStepEstimate(static_cast<std::int32_t>(t.stepEstimate), g);
    t.stepEstimate = Clamp32(s);
    const std::int64_t dt = TimeBase(st, t.sinceUpdate);
    const std::int64_t w = L::BlendWeight(st);
    const bool settled = t.frames > 3;
    // Up to three frames the raw and old velocity count equally. After that a small step leans on
    // the old one: raw 40, old 20, s = 100 and w = 400 give 28000 / 900 = 31, while s at or above
    // w gives 100 / 3 = 33. The two formulas agree at s = w, so the blend has no break there.
    auto velocity = [&](std::int32_t cur, std::int32_t prev, std::int64_t old) {
      const std::int64_t raw = (std::int64_t{cur} - prev) * 32 / dt;
      if (!settled) return (raw + old) / 2;
      if (s < w) return (raw * s + w * (raw + old)) / (s + 2 * w);
      return (old + 2 * raw) / 3;
    };
    // Kept aside because the acceleration needs the velocity from before this update.
    const std::int16_t ovx = t.velocityX, ovy = t.velocityY;
    t.velocityX = Clamp16(velocity(t.currentX, t.previousX, ovx));
    t.velocityY = Clamp16(velocity(t.currentY, t.previousY, ovy));
    t.accelX = Clamp16((t.velocityX - ovx) * 32 / dt);
    t.accelY = Clamp16((t.velocityY - ovy) * 32 / dt);
    SetAnchorIfLeft(st, t, true);
    AverageSize(t, centre);
    ReplaceKeptPolygon(st, t, Ref<Polygon>(c.polygon));
    AppendPathPoint(t, st, list);
    // Cleared after dt has been taken from it. The path that opens a jump skips this, so the time
    // goes on adding up while the jump waits.
    t.sinceUpdate = 0;
  }

  // Chooses between moving the Track, opening a jump and settling one that waits. Distances are
  // squared and run from the raw centre, not the smoothed one.
  static void UpdateFromCandidate(C& c, T& t, State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    const Centre* cp = a.At(CentreRef(c));
    if (cp == nullptr) return;
    const Centre centre = *cp;
    const std::int64_t g = SqDist(centre.x, centre.y, t.currentX, t.currentY);
    if (J* j = a.At(Ref<J>(t.jump)); j != nullptr) {
      const std::int64_t m = SqDist(centre.x, centre.y, j->x, j->y);
      // A factor of 8 in squares is about 2.8 in distance. With g = 800 and m = 100 the Candidate
      // is that much nearer to the jump, and the jump is confirmed.
      if (g / 8 >= m) {
        ConfirmJump(c, centre, t, *j, m, st, list);
        // Must follow ConfirmJump, which still reads the record through j.
        DropJump(t, st);
        return;
      }
      // Neither side is clearly nearer, so the Track takes over the jump. Only when the Track
      // itself is nearer by the factor, as with g = 100 and m = 800, is the jump just dropped.
      // Either way the Track then moves to the Candidate.
      if (m / 8 < g) TakeOverJump(t, *j, st, list);
      DropJump(t, st);
    } else if (g / 8 >= std::int64_t{t.stepEstimate} && g > std::int64_t{Gate(st, c, t, true)}) {
      // The step is at least eight times the running estimate and past the gate. The Track is not
      // moved, but it keeps its accepted link, so UpdateTracks does not count the frame as missed.
      const PointF pos = SmoothTowardPrediction(PointF{centre.x, centre.y}, t, st);
      OpenJump(c, centre, pos, g, t, st);
      return;
    }
    TakeCandidate(c, centre, g, t, st, list);
  }

  // The comparisons include equality, so a box that just touches the inner rectangle's border
  // counts as near. A Track without a kept polygon does not.
  static bool NearInnerEdge(State& st, const T& t) {
    const Polygon* k = Arena(st).At(Ref<Polygon>(t.keptPolygon));
    if (k == nullptr) return false;
    return k->minX <= st.innerX0 || k->maxX >= st.innerX1 || k->minY <= st.innerY0 || k->maxY >= st.innerY1;
  }

  static void MissTrack(T& t, State& st) {
    const std::uint8_t s = t.state;
    // States from 7 up are already on their way out and are moved on by AgeTracks.
    if (s > 6) return;
    const auto missed = static_cast<std::uint8_t>(t.missed == 255 ? 255 : t.missed + 1);
    if (s <= track_f::kSeen) {
      // A young Track that was touching is confirmed instead of dropped, so AssignIds at the end
      // of the same frame can still give it an id.
      if ((static_cast<std::uint32_t>(t.flags) & track_f::kTouching) != 0) {
        t.missed = missed;
        t.state = track_f::kConfirmed;
      } else {
        t.state = track_f::kDropped;
      }
      return;
    }
    t.missed = missed;
    // One missed frame in a row is forgiven near the edge, and the state stays as it is.
    if (missed <= 1 && NearInnerEdge(st, t)) return;
    // A confirmed Track has no id to release and is dropped. States 4 to 6 map onto 7 to 9 and
    // keep their place in the countdown, so 5 becomes 8.
    if (s == track_f::kConfirmed) t.state = track_f::kDropped;
    else if (s == track_f::kDown) t.state = track_f::kLifted;
    else t.state = static_cast<std::uint8_t>(s + 3);
  }

  // Released Tracks still in the list count too, so their id stays taken until they are freed or
  // AgeTracks clears it.
  static bool IdInUse(State& st, std::uint8_t id) {
    for (const T* t = First(st); t != nullptr; t = Next(st, *t))
      if (t->id == id) return true;
    return false;
  }

  // 1 with the id left in the last id, 0 when every id is taken.
  static std::uint8_t NextFreeId(State& st) {
    EngineStateCore& s = L::Core(st);
    const std::uint8_t max = s.maxTouches;
    // Tries each id once, starting after the last one handed out. With max 3, last 2 and id 3
    // taken, it tries 3, wraps to 1 and returns that if free. A max of 0 gives 0 at once.
    for (std::uint32_t i = 0; i < max; ++i) {
      const std::uint8_t last = s.lastTouchId;
      s.lastTouchId = static_cast<std::uint8_t>(last >= max ? 1 : last + 1);
      if (!IdInUse(st, s.lastTouchId)) return 1;
    }
    return 0;
  }

  // Oldest first (on equal ages the one nearer the head).
  static void AssignIds(State& st) {
    // An unset time of -1 turns into the largest unsigned value, which no anchorTime exceeds, so
    // the hold then stops nobody.
    const std::uint32_t hold = L::Core(st).deadContactTime;
    bool started = false;
    std::uint32_t lastAge = 0, lastIndex = 0;
    for (;;) {
      T* best = nullptr;
      std::uint32_t bestAge = 0, bestIndex = 0, index = 0;
      for (T* t = First(st); t != nullptr; t = Next(st, *t), ++index) {
        if (t->state != track_f::kConfirmed) continue;
        const std::uint32_t age = t->age;
        // Each pass picks the next Track in order without sorting or marking the list. Ages 50,
        // 80, 80 are visited as the second, the third, then the first.
        if (started && !(age < lastAge || (age == lastAge && index > lastIndex))) continue;
        if (best == nullptr || age > bestAge) {
          best = t;
          bestAge = age;
          bestIndex = index;
        }
      }
      if (best == nullptr) return;
      started = true;
      lastAge = bestAge;
      lastIndex = bestIndex;
      // A Track refused here stays confirmed and gets another chance next frame; the remembered
      // age and index keep this call from choosing it again.
      if (static_cast<std::uint32_t>(best->anchorTime) > hold || !AreaFits(st, *best)) continue;
      // No id is left for the younger ones either, so they wait too.
      if (NextFreeId(st) == 0) return;
      best->id = L::Core(st).lastTouchId;
      best->state = track_f::kDown;
    }
  }

  // ---- the stages -----------------------------------------------------------

  // A released touch's last output point, remembered for a quick repeat.
  static void NoteTap(State& st, const T& t) {
    const PolygonVertex* newest = Arena(st).At(Ref<PolygonVertex>(t.output));
    if (t.age >= kTapAgeMs || newest == nullptr || (static_cast<std::uint32_t>(t.flags) & track_f::kLeftAnchor) != 0 ||
        st.tapGate <= 0)
      return;
    // A second tap at exactly the same output point ends the hold-off instead of renewing it.
    if (newest->x == st.tapX && newest->y == st.tapY) {
      st.tapHoldOff = 0;
      return;
    }
    st.tapX = static_cast<std::int16_t>(newest->x);
    st.tapY = static_cast<std::int16_t>(newest->y);
    st.tapHoldOff = kTapHoldMs;
  }

  // 2048 is 2 x 32 x 32, so this is p + vt + at^2/2 with time in units of 32 ms. With t = 16, v =
  // 20 and acc = 32 the point moves by 10 + 4 = 14.
  static std::int16_t Predict(std::int32_t p, std::int64_t t, std::int32_t v, std::int32_t acc) {
    return Clamp16(p + t * v / 32 + t * t * acc / 2048);
  }

  static void AgeTracks(State& st) {
    EngineArena& a = Arena(st);
    const std::int32_t fi = FrameInterval(st);
    const std::uint16_t hold = st.tapHoldOff;
    // Runs down before the loop, so a hold-off that NoteTap sets below starts at its full length.
    st.tapHoldOff = static_cast<std::uint16_t>(hold > fi ? hold - fi : 0);
    T* prev = nullptr;
    for (T* t = First(st); t != nullptr;) {
      T* next = Next(st, *t);
      const std::uint8_t s = t->state;
      // Takes in kDropped (255) as well as state 9. `next` was read beforehand, because the Track
      // must not be read once it is freed, and prev stays put so that several removals in a row
      // still link up.
      if (s >= 9) {
        if (prev != nullptr) prev->next = Ref<T>(t->next);
        else L::Core(st).tracks = Ref<Track>{Ref<T>(t->next).off};
        FreeTrack(*t, st);
        t = next;
        continue;
      }
      if (s <= track_f::kDown) {
        t->flags = static_cast<std::uint32_t>(t->flags) & ~track_f::kConfirmedNow;
      } else if (s == 4 || s == 5) {
        t->state = static_cast<std::uint8_t>(s + 1);
      } else if (s == 6) {
        // A held Track that was not missed in the meantime starts over as confirmed: it gives up
        // its id and output history and keeps just the touching flag.
        t->state = track_f::kConfirmed;
        t->id = 0;
        t->flags = static_cast<std::uint32_t>(t->flags) & track_f::kTouching;
        t->out.historyCount = track_f::kNoHistory;
      } else if (s == 7) {
        t->state = 8;
        // Must come before the output ring is trimmed below, as it reads the newest cell.
        NoteTap(st, *t);
      } else {
        t->state = 9;
      }
      // Tracks without an id carry no output over to the next frame; the others keep one cell to
      // go on from.
      if (t->state <= track_f::kConfirmed) {
        FreeRing(a, Ref<PolygonVertex>(t->output), FreeList::LowCell);
        t->output = Ref<PolygonVertex>{};
      } else {
        KeepNewestCell(a, *t);
      }
      std::int64_t dt = fi;
      if (J* j = a.At(Ref<J>(t->jump)); j != nullptr) {
        j->predictedX = Predict(j->x, dt, j->velocityX, j->accelX);
        j->predictedY = Predict(j->y, dt, j->velocityY, j->accelY);
        // While a jump waits, the Track's own position is older than a frame, so its prediction
        // reaches further. With a 16 ms frame and 32 ms since the update, dt is 32. The jump's
        // prediction above uses the plain interval.
        dt += t->sinceUpdate / 2;
      }
      const std::uint32_t since = std::uint32_t{t->sinceUpdate} + static_cast<std::uint32_t>(fi);
      t->sinceUpdate = static_cast<std::uint16_t>(since > 0xFFFFu ? 0xFFFFu : since);
      t->predictedX = Predict(t->currentX, dt, t->velocityX, t->accelX);
      t->predictedY = Predict(t->currentY, dt, t->velocityY, t->accelY);
      prev = t;
      t = next;
    }
    // With no Track left the low end can start afresh. The free lists must be emptied with it, or
    // they would hand out blocks that the lowered mark gives out again.
    if (First(st) == nullptr) {
      a.low = static_cast<std::uint32_t>(a.lowBase);
      a.freeHead[static_cast<int>(FreeList::LowCell)] = 0;
      a.freeHead[static_cast<int>(FreeList::LowRecord)] = 0;
      a.freeHead[static_cast<int>(FreeList::LowTrack)] = 0;
    }
  }

  static void UpdateTracks(State& st, drawing::DisplayList* list) {
    EngineArena& a = Arena(st);
    for (T* t = First(st); t != nullptr; t = Next(st, *t)) {
      // 1 means a single accepted link, 2 to 0x7F several whose Candidates are merged. Other
      // values, kNoMatch among them, are passed over here.
      const std::uint8_t m = t->accepted;
      if (m == 1) {
        const Link* l = a.At(Ref<Link>{static_cast<std::uint32_t>(t->acceptedPairs)});
        if (C* c = l != nullptr ? a.At(Ref<C>(l->candidate)) : nullptr; c != nullptr)
          UpdateFromCandidate(*c, *t, st, list);
      } else if (m >= 2 && m <= 0x7F) {
        MergeTrackCandidates(*t, st, nullptr, list);
      }
    }
    // Shared Candidates wait until the Tracks have been through the loop above, and free ones
    // become new Tracks last.
    for (C* c = a.At(L::CandidateList(st)); c != nullptr; c = a.At(Ref<C>(c->next)))
      if (SharedCandidate(c->match)) SplitSharedCandidate(*c, st, nullptr, list);
    for (C* c = a.At(L::CandidateList(st)); c != nullptr; c = a.At(Ref<C>(c->next)))
      if (c->match == match_f::kFree) NewTrack(*c, st, list);
    for (T* t = First(st); t != nullptr; t = Next(st, *t)) {
      if (t->acceptedPairs != 0) {
        FinishTrack(*t, st);
      } else {
        // Without a Candidate the Track coasts on by half its last step, so a step of 10 is
        // followed by 5 and then 2. The old previous position has to be read before it is
        // replaced.
        const std::int16_t ox = t->previousX, oy = t->previousY;
        t->previousX = static_cast<std::int16_t>(t->currentX);
        t->previousY = static_cast<std::int16_t>(t->currentY);
        t->currentX = Clamp16(t->currentX + (t->currentX - ox) / 2);
        t->currentY = Clamp16(t->currentY + (t->currentY - oy) / 2);
        AppendPathPoint(*t, st, list);
        MissTrack(*t, st);
      }
      // The links live at the top end, which goes next.
      t->acceptedPairs = 0;
      t->listOrRects = 0;
      t->accepted = track_f::kNoMatch;
    }
    // The clip context's edge cache may point into the dropped records.
    EndFrameArena(L::Core(st));
    // The Candidates lay in the records just dropped, so the list head must not go on pointing at
    // them.
    L::ClearCandidateList(st);
    // Runs last so that a Track MissTrack has just confirmed can get its id in this frame.
    AssignIds(st);
  }

  // The beam reset: states 0 and 1 are dropped, state 2 released.
  static void ResetTrackStates(State& st) {
    // Tracks from kDown up keep their state here and are released through MissTrack if no
    // Candidate follows.
    for (T* t = First(st); t != nullptr; t = Next(st, *t)) {
      if (t->state <= track_f::kSeen) t->state = track_f::kDropped;
      else if (t->state == track_f::kConfirmed) t->state = track_f::kLifted;
    }
  }
};

}  // namespace engine::f
