// Engine D's shadow walk: engine C's over D's groups, with D's widening
// (u/3, more for a narrow Shadow) and no gap filling; a group without any
// Shadow is still taken.
#include "engine/d/CandidatesD.h"

#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/EngineDraw.h"
#include "engine/stages/LongShadowsOf.h"

namespace engine::d {

namespace {

struct WalkD {
  using Group = ScanGroupD;
  using State = EngineState;
  static void ClearCounts(Group&) {}
  static void AddSolid(Group&) {}
  // u/3, and half of what the Shadow lacks of 3u - 2(u/3) on that side.
  static std::int32_t WideningBase(const State& st, std::int32_t width) {
    const std::int32_t base = static_cast<std::uint16_t>(st.thirdUnit);
    const std::int32_t wanted = static_cast<std::uint16_t>(st.threeUMinusTwoThirds);
    return width < wanted ? base + (wanted - width) / 2 : base;
  }
  static constexpr bool kTakesEmpty = true;
};

}  // namespace

namespace {

// A group with more is handled as one whose Shadows found no room: not
// taken, its Shadows given back. They still count in the frame's total: the
// glass was not empty, so a Track misses this frame rather than ending in it.
std::uint8_t Taken(std::uint8_t taken, std::uint32_t low, ScanGroupD& g, EngineState& st, drawing::DisplayList* list) {
  if (taken != 1) return taken;
  const family2::Span sp = family2::ShadowsOfGroup(st.core, g);
  std::uint32_t strong = 0;
  for (std::int32_t i = 0; i < sp.count; ++i) strong += family2::Weak(sp[i]) ? 0 : 1;
  if (strong > MostStrongShadows(st.core)) {
    if (st.totalShadows == 0) st.totalShadows = static_cast<std::int16_t>(strong);
    StateArena(st.core).low = low;
    g.lastShadow = Ref<Shadow>{};
    g.shadowCount = 0;
    return 0;
  }
  DrawGroupShadows(g, st, list);
  return taken;
}

}  // namespace

std::uint8_t ExtractGroupShadows(ScanGroupD& g, EngineState& st, const std::uint8_t* image, drawing::DisplayList* list,
                                 bool clear) {
  const std::uint32_t low = StateArena(st.core).low;
  return Taken(longshadow::Extract<WalkD>(g, st, st.core, image, 1, clear), low, g, st, list);
}

std::uint8_t ExtractKind10Shadows(ScanGroupD& g, EngineState& st, const std::uint8_t* image, drawing::DisplayList* list,
                                  bool clear) {
  const std::uint32_t low = StateArena(st.core).low;
  return Taken(longshadow::Extract<WalkD>(g, st, st.core, image, -1, clear), low, g, st, list);
}

// On a copy of the template, so that the localisation reads the same quad at
// every detail level; kind 0 lies along x like kind 2.
void DrawGroupShadows(ScanGroupD& g, EngineState& st, drawing::DisplayList* list) {
  if (list == nullptr) return;
  ShadowDrawStyle style;
  style.kindZeroAsTwo = true;
  style.onCopy = true;
  style.fillsOnly = true;
  DrawGroupShadowsOf(g, style, st.core, *list);
}

ShadowQuad& PlaceShadow(ScanGroupD& g, const Shadow& sh, EngineStateCore& s) {
  longshadow::MakeShadowQuadOf(AxisOfKind(g.kind), g.outlineRecord, sh, g, s);
  return g.outlineRecord;
}

void PlaceShadowInto(ShadowQuad& q, const ScanGroupD& g, const Shadow& sh, const EngineStateCore& s) {
  longshadow::MakeShadowQuadOf(AxisOfKind(g.kind), q, sh, g, s);
}

}  // namespace engine::d
