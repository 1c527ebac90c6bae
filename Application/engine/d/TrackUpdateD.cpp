// Engine D's Tracks after the pairing: a matched Track moves to its blend of
// the touch point and the prediction, with a jump held back one frame until
// it is confirmed; unmatched candidates open Tracks; the states step on.
#include "engine/d/EngineD.h"
#include "engine/d/PairsD.h"
#include "engine/d/PointFilterD.h"
#include "engine/d/TracksD.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/Ghosts.h"

namespace engine::d {

namespace {

constexpr std::uint8_t kOneAxisBits = 0xC0;

std::int64_t Sq(std::int64_t x, std::int64_t y) { return x * x + y * y; }

// The comparisons include equality, so boxes that merely touch at an edge count as overlapping.
bool BoxesOverlap(const Polygon& p, const Polygon& q) {
  return p.minX <= q.maxX && q.minX <= p.maxX && p.minY <= q.maxY && q.minY <= p.maxY;
}

// (b P + w Q) / (b + w); P itself when both weights are 0.
std::int16_t Blend(std::int64_t p, std::int64_t q, std::int64_t b, std::int64_t w) {
  // A larger b pulls the result towards Q: with p = 100, q = 140, b = 100 and w = 300 it is 52000
  // / 400 = 130.
  return Low16(b + w == 0 ? p : (b * p + w * q) / (b + w));
}

// A position with its velocity in 1/32 unit per ms; Measure has already cut all four values to 16
// bits.
struct Motion {
  std::int32_t x, y, vx, vy;
};

// Weighs the touch point p by b, its squared distance from the prediction, against the prediction
// (qx, qy), so a point close to the prediction is smoothed most and a distant one is nearly taken
// as it is. The velocity is then measured from the base (bx, by) over d ms. d is a divisor, so
// callers must pass at least 1.
Motion Measure(const EngineState& s, const TrackD& t, const Candidate& c, const TouchPointD& p, std::int64_t b,
               std::int32_t qx, std::int32_t qy, std::int32_t bx, std::int32_t by, std::int64_t d, EngineArena& a) {
  std::int64_t w = static_cast<std::int32_t>(s.halfUnitSq[0]);
  // A candidate found on one axis only is less certain, so the prediction weighs four times as
  // much.
  if ((c.misses & kOneAxisBits) != 0) w *= 4;
  Motion m{Blend(p.x, qx, b, w), Blend(p.y, qy, b, w), 0, 0};
  // A move of 30 units in 10 ms gives 30 * 32 / 10 = 96, that is 3 units per ms.
  const std::int64_t mx = (m.x - bx) * 32 / d, my = (m.y - by) * 32 / d;
  const std::int64_t ax = d * t.accelerationX / 32, ay = d * t.accelerationY / 32;
  const Polygon* poly = a.At(Ref<Polygon>(c.polygon));
  const Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon));
  // How far the old velocity is trusted depends on the outlines. With an old velocity of 40, no
  // acceleration and 80 measured, overlapping boxes give 60, separate boxes give 70 once the Track
  // has had more than one frame with a candidate, and otherwise the measured 80 stands alone.
  if (poly != nullptr && kept != nullptr && BoxesOverlap(*poly, *kept)) {
    m.vx = Low16((t.velocityX + mx + ax) / 2);
    m.vy = Low16((t.velocityY + my + ay) / 2);
  } else if (t.framesWithCandidate > 1) {
    m.vx = Low16((t.velocityX + ax + 3 * mx) / 4);
    m.vy = Low16((t.velocityY + ay + 3 * my) / 4);
  } else {
    m.vx = Low16(mx);
    m.vy = Low16(my);
  }
  return m;
}

// The permitted change of velocity grows with the Track's own speed: a Track at rest has only the
// constant to spend, while a fast one may also brake hard.
bool Plausible(const EngineState& s, const TrackD& t, const Motion& m) {
  return Sq(m.vx - t.velocityX, m.vy - t.velocityY) <
         Sq(t.velocityX, t.velocityY) + static_cast<std::int32_t>(s.threeHundredUPerDSq[1]);
}

// Packs the four bytes with misses lowest and settled highest, so settled lands in the byte that
// UpdateTracks uses as its frame flag.
std::uint32_t WordOf(const Candidate& c) {
  return c.misses | std::uint32_t{c.support} << 8 | std::uint32_t{c.exclusive} << 16 | std::uint32_t{c.settled} << 24;
}

