// The second family's candidate and ghost templates instantiated with engine
// E's group record and a test-local layout of its candidate rules (engine
// E's candidate stage is not built yet), and each difference of engine E that
// the layout names, run on crafted records in engine B's arena.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "EngineBGridFixture.h"
#include "engine/b/CandidatesB.h"
#include "engine/e/StateE.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/stages/AxisGhostsOf.h"
#include "engine/stages/EngineDraw.h"

namespace enginee_layout {

using engine::Candidate;
using engine::EngineStateCore;
using engine::Le;
using engine::LeRef;
using engine::Ref;
using engine::Shadow;
using engine::ShadowQuad;

// Engine E's ScanGroup record: 76 bytes, the quad at 48.
using ScanGroupE = engine::e::ScanGroup;
// These asserts tie LayoutE to the record in StateE.h: moving or resizing a member there breaks
// the build here, before a test can read a wrong field.
static_assert(sizeof(ScanGroupE) == 76);
static_assert(offsetof(ScanGroupE, lowWidening1) == 8);
static_assert(offsetof(ScanGroupE, shadowCount) == 16);
static_assert(offsetof(ScanGroupE, firstShadow) == 30);
static_assert(offsetof(ScanGroupE, shadowedNext) == 42);
static_assert(offsetof(ScanGroupE, outlineRecord) == 48);

// Engine E's members.
struct LayoutE : engine::family2::GhostRulesB<LayoutE>, engine::PieceRulesB<LayoutE> {
  using Group = ScanGroupE;
  using Track = engine::TrackH;  // 64 bytes, the shared head first
  static constexpr bool kEarlyExit = false;
  // LoneOpenWeakPiece below runs this rule against engine B's layout on the same Candidate.
  static constexpr bool kDropsLoneOpenWeakPiece = true;
  static constexpr std::uint32_t kWordStride = 4;
  // The core types this link for another group record, so the bare offset is carried into a Ref of
  // ScanGroupE. The result means something just when the record at that offset really has engine
  // E's layout, which is why Records empties both lists.
  static Group* Head(EngineStateCore& s, int axis) {
    return engine::StateArena(s).At(Ref<Group>{s.groupsProcessed[axis].Off()});
  }
  static Group* Next(EngineStateCore& s, const Group& g) { return engine::StateArena(s).At(Ref<Group>(g.shadowedNext)); }
  static ShadowQuad& Quad(Group& g) { return g.outlineRecord; }
  // Side 1 picks the first member and any other value the second, so callers have to number sides
  // 1 and 2, not 0 and 1.
  static std::int16_t LowWidening(const Group& g, int side) { return side == 1 ? g.lowWidening1 : g.lowWidening2; }
  static std::int16_t HighWidening(const Group& g, int side) { return side == 1 ? g.highWidening1 : g.highWidening2; }
  static void Draw(Group& g, EngineStateCore& s, drawing::DisplayList* list) {
    // A null list means no drawing; it has to stop here because the drawing template takes the
    // list by reference.
    if (list != nullptr) engine::DrawGroupShadowsOf(g, engine::ShadowDrawStyle{true, false, true}, s, *list);
  }
  // Exclusive 2 or more decides; else dropped when the misses are more.
  static bool PruneDrops(const Candidate& c) { return c.exclusive < 2 && c.misses > c.exclusive; }
  // One byte a beam.
  static std::uint32_t LinkRoom(const EngineStateCore& s) { return static_cast<std::uint16_t>(s.frameBeams); }
  // Both 0 and -1 mean that no hold-off runs. Any other value holds, other negative numbers
  // included.
  static bool HeldOff(const EngineStateCore& s) {
    const std::int32_t h = s.beamResetHoldOff;
    return h != 0 && h != -1;
  }
  // Engine E's counts (the clip to the other axis's nearest Shadow is
  // engine E's own routine; without it only 5 exclusive Shadows make one).
  static bool LoneTouch(int, Candidate& c, EngineStateCore&) {
    // With e at least 5 and k at least 3 the sum is already 8, so those two bounds decide: e = 5,
    // k = 3 passes, while e = 5, k = 2 and e = 4, k = 9 fail.
    const std::int32_t e = c.exclusive, k = c.support;
    return e >= 3 && k >= 3 && e + k >= 8 && e >= 5;
  }
};

}  // namespace enginee_layout

