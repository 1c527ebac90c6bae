/*
 * Binds the shared candidate and ghost stages to engine B through CandidateLayoutB, which supplies
 * the drawing and lone-touch rules shown here. Most functions just fix the layout and, where
 * needed, the axis, and pass on the shared core of the state, so a change of behaviour in them
 * belongs in the templates and reaches their other users too. BuildCandidatesB and ResolveGhosts
 * run whole stages; the others expose single steps of them.
 */
#include "engine/b/CandidatesB.h"

#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/AxisGhostsOf.h"
#include "engine/stages/EngineDraw.h"

namespace engine::b {

using L = CandidateLayoutB;

// With a null list nothing is drawn, so callers may pass their list on unchecked.
void CandidateLayoutB::Draw(Group& g, EngineStateCore& s, drawing::DisplayList* list) {
  if (list != nullptr) DrawGroupShadowsOf(g, ShadowDrawStyle{true, true, true}, s, *list);
}

// Each count must be at least 3 and the sum at least 8: 3 and 4 fail, while 3 and 5 or 4 and 4
// pass. The axis plays no part.
bool CandidateLayoutB::LoneTouch(int, Candidate& c, EngineStateCore&) {
  const std::int32_t exclusive = c.exclusive, closed = c.support;
  return exclusive > 2 && closed > 2 && exclusive + closed > 7;
}

void DrawGroupShadows(ScanGroup& g, EngineState& s, drawing::DisplayList* list) { L::Draw(g, s.core, list); }

ScanGroup* MakeAxis0Candidates(EngineState& s, drawing::DisplayList* list) {
  return MakeAxisCandidatesOf<L>(0, s.core, list);
}
ScanGroup* MakeAxis1Candidates(EngineState& s, drawing::DisplayList* list) {
  return MakeAxisCandidatesOf<L>(1, s.core, list);
}
// Axis 0 and axis 1 differ only in the number handed to the template, so both wrappers of a pair
// must change together.
Ref<Candidate> PairAxis0Groups(ScanGroup& g1, ScanGroup& g2, EngineState& s, drawing::DisplayList* list) {
  return PairGroupsOf<L>(0, g1, g2, s.core, list);
}
Ref<Candidate> PairAxis1Groups(ScanGroup& g1, ScanGroup& g2, EngineState& s, drawing::DisplayList* list) {
  return PairGroupsOf<L>(1, g1, g2, s.core, list);
}
// The three-group counterpart of PairAxis0Groups; the order of the groups is passed on unchanged.
Ref<Candidate> BuildAxis0Candidates(ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineState& s,
                                    drawing::DisplayList* list) {
  return BuildThreeGroupsOf<L>(0, g1, g2, g3, s.core, list);
}
Ref<Candidate> BuildAxis1Candidates(ScanGroup& g1, ScanGroup& g2, ScanGroup& g3, EngineState& s,
                                    drawing::DisplayList* list) {
  return BuildThreeGroupsOf<L>(1, g1, g2, g3, s.core, list);
}
// The outline is taken from the group's own outlineRecord, so each call also replaces what that
// record held. The copy is left out when the caller passed that very record as q.
void MakeAxis0Quad(ShadowQuad& q, const Shadow& sh, ScanGroup& g, EngineState& s) {
  family2::FillQuad<L>(0, g, sh, true, s.core);
  if (&q != &g.outlineRecord) q = g.outlineRecord;
}
void MakeAxis1Quad(ShadowQuad& q, const Shadow& sh, ScanGroup& g, EngineState& s) {
  family2::FillQuad<L>(1, g, sh, true, s.core);
  if (&q != &g.outlineRecord) q = g.outlineRecord;
}
// Needs only the arena, not the engine state; the counting rule is fixed by the template argument.
Candidate* NewCandidatePair(Shadow& a, Shadow& b, EngineArena& arena) {
  return NewCandidatePairOf<family2::PairCountsClosed>(a, b, arena);
}
void AcceptAxis0Piece(Shadow& sh, Polygon* piece, Candidate& x, EngineState& s) {
  AcceptPieceOf<L>(0, sh, piece, x, s.core);
}
void AcceptAxis1Piece(Shadow& sh, Polygon* piece, Candidate& x, EngineState& s) {
  AcceptPieceOf<L>(1, sh, piece, x, s.core);
}
// The result is a list reference again, so callers go on with it rather than with the one they
// passed in.
Ref<Candidate> ApplyPieces(Ref<Candidate> list, EngineState& s) { return ApplyPiecesOf<L>(list, s.core); }
Ref<Candidate> PruneCandidates(Ref<Candidate> list, EngineState& s) { return PruneCandidatesOf<L>(list, s.core); }
// Takes no list, unlike the two steps above: it works on what the state holds.
void DropUnpairedCandidates(EngineState& s) { DropUnpairedCandidatesOf<L>(s.core); }
Ref<Candidate> ConfirmAxis0Candidates(ScanGroup* first, EngineState& s, drawing::DisplayList* list) {
  return ConfirmCandidatesOf<L>(0, first, s.core, list);
}
Ref<Candidate> ConfirmAxis1Candidates(ScanGroup* first, EngineState& s, drawing::DisplayList* list) {
  return ConfirmCandidatesOf<L>(1, first, s.core, list);
}
void BuildCandidatesB(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  BuildCandidatesOf2<L>(s.core, image, list);
}

// Uses the same layout as BuildCandidatesB, so both stages agree on the candidate records they
// share.
void ResolveGhosts(EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  ResolveGhostsOf<L>(s.core, image, list);
}
// This test depends on engine B's layout, whereas the link and ghost tests below take only the
// shared core.
bool IsCandidateKept(Candidate& c, EngineState& s) { return family2::IsCandidateKeptOf<L>(c, s.core); }
bool IsLinkKept(CandidateLink& link, EngineState& s) { return family2::IsLinkKept(link, s.core); }
bool IsLinkSupported(CandidateLink& link, EngineState& s) { return family2::IsLinkSupported(link, s.core); }
bool IsGhostAlong0(CandidateLink& w, CandidateLink& v, EngineState& s) { return family2::IsGhostAlong0(w, v, s.core); }
bool IsGhostAlong1(CandidateLink& w, CandidateLink& v, EngineState& s) { return family2::IsGhostAlong1(w, v, s.core); }
void MarkNearShadowBeams(EngineState& s, const std::uint8_t* image) {
  family2::MarkNearShadowBeamsOf<L>(s.core, image);
}

}  // namespace engine::b
