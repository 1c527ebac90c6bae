// Engine F's shadow stage: the second family's run walk (engine E's, with
// F's one difference at a single clear beam) into F's 16-byte Shadows, the
// shared widening, and the ShadowGroupList interleaving the two axes.
#include "engine/f/CandidatesF.h"

#include "engine/stages/AxisShadowsOf.h"
#include "engine/stages/EngineDraw.h"

namespace engine::f {
namespace {

// Engine F's run walk: a step of u + g, no bridged gaps, the step kinds
// before and at a run's last beam apart; when a run follows a single clear
// beam, the earlier run's one-sided step move only for like kinds.
struct RunPolicyF {
  using Group = ScanGroup;
  using Record = ShadowF;
  static constexpr std::uint32_t kWordStride = 4;
  static constexpr bool kBridges = false;
  static constexpr bool kEdgeKindsApart = true;
  static constexpr bool kSplitStepNeedsLikeKind = true;
  static std::int32_t Pitch(const Group&, const EngineStateCore& s) {
    return static_cast<std::uint8_t>(s.u) + static_cast<std::uint8_t>(s.gap);
  }
  static void AddSolid(Group&) {}
};

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

// Appends g to the list whose last group is `tail`.
void Append(EngineState& s, ScanGroup*& tail, ScanGroup& g) {
  EngineArena& a = StateArena(s.core);
  g.shadowedNext = Ref<WideningGroup>{};
  if (tail == nullptr) s.core.groupsProcessed[0] = Ref<engine::ScanGroup>{a.RefOf(&g).off};
  else tail->shadowedNext = a.RefOf(&g);
  tail = &g;
}

}  // namespace

void DrawGroupShadows(ScanGroup& g, EngineState& s, drawing::DisplayList* list) {
  if (list != nullptr) DrawGroupShadowsOf<ScanGroup, ShadowF>(g, ShadowDrawStyle{true, true, true}, s.core, *list);
}

std::uint8_t ExtractGroupShadows(ScanGroup& g, EngineState& st, const std::uint8_t* image, drawing::DisplayList* list) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  if (!Ref<std::uint32_t>(s.beamWordsFirst) || !Ref<std::uint8_t>(s.frameData)) return 0;
  const std::uint32_t low = a.low;
  const family2::GroupBeamsOf<RunPolicyF> b(g, s, image);
  family2::RunWalk<RunPolicyF> walk(g, s, b);
  // The element boundaries: the middle of the gap before each beam.
  const std::int32_t half = static_cast<std::uint8_t>(s.gap) / 2;
  if (!walk.Run(I16(g.start1) - half, I16(g.start2) - half)) {
    // A group that fails keeps no Shadow, and gives back the ones it took.
    a.low = low;
    g.shadowCount = 0;
    g.lastShadow = Ref<Shadow>{};
    return 0;
  }
  family2::WidenShadowsOf(g, FirstShadowOf(st, g), ShadowCountOf(g), static_cast<std::uint16_t>(st.shadowWidening),
                          static_cast<std::uint16_t>(st.minShadowWidth));
  DrawGroupShadows(g, st, list);
  return 1;
}

// The axis-0 groups while their kind is at most 3, each that takes part
// followed by the next axis-1 group that does; then the axis-1 groups left,
// then the axis-0 groups left.
void ExtractShadows(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  s.groupsProcessed[0] = Ref<engine::ScanGroup>{};
  s.groupsProcessed[1] = Ref<engine::ScanGroup>{};
  ScanGroup* tail = nullptr;
  auto group = [&](int axis) { return a.At(Ref<ScanGroup>{s.firstGroup[axis].Off()}); };
  auto next = [&](const ScanGroup& g) { return a.At(Ref<ScanGroup>(g.next)); };
  ScanGroup* g0 = group(0);
  ScanGroup* g1 = group(1);
  for (; g0 != nullptr && static_cast<std::uint8_t>(g0->kind) <= 3; g0 = next(*g0)) {
    if (ExtractGroupShadows(*g0, st, image, list) == 0) continue;
    Append(st, tail, *g0);
    for (; g1 != nullptr; g1 = next(*g1))
      if (ExtractGroupShadows(*g1, st, image, list) != 0) {
        Append(st, tail, *g1);
        g1 = next(*g1);
        break;
      }
  }
  for (; g1 != nullptr; g1 = next(*g1))
    if (ExtractGroupShadows(*g1, st, image, list) != 0) Append(st, tail, *g1);
  for (; g0 != nullptr; g0 = next(*g0))
    if (ExtractGroupShadows(*g0, st, image, list) != 0) Append(st, tail, *g0);
}

}  // namespace engine::f
