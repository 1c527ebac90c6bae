// Engine G's shadow stage: the second family's run walk over G's short-form
// groups into F's 16-byte Shadows, the shared widening, the first family's
// kind-9, kind-10 and paired walks, and the ShadowGroupList interleaving the
// two axes, groups above the device's scan level left out.
#include "engine/g/CandidatesG.h"

#include "engine/stages/AxisShadowsOf.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/RunShadowsOf.h"

namespace engine::g {
namespace {

// G's plain groups carry no step kinds, so the walk's kind rules never
// fire: every entry moves both sides by the pitch (a, and the element gap
// when there is one, where the section reader places the beams). For the other
// walks: LevelPercent is the level, kinds 9 and 10 both merge at half of it,
// Shadows widen by ShadowWiden, a paired group's gaps are read as they are,
// no solid count, and both sides keep their open ends' widening.
struct RunPolicyG {
  using State = EngineState;
  using Group = ScanGroupG;
  using Record = ShadowG;
  static constexpr std::uint32_t kWordStride = 4;
  static constexpr bool kBridges = false;
  static constexpr bool kEdgeKindsApart = false;
  static constexpr bool kSplitStepNeedsLikeKind = false;
  static std::int32_t Pitch(const Group& g, const EngineStateCore&) { return g.step + g.extraStep; }
  static EngineStateCore& Core(State& s) { return s.core; }
  static std::int32_t Level(const State& s) { return s.core.detectionLevel; }
  static constexpr bool kKind9MergesAtLevel = false;
  static std::int32_t WidenBase(const State& s) { return static_cast<std::int16_t>(s.shadowWiden); }
  static constexpr bool kFillsHardGaps = false;
  static void ClearSolid(Group&) {}
  static void AddSolid(Group&) {}
  static void ClearWidening(Group& g) {
    g.lowWidening1 = 0;
    g.highWidening1 = 0;
    g.lowWidening2 = 0;
    g.highWidening2 = 0;
  }
  static void RecordWidening(Group& g, std::uint8_t flags, std::int32_t x) {
    if ((flags & shadowflag::kOpenLow) != 0) g.lowWidening1 = g.lowWidening2 = Low16(x);
    if ((flags & shadowflag::kOpenHigh) != 0) g.highWidening1 = g.highWidening2 = Low16(x);
  }
};

void NoShadows(ScanGroupG& g) {
  g.shadowCount = 0;
  g.firstShadow = Ref<Shadow>{};
  g.lastShadow = Ref<Shadow>{};
  g.shadowedNext = Ref<ScanGroupG>{};
}

void Append(EngineState& s, ScanGroupG*& tail, ScanGroupG& g) {
  EngineArena& a = StateArena(s.core);
  g.shadowedNext = Ref<ScanGroupG>{};
  if (tail == nullptr) s.core.groupsProcessed[0] = Ref<engine::ScanGroup>{a.RefOf(&g).off};
  else tail->shadowedNext = a.RefOf(&g);
  tail = &g;
}

std::uint32_t StrongShadows(EngineState& st, const ScanGroupG& g) {
  const ShadowG* sh = FirstShadowOf(st, g);
  std::uint32_t n = 0;
  for (std::int32_t i = 0; i < ShadowCountOf(g); ++i) n += (sh[i].flags & shadowflag::kWeak) != 0 ? 0 : 1;
  return n;
}

// A group the walk refuses (every beam blocked, no room, or more strong
// Shadows than touches cast) keeps nothing of this frame: its Shadows go back and it points at none. A paired group's
// Shadows are not drawn: only the groups without sub-beams are.
template <typename Walk>
std::uint8_t RunWalkOf(ScanGroupG& g, EngineState& st, drawing::DisplayList* list, Walk walk, bool draws = true) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  if (!Ref<std::uint32_t>(s.beamWordsFirst) || !Ref<std::uint8_t>(s.frameData)) return 0;
  const std::uint32_t low = a.low;
  if (walk() == 0 || StrongShadows(st, g) > MostStrongShadows(s)) {
    a.low = low;
    NoShadows(g);
    return 0;
  }
  if (draws) DrawShadowQuads(g, st, list);
  return 1;
}

bool TakesPart(const EngineState& s, const ScanGroupG& g) {
  return static_cast<std::uint32_t>(g.levelWord) <= static_cast<std::uint32_t>(s.deviceLevel);
}

std::uint8_t Extract(ScanGroupG& g, EngineState& s, const std::uint8_t* image, drawing::DisplayList* list) {
  if (!TakesPart(s, g)) return 0;
  if (static_cast<std::uint8_t>(g.flags) != 0) return ExtractSubBeamShadows(g, s, image, list);
  const std::uint8_t kind = g.kind;
  if (kind < 9) return ExtractPlainShadows(g, s, image, list);
  return kind == 9 ? ExtractKind9Shadows(g, s, image, list) : ExtractKind10Shadows(g, s, image, list);
}

}  // namespace

