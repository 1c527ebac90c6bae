/*
 * Turns each scan group's beam readings into Shadows once per frame and chains the groups that
 * yielded some. For each axis, ExtractShadows walks the groups in order; each goes through the run
 * walk, then widening, then drawing, so the drawn Shadows are the widened ones. Shadow records
 * come from the low end of the shared arena, which is why a failed group can be undone by
 * resetting one offset.
 */
#include "engine/e/ShadowsE.h"

#include "engine/stages/AxisShadowsOf.h"
#include "engine/stages/EngineDraw.h"
#include "engine/e/EngineE.h"

namespace engine::e {
namespace {

// Engine E's run walk: a step of u + w, no bridged gaps, the step kinds before
// and at a run's last beam apart.
struct RunPolicyE {
  using Group = ScanGroup;
  static constexpr std::uint32_t kWordStride = 4;
  static constexpr bool kBridges = false;
  static constexpr bool kEdgeKindsApart = true;
  static constexpr bool kSplitStepNeedsLikeKind = false;
  using Record = Shadow;
  // Both bytes count as unsigned: u = 20 and gap = 5 step 25.
  static std::int32_t Pitch(const Group&, const EngineStateCore& s) {
    return static_cast<std::uint8_t>(s.u) + static_cast<std::uint8_t>(s.gap);
  }
  static void AddSolid(Group&) {}
};

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

void Widen(ScanGroup& g, EngineState& st) {
  family2::WidenShadowsOf(g, FirstShadowOf(st, g), static_cast<std::uint16_t>(g.shadowCount),
                          static_cast<std::uint16_t>(st.shadowWidening), static_cast<std::uint16_t>(st.minShadowWidth));
}

}  // namespace

void DrawGroupShadows(ScanGroup& g, EngineState& s, drawing::DisplayList* list) {
  if (list != nullptr) DrawGroupShadowsOf(g, ShadowDrawStyle{true, true, true}, s.core, *list);
}

bool ExtractGroupShadows(ScanGroup& g, EngineState& st, const std::uint8_t* image, drawing::DisplayList* list) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  if (!Ref<std::uint32_t>(s.beamWordsFirst) || !Ref<std::uint8_t>(s.frameData)) return false;
  const std::uint32_t low = a.low;
  const family2::GroupBeamsOf<RunPolicyE> b(g, s, image);
  family2::RunWalk<RunPolicyE> walk(g, s, b);
  // The walk starts half the gap before each stored start, rounded down: a gap of 5 shifts both
  // sides by 2.
  const std::int32_t half = static_cast<std::uint8_t>(s.gap) / 2;
  if (!walk.Run(I16(g.start1) - half, I16(g.start2) - half)) {
    // A group that fails keeps no Shadow, and gives back the ones it took.
    a.low = low;
    g.shadowCount = 0;
    // FirstShadowOf tests this reference, not firstShadow, so clearing it is what makes the group
    // read as empty.
    g.lastShadow = Ref<Shadow>{};
    return false;
  }
  Widen(g, st);
  DrawGroupShadows(g, st, list);
  return true;
}

void EngineE::ExtractShadows(State& st, const std::uint8_t* image, drawing::DisplayList* list) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  a.shadowMark = static_cast<std::uint32_t>(a.low);
  for (int axis = 0; axis < 2; ++axis) {
    s.groupsProcessed[axis] = Ref<engine::ScanGroup>{};
    ScanGroup* tail = nullptr;
    for (Ref<ScanGroup> r = FirstGroup(st, axis); r; r = a.At(r)->next) {
      ScanGroup& g = *a.At(r);
      // Cleared before the extraction, so a group that fails keeps no link from an earlier frame.
      g.shadowedNext = Ref<ScanGroup>{};
      if (!ExtractGroupShadows(g, st, image, list)) continue;
      // With the second of three groups failing, the head is the first and its link skips to the
      // third.
      if (tail == nullptr) s.groupsProcessed[axis] = Ref<engine::ScanGroup>{r.off};
      else tail->shadowedNext = r;
      tail = &g;
    }
  }
}

}  // namespace engine::e
