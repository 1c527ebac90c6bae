/*
 * Moves Tracks to the Candidates the gating accepted for them, starts new Tracks and lets the ones
 * left without a Candidate coast. UpdateTracks drives the frame, and UpdateFromCandidate decides
 * whether a Track takes its Candidate, parks it as a jump record or settles an earlier one. Pairs,
 * clusters and Candidates are arena offsets that last until EndFrameArena, so the Tracks are
 * finished or missed before it and ids are assigned after it. FilterPoints then works on the
 * stored paths, and TrackValues reads the output cells it leaves in the Tracks.
 */
#include <cstddef>
#include <cstring>

#include "drawing/DisplayList.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/WideMath.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/EngineState.h"
#include "engine/stages/JumpTrackerOf.h"
#include "engine/stages/PathFilterOf.h"
#include "engine/stages/TrackIdsOf.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/Tracker.h"
#include "engine/stages/TrackValuesOf.h"
#include "engine/g/CandidatesG.h"
#include "engine/g/EngineG.h"
#include "engine/g/OutputG.h"
#include "engine/g/PoliciesG.h"
#include "engine/g/ResolveG.h"

namespace engine::g {

namespace {

using Blocks = JumpTrackerOf<TrackLayoutG>;
using State = EngineState;

constexpr std::uint32_t kJumpColour = 0xAF00FFFFu;
constexpr std::uint32_t kPredictedColour = 0xAFFF0000u;
constexpr std::uint32_t kCurrentColour = 0xAFFFFFFFu;
constexpr std::uint8_t kHalvesGate = 64;  // a Candidate flags byte from here on

std::int32_t Length(const State& s, const std::uint8_t* image, std::int64_t dx, std::int64_t dy) {
  return VectorLengthOf<VectorLengthSecond>(Low32(dx), Low32(dy), s.core, image);
}

// Stops at 0xFFFF because the estimate is kept in 16 bits: 65,540 would wrap to 4, and the next
// ordinary move would pass for a jump.
std::uint16_t NextStep(std::uint16_t old, std::int32_t x) {
  const std::int64_t e = NextStepEstimate(old, x);
  return static_cast<std::uint16_t>(e > 0xFFFF ? 0xFFFF : e);
}

// The jump gate, halved for a Candidate seen by one axis only (and, when
// asked, for a Track with more than one frame behind it).
std::int32_t Gate(const State& s, const CandidateG& c, bool halved) {
  const std::int32_t gate = static_cast<std::uint16_t>(s.jumpGate);
  // The two reasons to halve do not add up: a gate of 101 becomes 50 whether one or both hold.
  return c.misses >= kHalvesGate || halved ? gate / 2 : gate;
}

// (to - from) x 32 / dt, with the old velocity averaged in when `blend`.
std::int16_t Velocity(std::int32_t to, std::int32_t from, std::int64_t dt, std::int32_t old, bool blend) {
  // Multiplying before dividing keeps short moves from vanishing: 5 units in 10 ms give 160 / 10 =
  // 16, not 0. With an old velocity of 10 and `blend` set the result is 13. dt must not be 0;
  // callers pass the result of TimeBase.
  const std::int64_t v = (std::int64_t{to} - from) * 32 / dt;
  return Clamp16(blend ? (old + v) / 2 : v);
}

// The same 32 ms scale applied to velocities: from 10 to 16 in 10 ms gives 6 x 32 / 10 = 19. `v`
// is the velocity already stored, so blending and clamping have been applied to it.
std::int16_t Acceleration(std::int32_t v, std::int32_t old, std::int64_t dt) {
  return Clamp16((std::int64_t{v} - old) * 32 / dt);
}

// A jump record toward the Candidate, its position the smoothed centre (px,
// py), measured against `base`; false without room (nothing changes).
bool OpenJump(State& s, CandidateG& c, const CentreF& centre, std::int32_t px, std::int32_t py, std::uint16_t step,
              TrackG& base) {
  // `base` must have no pending jump when this is called, because the last step overwrites that
  // reference and the old block would be lost.
  EngineArena& a = StateArena(s.core);
  const std::uint32_t off = ArenaTake(a, FreeList::LowTrack);
  // Nothing of `base` has been written yet, so a full list leaves the Track as it was.
  if (off == 0) return false;
  JumpG& j = *a.At(Ref<JumpG>{off});
  std::memset(&j, 0, sizeof j);
  std::uint8_t head[4];
  Blocks::HeadOf(c, head);
  for (int i = 0; i < 4; ++i) j.head[i] = head[i];
  const Polygon* poly = a.At(Ref<Polygon>(c.polygon));
  // The jump outlives this frame's Candidate and so needs a polygon of its own. It may stay empty,
  // a case ConfirmJump handles separately.
  j.keptPolygon = a.RefOf(poly != nullptr ? KeepPolygon(*poly, StateClip(s.core)) : nullptr);
  // Points back into this block, at its own centreX: a block at offset 1,000 stores 1,012.
  j.centre = static_cast<std::uint32_t>(off + offsetof(JumpG, centreX));
  j.centreX = centre.x;
  j.centreY = centre.y;
  j.centreWidth = centre.width;
  j.centreHeight = centre.height;
  j.centreArea = static_cast<std::uint32_t>(static_cast<std::int32_t>(centre.area));
  j.stepEstimate = step;
  const std::int64_t dt = Blocks::TimeBase(s, base.sinceUpdate);
  // A Track with a single frame behind it has no measured velocity worth averaging, so the new one
  // stands alone.
  const bool blend = base.framesWithCandidate > 1;
  j.velocityX = Velocity(px, base.currentX, dt, base.velocityX, blend);
  j.velocityY = Velocity(py, base.currentY, dt, base.velocityY, blend);
  j.accelerationX = Acceleration(j.velocityX, base.velocityX, dt);
  j.accelerationY = Acceleration(j.velocityY, base.velocityY, dt);
  // Kept so that ConfirmJump can give the new Track only the time passed since the jump was made.
  j.time = base.sinceUpdate;
  j.baseX = j.predictedX = Clamp16(px);
  j.baseY = j.predictedY = Clamp16(py);
  base.pendingJump = Ref<JumpG>{off};
  return true;
}

// The Candidate confirms the jump: the Track gives it up and a new Track
// starts from the jump, which takes the Candidate at once or, when that is
// itself a jump away, gets a jump record toward it.
void ConfirmJump(CandidateG& c, const CentreF& centre, std::int32_t g, TrackG& t, JumpG& j, State& s,
                 drawing::DisplayList* list) {
  EngineArena& a = StateArena(s.core);
  if (t.framesMissed < 255) t.framesMissed = static_cast<std::uint8_t>(t.framesMissed + 1);
  // With no pairs left, the later pass in UpdateTracks does not finish this Track as one that
  // found a Candidate.
  t.acceptedPairs = 0;
  if (t.state <= track_g::kConfirmed) t.state = track_g::kDropped;
  Polygon* jp = a.At(Ref<Polygon>(j.keptPolygon));
  // Without a kept polygon the jump cannot seed a Track, so the new one starts from the Candidate
  // itself and takes nothing from the jump.
  if (jp == nullptr) {
    std::uint8_t head[4];
    Blocks::HeadOf(c, head);
    Blocks::MakeTrack(head, centre, a.At(Ref<Polygon>(c.polygon)), 0, s, list);
    return;
  }
  std::uint8_t head[4];
  for (int i = 0; i < 4; ++i) head[i] = j.head[i];
  CentreF jc{};
  jc.x = j.centreX;
  jc.y = j.centreY;
  jc.width = j.centreWidth;
  jc.height = j.centreHeight;
  jc.area = static_cast<std::int32_t>(static_cast<std::uint32_t>(j.centreArea));
  TrackG* n = Blocks::MakeTrack(head, jc, jp, 0, s, list);
  // Freed before the null check, so it goes back whether or not a Track was made. The reference is
  // emptied because UpdateFromCandidate still passes this record to DropJump, which must not find
  // the freed polygon.
  FreePolygon(jp, StateClip(s.core));
  j.keptPolygon = Ref<Polygon>{};
  if (n == nullptr) return;
  const auto step = static_cast<std::uint16_t>(g);
  std::int32_t x = centre.x, y = centre.y;
  // Moves x and y in place, using the position and prediction the new Track got from the jump.
  EngineG::SmoothTowardPrediction(step, x, y, *n, s);
  if (g > Gate(s, c, false)) {
    // N has no time of its own yet: its velocities take one frame.
    OpenJump(s, c, centre, x, y, step, *n);
    return;
  }
  n->misses = c.misses;
  n->strong = c.closed;
  n->exclusive = c.exclusive;
  n->stepEstimate = step;
  n->previousX = n->currentX;
  n->previousY = n->currentY;
  n->currentX = Clamp16(x);
  n->currentY = Clamp16(y);
  const std::int64_t fi = Blocks::TimeBase(s, 0);
  const std::int16_t ovx = n->velocityX, ovy = n->velocityY;
  n->velocityX = Velocity(n->currentX, n->previousX, fi, ovx, false);
  n->velocityY = Velocity(n->currentY, n->previousY, fi, ovy, false);
  n->accelerationX = Acceleration(n->velocityX, ovx, fi);
  n->accelerationY = Acceleration(n->velocityY, ovy, fi);
  Blocks::SetAnchorIfLeft(s, *n, true);
  Blocks::AverageSize(*n, centre);
  Blocks::ReplaceKeptPolygon(s, *n, Ref<Polygon>(c.polygon));
  // The new Track's clock starts at the jump: with 48 ms since the old Track's update and 16 ms
  // when the jump was made, it gets 32. The comparison keeps the unsigned result from wrapping
  // below 0.
  const std::uint16_t since = t.sinceUpdate, jt = j.time;
  n->sinceUpdate = static_cast<std::uint16_t>(since > jt ? since - jt : 0);
  Blocks::AppendPathPoint(*n, s, list);
}

// The Track moves to the Candidate at step d.
void TakeCandidate(CandidateG& c, const CentreF& centre, std::int32_t d, TrackG& t, State& s,
                   drawing::DisplayList* list) {
  t.misses = c.misses;
  t.strong = c.closed;
  t.exclusive = c.exclusive;
  const std::uint16_t step = NextStep(t.stepEstimate, d);
  t.stepEstimate = step;
  std::int32_t x = centre.x, y = centre.y;
  // Must run before the position shifts below, since it reads currentX and currentY as the last
  // position.
  EngineG::SmoothTowardPrediction(step, x, y, t, s);
  t.previousX = t.currentX;
  t.previousY = t.currentY;
  t.currentX = Clamp16(x);
  t.currentY = Clamp16(y);
  const std::int64_t dt = Blocks::TimeBase(s, t.sinceUpdate);
  const bool blend = t.framesWithCandidate > 1;
  // The old velocities are saved first, because the accelerations need them after the fields have
  // been overwritten.
  const std::int16_t ovx = t.velocityX, ovy = t.velocityY;
  t.velocityX = Velocity(t.currentX, t.previousX, dt, ovx, blend);
  t.velocityY = Velocity(t.currentY, t.previousY, dt, ovy, blend);
  t.accelerationX = Acceleration(t.velocityX, ovx, dt);
  t.accelerationY = Acceleration(t.velocityY, ovy, dt);
  t.slowTime = EngineG::NextSlowTime(t.slowTime, t.velocityX, t.velocityY, s);
  Blocks::SetAnchorIfLeft(s, t, true);
  Blocks::AverageSize(t, centre);
  Blocks::ReplaceKeptPolygon(s, t, Ref<Polygon>(c.polygon));
  Blocks::AppendPathPoint(t, s, list);
  // Cleared last: the time base above is drawn from it, and zero there would lose the time of the
  // frames the Track missed.
  t.sinceUpdate = 0;
}

}  // namespace


// Tracks and jump records are blocks of the arena's Track list.
static_assert(sizeof(TrackG) == EngineG::kTrackSize);

// Gives up the current touches without freeing a record: Tracks up to kSeen are dropped, confirmed
// ones released, and other states stay as they are.
void EngineG::ResetTrackStates(State& s) {
  EngineArena& a = StateArena(s.core);
  for (TrackG* t = a.At(FirstTrack<TrackG>(s.core)); t != nullptr; t = a.At(Ref<TrackG>(t->next))) {
    if (t->state <= track_g::kSeen) t->state = track_g::kDropped;
    else if (t->state == track_g::kConfirmed) t->state = track_g::kReleased;
  }
}

// Two limits keep the timer from flickering. It starts only below the lower squared speed and
// stops only above the higher one, so a speed between them continues a running timer but starts
// none. With 10 ms frames it reads 10, 20, 30.
std::uint16_t EngineG::NextSlowTime(std::uint16_t slow, std::int32_t vx, std::int32_t vy, const State& s) {
  const std::int64_t q = std::int64_t{vx} * vx + std::int64_t{vy} * vy;
  const std::uint16_t t = static_cast<std::uint8_t>(s.core.frameInterval);
  if (slow == 0) return q < std::int64_t{s.sixtyUPerDSq} ? t : std::uint16_t{0};
  if (q > std::int64_t{s.hundredTwentyUPerDSq}) return 0;
  // Adding stops at 0x7FFF, and as one frame adds at most 255 the largest value is 32,766 + 255 =
  // 33,021, which fits the field.
  return slow < 0x7FFF ? static_cast<std::uint16_t>(slow + t) : slow;
}

bool EngineG::DropJump(State& s, TrackG& t) { return Blocks::DropJump(t, s); }

void EngineG::FreeTrack(State& s, TrackG& t) { Blocks::FreeTrack(t, s); }

// Steadies a measured centre in two stages, first toward the Track's last position when the step
// is short, then toward its prediction. `t` is only read; x and y carry the result.
void EngineG::SmoothTowardPrediction(std::int32_t step, std::int32_t& x, std::int32_t& y, const TrackG& t,
                                     const State& s) {
  const std::int64_t r = s.pullRadius;
  // The pull is half the way at step 0 and fades to nothing at r. With r = 40 and step 10 it is
  // 30/80, so a centre at 100 and a last position of 180 give 130.
  if (step < r) {
    // step >= 0 here, so r > 0.
    x += static_cast<std::int32_t>((std::int64_t{t.currentX} - x) * (r - step) / (2 * r));
    y += static_cast<std::int32_t>((std::int64_t{t.currentY} - y) * (r - step) / (2 * r));
  }
  // The second stage is a mean weighted by e, the squared distance from the prediction, for the
  // centre and by w for the prediction. Near centres lean on the prediction and far ones stand: 10
  // units from a prediction of 100 on one axis, with w = 100, 110 becomes (100 x 110 + 100 x 100)
  // / 200 = 105.
  const std::int64_t px = t.predictedX, py = t.predictedY;
  std::int64_t w = s.smoothWeight;
  if (w < 0) w = 0;
  if (w > INT32_MAX) w = INT32_MAX;
  std::int64_t e = (x - px) * (x - px) + (y - py) * (y - py);
  // The 48-bit products take 32-bit factors; a prediction this far off weighs nothing anyway.
  if (e > INT32_MAX - w) e = INT32_MAX - w;
  // Weight 0 (u < 4) on a centre right at the prediction: nothing to blend.
  if (e + w == 0) return;
  // Both weights fit, and the cap on e holds their sum to INT32_MAX, so the divisor below cannot
  // overflow.
  const auto e32 = static_cast<std::int32_t>(e), w32 = static_cast<std::int32_t>(w);
  auto blend = [&](std::int32_t v, std::int64_t p) {
    Wide48 sum = MulWide48(e32, v);
    AddWide48(MulWide48(w32, static_cast<std::int32_t>(p)), sum);
    return DivWide48(sum, e32 + w32);
  };
  x = blend(x, px);
  y = blend(y, py);
}

// Places a Track that has no Candidate. n is the number of companions, and sumX and sumY enter as
// their added displacements.
void EngineG::CoastPosition(TrackG& t, std::int32_t n, std::int32_t sumX, std::int32_t sumY) {
  const std::int32_t ox = t.currentX, oy = t.currentY;
  t.previousX = t.currentX;
  t.previousY = t.currentY;
  // With no companions the prediction is taken as it is, and velocity and acceleration stay
  // unchanged.
  if (n == 0) {
    t.currentX = t.predictedX;
    t.currentY = t.predictedY;
    return;
  }
  // Each companion counts as one vote for the old position plus its move, and the prediction as
  // one more: n = 2, old 100, sum 12 and prediction 103 give (200 + 12 + 103) / 3 = 105.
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

// Gives templates built on TrackLayoutG the same update that a Track with one accepted pair gets.
void TrackLayoutG::UpdateFromCandidate(CandidateG& c, TrackG& t, State& s, const std::uint8_t* image,
                                       drawing::DisplayList* list) {
  EngineG::UpdateFromCandidate(c, t, s, image, list);
}

void EngineG::UpdateFromCandidate(CandidateG& c, TrackG& t, State& s, const std::uint8_t* image,
                                  drawing::DisplayList* list) {
  EngineArena& a = StateArena(s.core);
  const CentreF* cp = a.At(CentreRef(c));
  if (cp == nullptr) return;
  const CentreF centre = *cp;
  // d is the distance from the Track, and g below the distance from the pending jump's centre;
  // comparing the two decides which hypothesis the Candidate supports.
  std::int32_t d = Length(s, image, centre.x - t.currentX, centre.y - t.currentY);
  if (JumpG* j = a.At(Ref<JumpG>(t.pendingJump)); j != nullptr) {
    const std::int32_t g = Length(s, image, centre.x - j->centreX, centre.y - j->centreY);
    // The factor of eight splits three cases. For d = 800, g up to 100 confirms the jump as a new
    // Track, 101 to 6,399 lets this Track take the jump over, and from 6,400 the jump is discarded
    // and the Track goes on from its own position.
    if (g <= d / 8) {
      ConfirmJump(c, centre, g, t, *j, s, list);
      DropJump(s, t);
      return;
    }
    if (d > g / 8) {
      Blocks::TakeOverJump(t, *j, s, list);
      // The Track now stands at the jump, so the step to the Candidate is measured from there.
      d = g;
    }
    DropJump(s, t);
  } else if (d / 8 >= t.stepEstimate && d > Gate(s, c, t.framesWithCandidate > 1)) {
    // Reached when the move is at least eight times the running step and beyond the gate: an
    // estimate of 20 needs d of 160 or more. The enlarged step goes into the jump record only. The
    // Track keeps its position, estimate and elapsed time until a later Candidate decides.
    const std::uint16_t step = NextStep(t.stepEstimate, d);
    std::int32_t x = centre.x, y = centre.y;
    SmoothTowardPrediction(step, x, y, t, s);
    OpenJump(s, c, centre, x, y, step, t);
    return;
  }
  TakeCandidate(c, centre, d, t, s, list);
}

void EngineG::UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list,
                           Ref<CandidateG> candidates) {
  // Callers that do not share an allowance with earlier stages get a full frame's steps here.
  FrameSteps steps{kFrameSteps};
  UpdateTracks(s, image, list, candidates, steps);
}

void EngineG::UpdateTracks(State& s, const std::uint8_t* image, drawing::DisplayList* list, Ref<CandidateG> candidates,
                           FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  // New Tracks enter at the front of the list, so the old head marks where this frame's additions
  // end.
  TrackG* const before = Blocks::First(s);
  for (TrackG* t = before; t != nullptr; t = Blocks::Next(s, *t)) {
    // Values from 128 up carry the displaced-or-shared bit and are left out here; shared
    // Candidates are split in the next pass, once the single and merged ones have been placed.
    const std::uint8_t n = t->accepted;
    if (n == 1) {
      const PairG* p = a.At(Ref<PairG>{static_cast<std::uint32_t>(t->acceptedPairs)});
      if (CandidateG* c = p != nullptr ? a.At(Ref<CandidateG>(p->candidate)) : nullptr; c != nullptr)
        UpdateFromCandidate(*c, *t, s, image, list);
    } else if (n >= 2 && n <= 127) {
      Blocks::MergeTrackCandidates(*t, s, image, list);
    }
  }
  for (CandidateG* c = a.At(candidates); c != nullptr; c = a.At(Ref<CandidateG>(c->next)))
    if (Blocks::SharedCandidate(c->match)) Blocks::SplitSharedCandidate(*c, s, image, list);
  // Tracks made from confirmed jumps lie between here and `before`: outside every cluster until the next frame.
  TrackG* const fromJumps = Blocks::First(s);
  // Out of steps: as though no further Track found room.
  for (CandidateG* c = a.At(candidates); c != nullptr && !steps.Spent(); c = a.At(Ref<CandidateG>(c->next)))
    if (c->match == match_g::kFree) {
      // Charged before NewTrack runs, so an attempt that finds no room costs the same.
      steps.Spend(kTrackSteps);
      if (TrackG* n = Blocks::NewTrack(*c, s, list); n != nullptr) JoinTrackCluster(*n, s, steps);
    }
  // Pairs still present mean the Track found a Candidate, even one only parked as a jump. A Track
  // given up in ConfirmJump has had its pairs cleared and can only count as missed.
  auto step = [&](TrackG& t, const ClusterG* k) {
    if (t.acceptedPairs != 0) Blocks::FinishTrack(t, s);
    else if (t.state < track_g::kReleased) MissTrack(t, s, list, k);
  };
  for (const ClusterG* k = a.At(Ref<ClusterG>{static_cast<std::uint32_t>(s.trackClusters)}); k != nullptr;
       k = a.At(Ref<ClusterG>(k->next)))
    for (const TrackCellG* cell = a.At(Ref<TrackCellG>(k->tracks)); cell != nullptr;
         cell = a.At(Ref<TrackCellG>(cell->next)))
      if (TrackG* t = a.At(Ref<TrackG>(cell->track)); t != nullptr && t->state < track_g::kReleased) step(*t, k);
  // A Track the clusters could not take (the top end ran out) steps alone;
  // Tracks made from confirmed jumps lie between here and `before` and join
  // no cluster until the next frame.
  bool clustered = true;
  for (TrackG* t = Blocks::First(s); t != nullptr; t = Blocks::Next(s, *t)) {
    // The order of these two tests matters: when no jump was confirmed, `fromJumps` and `before`
    // are the same Track, and the second test must switch the flag back on.
    if (t == fromJumps) clustered = false;
    if (t == before) clustered = true;
    // Tracks found in a cluster were stepped by the loop above; without this lookup they would be
    // stepped twice in one frame.
    if (clustered && t->state < track_g::kReleased && ClusterOf(s, *t) == nullptr) step(*t, nullptr);
  }
  for (TrackG* t = Blocks::First(s); t != nullptr; t = Blocks::Next(s, *t)) {
    // The pairs live at the top end, which goes next.
    t->acceptedPairs = 0;
    // The ids and the output filter reuse this field, so a leftover pair offset would be read as
    // theirs.
    t->listOrRects = 0;
  }
  // Cleared with the arena's frame, since these offsets would otherwise point at storage that is
  // given up below.
  s.trackClusters = 0;
  s.trackAssignments = 0;
  EndFrameArena(s.core);
  CandidateListOf(s) = Ref<CandidateG>{};
  AssignIds(s);
}

// Searches the clusters cell by cell and returns null for a Track in none, which MissTrack accepts
// as having no companions.
const ClusterG* EngineG::ClusterOf(State& s, const TrackG& t) {
  EngineArena& a = StateArena(s.core);
  const Ref<TrackG> self = a.RefOf(&t);
  for (const ClusterG* k = a.At(Ref<ClusterG>{static_cast<std::uint32_t>(s.trackClusters)}); k != nullptr;
       k = a.At(Ref<ClusterG>(k->next)))
    for (const TrackCellG* cell = a.At(Ref<TrackCellG>(k->tracks)); cell != nullptr;
         cell = a.At(Ref<TrackCellG>(cell->next)))
      if (Ref<TrackG>(cell->track) == self) return k;
  return nullptr;
}

// A Track without a Candidate coasts with the other Tracks of its cluster.
void EngineG::MissTrack(TrackG& t, State& s, drawing::DisplayList* list, const ClusterG* k) {
  EngineArena& a = StateArena(s.core);
  // Passes on the Tracks of the cluster, t itself included when it is a member, and none when
  // there is no cluster.
  auto companions = [&](auto f) {
    if (k == nullptr) return;
    for (const TrackCellG* cell = a.At(Ref<TrackCellG>(k->tracks)); cell != nullptr;
         cell = a.At(Ref<TrackCellG>(cell->next)))
      if (const TrackG* c = a.At(Ref<TrackG>(cell->track)); c != nullptr) f(*c);
  };
  CoastTrack(t, s, companions, [&] { Blocks::AppendPathPoint(t, s, list); });
  // Follows the coasting, so that CoastTrack still sees the state the Track had before this miss.
  StepMissedState(t);
}

void EngineG::StepMissedState(TrackG& t) {
  if (t.framesMissed < 255) t.framesMissed = static_cast<std::uint8_t>(t.framesMissed + 1);
  const std::uint8_t st = t.state;
  // Released Tracks keep their state, though their missed frames are still counted.
  if (st > 6) return;
  if (st <= track_g::kSeen) {
    // A Track not yet confirmed is settled by its first miss: the touching flag confirms it,
    // otherwise it is dropped.
    t.state = (static_cast<std::uint32_t>(t.flags) & track_g::kTouching) != 0 ? track_g::kConfirmed : track_g::kDropped;
    return;
  }
  // A single missed frame changes no state.
  if (t.framesMissed < 2) return;
  // Indexed from kConfirmed; the tests above let through only states past kSeen and up to 6. On
  // the second miss in a row a confirmed Track is dropped, and the later states move to a released
  // one.
  static constexpr std::uint8_t kAfter[5] = {track_g::kDropped, track_g::kReleased, track_g::kReleased, 8, 9};
  t.state = kAfter[st - track_g::kConfirmed];
}

void EngineG::AgeTracks(State& s) { AgeJumpTracksOf<TracksPolicyG>(s); }
void EngineG::AssignIds(State& s) { AssignRectIdsOf<TracksPolicyG>(s); }

void EngineG::FilterPoints(State& s, const std::uint8_t* image, drawing::DisplayList* list) {
  // The filter runs with or without a display list; only the drawing depends on one.
  PathFilterOf<TrackLayoutG>(s, image, list).FilterPoints();
  if (list != nullptr) DrawTracks(s, *list);
}

void EngineG::DrawTracks(State& s, drawing::DisplayList& list) {
  if (list.detailLevel < 2) return;
  EngineArena& a = StateArena(s.core);
  for (const TrackG* t = Blocks::First(s); t != nullptr; t = Blocks::Next(s, *t)) {
    // A pending jump gets its own cross, so both hypotheses show while the choice is open. The
    // current position has the longer arms and is drawn last.
    if (const JumpG* j = a.At(Ref<JumpG>(t->pendingJump)); j != nullptr)
      DrawCrossArms(list, j->predictedX, j->predictedY, 7, kJumpColour);
    DrawCrossArms(list, t->predictedX, t->predictedY, 7, kPredictedColour);
    DrawCrossArms(list, t->currentX, t->currentY, 9, kCurrentColour);
  }
}

std::size_t EngineG::TrackValues(const State& s, std::span<TrackValue> out) {
  // After the filter: this frame's first output cell, or none.
  return TrackValuesOf<TrackG>(s.core, out, [](const TrackG& t) {
    // Tracks below kDown report 0, meaning no cell, whatever the shared field holds.
    return t.state >= track_g::kDown ? static_cast<std::uint32_t>(t.listOrRects) : 0u;
  });
}

}  // namespace engine::g
