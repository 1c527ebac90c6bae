// Engine B's axis candidates and ghost resolution:
// the second family's stage templates (AxisCandidatesOf.h, AxisGhostsOf.h)
// over engine B's layout, under their own names; the axis-1
// twins are the templates run with axis 1.
#pragma once
#include <cstdint>

#include "drawing/DisplayList.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/AxisGhostsOf.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/TrackRecord.h"
#include "engine/b/EngineStateB.h"

namespace engine::b {

// Engine B's members for the stage templates (see AxisCandidatesOf.h and
// AxisGhostsOf.h for what each names).
struct CandidateLayoutB : family2::GhostRulesB<CandidateLayoutB>, PieceRulesB<CandidateLayoutB> {
  using Group = ScanGroup;
  using Track = TrackH;
  static constexpr bool kEarlyExit = true;
  static constexpr bool kDropsLoneOpenWeakPiece = false;
  static constexpr std::uint32_t kWordStride = sizeof(WideBeamWord);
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
  // One widening for both sides.
  static std::int16_t LowWidening(const Group& g, int) { return g.lowWidening; }
  static std::int16_t HighWidening(const Group& g, int) { return g.highWidening; }
  static void Draw(Group& g, EngineStateCore& s, drawing::DisplayList* list);
  // The weakest Candidate with misses and a closed Shadow goes when it holds
  // no more exclusive Shadows than it has misses.
  static bool PruneDrops(const Candidate& c) { return c.exclusive <= c.misses; }
  // The frame's data holds two bytes a beam.
  static std::uint32_t LinkRoom(const EngineStateCore& s) { return 2u * static_cast<std::uint16_t>(s.frameBeams); }
  static bool HeldOff(const EngineStateCore&) { return false; }
  // Exclusive and closed counts both above 2 and summing to more than 7.
  static bool LoneTouch(int axis, Candidate& c, EngineStateCore& s);
};

// DrawGroupShadows on engine B's group record.
void DrawGroupShadows(ScanGroup& g, EngineState& s, drawing::DisplayList* list);

// The axis candidates.
ScanGroup* MakeAxis0Candidates(EngineState& s, drawing::DisplayList* list);
ScanGroup* MakeAxis1Candidates(EngineState& s, drawing::DisplayList* list);
Ref<Candidate> PairAxis0Groups(ScanGroup& g1, ScanGroup& g2, EngineState& s, drawing::DisplayList* list);
Ref<Candidate> PairAxis1Groups(ScanGroup& g1, ScanGroup& g2, EngineState& s, drawing::DisplayList* list);
Ref<Candidate> BuildAxis0Candidates(ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineState& s,
                                    drawing::DisplayList* list);
Ref<Candidate> BuildAxis1Candidates(ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineState& s,
                                    drawing::DisplayList* list);
// The group's quad from a Shadow, open ends reaching past the active rectangle.
void MakeAxis0Quad(ShadowQuad& q, const Shadow& sh, ScanGroup& g, EngineState& s);
void MakeAxis1Quad(ShadowQuad& q, const Shadow& sh, ScanGroup& g, EngineState& s);
Candidate* NewCandidatePair(Shadow& a, Shadow& b, EngineArena& arena);
void AcceptAxis0Piece(Shadow& sh, Polygon* piece, Candidate& x, EngineState& s);
void AcceptAxis1Piece(Shadow& sh, Polygon* piece, Candidate& x, EngineState& s);
Ref<Candidate> ApplyPieces(Ref<Candidate> list, EngineState& s);
Ref<Candidate> PruneCandidates(Ref<Candidate> list, EngineState& s);
void DropUnpairedCandidates(EngineState& s);
Ref<Candidate> ConfirmAxis0Candidates(ScanGroup* first, EngineState& s, drawing::DisplayList* list);
Ref<Candidate> ConfirmAxis1Candidates(ScanGroup* first, EngineState& s, drawing::DisplayList* list);
// The whole stage, ghost resolution included.
void BuildCandidatesB(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);

// The ghost resolution.
void ResolveGhosts(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list);
bool IsCandidateKept(Candidate& c, EngineState& s);
bool IsLinkKept(CandidateLink& link, EngineState& s);
bool IsLinkSupported(CandidateLink& link, EngineState& s);
bool IsGhostAlong0(CandidateLink& w, CandidateLink& v, EngineState& s);
bool IsGhostAlong1(CandidateLink& w, CandidateLink& v, EngineState& s);
void MarkNearShadowBeams(EngineState& s, const std::uint8_t* image);

}  // namespace engine::b