ScanGroupG* ShadowGroupHead(EngineState& s) {
  return StateArena(s.core).At(Ref<ScanGroupG>{s.core.groupsProcessed[0].Off()});
}
ScanGroupG* NextShadowGroup(EngineState& s, const ScanGroupG& g) {
  return StateArena(s.core).At(Ref<ScanGroupG>(g.shadowedNext));
}
LeRef<CandidateG>& CandidateListOf(EngineState& s) {
  return *reinterpret_cast<LeRef<CandidateG>*>(&s.core.candidates[0]);
}
ShadowG* FirstShadowOf(EngineState& s, const ScanGroupG& g) {
  return Ref<Shadow>(g.lastShadow) ? StateArena(s.core).At(Ref<ShadowG>{Ref<Shadow>(g.firstShadow).off}) : nullptr;
}
std::int32_t ShadowCountOf(const ScanGroupG& g) {
  return Ref<Shadow>(g.lastShadow) ? static_cast<std::uint16_t>(g.shadowCount) : 0;
}

void DrawShadowQuads(ScanGroupG& g, EngineState& s, drawing::DisplayList* list) {
  if (list == nullptr || ShadowCountOf(g) == 0 || static_cast<std::uint8_t>(g.kind) > 6) return;
  DrawGroupShadowsOf<ScanGroupG, ShadowG>(g, ShadowDrawStyle{}, s.core, *list);
}

std::uint8_t ExtractPlainShadows(ScanGroupG& g, EngineState& st, const std::uint8_t* image,
                                 drawing::DisplayList* list) {
  return RunWalkOf(g, st, list, [&]() -> std::uint8_t {
    const family2::GroupBeamsOf<RunPolicyG> b(g, st.core, image);
    family2::RunWalk<RunPolicyG> walk(g, st.core, b);
    if (!walk.Run(static_cast<std::int16_t>(g.start1), static_cast<std::int16_t>(g.start2))) return 0;
    family2::WidenShadowsOf(g, FirstShadowOf(st, g), ShadowCountOf(g), static_cast<std::int16_t>(st.shadowWiden),
                            static_cast<std::int16_t>(st.shadowMinWidth));
    return 1;
  });
}

std::uint8_t ExtractKind9Shadows(ScanGroupG& g, EngineState& st, const std::uint8_t* image,
                                 drawing::DisplayList* list) {
  return RunWalkOf(g, st, list,
                   [&] { return runshadow::ExtractRunsOf<RunPolicyG, runshadow::RunKind::Kind9>(g, st, image); });
}
std::uint8_t ExtractKind10Shadows(ScanGroupG& g, EngineState& st, const std::uint8_t* image,
                                  drawing::DisplayList* list) {
  return RunWalkOf(g, st, list,
                   [&] { return runshadow::ExtractRunsOf<RunPolicyG, runshadow::RunKind::Kind10>(g, st, image); });
}
std::uint8_t ExtractSubBeamShadows(ScanGroupG& g, EngineState& st, const std::uint8_t* image,
                                   drawing::DisplayList* list) {
  return RunWalkOf(
      g, st, list, [&] { return runshadow::ExtractPairedOf<RunPolicyG>(g, st, image); }, false);
}

// The axis-0 groups while their kind is at most 3, each listed one followed
// by the next axis-1 group that is listed; then the axis-1 groups left, then
// the axis-0 groups left. Every group starts without Shadows, so one left
// out this frame holds no pointer into the frame before.
void ExtractShadows(EngineState& st, const std::uint8_t* image, drawing::DisplayList* list) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  s.groupsProcessed[0] = Ref<engine::ScanGroup>{};
  s.groupsProcessed[1] = Ref<engine::ScanGroup>{};
  auto group = [&](int axis) { return a.At(Ref<ScanGroupG>{s.firstGroup[axis].Off()}); };
  auto next = [&](const ScanGroupG& g) { return a.At(Ref<ScanGroupG>(g.next)); };
  for (int axis = 0; axis < 2; ++axis)
    for (ScanGroupG* g = group(axis); g != nullptr; g = next(*g)) NoShadows(*g);
  ScanGroupG* tail = nullptr;
  ScanGroupG* g0 = group(0);
  ScanGroupG* g1 = group(1);
  for (; g0 != nullptr && static_cast<std::uint8_t>(g0->kind) <= 3; g0 = next(*g0)) {
    if (Extract(*g0, st, image, list) == 0) continue;
    Append(st, tail, *g0);
    for (; g1 != nullptr; g1 = next(*g1))
      if (Extract(*g1, st, image, list) != 0) {
        Append(st, tail, *g1);
        g1 = next(*g1);
        break;
      }
  }
  for (; g1 != nullptr; g1 = next(*g1))
    if (Extract(*g1, st, image, list) != 0) Append(st, tail, *g1);
  for (; g0 != nullptr; g0 = next(*g0))
    if (Extract(*g0, st, image, list) != 0) Append(st, tail, *g0);
}

}  // namespace engine::g
