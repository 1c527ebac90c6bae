#include "engine/c/ShadowsC.h"

#include <cstring>

#include "device/ByteOrder.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/LongShadowsOf.h"

namespace engine::c {

namespace {

using namespace shadowflag;

// Engine C's members of the shared walk: its groups count their non-dark
// Shadows; every Shadow widens by up to u/2; a group without Shadows is not
// listed.
struct WalkC {
  using Group = LongScanGroup;
  using State = EngineState;
  static void ClearCounts(Group& g) { g.solidCount = 0; }
  static void AddSolid(Group& g) { g.solidCount = static_cast<std::uint16_t>(g.solidCount + 1); }
  static std::int32_t WideningBase(const State& st, std::int32_t) {
    return static_cast<std::int16_t>(st.wideningLimit);
  }
  static constexpr bool kTakesEmpty = false;
};
using Entries = longshadow::EntriesOf<LongScanGroup>;
using longshadow::I16;

// `idle`: no beam of the frame is blocked, so the group has no gap to fill.
std::uint8_t Extract(LongScanGroup& g, EngineState& st, const std::uint8_t* image, std::int32_t m, bool idle = false) {
  const EngineStateCore& s = st.core;
  if (!Ref<std::uint32_t>(s.beamWordsFirst) || !Ref<std::uint8_t>(s.frameData) || g.firstEntry == 0u) return 0;
  const bool clear = idle || !FillShortGaps(g, st, image);
  const std::uint32_t low = StateArena(st.core).low;
  const std::uint8_t got = longshadow::Extract<WalkC>(g, st, st.core, image, m, clear);
  // More non-dark Shadows than touches cast: handled as a group that found no room.
  if (got != 0 && static_cast<std::uint16_t>(g.solidCount) > MostStrongShadows(s)) {
    StateArena(st.core).low = low;
    g.lastShadow = Ref<Shadow>{};
    g.shadowCount = 0;
    return 0;
  }
  return got;
}

}  // namespace

bool FillShortGaps(LongScanGroup& g, EngineState& st, const std::uint8_t* image) {
  const Entries e(g, st.core, image);
  auto fill = [&](std::int32_t from, std::int32_t count) {
    for (std::int32_t k = from; k < from + count; ++k) dev::StoreU32(e.WordAt(k), e.Word(k) | beamword::kBlocked);
  };
  auto fits = [](std::int32_t gap, std::int32_t run) { return 2 * gap + 1 <= run; };
  std::int32_t before = 0;  // the run before the gap, 0 before the first run
  std::int32_t run = 0, free = 0, gapStart = 0, gap = 0;
  bool any = false;
  for (std::int32_t k = 0; k <= e.n; ++k) {
    const bool blocked = k < e.n && e.Blocked(k);
    if (blocked) {
      any = true;
      if (run == 0) {
        // A run begins: the free stretch before it is the gap it may close.
        gap = before > 0 && free >= 1 && free <= 2 ? free : 0;
        gapStart = k - free;
        free = 0;
      }
      ++run;
      continue;
    }
    if (run > 0) {
      // The run after the gap has ended (at a free beam or the group's end).
      if (gap > 0 && (fits(gap, before) || fits(gap, run))) fill(gapStart, gap);
      before = run;
      run = 0;
      gap = 0;
    }
    if (k < e.n) {
      ++free;
      // The free beams after it only count.
      const std::int32_t next = e.FirstBlockedFrom(k + 1);
      free += next - 1 - k;
      k = next - 1;
    }
  }
  if (g.highOpen != 0 && run == 0 && free >= 1 && free <= 2 && fits(free, before)) fill(e.n - free, free);
  return any;
}

std::uint8_t ExtractGroupShadows(LongScanGroup& g, EngineState& s, const std::uint8_t* image) {
  return Extract(g, s, image, 1);
}

std::uint8_t ExtractKind10Shadows(LongScanGroup& g, EngineState& s, const std::uint8_t* image) {
  return Extract(g, s, image, -1);
}

void ExtractShadowsC(EngineState& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  BeginShadowStage(s);
  EngineArena& a = StateArena(s);
  // Taken once: an idle frame's groups then cost no walk over their beams.
  const bool idle = !AnyBeamBlocked(s, BestLanes());
  for (int axis = 0; axis < 2; ++axis) {
    LongScanGroup* head = nullptr;
    for (auto* g = a.At(Ref<LongScanGroup>{s.firstGroup[axis].Off()}); g != nullptr;
         g = a.At(Ref<LongScanGroup>(g->next))) {
      const std::uint8_t got = Extract(*g, st, image, axis == 0 && g->kind == 10 ? -1 : 1, idle);
      if (got == 0) continue;
      const Ref<LongScanGroup> self = a.RefOf(g);
      g->shadowedNext = Ref<LongScanGroup>{};
      g->shadowedPrev = Ref<LongScanGroup>{};
      if (head == nullptr) {
        head = g;
        s.groupsProcessed[axis] = Ref<ScanGroup>{self.off};
        continue;
      }
      // After the head, before the first listed group with fewer non-dark Shadows.
      const std::uint16_t solid = g->solidCount;
      LongScanGroup* at = head;
      for (LongScanGroup* q = a.At(Ref<LongScanGroup>(at->shadowedNext));
           q != nullptr && static_cast<std::uint16_t>(q->solidCount) >= solid;
           q = a.At(Ref<LongScanGroup>(at->shadowedNext)))
        at = q;
      g->shadowedNext = Ref<LongScanGroup>(at->shadowedNext);
      g->shadowedPrev = a.RefOf(at);
      if (LongScanGroup* after = a.At(Ref<LongScanGroup>(at->shadowedNext))) after->shadowedPrev = self;
      at->shadowedNext = self;
    }
  }
}

void MakeShadowQuad(int axis, ShadowQuad& q, const Shadow& sh, const LongScanGroup& g, const EngineState& st) {
  longshadow::MakeShadowQuadOf(axis, q, sh, g, st.core);
}

}  // namespace engine::c
