#include "engine/e/ShadowsE.h"

#include "engine/stages/AxisShadowsOf.h"
#include "engine/stages/EngineDraw.h"
#include "engine/e/EngineE.h"

namespace engine::e {
namespace {

constexpr std::int32_t kNoLimit = 0x7FFF;

// Engine E's run walk: a step of u + w, no bridged gaps, the step kinds before
// and at a run's last beam apart.
struct RunPolicyE {
  using Group = ScanGroup;
  static constexpr std::uint32_t kWordStride = 4;
  static constexpr bool kBridges = false;
  static constexpr bool kEdgeKindsApart = true;
  static std::int32_t Pitch(const Group&, const EngineStateCore& s) {
    return static_cast<std::uint8_t>(s.u) + static_cast<std::uint8_t>(s.gap);
  }
  static void AddSolid(Group&) {}
};

std::int32_t I16(const Le<std::int16_t>& v) { return static_cast<std::int16_t>(v); }

// Every Shadow widened by v, a narrow one by half its shortfall to m more,
// each side limited by a quarter of the gap to the Shadows around it; from
// the last Shadow back to the first.
void Widen(ScanGroup& g, EngineState& st) {
  g.lowWidening1 = 0;
  g.highWidening1 = 0;
  g.lowWidening2 = 0;
  g.highWidening2 = 0;
  Shadow* first = FirstShadowOf(st, g);
  if (first == nullptr) return;
  const std::int32_t v = static_cast<std::uint16_t>(st.shadowWidening);
  const std::int32_t m = static_cast<std::uint16_t>(st.minShadowWidth);
  std::int32_t above[2] = {kNoLimit, kNoLimit};
  for (std::int32_t i = static_cast<std::uint16_t>(g.shadowCount) - 1; i >= 0; --i) {
    Shadow& n = first[i];
    for (int side = 0; side < 2; ++side) {
      auto low = [&](Shadow& sh) -> Le<std::int16_t>& { return side == 0 ? sh.low1 : sh.low2; };
      auto high = [&](Shadow& sh) -> Le<std::int16_t>& { return side == 0 ? sh.high1 : sh.high2; };
      const std::int32_t lo = I16(low(n)), hi = I16(high(n));
      // The nearest earlier Shadow that ends below this one begins.
      std::int32_t below = kNoLimit;
      std::int32_t found = -1;
      for (std::int32_t j = i - 1; j >= 0; --j) {
        const std::int32_t end = I16(high(first[j]));
        if (end < lo) {
          below = (lo - end) >> 2;
          found = j;
          break;
        }
      }
      std::int32_t w = hi - lo < m ? v + ((m - (hi - lo)) >> 1) : v;
      if (below < w) w = below;
      if (above[side] < w) w = above[side];
      family2::MoveEdge(low(n), -w);
      family2::MoveEdge(high(n), w);
      const std::uint8_t flags = n.flags;
      if (flags >= shadowflag::kOpenLow) {
        const bool lowEnd = flags < shadowflag::kOpenHigh;
        Le<std::int16_t>& end = side == 0 ? (lowEnd ? g.lowWidening1 : g.highWidening1)
                                          : (lowEnd ? g.lowWidening2 : g.highWidening2);
        end = Low16(w);
      }
      // The gap below limits the Shadow just before from above; past an
      // overlapping one the carried limit stays.
      if (found >= 0 && found == i - 1) above[side] = below;
    }
  }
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
  const std::int32_t half = static_cast<std::uint8_t>(s.gap) / 2;
  if (!walk.Run(I16(g.start1) - half, I16(g.start2) - half)) {
    // A group that fails keeps no Shadow, and gives back the ones it took.
    a.low = low;
    g.shadowCount = 0;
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
      g.shadowedNext = Ref<ScanGroup>{};
      if (!ExtractGroupShadows(g, st, image, list)) continue;
      if (tail == nullptr) s.groupsProcessed[axis] = Ref<engine::ScanGroup>{r.off};
      else tail->shadowedNext = r;
      tail = &g;
    }
  }
}

}  // namespace engine::e
