/*
 * Matches the frame's TouchCandidates to Tracks, then searches the Shadows again for each Track
 * left over. The search rebuilds one Candidate per axis around the Track's last box and tries
 * their crossing first, then the stronger one alone. A Candidate that gave a touch is marked with
 * its Track, so no second Track can use it. PairTracks fixes the order: relocation needs the
 * finished matches, and the holding of beams and the full scan flag come after it. The other
 * functions hand engine C's policy to the shared tracker core.
 */
#include "engine/c/TrackerC.h"

#include "engine/c/EngineC.h"
#include "engine/kernel/ShadowPolygon.h"
#include "engine/stages/CandidateList.h"
#include "engine/stages/LongShadowsOf.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/stages/TrackerCoreOf.h"
#include "engine/c/RebuildC.h"
#include "engine/c/StepsC.h"
#include "engine/c/ZoneStatusC.h"

namespace engine::c {

namespace {

// Added to the head word of a touch made from one axis alone; a crossing adds neither bit.
constexpr std::uint8_t kFoundOnAxis0 = 0x40;
constexpr std::uint8_t kFoundOnAxis1 = 0x80;
constexpr std::uint8_t kLastLiftedState = 6;

std::int32_t Abs(std::int32_t v) { return v < 0 ? -v : v; }
Box BoxOf(EngineArena& a, const Candidate& c) { return LoadBox(&candlist::PolyOf(a, c)); }

// A rebuilt Candidate another Track took this frame.
bool Owned(const Candidate& c) { return static_cast<bool>(Ref<CandidatePiece>(c.pieces)); }
// The pieces reference serves as the owner mark here: it holds the Track's offset, not a
// CandidatePiece, and must not be followed as one. Owned only asks whether it is set.
void Own(Candidate& c, std::uint32_t track) { c.pieces = Ref<CandidatePiece>{track}; }

// Within its own allowance: once it is spent, the Tracks left stay
// unmatched, as when no Candidate record can be had for them.
template <typename Frame>
void RelocateTracksOf(Frame& f) {
  FrameSteps steps{kFrameSteps};
  EngineState& st = f.st;
  EngineStateCore& s = f.s;
  EngineArena& a = f.a;
  const std::int32_t reach = static_cast<std::int16_t>(s.fiveHalfUnit);
  const std::int32_t four = static_cast<std::int16_t>(st.fourUnit), fifteen = static_cast<std::int16_t>(s.fifteenUnit);
  for (TrackH* t = f.First(); t != nullptr; t = f.Next(*t)) {
    const TrackHead& h = t->head;
    if (h.state > kLastLiftedState || f.Match(*t) != nullptr) continue;
    if (steps.Spent()) break;
    // Halves are cut to whole numbers: a Track at x = 100 with width 25 gets the box 88 to 112.
    const std::int32_t rx = h.currentX, ry = h.currentY, hw = h.width / 2, hh = h.height / 2;
    const Box box{Low16(rx - hw), Low16(ry - hh), Low16(rx + hw), Low16(ry + hh)};
    Candidate* c0 = RebuildCandidateAroundBox(0, box, st, steps);
    Candidate* c1 = RebuildCandidateAroundBox(1, box, st, steps);
    // The rebuild can return a Candidate already in its list, so one that an earlier Track took is
    // dropped here.
    if (c0 != nullptr && Owned(*c0)) c0 = nullptr;
    if (c1 != nullptr && Owned(*c1)) c1 = nullptr;
    auto centreGap = [&](const Box& b) { return Abs((b.minX + b.maxX) / 2 - rx) + Abs((b.minY + b.maxY) / 2 - ry); };
    TouchCandidate* made = nullptr;
    if (c0 != nullptr && c1 != nullptr) {
      // Below 3 together, neither can reach the 3 that the one-axis case asks for, so the Track is
      // given up at once.
      if (c0->exclusive + c1->exclusive < 3) continue;
      // With support 1 and exclusive 2, three misses are too many and two are not; from a sum of 4
      // on, misses no longer count.
      auto fair = [](const Candidate& c) {
        const std::int32_t n = c.support + c.exclusive;
        return c.misses < n || n > 3;
      };
      // A Candidate with little support must lie closer to the other one: half the reach.
      const std::int32_t d = c0->support < 3 || c1->support < 3 ? reach / 2 : reach;
      if (fair(*c0) && fair(*c1) && BoxesMeetWithin(BoxOf(a, *c0), BoxOf(a, *c1), d)) {
        AlignMoves m;
        if (Polygon* p = AlignedCrossing(*c0, *c1, st, false, m, steps)) {
          const std::int32_t gap = centreGap(LoadBox(p));
          if (gap < four || (gap < fifteen && c0->exclusive != 0 && c1->exclusive != 0))
            made = NewTouchCandidate(*p, SumOfHeadWords(*c0, *c1), st);
          if (made != nullptr) {
            DrawRecovered(*p, st, f.list);
            Own(*c0, f.Off(*t));
            Own(*c1, f.Off(*t));
          } else {
            // AlignedCrossing takes its moves back only when it returns null. A region refused
            // here must be freed and the moves undone by hand, or the one-axis choice below would
            // measure shifted Candidates.
            FreePolygon(p, StateClip(s));
            UndoAlign(*c0, *c1, m, st);
          }
        }
      }
    }
    if (made == nullptr) {
      // The stronger one alone; on a tie axis 0's when it is lower than axis 1's is wide.
      Candidate* c = c0 != nullptr ? c0 : c1;
      // With equal counts, an axis-0 box 20 high beside an axis-1 box 30 wide keeps axis 0; at 30
      // and 30 axis 1 is taken.
      if (c0 != nullptr && c1 != nullptr && c1->exclusive >= c0->exclusive) {
        const Box b0 = BoxOf(a, *c0), b1 = BoxOf(a, *c1);
        if (c1->exclusive > c0->exclusive || b0.maxY - b0.minY >= b1.maxX - b1.minX) c = c1;
      }
      if (c == nullptr || c->exclusive < 3) continue;
      const Box cb = BoxOf(a, *c);
      const std::int32_t twice = 2 * centreGap(cb);
      // Either bound is enough: with reach 100 and speed 300, a gap of 120 doubles to 240 and
      // passes, while 150 doubles to 300 and fails.
      if (twice >= reach && twice >= static_cast<std::uint16_t>(h.speed)) continue;
      // Another unmatched Track close to the box could own the region just as well, so neither
      // claim is settled here.
      bool crowded = false;
      for (TrackH* o = f.First(); o != nullptr && !crowded; o = f.Next(*o))
        crowded = o != t && f.Match(*o) == nullptr && o->head.state < track_state::kLost &&
                  BoxDistance(o->head.currentX, o->head.currentY, cb) <= four;
      if (crowded) continue;
      // The touch gets a copy because the Candidate keeps its own polygon; the copy is freed when
      // no TouchCandidate can be had.
      Polygon* copy = CopyPolygon(candlist::PolyOf(a, *c), StateClip(s));
      if (copy == nullptr) continue;
      made = NewTouchCandidate(*copy, HeadWord(*c) | (c == c0 ? kFoundOnAxis0 : kFoundOnAxis1), st);
      if (made == nullptr) {
        FreePolygon(copy, StateClip(s));
        continue;
      }
      // The Candidate of the other axis stays unmarked and open to later Tracks.
      Own(*c, f.Off(*t));
    }
    f.Assign(*t, *made);
  }
  // The rebuilt Candidates go with the frame's top end.
  s.candidates[0] = Ref<Candidate>{};
  s.candidates[1] = Ref<Candidate>{};
}

}  // namespace

PairWindow TrackPolicyC::PairWindowOf(State& s, const TrackHead& h, std::int32_t) {
  return SpeedWindow(h, static_cast<std::int16_t>(s.core.fifteenUnit), static_cast<std::int16_t>(s.fourUnit));
}

// Unmatched Tracks are looked for again in the raw Shadows before the beams
// under the touches are held.
template <typename Frame>
void TrackPolicyC::PairTracks(Frame& f) {
  BuildPairs(f);
  AssignPairsOf(f);
  RelocateTracksOf(f);
  MarkTouchedBeams(f.st, f.image);
  UpdateFullScanFlag(f.st);
}

// Runs the relocation alone on a fresh frame, without the pairing, the beam hold or the full scan
// flag.
void RelocateTracks(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  TrackFrame<TrackPolicyC> f = MakeFrame<TrackPolicyC>(s, image, list, nullptr);
  RelocateTracksOf(f);
}

// Walks the lists of groups with Shadows that ExtractShadowsC builds, so it has to run after that
// stage.
void MarkTouchedBeams(EngineState& st, const std::uint8_t* image) {
  EngineArena& a = StateArena(st.core);
  for (int axis = 0; axis < 2; ++axis)
    longshadow::HoldUsedShadowBeams(a.At(Ref<LongScanGroup>{st.core.groupsProcessed[axis].Off()}), st.core, image);
}

FilterDistances TrackPolicyC::Distances(const State& s) {
  return FilterDistances{static_cast<std::int16_t>(s.pathStartRadius),  static_cast<std::int16_t>(s.pathSpeedLimit),
                         static_cast<std::int16_t>(s.pathGainStep),     static_cast<std::int16_t>(s.pathDeadZone),
                         static_cast<std::int16_t>(s.pathIntermediate), static_cast<std::int16_t>(s.releaseDistance)};
}

void TrackPolicyC::DrawTracks(State& s, drawing::DisplayList& list) { EngineC::DrawTracks(s, list); }

void FilterC::Append(TrackH& t, std::int64_t x, std::int64_t y, EngineArena& a, drawing::DisplayList* list) {
  AppendOutputPointOf<FilterC>(t, Low16(x), Low16(y), a, list);
}

void AgeTracksC(EngineState& s) { AgeTracksOf<TrackPolicyC>(s); }

void UpdateTracksC(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  UpdateTracksCoreOf<TrackPolicyC>(s, image, list);
}

}  // namespace engine::c
