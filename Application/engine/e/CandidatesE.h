// Engine E's axis candidates and ghost resolution: the second family's stage
// templates (AxisCandidatesOf.h, AxisGhostsOf.h) over engine E's layout, and
// its own search for the nearest Shadow of the other axis that a lone
// Candidate is cut to.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/AxisGhostsOf.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/TrackRecord.h"
#include "engine/e/StateE.h"

namespace engine::e {

// Engine E's members for the stage templates (see AxisCandidatesOf.h and
// AxisGhostsOf.h for what each names).
struct CandidateLayoutE : family2::GhostRulesB<CandidateLayoutE>, PieceRulesB<CandidateLayoutE> {
  using Group = ScanGroup;
  using Track = TrackH;
  static constexpr bool kEarlyExit = false;
  static constexpr bool kDropsLoneOpenWeakPiece = true;
  static constexpr std::uint32_t kWordStride = 4;
  // The frame's candidate and ghost stages, in steps (stages/FrameSteps.h):
  // about eight times the costliest frame of ten moving fingers (about
  // 100,000 steps); a frame that spends it (crowded glass, a faulty device)
  // takes about 2 ms in a release build.
  static constexpr std::uint32_t kFrameSteps = 768u << 10;

  static Group* Head(EngineStateCore& s, int axis) {
    return StateArena(s).At(Ref<Group>{s.groupsProcessed[axis].Off()});
  }
  static Group* Next(EngineStateCore& s, const Group& g) { return StateArena(s).At(Ref<Group>(g.shadowedNext)); }
  static ShadowQuad& Quad(Group& g) { return g.outlineRecord; }
  static std::int16_t LowWidening(const Group& g, int side) { return side == 1 ? g.lowWidening1 : g.lowWidening2; }
  static std::int16_t HighWidening(const Group& g, int side) { return side == 1 ? g.highWidening1 : g.highWidening2; }
  // The shadow stage has drawn every listed group.
  static void Draw(Group&, EngineStateCore&, drawing::DisplayList*) {}
  // Two exclusive Shadows keep a Candidate; fewer keep it while its misses
  // are not more than they.
  static bool PruneDrops(const Candidate& c) { return c.exclusive < 2 && c.misses > c.exclusive; }
  // The frame's data holds one byte a beam.
  static std::uint32_t LinkRoom(const EngineStateCore& s) { return static_cast<std::uint16_t>(s.frameBeams); }
  // While the beam reset's hold-off runs (neither armed nor off).
  static bool HeldOff(const EngineStateCore& s) {
    const std::int32_t h = s.beamResetHoldOff;
    return h != 0 && h != -1;
  }
  // Exclusive and closed counts at least 3 and 8 together, and the Polygon cut
  // to the other axis's nearest Shadow, or else 5 exclusive Shadows.
  static bool LoneTouch(int axis, Candidate& c, EngineStateCore& s);
};

// The axis candidates.
Ref<Candidate> PairAxis0Groups(ScanGroup& g1, ScanGroup& g2, EngineState& s, drawing::DisplayList* list);
Ref<Candidate> PairAxis1Groups(ScanGroup& g1, ScanGroup& g2, EngineState& s, drawing::DisplayList* list);
Ref<Candidate> BuildAxis0Candidates(ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineState& s,
                                    drawing::DisplayList* list);
Ref<Candidate> BuildAxis1Candidates(ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineState& s,
                                    drawing::DisplayList* list);
void AcceptAxis0Piece(Shadow& sh, Polygon* piece, Candidate& x, EngineState& s);
void AcceptAxis1Piece(Shadow& sh, Polygon* piece, Candidate& x, EngineState& s);
Ref<Candidate> ApplyPieces(Ref<Candidate> list, EngineState& s);
Ref<Candidate> PruneCandidates(Ref<Candidate> list, EngineState& s);
void DropUnpairedCandidates(EngineState& s);
Ref<Candidate> ConfirmAxis0Candidates(ScanGroup* first, EngineState& s, drawing::DisplayList* list);
Ref<Candidate> ConfirmAxis1Candidates(ScanGroup* first, EngineState& s, drawing::DisplayList* list);

// The ghost resolution.
void ResolveGhosts(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
// The Shadow of group g (axis 0: the first listed axis-0 group) nearest the
// Polygon's box within 3u, a Shadow that is not weak first at equal
// distance; null when none.
Shadow* FindNearAxis0Shadow(const Polygon& p, ScanGroup& g, EngineStateCore& s);
Shadow* FindNearAxis1Shadow(const Polygon& p, ScanGroup& g, EngineStateCore& s);
// The Polygon cut to that Shadow's strip; null when there is none, it is
// weak, or it is open and used by a Candidate.
Polygon* ClipToAxis0Shadow(const Polygon& p, EngineStateCore& s);
Polygon* ClipToAxis1Shadow(const Polygon& p, EngineStateCore& s);

}  // namespace engine::e