// A Track at rest at (x, y) with its record cleared; none without room.
TrackD* TakeTrack(EngineState& s, std::int32_t x, std::int32_t y) {
  EngineArena& a = StateArena(s.core);
  const std::uint32_t off = ArenaTake(a, FreeList::LowTrack);
  if (off == 0) return nullptr;
  auto& t = *reinterpret_cast<TrackD*>(a.Base() + off);
  t = TrackD{};
  ResetFilterD(t);
  t.anchorX = t.rawX = t.previousBaseX = t.baseX = t.predictedX = Low16(x);
  t.anchorY = t.rawY = t.previousBaseY = t.baseY = t.predictedY = Low16(y);
  return &t;
}

}  // namespace

// Opens a Track for an unmatched candidate, or returns null without a polygon or without room. The
// Track is linked into the list only after both its record and its outline copy exist, so a
// failure leaves no half-built Track behind.
TrackD* NewTrack(EngineState& s, Candidate& c, const std::uint8_t* params, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s.core);
  const Polygon* poly = a.At(Ref<Polygon>(c.polygon));
  if (poly == nullptr) return nullptr;
  const TouchPointD& p = PointOf(a, c);
  TrackD* t = TakeTrack(s, p.x, p.y);
  if (t == nullptr) return nullptr;
  Polygon* kept = KeepPolygon(*poly, StateClip(s.core));
  if (kept == nullptr) {
    ArenaFree(a, FreeList::LowTrack, a.RefOf(t).off);
    return nullptr;
  }
  t->keptPolygon = a.RefOf(kept);
  t->candidateWord = WordOf(c);
  t->width = p.width;
  t->height = p.height;
  t->area = p.area;
  std::uint8_t group = 0, icon = 0;
  EngineD::LocateIcon(s, p.x, p.y, params, group, icon);
  t->iconGroup = group;
  t->icon = icon;
  // Holds the candidate here rather than a pair; being nonzero, it makes the state step count the
  // new Track as matched.
  t->assigned = a.RefOf(&c).off;
  t->next = FirstTrack<TrackD>(s.core);
  s.core.tracks = Ref<Track>{a.RefOf(t).off};
  AddPathPoint(s, *t, p.x, p.y, 0, PathPointReliable(s, *t), list);
  return t;
}

