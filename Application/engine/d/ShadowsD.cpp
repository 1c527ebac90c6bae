// Engine D's shadow walk: engine C's over D's groups, with D's widening
// (u/3, more for a narrow Shadow) and no gap filling; a group without any
// Shadow is still taken.
#include "engine/d/CandidatesD.h"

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

std::uint8_t ExtractGroupShadows(ScanGroupD& g, EngineState& st, const std::uint8_t* image) {
  return longshadow::Extract<WalkD>(g, st, st.core, image, 1);
}

std::uint8_t ExtractKind10Shadows(ScanGroupD& g, EngineState& st, const std::uint8_t* image) {
  return longshadow::Extract<WalkD>(g, st, st.core, image, -1);
}

ShadowQuad& PlaceShadow(ScanGroupD& g, const Shadow& sh, EngineStateCore& s) {
  longshadow::MakeShadowQuadOf(AxisOfKind(g.kind), g.outlineRecord, sh, g, s);
  return g.outlineRecord;
}

}  // namespace engine::d
