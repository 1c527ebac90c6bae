/*
 * Turns each scan group's beams into Shadows by running the shared run templates with a policy for
 * the core state, then lists the groups that gave a result. BeginShadowStage has to run first, as
 * it empties the two per-axis lists that ExtractGroup links into. ExtractGroup picks one
 * extraction by flags, axis and kind; a group with no result, or with too many solid Shadows, gets
 * its beams held and stays off the list.
 */
#include "engine/stages/ShadowExtract.h"

#include "engine/stages/BeamTracker.h"
#include "engine/stages/RunShadowsOf.h"

namespace engine {

namespace {

using namespace shadowflag;
using runshadow::RunKind;

// Engines A and H over the core: the second level is f, kind 9 merges at f,
// Shadows widen by u/2, paired groups fill their hard gaps first, and the
// group counts its solid Shadows and keeps one widening per end.
struct RunPolicyCore {
  using State = EngineStateCore;
  using Group = ScanGroup;
  using Record = Shadow;
  static EngineStateCore& Core(State& s) { return s; }
  static std::int32_t Level(const State& s) { return s.secondLevel; }
  static constexpr bool kKind9MergesAtLevel = true;
  static std::int32_t WidenBase(const State& s) { return static_cast<std::int16_t>(s.halfUnit); }
  static constexpr bool kFillsHardGaps = true;
  static void ClearSolid(Group& g) { g.solidCount = 0; }
  static void AddSolid(Group& g) { g.solidCount = static_cast<std::uint16_t>(g.solidCount + 1); }
  static void ClearWidening(Group& g) {
    g.lowWidening = 0;
    g.highWidening = 0;
  }
  // A run open at both ends stores x in both fields; an end whose flag is clear keeps what it had,
  // and a later call for the same end overwrites the earlier one.
  static void RecordWidening(Group& g, std::uint8_t flags, std::int32_t x) {
    if ((flags & kOpenLow) != 0) g.lowWidening = Low16(x);
    if ((flags & kOpenHigh) != 0) g.highWidening = Low16(x);
  }
};

}  // namespace

std::uint8_t ExtractGroupShadows(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  return runshadow::ExtractRunsOf<RunPolicyCore, RunKind::Plain>(g, s, image);
}
std::uint8_t ExtractShadowsKind9(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  return runshadow::ExtractRunsOf<RunPolicyCore, RunKind::Kind9>(g, s, image);
}
std::uint8_t ExtractShadowsKind10(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  return runshadow::ExtractRunsOf<RunPolicyCore, RunKind::Kind10>(g, s, image);
}
void FillHardGaps(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  runshadow::FillHardGapsOf(g, s, image);
}
std::uint8_t ExtractPairedShadows(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  return runshadow::ExtractPairedOf<RunPolicyCore>(g, s, image);
}

void HoldGroupBeams(ScanGroup& g, EngineStateCore& s, const std::uint8_t* image) {
  if (static_cast<std::uint16_t>(g.beamCount) == 0) return;
  const runshadow::GroupView<ScanGroup> r(g, s, image);
  for (std::int32_t k = 0; k < r.n; ++k) {
    std::uint8_t* w = r.words + 4 * r.Beam(k);
    // Beam words are 4 bytes apart, so beam 7 sits at byte 28; bits other than the counter and
    // hold bits are kept.
    dev::StoreU32(w, (dev::LoadU32(w) & ~beamword::kCounter) | beamword::kHold);
  }
}

void BeginShadowStage(EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  // Marks where the low end stands before the stage's first Shadow is stored.
  a.shadowMark = static_cast<std::uint32_t>(a.low);
  s.groupsProcessed[0] = Ref<ScanGroup>{};
  s.groupsProcessed[1] = Ref<ScanGroup>{};
}

void ExtractGroup(ScanGroup& g, int axis, EngineStateCore& s, const std::uint8_t* image) {
  EngineArena& a = StateArena(s);
  const std::uint32_t low = a.low;
  std::uint8_t result = 0;
  // Nonzero flags win over axis and kind. On axis 1 unpaired groups take the plain walk, even
  // those of kind 9 or above.
  if (static_cast<std::uint8_t>(g.flags) != 0) result = ExtractPairedShadows(g, s, image);
  else if (axis == 1 || g.kind <= 8) result = ExtractGroupShadows(g, s, image);
  else if (g.kind == 9) result = ExtractShadowsKind9(g, s, image);
  else result = ExtractShadowsKind10(g, s, image);
  // With maxTouches 5 the limit is 2 * 10 = 20, so 21 solid Shadows drop the group.
  if (result != 0 && static_cast<std::uint16_t>(g.solidCount) > MostStrongShadows(s)) {
    // Gives back the arena space taken since entry; the null lastShadow makes FirstShadow report
    // none.
    a.low = low;
    g.lastShadow = Ref<Shadow>{};
    g.shadowCount = 0;
    result = 0;
  }
  if (result == 0) {
    HoldGroupBeams(g, s, image);
    return;
  }
  // The first group stays at the head; the others follow in descending
  // solid count, a later group behind every listed one with as many.
  const Ref<ScanGroup> self = a.RefOf(&g);
  g.processedNext = Ref<ScanGroup>{};
  g.processedPrev = Ref<ScanGroup>{};
  const Ref<ScanGroup> head = s.groupsProcessed[axis];
  if (!head) {
    s.groupsProcessed[axis] = self;
    return;
  }
  ScanGroup* p = a.At(head);
  const std::uint16_t solid = g.solidCount;
  // The head's own count is not compared. With counts 2, 5, 3 listed, a new 4 goes between 5 and
  // 3, and a new 3 goes last.
  for (ScanGroup* q = a.At(Ref<ScanGroup>(p->processedNext));
       q != nullptr && static_cast<std::uint16_t>(q->solidCount) >= solid; q = a.At(Ref<ScanGroup>(p->processedNext)))
    p = q;
  g.processedNext = Ref<ScanGroup>(p->processedNext);
  g.processedPrev = a.RefOf(p);
  // Must come before p's next link is overwritten, since the follower is found through it.
  if (ScanGroup* after = a.At(Ref<ScanGroup>(p->processedNext))) after->processedPrev = self;
  p->processedNext = self;
}

}  // namespace engine