// Ends in one of four ways: a plausible motion is applied; a first implausible one is stored and
// the Track left where it was; a stored jump that the new point continues is applied as two steps;
// or the jump is split off as a separate Track. A held Track keeps its assigned pair, so
// UpdateTracks neither counts it as unmatched nor coasts it.
void UpdateTrack(EngineState& s, TrackD& t, PairD& pair, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s.core);
  ClipContext& clip = StateClip(s.core);
  Candidate& c = *a.At(Ref<Candidate>(pair.candidate));
  const TouchPointD& p = PointOf(a, c);
  // A Track updated at once after its jump is accepted has had no time of its own: 1 ms at least.
  std::int64_t d = t.sinceUpdate < 1 ? 1 : t.sinceUpdate;
  Motion m = Measure(s, t, c, p, pair.distanceSq, t.predictedX, t.predictedY, t.baseX, t.baseY, d, a);
  JumpRecordD* jump = a.At(Ref<JumpRecordD>(t.pendingJump));
  if (Plausible(s, t, m)) {
    DropJump(s, t);
  } else if (jump == nullptr) {
    // Held back a frame: the next one says whether the jump was real.
    JumpRecordD& j = t.filterRecord.jump;
    j.candidateWord = WordOf(c);
    j.velocityX = Low16(m.vx);
    j.velocityY = Low16(m.vy);
    // Acceleration is the velocity change per 32 ms: from 40 to 200 within 8 ms is 160 * 32 / 8 =
    // 640. Measure reverses this scale.
    j.accelerationX = Low16((m.vx - t.velocityX) * 32 / d);
    j.accelerationY = Low16((m.vy - t.velocityY) * 32 / d);
    // The time up to the jump, subtracted from the Track's time when the next candidate is
    // measured from the jump's place.
    j.time = static_cast<std::uint16_t>(d);
    j.baseX = j.predictedX = Low16(m.x);
    j.baseY = j.predictedY = Low16(m.y);
    j.pointX = p.x;
    j.pointY = p.y;
    j.width = p.width;
    j.height = p.height;
    j.area = p.area;
    const Polygon* poly = a.At(Ref<Polygon>(c.polygon));
    j.keptPolygon = poly != nullptr ? a.RefOf(KeepPolygon(*poly, clip)) : Ref<Polygon>{};
    t.pendingJump = a.RefOf(&j);
    return;
  } else {
    // The jump is copied and unlinked before it is judged. From here its kept polygon belongs to
    // this copy, and each path below must hand it on or free it.
    const JumpRecordD j = *jump;
    t.pendingJump = Ref<JumpRecordD>{};
    const std::int64_t b = Sq(p.x - j.predictedX, p.y - j.predictedY);
    const std::int64_t dj = d - j.time < 1 ? 1 : d - j.time;
    // The second try starts at the jump's place but still uses the Track's old velocity, so a
    // touch that hopped once and then went on at its former speed is accepted.
    m = Measure(s, t, c, p, b, j.predictedX, j.predictedY, j.baseX, j.baseY, dj, a);
    if (!Plausible(s, t, m)) {
      // Neither place explains the candidate: the jump lives on as a Track of its own.
      t.assigned = 0;
      // Both sides of the pair are undone. If no Track takes over the jump, the candidate stays
      // unmatched and UpdateTracks opens a new Track for it.
      c.pieces = Ref<CandidatePiece>{};
      Polygon* jumpKept = a.At(Ref<Polygon>(j.keptPolygon));
      if (a.At(Ref<Polygon>(c.polygon)) != nullptr && jumpKept != nullptr) {
        if (TrackD* n = TakeTrack(s, j.baseX, j.baseY)) {
          n->candidateWord = j.candidateWord;
          n->velocityX = j.velocityX;
          n->velocityY = j.velocityY;
          n->accelerationX = j.accelerationX;
          n->accelerationY = j.accelerationY;
          n->rawX = j.pointX;
          n->rawY = j.pointY;
          n->width = j.width;
          n->height = j.height;
          n->area = j.area;
          n->keptPolygon = a.RefOf(jumpKept);
          n->next = Ref<TrackD>(t.next);
          // Inserted directly behind t, so the update pass now running in UpdateTracks comes to
          // the new Track next.
          t.next = a.RefOf(n);
          if (PairD* np = NewPair(s, *n, c, static_cast<std::uint32_t>(b))) Assign(a, *np);
          return;
        }
      }
      FreePolygon(jumpKept, clip);
      return;
    }
    FreePolygon(a.At(Ref<Polygon>(j.keptPolygon)), clip);
    // The jump's place enters the path before the current one, with the intervals j.time and dj in
    // turn.
    AddPathPoint(s, t, j.baseX, j.baseY, j.time, PathPointReliable(s, t), list);
    t.baseX = j.baseX;
    t.baseY = j.baseY;
    t.sinceUpdate = static_cast<std::uint16_t>(dj);
    d = dj;
  }
  const std::int32_t bx = t.baseX, by = t.baseY;
  t.candidateWord = WordOf(c);
  std::int64_t vx = m.vx, vy = m.vy;
  // Needs the old velocity, so it must run before the new one is stored below.
  std::int64_t ax = (vx - t.velocityX) * 32 / d, ay = (vy - t.velocityY) * 32 / d;
  if (const Polygon* poly = a.At(Ref<Polygon>(c.polygon))) {
    // The new copy is made before the old outline is freed, so a lack of room leaves the Track its
    // previous outline.
    if (Polygon* kept = KeepPolygon(*poly, clip)) {
      FreePolygon(a.At(Ref<Polygon>(t.keptPolygon)), clip);
      t.keptPolygon = a.RefOf(kept);
    }
    // Still inside its own outline: the touch is settling, not moving.
    if (poly->minX < t.rawX && t.rawX < poly->maxX && poly->minY < t.rawY && t.rawY < poly->maxY) {
      vx /= 2;
      vy /= 2;
      ax /= 2;
      ay /= 2;
    }
    t.width = p.width;
    t.height = p.height;
    t.area = static_cast<std::uint32_t>((std::uint64_t{p.area} + t.area) / 2);
  } else if (Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon))) {
    // Without a polygon the old outline moves along with the touch; rawX and rawY must still hold
    // the previous point here.
    ShiftPolygon(*kept, m.x - t.rawX, m.y - t.rawY, a);
  }
  t.velocityX = Low16(vx);
  t.velocityY = Low16(vy);
  t.accelerationX = Low16(ax);
  t.accelerationY = Low16(ay);
  // Distance is taken from the anchor, not from the last position, so a slow drift adds up over
  // frames until it counts as a move.
  if (Sq(m.x - t.anchorX, m.y - t.anchorY) > static_cast<std::int32_t>(s.twoHundredUPerDSq[0])) {
    t.flags = t.flags | trackd::kMoved;
    t.stillTime = 0;
    t.anchorX = Low16(m.x);
    t.anchorY = Low16(m.y);
  }
  t.rawX = p.x;
  t.rawY = p.y;
  t.previousBaseX = Low16(bx);
  t.previousBaseY = Low16(by);
  t.baseX = Low16(m.x);
  t.baseY = Low16(m.y);
  AddPathPoint(s, t, m.x, m.y, static_cast<std::uint16_t>(d), PathPointReliable(s, t), list);
  t.sinceUpdate = 0;
}

