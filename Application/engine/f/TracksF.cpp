/*
 * Ties the generic JumpTracker to engine F's layout: most of the tracking methods here forward
 * straight to the static tracker method they wrap. The work done here itself is drawing the Tracks
 * and copying them out as TrackValues. Both walk the Track list held in the arena, whose links are
 * offsets from the arena's base. AgeTracks opens a frame with the predictions that UpdateTracks
 * later smooths toward.
 */
#include "engine/f/TracksF.h"

#include "drawing/DisplayList.h"
#include "engine/stages/Tracker.h"
#include "engine/f/EngineF.h"
#include "engine/f/PoliciesF.h"

namespace engine::f {

namespace {

using Tracker = JumpTracker<TrackLayoutF>;

constexpr std::uint32_t kOutputColour = 0xFF0FF0FFu;
constexpr std::uint32_t kJumpColour = 0xAF00FFFFu;
constexpr std::uint32_t kPredictedColour = 0xAFFF0000u;
constexpr std::uint32_t kCurrentColour = 0xAFFFFFFFu;

}  // namespace

void TrackLayoutF::UpdateFromCandidate(CandidateF& c, TrackF& t, State& s, const std::uint8_t*,
                                       drawing::DisplayList* list) {
  Tracker::UpdateFromCandidate(c, t, s, list);
}

void EngineF::AgeTracks(State& s) { Tracker::AgeTracks(s); }
void EngineF::UpdateTracks(State& s, drawing::DisplayList* list) { Tracker::UpdateTracks(s, list); }
TrackF* EngineF::NewTrack(CandidateF& c, State& s, drawing::DisplayList* list) { return Tracker::NewTrack(c, s, list); }
void EngineF::UpdateFromCandidate(CandidateF& c, TrackF& t, State& s, drawing::DisplayList* list) {
  Tracker::UpdateFromCandidate(c, t, s, list);
}
// Rewrites the centre in place and narrows it to 16 bits; the tracker's own version returns a new
// point and leaves its input alone.
void EngineF::SmoothTowardPrediction(CentreF& centre, const TrackF& t, State& s) {
  const PointF p = Tracker::SmoothTowardPrediction(PointF{centre.x, centre.y}, t, s);
  centre.x = Clamp16(p.x);
  centre.y = Clamp16(p.y);
}
void EngineF::SplitSharedCandidate(CandidateF& c, State& s, drawing::DisplayList* list) {
  Tracker::SplitSharedCandidate(c, s, nullptr, list);
}
void EngineF::MergeTrackCandidates(TrackF& t, State& s, drawing::DisplayList* list) {
  Tracker::MergeTrackCandidates(t, s, nullptr, list);
}
void EngineF::FinishTrack(TrackF& t, State& s) { Tracker::FinishTrack(t, s); }
void EngineF::MissTrack(TrackF& t, State& s) { Tracker::MissTrack(t, s); }
void EngineF::AppendPathPoint(TrackF& t, State& s, drawing::DisplayList* list) { Tracker::AppendPathPoint(t, s, list); }
std::uint8_t EngineF::NextFreeId(State& s) { return Tracker::NextFreeId(s); }
void EngineF::AssignIds(State& s) { Tracker::AssignIds(s); }
void EngineF::FreeTrack(TrackF& t, State& s) { Tracker::FreeTrack(t, s); }

// Frees no Track: those set to kDropped leave the list at the next AgeTracks, the lifted ones two
// calls later.
void EngineF::ResetBeams(State& s) {
  ResetBeamWords(s.core);
  Tracker::ResetTrackStates(s);
}

void EngineF::DrawTracks(State& s, drawing::DisplayList& list) {
  if (list.detailLevel < 2) return;
  EngineArena& a = StateArena(s.core);
  for (const TrackF* t = Tracker::First(s); t != nullptr; t = Tracker::Next(s, *t)) {
    const std::uint8_t n = t->out.historyCount;
    // A count of 255 (none) or one with the 0x80 bit of a waiting jump, such as 0x83, falls
    // outside 1..4 and draws no history.
    if (n >= 1 && n <= 4)
      for (std::uint8_t i = 0; i < n; ++i) DrawCrossArms(list, t->out.hx[i], t->out.hy[i], 8, kOutputColour);
    if (const JumpF* j = a.At(Ref<JumpF>(t->jump)); j != nullptr) DrawCrossArms(list, j->x, j->y, 7, kJumpColour);
    DrawCrossArms(list, t->predictedX, t->predictedY, 7, kPredictedColour);
    DrawCrossArms(list, t->currentX, t->currentY, 9, kCurrentColour);
  }
}

// Returns the number of Tracks in the list even when `out` is shorter, so a caller can tell that
// entries were left out.
std::size_t EngineF::TrackValues(const State& s, std::span<TrackValue> out) {
  // The state knows its own offset, so its address less that offset is the arena's base.
  const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(&s.core) - static_cast<std::uint32_t>(s.core.self);
  std::size_t n = 0;
  for (std::uint32_t off = Ref<engine::Track>(s.core.tracks).off; off != 0; ++n) {
    const TrackF& t = *reinterpret_cast<const TrackF*>(base + off);
    if (n < out.size()) {
      TrackValue& v = out[n];
      v.key = off;
      v.state = t.state;
      v.id = t.id == 0 ? kNoTouchId : static_cast<std::uint8_t>(t.id);
      v.flags = static_cast<std::uint16_t>(static_cast<std::uint32_t>(t.flags));
      v.down = (static_cast<std::uint32_t>(t.flags) & track_f::kTouching) != 0;
      v.x = t.currentX;
      v.y = t.currentY;
      const std::int32_t vx = t.velocityX, vy = t.velocityY;
      // Two components of -32768 sum to 65536, one more than the field holds, hence the cap.
      const std::int32_t speed = (vx < 0 ? -vx : vx) + (vy < 0 ? -vy : vy);
      v.speed = static_cast<std::uint16_t>(speed > 0xFFFF ? 0xFFFF : speed);
      // While gating, listOrRects holds open links instead of an output cell, so a call at that
      // stage would pass on the wrong kind of offset.
      SetReportedPoint(v, base, t.listOrRects);
    }
    off = Ref<TrackF>(t.next).off;
  }
  return n;
}

}  // namespace engine::f
