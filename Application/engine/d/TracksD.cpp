// Engine D's tracker: its policy over the shared ageing and ids, its Track
// records' rings, the state rules and the touch view.
#include "engine/d/TracksD.h"

#include "drawing/DisplayList.h"
#include "engine/d/EngineD.h"

namespace engine::d {

namespace {

// It also bounds the index into kEnd in UpdateTrackState, so the two must change together.
constexpr std::uint8_t kLastLifted = 6;
constexpr std::uint8_t kSingleAxis = 64;  // misses bit 6 or 7
// A Track that is not down keeps this many raw points: the filter's start
// needs about 50 ms of them, and an object that never goes down would
// otherwise fill the work buffer.
constexpr std::uint32_t kPathPointsKept = 16;

// Counts bytes from the low end: Byte(0x00030501, 1) is 5.
std::uint8_t Byte(std::uint32_t word, int k) { return static_cast<std::uint8_t>(word >> (8 * k)); }

// The shared ageing and id templates reach engine D's fields and rules through these members,
// chosen at compile time.
struct TracksPolicyD {
  using State = EngineState;
  using Track = TrackD;
  using Jump = JumpRecordD;
  using Rect = TouchRectAreaD;
  static EngineStateCore& Core(State& s) { return s.core; }
  static Ref<Rect> FirstRect(State& s) { return s.touchRects; }
  // Predictions and rectangles start from the filtered base.
  static std::int32_t X(const Track& t) { return t.baseX; }
  static std::int32_t Y(const Track& t) { return t.baseY; }
  static std::int32_t PreviousX(const Track& t) { return t.previousBaseX; }
  static std::int32_t PreviousY(const Track& t) { return t.previousBaseY; }
  // The top byte of the candidate word; the misses, strong and exclusive counts take the three
  // below it, so setting the mark leaves them alone.
  static std::uint8_t& FrameMark(Track& t) { return t.candidateWord.raw[3]; }
  static constexpr bool kRectEdgesInside = true;
  static constexpr bool kStartsFrameTop = true;
  static constexpr bool kRectCellsAtLowEnd = false;
  static bool TapOn(const State& s) { return s.tapDistanceSq > 0; }
  static Le<std::int16_t>& TapX(State& s) { return s.tapX; }
  static Le<std::int16_t>& TapY(State& s) { return s.tapY; }
  static Le<std::uint16_t>& TapCountdown(State& s) { return s.tapCountdown; }
  static void ResetFilter(Track& t) { ResetFilterD(t); }
  static void FreeTrack(State& s, Track& t) { EngineD::FreeTrack(s, t); }
  static bool HeldTooLong(const State& s, const Track& t) { return StillTooLong(s, t); }
  static bool SizeFits(const State& s, const Track& t) { return SizeFitsD(s, t); }
};

// The ring is circular and path refers to its newest point, whose next is the oldest. The walk
// frees from the oldest round to the newest and then clears path; a lone point links to itself, so
// the loop does not run for it.
void FreePathPoints(LeRef<PathPointD>& path, EngineArena& a) {
  const Ref<PathPointD> newest = path;
  if (!newest) return;
  Ref<PathPointD> c = a.At(newest)->next;
  while (c != newest) {
    // Read before the record goes back to the arena, which may then reuse it.
    const Ref<PathPointD> next = a.At(c)->next;
    ArenaFree(a, FreeList::LowRecord, c.off);
    c = next;
  }
  ArenaFree(a, FreeList::LowRecord, newest.off);
  path = Ref<PathPointD>{};
}

}  // namespace

void ResetFilterD(TrackD& t) {
  FilterRecordD& f = t.filterRecord;
  // A jump record can hold a reference to a kept polygon, so it is carried over the blanking
  // instead of being lost with it.
  const JumpRecordD jump = f.jump;
  f = FilterRecordD{};
  f.jump = jump;
  f.curvePosition = trackd::kNoCurve;
}

// With a liftTimer of 500, a stillTime of 500 still passes and 501 is too long.
bool StillTooLong(const EngineState& s, const TrackD& t) {
  // -1 is never exceeded.
  return t.stillTime > static_cast<std::uint32_t>(static_cast<std::int32_t>(s.liftTimer));
}

// Both bounds are inclusive. The upper one is sign-extended, so -1 becomes 0xFFFFFFFF and sets no
// limit; the lower one is read as unsigned 16 bits.
bool SizeFitsD(const EngineState& s, const TrackD& t) {
  const std::uint32_t area = t.area;
  return area <= static_cast<std::uint32_t>(static_cast<std::int32_t>(s.upperSizeBound)) &&
         area >= static_cast<std::uint16_t>(s.lowerSizeBound);
}

bool PathPointReliable(const EngineState& s, const TrackD& t) {
  const std::uint32_t w = t.candidateWord;
  const std::int32_t misses = Byte(w, 0), strong = Byte(w, 1), exclusive = Byte(w, 2);
  // Comes first so that neither age nor a large area can make up for a missing axis.
  if (misses >= kSingleAxis) return false;
  if (misses == 0 && exclusive >= strong && strong >= 4) return true;
  if (t.age >= 34 && t.framesWithCandidate >= 3) return true;
  // With 1 miss and 6 strong, 3 exclusive fail (6 / 2 is not below 3) and 4 pass, given the area
  // and one earlier matched frame.
  return strong >= 6 && exclusive > 0 && t.area >= static_cast<std::uint32_t>(s.twoUnitSq) &&
         (misses == 0 || strong / 2 < exclusive) && (t.framesWithCandidate >= 1 || exclusive >= strong);
}

void AddPathPoint(EngineState& s, TrackD& t, std::int32_t x, std::int32_t y, std::uint16_t interval, bool reliable,
                  drawing::DisplayList* list) {
  EngineArena& a = StateArena(s.core);
  PathPointD* newest = a.At(Ref<PathPointD>(t.path));
  std::uint32_t n = 0;
  // Counts from the oldest point round to path itself, so a ring of one gives 1.
  if (newest != nullptr)
    for (Ref<PathPointD> c = newest->next;; c = a.At(c)->next) {
      ++n;
      if (c == Ref<PathPointD>(t.path)) break;
    }
  if (newest != nullptr && n >= kPathPointsKept) {
    // The oldest point goes.
    const Ref<PathPointD> oldest = newest->next;
    if (oldest == Ref<PathPointD>(t.path)) {
      FreePathPoints(t.path, a);
      newest = nullptr;
    } else {
      // Unlinked before it is freed, so the ring never leads into a returned record.
      newest->next = a.At(oldest)->next;
      ArenaFree(a, FreeList::LowRecord, oldest.off);
    }
  }
  // newest was fetched before this call and is written after it, which relies on arena records
  // staying where they are.
  const std::uint32_t off = ArenaTake(a, FreeList::LowRecord);
  // Without room the new point is lost, but the ring is still closed, because any trimming was
  // finished above.
  if (off == 0) return;
  auto& p = *reinterpret_cast<PathPointD*>(a.Base() + off);
  p.x = Low16(x);
  p.y = Low16(y);
  p.interval = interval;
  p.unreliable = reliable ? 0 : 1;
  p.pad = 0;
  // A first point links to itself; the count above and FreePathPoints need that closed ring to end
  // their walks.
  if (newest == nullptr) {
    p.next = Ref<PathPointD>{off};
  } else {
    // The new point takes over the link to the oldest before the former newest is turned to it;
    // the other order would lose the rest of the ring.
    p.next = newest->next;
    newest->next = Ref<PathPointD>{off};
  }
  t.path = Ref<PathPointD>{off};
  if (list != nullptr && list->detailLevel >= 2) {
    list->GetTouchTrace(&t, t.id, t.state);
    list->AddPathPoint(p.x, p.y, interval);
  }
}

// Frees the outline but returns no arena record for the jump itself. Both references are cleared,
// so a second call finds nothing to free.
void DropJump(EngineState& s, TrackD& t) {
  EngineArena& a = StateArena(s.core);
  if (JumpRecordD* j = a.At(Ref<JumpRecordD>(t.pendingJump))) {
    FreePolygon(a.At(Ref<Polygon>(j->keptPolygon)), StateClip(s.core));
    j->keptPolygon = Ref<Polygon>{};
  }
  t.pendingJump = Ref<JumpRecordD>{};
}

// What the Track owns goes first and its own record last, since the references are stored in it.
// The Track list is not touched here, and t must not be used afterwards.
void EngineD::FreeTrack(State& s, TrackD& t) {
  EngineArena& a = StateArena(s.core);
  ClipContext& clip = StateClip(s.core);
  FreePolygon(a.At(Ref<Polygon>(t.keptPolygon)), clip);
  t.keptPolygon = Ref<Polygon>{};
  DropJump(s, t);
  FreePathPoints(t.path, a);
  if (Ref<OutputPointD>(t.output)) FreePath(t.output, a);
  ArenaFree(a, FreeList::LowTrack, a.RefOf(&t).off);
}

void EngineD::AgeTracks(State& s) { AgeJumpTracksOf<TracksPolicyD>(s); }
void EngineD::AssignIds(State& s) { AssignRectIdsOf<TracksPolicyD>(s); }
std::uint8_t EngineD::AllocateId(State& s) { return AllocateRoundRobinIdOf<TracksPolicyD>(s); }

// Moves one Track on by a frame. A matched Track can pass from kNew through kConfirmed to kDown in
// a single call, because the tests run in that order and each sees the state the one before left.
void EngineD::UpdateTrackState(State& s, TrackD& t, bool matched, bool anyShadow) {
  const std::uint8_t state = t.state;
  if (!matched) {
    if (state > kLastLifted) return;
    const std::uint8_t missed = t.framesMissed;
    // A Track not yet down gets no grace: its first miss makes it kDown if the down flag is set
    // and drops it otherwise.
    if (state <= trackd::kConfirmed) {
      if ((static_cast<std::uint32_t>(t.flags) & trackd::kDownFlag) != 0) t.state = trackd::kDown;
      else t.state = trackd::kDropped;
    } else if (missed > 1 || !anyShadow) {
      // missed does not yet count this frame, so while there are Shadows two misses are forgiven
      // and the third ends the Track; without Shadows the first one does.
      static constexpr std::uint8_t kEnd[] = {trackd::kDropped, trackd::kReleased, trackd::kReleased, 8, 9};
      t.state = kEnd[state - trackd::kDown];
    }
    // Stops at 255; wrapping to 0 would start the grace again.
    t.framesMissed = static_cast<std::uint8_t>(missed == 255 ? 255 : missed + 1);
    return;
  }
  const std::uint32_t interval = s.core.frameInterval;
  t.framesWithCandidate = static_cast<std::uint8_t>(t.framesWithCandidate == 255 ? 255 : t.framesWithCandidate + 1);
  t.framesMissed = 0;
  t.age = static_cast<std::uint32_t>(t.age) + interval;
  t.stillTime = static_cast<std::uint32_t>(t.stillTime) + interval;
  const std::uint32_t w = t.candidateWord;
  const std::int32_t misses = Byte(w, 0), strong = Byte(w, 1), exclusive = Byte(w, 2);
  const std::uint32_t age = t.age;
  std::uint32_t flags = t.flags;
  // Skips the kConfirmed step: 6 exclusive with 1 miss goes down at once, 6 with 6 does not.
  if (s.mergeClose != 0 && t.state <= trackd::kConfirmed && exclusive > misses && exclusive >= 6) {
    flags |= trackd::kDownFlag | trackd::kWentDown;
    t.state = trackd::kDown;
  }
  if (t.state == trackd::kNew && ((misses == 0 && exclusive >= strong) || (flags & trackd::kDownFlag) != 0 || age > 33))
    t.state = trackd::kConfirmed;
  if ((flags & trackd::kDownFlag) == 0 && exclusive != 0) {
    bool down = false;
    // With 6 strong and no misses, 4 exclusive are enough (6 / 2 + 1); fewer must wait until the
    // age passes 50.
    if (misses == 0) down = exclusive >= strong / 2 + 1 || age > 50;
    else if (misses >= kSingleAxis) down = age > 132 || (age > 67 && exclusive > strong / 2 + 1);
    else down = (strong >= 3 && exclusive >= strong) || (age > 50 && exclusive > (misses + strong) / 2);
    if (down) flags |= trackd::kDownFlag;
  }
  t.flags = flags;
  // Even a matched touch is lifted here once it has been still too long or its area leaves the
  // bounds.
  if (t.state == trackd::kTouching && (StillTooLong(s, t) || !SizeFitsD(s, t))) t.state = trackd::kLifted;
  else if (t.state == trackd::kConfirmed && (flags & trackd::kDownFlag) != 0) {
    t.state = trackd::kDown;
    t.flags = flags | trackd::kWentDown;
  }
}

// Returns the number of Tracks, not of values written, so a caller can see from n > out.size()
// that its span was too short.
std::size_t EngineD::TrackValues(const State& s, std::span<TrackValue> out) {
  const EngineArena& a = StateArena(const_cast<EngineStateCore&>(s.core));
  std::size_t n = 0;
  for (const TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next)), ++n) {
    // Goes on instead of stopping, so that the remaining Tracks are still counted.
    if (n >= out.size()) continue;
    TrackValue& v = out[n];
    v.key = a.RefOf(t).off;
    v.state = t->state;
    v.id = t->id == trackd::kNoId ? kNoTouchId : static_cast<std::uint8_t>(t->id);
    // Keeps the low 16 bits, and down is read from them, so kDownFlag has to lie there.
    v.flags = static_cast<std::uint16_t>(static_cast<std::uint32_t>(t->flags));
    v.down = (v.flags & trackd::kDownFlag) != 0;
    v.x = t->baseX;
    v.y = t->baseY;
    v.speed = 0;  // D keeps a velocity, not a speed
    // The reference is resolved for each Track but read only from kTouching on, as reports
    // requires.
    const OutputPointD* p = a.At(Ref<OutputPointD>{static_cast<std::uint32_t>(t->listOrRects)});
    v.reports = t->state >= trackd::kTouching && p != nullptr;
    v.reportX = v.reports ? static_cast<std::int16_t>(p->x) : std::int16_t{0};
    v.reportY = v.reports ? static_cast<std::int16_t>(p->y) : std::int16_t{0};
  }
  return n;
}

}  // namespace engine::d