// Once one member of a cluster has gone down, its new members that carry the down flag follow
// without waiting for their own turn. The first pass searches the whole list, since that member
// may come after those it promotes.
void ClusterTouchDown(EngineState& s) {
  EngineArena& a = StateArena(s.core);
  for (const ClusterD* k = a.At(Ref<ClusterD>(s.clusters)); k != nullptr; k = a.At(Ref<ClusterD>(k->next))) {
    bool wentDown = false;
    for (const ListCellD* m = a.At(Ref<ListCellD>(k->first)); m != nullptr && !wentDown;
         m = a.At(Ref<ListCellD>(m->next))) {
      const TrackD& t = *a.At(Ref<TrackD>{m->item});
      wentDown = t.state == trackd::kDown && (t.flags & trackd::kWentDown) != 0;
    }
    if (!wentDown) continue;
    for (const ListCellD* m = a.At(Ref<ListCellD>(k->first)); m != nullptr; m = a.At(Ref<ListCellD>(m->next))) {
      TrackD& t = *a.At(Ref<TrackD>{m->item});
      if (t.state == trackd::kNew && (t.flags & trackd::kDownFlag) != 0) t.state = trackd::kDown;
    }
  }
}

// The passes depend on their order: links are cleared, pairs gathered and assigned, matched Tracks
// updated, new Tracks opened, and only then do the states step on.
void EngineD::UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list,
                           const std::uint8_t* params) {
  EngineArena& a = StateArena(s.core);
  // One allowance is shared by the gathering, clustering and reassigning below.
  FrameSteps steps{kPairSteps};
  s.pairs = Ref<PairD>{};
  s.clusters = Ref<ClusterD>{};
  DrawTrackCrosses(s, list);
  const Ref<Candidate> candidates{Ref<TouchCandidate>(s.core.touchCandidates).off};
  for (Candidate* c = a.At(candidates); c != nullptr; c = a.At(Ref<Candidate>(c->next))) {
    // These two words serve as the candidate's pair list and assigned pair, so they must be empty
    // before pairs are gathered.
    c->shadows = Ref<ShadowCell>{};
    c->pieces = Ref<CandidatePiece>{};
  }
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    // Nonzero marks the Track as due for an update; the update pass skips a Track whose byte has
    // become 0.
    t->candidateWord.raw[3] = 255;
    t->listOrRects = 0;
    t->assigned = 0;
  }
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    // Released and dropped Tracks get no pairs, so a candidate near one cannot bring it back.
    if (t->state >= trackd::kReleased) continue;
    GatherPairs(s, *t, steps);
    ClusterTracks(s, *t, steps);
  }
  OrderPairs(s);
  AssignClusters(s, steps);
  AssignPairs(s);
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next)))
    if (t->state >= trackd::kDown && NearestOf(a, *t) != nullptr) ReassignTracks(s, *t, steps);
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next)))
    if (PairOf(a, *t) != nullptr) MergeSplitTouches(s, *t, list);
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next)))
    if (PairD* p = PairOf(a, *t); p != nullptr && t->candidateWord.raw[3] != 0) UpdateTrack(s, *t, *p, list);
  // Runs after the updates because a failed jump may have just given its candidate back.
  for (Candidate* c = a.At(candidates); c != nullptr; c = a.At(Ref<Candidate>(c->next)))
    if (PairOf(a, *c) == nullptr) NewTrack(s, *c, params, list);
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next)))
    UpdateTrackState(s, *t, t->assigned != 0, s.totalShadows > 0);
  // Follows the state step, since it looks for members that are already down.
  ClusterTouchDown(s);
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next)))
    if (t->assigned == 0 && t->state >= trackd::kDown && t->state <= trackd::kLifted + 2) CoastTrack(s, *t, list);
  EndFrameArena(s.core);
  AssignIds(s);
  FilterPoints(s, image, list);
}

}  // namespace engine::d