namespace engine {
// The compile test: every template of the two stages with engine E's layout.
template Ref<Candidate> PairGroupsOf<enginee_layout::LayoutE>(int, enginee_layout::ScanGroupE&,
                                                               enginee_layout::ScanGroupE&, EngineStateCore&,
                                                               drawing::DisplayList*);
// An explicit instantiation compiles the whole body whether or not a test calls it, so a member
// that LayoutE lacks or declares with an unsuitable type fails the build. It must stand in a
// namespace that encloses the template, hence the reopened engine namespace.
template Ref<Candidate> BuildThreeGroupsOf<enginee_layout::LayoutE>(int, enginee_layout::ScanGroupE&,
                                                                     enginee_layout::ScanGroupE&,
                                                                     enginee_layout::ScanGroupE&, EngineStateCore&,
                                                                     drawing::DisplayList*);
template enginee_layout::ScanGroupE* MakeAxisCandidatesOf<enginee_layout::LayoutE>(int, EngineStateCore&,
                                                                                   drawing::DisplayList*);
template Ref<Candidate> ConfirmCandidatesOf<enginee_layout::LayoutE>(int, enginee_layout::ScanGroupE*,
                                                                      EngineStateCore&, drawing::DisplayList*);
template void DropUnpairedCandidatesOf<enginee_layout::LayoutE>(EngineStateCore&);
template Ref<Candidate> ApplyPiecesOf<enginee_layout::LayoutE>(Ref<Candidate>, EngineStateCore&);
template Ref<Candidate> PruneCandidatesOf<enginee_layout::LayoutE>(Ref<Candidate>, EngineStateCore&);
template void AcceptPieceOf<enginee_layout::LayoutE>(int, Shadow&, Polygon*, Candidate&, EngineStateCore&);
template void BuildCandidatesOf2<enginee_layout::LayoutE>(EngineStateCore&, const std::uint8_t*, drawing::DisplayList*);
template void ResolveGhostsOf<enginee_layout::LayoutE>(EngineStateCore&, const std::uint8_t*, drawing::DisplayList*);
template void family2::MarkNearShadowBeamsOf<enginee_layout::LayoutE>(EngineStateCore&, const std::uint8_t*);
// This template takes the group record itself, not the layout; LayoutE::Draw is what calls it with
// ScanGroupE.
template void DrawGroupShadowsOf<enginee_layout::ScanGroupE>(enginee_layout::ScanGroupE&, ShadowDrawStyle,
                                                              EngineStateCore&, drawing::DisplayList&);
}  // namespace engine

namespace engineb_test {
namespace {

using enginee_layout::LayoutE;
using enginee_layout::ScanGroupE;
using engine::Candidate;
using engine::Polygon;
using engine::Ref;
using engine::Shadow;
using engine::ShadowCell;

// Quads of open Shadows take each side's widening.
TEST(EngineBLayoutE, OpenQuadsWidenEachSide) {
  // A zeroed core is enough here: besides the group and the Shadow, the expected values need just
  // the active rectangle's bounds.
  engine::EngineStateCore s{};
  s.rowXMin = -160, s.rowXMax = 160, s.rowYMin = -80, s.rowYMax = 80;
  ScanGroupE g{};
  g.lowWidening1 = 3, g.lowWidening2 = 5, g.highWidening1 = 7, g.highWidening2 = 2;
  Shadow sh{};
  sh.low1 = -150, sh.low2 = -140, sh.high1 = -120, sh.high2 = -110;
  // 0x40 marks the low end open. The low corners then come from the rectangle's edge and not from
  // low1 and low2: -160 - 3 = -163 on side 1 and -160 - 5 = -165 on side 2. The closed high end
  // keeps high1 = -120, and min is the lower of the two widened corners.
  sh.flags = 0x40;
  engine::family2::FillQuad<LayoutE>(0, g, sh, true, s);
  EXPECT_EQ(g.outlineRecord.p1x, -163);
  EXPECT_EQ(g.outlineRecord.p0x, -165);
  EXPECT_EQ(g.outlineRecord.p2x, -120);
  EXPECT_EQ(g.outlineRecord.min, -165);
  // 0x80 opens the high end instead, and axis 1 works in y: 80 + 7 = 87 on side 1, 80 + 2 = 82 on
  // side 2, with max the larger. The low end is closed now, and dy1 equals low2 - low1 = -140 +
  // 150 = 10.
  sh.flags = 0x80;
  engine::family2::FillQuad<LayoutE>(1, g, sh, true, s);
  EXPECT_EQ(g.outlineRecord.p2y, 87);
  EXPECT_EQ(g.outlineRecord.p3y, 82);
  EXPECT_EQ(g.outlineRecord.max, 87);
  EXPECT_EQ(g.outlineRecord.dy1, 10);
  // Engine B: one widening for both sides.
  engine::b::ScanGroup b{};
  // The single widening of 4 moves both low corners to -160 - 4 = -164, although the Shadow's own
  // low1 and low2 differ by 10.
  b.lowWidening = 4;
  sh.flags = 0x40;
  engine::family2::FillQuad<engine::b::CandidateLayoutB>(0, b, sh, true, s);
  EXPECT_EQ(b.outlineRecord.p1x, -164);
  EXPECT_EQ(b.outlineRecord.p0x, -164);
}

// Builds Shadows, Polygons and Candidates by hand in a live engine B arena. The constructor first
// runs a frame without discs up to the Shadows, then clears both group lists, since LayoutE::Head
// would read an engine B group left there as engine E's record.
struct Records : GridEngine {
  Records() {
    Shadows({});
    for (int axis = 0; axis < 2; ++axis) St().core.groupsProcessed[axis] = Ref<engine::ScanGroup>{};
  }
  engine::EngineStateCore& Core() { return St().core; }
  // Returns the first of n Shadows, or null for n = 0. Callers index the result as an array, so
  // the records must lie next to each other: nothing else may be taken from the arena's low end
  // inside the loop.
  Shadow* NewShadows(int n, std::uint8_t flags) {
    engine::EngineArena& a = Arena();
    Shadow* first = nullptr;
    for (int i = 0; i < n; ++i) {
      std::uint8_t* at = a.Base() + engine::ArenaTakeLow(a, sizeof(Shadow));
      std::memset(at, 0, sizeof(Shadow));
      auto* sh = reinterpret_cast<Shadow*>(at);
      // Equal values on both sides make straight Shadows 5 wide and 5 apart: 0..5, then 10..15.
      sh->low1 = sh->low2 = static_cast<std::int16_t>(10 * i);
      sh->high1 = sh->high2 = static_cast<std::int16_t>(10 * i + 5);
      sh->flags = flags;
      sh->blockedCount = 2;
      if (first == nullptr) first = sh;
    }
    return first;
  }
  // Corners run round the rectangle so that the ring does not cross itself. Pass x0 <= x1 and y0
  // <= y1, because the bounds are copied from the arguments unsorted.
  Polygon* Rect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    engine::ClipContext& ctx = engine::StateClip(Core());
    Polygon* p = engine::NewPolygon(4, ctx);
    const std::int16_t xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    Ref<engine::PolygonVertex> v = p->ring;
    for (int i = 0; i < 4; ++i) {
      engine::PolygonVertex& cell = *Arena().At(v);
      cell.x = xs[i];
      cell.y = ys[i];
      v = cell.next;
    }
    // The vertices were written straight into the ring cells, so the bounding box has to be set by
    // hand as well.
    p->minX = x0, p->minY = y0, p->maxX = x1, p->maxY = y1;
    return p;
  }
  // The Polygon must be complete, as its area is measured here. The exclusive count stays 0 from
  // the memset; what the stages get to work with is the Shadow list and each Shadow's use count.
  Candidate* Make(Polygon* poly, Shadow* shadows, int n, std::uint8_t misses, std::uint8_t closed) {
    engine::EngineArena& a = Arena();
    std::uint8_t* at = a.Base() + engine::ArenaTake(a, engine::FreeList::TopRecord24);
    std::memset(at, 0, sizeof(Candidate));
    auto& c = *reinterpret_cast<Candidate*>(at);
    c.misses = misses;
    c.support = closed;
    c.polygon = a.RefOf(poly);
    c.area = static_cast<std::uint32_t>(engine::PolygonArea(*poly, engine::StateClip(Core())));
    for (int i = 0; i < n; ++i) {
      auto& cell = *a.At(Ref<ShadowCell>{engine::ArenaTake(a, engine::FreeList::TopCell)});
      cell.shadow = a.RefOf(&shadows[i]);
      // Each cell goes in at the front, so the list holds the Shadows in reverse order. The use
      // count rises with every cell, keeping it equal to the number of Candidates that list the
      // Shadow.
      cell.next = Ref<ShadowCell>(c.shadows);
      c.shadows = a.RefOf(&cell);
      shadows[i].useCount = static_cast<std::uint8_t>(shadows[i].useCount + 1);
    }
    return &c;
  }
  // An empty head gives 0, which is how a dropped lone Candidate shows.
  std::size_t Count(Ref<Candidate> head) {
    std::size_t n = 0;
    for (Candidate* c = Arena().At(head); c != nullptr; c = Arena().At(Ref<Candidate>(c->next))) ++n;
    return n;
  }
};

// Engine E keeps a Candidate with 3 misses and 2 exclusive Shadows (engine B
// drops it) and drops one with 2 misses and 1 exclusive Shadow.
TEST(EngineBLayoutE, PruneDiffers) {
  struct Case {
    int exclusive;
    std::uint8_t misses;
    bool keptE, keptB;
  };
  // Under LayoutE::PruneDrops, 2 or 3 exclusive Shadows keep the Candidate whatever its misses;
  // with 1 exclusive, 2 misses drop it but 1 miss does not, as 1 > 1 fails. Engine B drops that
  // last one too.
  for (const Case c : {Case{2, 3, true, false}, Case{1, 2, false, false}, Case{3, 2, true, true}, Case{1, 1, true, false}}) {
    for (bool e : {true, false}) {
      // Each run gets a fresh engine, since pruning works on the records themselves and the second
      // layout must start from the same state.
      Records r;
      Shadow* sh = r.NewShadows(c.exclusive, 1);
      Candidate* x = r.Make(r.Rect(0, 0, 20, 20), sh, c.exclusive, c.misses, 2);
      const Ref<Candidate> head = r.Arena().RefOf(x);
      const Ref<Candidate> out = e ? engine::PruneCandidatesOf<LayoutE>(head, r.Core())
                                   : engine::PruneCandidatesOf<engine::b::CandidateLayoutB>(head, r.Core());
      EXPECT_EQ(r.Count(out), (e ? c.keptE : c.keptB) ? 1u : 0u) << c.exclusive << " " << int(c.misses) << " " << e;
    }
  }
}

// Engine E: a Candidate whose only piece is cut at an open weak Shadow keeps
// its Polygon and counts no miss; engine B takes the piece.
TEST(EngineBLayoutE, LoneOpenWeakPiece) {
  for (bool e : {true, false}) {
    Records r;
    Shadow* sh = r.NewShadows(2, 1);
    Shadow* open = r.NewShadows(1, 0x40 | 0x10 | 1);
    Candidate* x = r.Make(r.Rect(0, -40, 40, 40), sh, 2, 0, 2);
    // Saved before the pieces are applied, because engine B's layout replaces the Candidate's
    // Polygon with the piece.
    const Ref<Polygon> own = x->polygon;
    Polygon* piece = r.Rect(0, -40, 20, 40);
    if (e) engine::AcceptPieceOf<LayoutE>(0, *open, piece, *x, r.Core());
    else engine::AcceptPieceOf<engine::b::CandidateLayoutB>(0, *open, piece, *x, r.Core());
    // Both layouts must record the piece at this point; the difference appears when the pieces are
    // applied.
    ASSERT_TRUE(Ref<engine::CandidatePiece>(x->pieces));
    const Ref<Candidate> head = r.Arena().RefOf(x);
    if (e) engine::ApplyPiecesOf<LayoutE>(head, r.Core());
    else engine::ApplyPiecesOf<engine::b::CandidateLayoutB>(head, r.Core());
    EXPECT_EQ(x->misses, 0);
    EXPECT_EQ(x->polygon == own, e);
    // The Shadow that cut the piece ends up used just where the piece was taken, so a dropped
    // piece must leave no use count behind.
    EXPECT_EQ(open->useCount, e ? 0 : 1);
  }
}

// While engine E's beam-reset hold-off runs the ghost stage yields nothing.
TEST(EngineBLayoutE, HoldOffYieldsNoTouch) {
  // 1000 is a running hold-off; 0 and -1 are the two values that HeldOff treats as none.
  for (const std::int32_t hold : {1000, 0, -1}) {
    Records r;
    Shadow* a = r.NewShadows(2, 1);
    Shadow* b = r.NewShadows(2, 4);
    // The upright strip, x 0..20, and the flat one, y 0..20, cross in a single 20 by 20 square, so
    // the stage yields one touch when nothing holds it.
    Candidate* x = r.Make(r.Rect(0, -100, 20, 100), a, 2, 0, 2);
    Candidate* y = r.Make(r.Rect(-100, 0, 100, 20), b, 2, 0, 2);
    r.Core().candidates[0] = r.Arena().RefOf(x);
    r.Core().candidates[1] = r.Arena().RefOf(y);
    r.Core().beamResetHoldOff = hold;
    engine::ResolveGhostsOf<LayoutE>(r.Core(), r.image.data(), nullptr);
    EXPECT_EQ(r.Touches().size(), hold == 1000 ? 0u : 1u) << hold;
    // A held stage must also leave the Candidate list as it was, not just report no touch.
    if (hold == 1000) {
      EXPECT_EQ(r.Core().candidates[0], r.Arena().RefOf(x));
    }
  }
}

}  // namespace
}  // namespace engineb_test
