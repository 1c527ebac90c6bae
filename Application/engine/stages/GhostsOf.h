// The ghost stage's templates over an engine's policy, for the engine
// folders that instantiate them (Ghosts.h says what each does).
#pragma once
#include "engine/stages/Ghosts.h"

#include <cstring>

#include "device/ByteOrder.h"
#include "drawing/DisplayList.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/GhostPasses.h"
#include "engine/stages/GroupWalk.h"
#include "engine/stages/ShadowExtract.h"

namespace engine {
namespace {

using linkfield::Next;
using linkfield::Prev;
using Link = CandidateLink;

// A Ref is an offset into the arena, so every hop along a list goes through At; the loops below
// stop on the nullptr that stands for offset 0.
inline Candidate* Cand(EngineArena& a, Ref<Candidate> r) { return a.At(r); }
inline Link* Lk(EngineArena& a, Ref<Link> r) { return a.At(r); }
// During this stage pieces holds the offset of the Candidate's first link, not a CandidatePiece,
// so it must be read back as a Ref<Link>. InsertOnList and DetachFromList keep it pointing at the
// head.
inline Link* FirstLink(EngineArena& a, const Candidate& c) {
  return a.At(Ref<Link>{Ref<CandidatePiece>(c.pieces).off});
}
inline Candidate& Of(EngineArena& a, const Link& l, int axis) { return *a.At(Ref<Candidate>(l.candidate[axis])); }
inline Polygon& PolyOf(EngineArena& a, const Candidate& c) { return *a.At(Ref<Polygon>(c.polygon)); }
inline Box BoxOf(EngineArena& a, const Candidate& c) { return LoadBox(&PolyOf(a, c)); }
inline Box CrossBox(EngineArena& a, const Link& l) { return LoadBox(a.At(Ref<Polygon>(l.crossing))); }
inline std::uint32_t Area(const Link& l) { return l.area; }
// The weight doubles as the life flag: a link with weight 0 may still stand on its lists, so
// walkers have to test it themselves.
inline bool Alive(const Link& l) { return l.weight != 0; }
inline bool IsWeakShadow(const Shadow& sh) { return (sh.flags & shadowflag::kWeak) != 0; }
inline std::int32_t Min(std::int32_t x, std::int32_t y) { return x < y ? x : y; }
inline std::int32_t Max(std::int32_t x, std::int32_t y) { return x > y ? x : y; }
inline std::int32_t Half(std::int32_t v) { return v / 2; }  // truncated toward zero
// Area products are taken in 64 bits, because a 32-bit area times 3 could wrap.
inline std::uint64_t Wide(std::uint32_t v) { return v; }

// Counts the Shadows that only this Candidate uses and that are not weak. The answer depends on
// the use counts at the moment of the call, so a stored exclusive value can be out of date once
// other Candidates have gone.
inline std::uint8_t CountExclusiveOf(EngineArena& a, const Candidate& c) {
  std::uint8_t n = 0;
  for (ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr; cell = a.At(Ref<ShadowCell>(cell->next))) {
    const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
    if (sh.useCount == 1 && !IsWeakShadow(sh)) ++n;
  }
  return n;
}

// Sets the count to 1 when c holds an exclusive Shadow; true then.
inline bool HoldsExclusive(EngineArena& a, Candidate& c) {
  if (CountExclusiveOf(a, c) == 0) return false;
  // Records only that there is at least one, not the true number. That is enough for the zero
  // tests of the pruning; ResolveLone counts properly again.
  c.exclusive = 1;
  return true;
}

// After the pruning the Candidate lists are doubly linked: area is the previous.
inline void UnlinkCandidate(int axis, Candidate& c, EngineStateCore& s) {
  // Valid only after PruneCandidates has turned area into the previous reference; before that the
  // field still holds a size and would be taken for an offset. A Candidate without a predecessor
  // is the head, so the list head in the state moves instead.
  EngineArena& a = StateArena(s);
  const Ref<Candidate> prev{static_cast<std::uint32_t>(c.area)}, next = c.next;
  if (prev) Cand(a, prev)->next = next;
  else s.candidates[axis] = next;
  if (next) Cand(a, next)->area = prev.off;
  c.next = Ref<Candidate>{};
  c.area = 0;
}

inline void DropCandidate(int axis, Candidate& c, EngineStateCore& s) {
  // Unlinking comes first because it reads both neighbours from the record that is about to be
  // freed.
  UnlinkCandidate(axis, c, s);
  FreeCandidate(c, s);
}

// Box gap of two boxes: x gap + y gap, 0 along an axis where they meet.
inline std::int32_t Gap1(std::int32_t lmin, std::int32_t lmax, std::int32_t nmin, std::int32_t nmax) {
  // Intervals that touch have no gap: 0..10 against 10..20 gives 0, and 0..10 against 14..20 gives
  // 4.
  if (lmax < nmin) return nmin - lmax;
  if (lmin > nmax) return lmin - nmax;
  return 0;
}
// The two gaps are added, not combined as a diagonal: 3 apart in x and 4 apart in y gives 7.
inline std::int32_t BoxGap(const Box& l, const Box& n) {
  return Gap1(l.minX, l.maxX, n.minX, n.maxX) + Gap1(l.minY, l.maxY, n.minY, n.maxY);
}

// The Tracks of either layout: the arena's Track size tells them apart, and
// the fields the stage reads lie in the head both share.
template <typename Fn>
bool AnyTrack(EngineStateCore& s, Fn fn) {
  // Stops at the first Track for which fn is true. The walk keeps a bare offset, since next sits
  // at a different place in each layout and must be read through the matching type, while fn sees
  // only the shared head.
  EngineArena& a = StateArena(s);
  const bool h = static_cast<std::int32_t>(a.trackSize) == static_cast<std::int32_t>(sizeof(TrackH));
  for (std::uint32_t t = Ref<Track>(s.tracks).off; t != 0;
       t = h ? Ref<TrackH>(a.At(Ref<TrackH>{t})->next).off : Ref<TrackA>(a.At(Ref<TrackA>{t})->next).off)
    if (fn(*a.At(Ref<TrackHead>{t}))) return true;
  return false;
}
inline bool DownWithId(const TrackHead& t) { return t.state == track_state::kDownWithId; }
// A Track the last frame matched or made, down or not yet: a finger there a
// frame ago protects its crossing while its Track is still being confirmed.
inline bool OnLastFrame(const TrackHead& t) { return t.state <= track_state::kDownWithId; }
inline std::int16_t TrackX(const TrackHead& t) { return t.predictedX; }
inline std::int16_t TrackY(const TrackHead& t) { return t.predictedY; }

// An odd sum loses its half toward zero: 3 and 4 give 3, while -3 and -4 give -3.
inline std::int32_t CentreX(const Box& b) { return Half(b.minX + b.maxX); }
inline std::int32_t CentreY(const Box& b) { return Half(b.minY + b.maxY); }

inline void DrawPolygon(EngineArena& a, const Polygon& p, std::uint32_t colour, drawing::DisplayList& list) {
  list.AddPolygon(
      Ref<PolygonVertex>(p.ring).off, [&](std::uint32_t v) { return a.At(Ref<PolygonVertex>{v})->next.Off(); },
      [&](std::uint32_t v) { return Pack(VertexPoint(*a.At(Ref<PolygonVertex>{v}))); }, colour);
}

inline void MovePolygon(Polygon& p, std::int32_t dx, std::int32_t dy, EngineStateCore& s, drawing::DisplayList* list) {
  // A zero shift also skips the drawing, so the display list shows only polygons that really
  // moved, each in its new place.
  if (dx == 0 && dy == 0) return;
  EngineArena& a = StateArena(s);
  ShiftPolygon(p, dx, dy, a);
  if (list != nullptr && list->detailLevel == 4) DrawPolygon(a, p, kAlignColour, *list);
}

// Width, height and area are passed apart from the box because a crossing brings them from its
// link, while a single-axis touch derives them from its polygon.
inline void FillBox(TouchBox& box, const Box& b, std::int32_t width, std::int32_t height, std::uint32_t area) {
  box.centreX = Low16(CentreX(b));
  box.centreY = Low16(CentreY(b));
  box.width = Low16(width);
  box.height = Low16(height);
  box.area = area;
}

// The rival of a link on its axis-k list: the bigger neighbour (the previous
// on equal areas), or the only one. With aliveOnly, released links are skipped.
inline Link* Rival(EngineArena& a, Link& l, int axis, bool aliveOnly) {
  // Each side is walked on its own until a usable neighbour turns up, so with aliveOnly the rival
  // may lie several links away. Returns nullptr when neither side has one.
  Link* prev = Lk(a, Prev(l, axis));
  while (aliveOnly && prev != nullptr && !Alive(*prev)) prev = Lk(a, Prev(*prev, axis));
  Link* next = Lk(a, Next(l, axis));
  while (aliveOnly && next != nullptr && !Alive(*next)) next = Lk(a, Next(*next, axis));
  if (prev == nullptr) return next;
  if (next == nullptr) return prev;
  return Area(*prev) >= Area(*next) ? prev : next;
}

// The zeroed record has no neighbours and weight 0, so a new link does not count as alive until a
// weight has been given to it. Returns nullptr when the arena refuses the space, which callers
// must test for.
inline Link* NewLink(EngineArena& a) {
  const std::uint32_t off = ArenaTakeLow(a, sizeof(Link));
  if (off == 0) return nullptr;
  Link* l = a.At(Ref<Link>{off});
  std::memset(static_cast<void*>(l), 0, sizeof(Link));
  return l;
}
}  // namespace

// ---- Pairing, pruning, lone Candidates ----------------------------------

template <typename P>
void PairCandidates(EngineStateCore& s, FrameSteps& steps) {
  // Tests each axis-0 Candidate against the whole axis-1 list and links those whose boxes overlap
  // enough. InsertLink raises settled on both sides, so settled is the number of links here; it
  // and pieces must be zero on entry, as ResolveGhosts sees to.
  EngineArena& a = StateArena(s);
  const std::int32_t half = s.halfUnit;
  // Each axis-0 Candidate walks the axis-1 list and each link the lists it
  // joins. Out of steps: as though no further link found room.
  std::uint32_t listed1 = 0;
  for (Candidate* c1 = Cand(a, s.candidates[1]); c1 != nullptr; c1 = Cand(a, c1->next)) ++listed1;
  // The allowance is checked once per axis-0 Candidate, so a walk that has begun runs to its end
  // even if it overspends.
  for (Candidate* c0 = Cand(a, s.candidates[0]); c0 != nullptr && !steps.Spent(); c0 = Cand(a, c0->next)) {
    std::uint32_t looked = listed1;
    for (Candidate* c1 = Cand(a, s.candidates[1]); c1 != nullptr; c1 = Cand(a, c1->next)) {
      // Any miss has to be outweighed by support. With 2 misses a joint support of 6 passes (6 / 2
      // = 3 > 2), but 5 fails, since 5 / 2 truncates to 2.
      const std::int32_t m = c0->misses + c1->misses, sum = c0->support + c1->support;
      if (!(m == 0 || (sum > 3 && sum / 2 > m))) continue;
      const Box p = BoxOf(a, *c0), q = BoxOf(a, *c1);
      const std::int32_t left = Max(p.minX, q.minX), right = Min(p.maxX, q.maxX);
      const std::int32_t top = Max(p.minY, q.minY), bottom = Min(p.maxY, q.maxY);
      if (!(left < right && top < bottom)) continue;  // touching boxes do not cross
      // Both extents below half a unit rule the pair out, and both at or above it let it through
      // at once; only the mixed case needs the proof below.
      const bool wideEnough = right - left >= half, highEnough = bottom - top >= half;
      if (!wideEnough && !highEnough) continue;
      if (wideEnough != highEnough) {
        // A crossing that is slim in one direction needs a Shadow belonging to one of the two
        // Candidates alone. The count is kept in exclusive to save later recounts, and c1 is
        // counted only when c0 has none.
        if (c0->exclusive == 0) c0->exclusive = CountExclusiveOf(a, *c0);
        if (c0->exclusive == 0) {
          if (c1->exclusive == 0) c1->exclusive = CountExclusiveOf(a, *c1);
          if (c1->exclusive == 0) continue;
        }
      }
      Link* l = NewLink(a);
      if (l == nullptr) break;  // the low end is full: the next axis-0 Candidate may still pair
      // The insertion may walk both lists, so their lengths are charged. This has to come before
      // InsertLink, which raises both counts.
      looked += c0->settled + c1->settled;
      InsertLink(a, *c0, *l, *c1);
    }
    steps.Spend(looked);
  }
}

// Returns the nearest Candidate of the list that has exclusive support and at most one link, or
// nullptr when none lies within its limit. It reads exclusive and settled as they stand, so both
// must be current and settled must be free of kMark, which would look like more than one link.
template <typename P>
Candidate* FindLonePartner(Candidate& lone, Ref<Candidate> list, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Box lb = BoxOf(a, lone);
  Candidate* best = nullptr;
  std::int32_t bestGap = 0;
  for (Candidate* p = Cand(a, list); p != nullptr; p = Cand(a, p->next)) {
    if (p->exclusive < 1 || p->settled > 1) continue;
    const std::int32_t supports = p->support + lone.support;
    if (supports == 0) continue;  // no limit without support: not a partner
    // The reach grows with the exclusive share of the joint support. With fiveHalfUnit at 50, one
    // exclusive Shadow on each side and a joint support of 4, the limit is 2 * 50 / 4 = 25; the
    // doubling below would make it 50.
    std::int32_t limit = (p->exclusive + lone.exclusive) * static_cast<std::int32_t>(s.fiveHalfUnit) / supports;
    if (P::kDoublesLimitOnExclusive3 && (p->exclusive >= 3 || lone.exclusive >= 3)) limit *= 2;
    const std::int32_t gap = BoxGap(BoxOf(a, *p), lb);
    // A gap equal to the limit is already too far, and on equal gaps the Candidate earlier in the
    // list stays.
    if (gap < limit && (best == nullptr || gap < bestGap)) {
      best = p;
      bestGap = gap;
    }
  }
  return best;
}

// True as soon as one beam under a usable Shadow of c has a degree above the policy's bound. The
// beam numbers come from the image, their degrees from the frame data.
template <DeepBeamRules P>
bool HasDeepBeam(const Candidate& c, EngineStateCore& s, const std::uint8_t* image) {
  EngineArena& a = StateArena(s);
  const std::uint8_t* degrees = a.At(Ref<std::uint8_t>(s.frameData));
  // Without degrees or an image no Candidate has a deep beam, and PruneCandidates then marks them
  // all as faint.
  if (degrees == nullptr || image == nullptr) return false;
  const std::uint16_t beams = s.frameBeams;
  for (ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows)); cell != nullptr; cell = a.At(Ref<ShadowCell>(cell->next))) {
    const Shadow& sh = *a.At(Ref<Shadow>(cell->shadow));
    const std::uint32_t first = sh.firstBeam;
    // A firstBeam of 0 means there is no run of beams to read in the image.
    if (IsWeakShadow(sh) || first == 0) continue;
    // Some engines look only under the closed Shadows the Candidate alone holds.
    if (P::kDeepOwnClosedOnly && (sh.useCount != 1 || static_cast<std::uint8_t>(sh.flags) >= 0x40)) continue;
    // The consumed flag shares the field with the count and has to be masked off, or the loop
    // would run far past the end of the run.
    const std::int32_t n = sh.blockedCount & ~kShadowConsumed;
    for (std::int32_t k = 0; k < n; ++k) {
      // Entry k starts at first + k times the entry size, and the index sits kBeamIndexAt bytes
      // into it. With first 100, entries of 4 bytes and the index at 2, entry 2 is read at 110.
      const std::uint16_t beam = dev::LoadU16(image + first + P::kBeamEntryBytes * static_cast<std::uint32_t>(k) +
                                              P::kBeamIndexAt) &
                                 P::kBeamIndexMask;
      // An index at or beyond frameBeams is passed over, since degrees is only read for beams of
      // this frame.
      if (beam < beams && degrees[beam] > P::kDeepDegree) return true;
    }
  }
  return false;
}

namespace {

// x is picked before y in the pruning order.
inline bool PrunesBefore(const Candidate& x, const Candidate& y) {
  // The weakest goes first: fewer exclusive Shadows, then linked before unlinked, more misses,
  // less support, smaller area. A full tie returns false, so the scan in PruneCandidates stays
  // with the earlier one.
  if (x.exclusive != y.exclusive) return x.exclusive < y.exclusive;
  const bool lx = Ref<CandidatePiece>(x.pieces).off != 0, ly = Ref<CandidatePiece>(y.pieces).off != 0;
  if (lx != ly) return lx;
  if (x.misses != y.misses) return x.misses > y.misses;
  if (x.support != y.support) return x.support < y.support;
  // Here area is still the size. Only Candidates not yet taken are compared, and theirs has not
  // been replaced by a list reference.
  return static_cast<std::uint32_t>(x.area) < static_cast<std::uint32_t>(y.area);
}
}  // namespace

// Decides whether the Candidate just picked stays; rest is the list of those not picked yet. A
// linked Candidate stays under either policy, so the tests below weigh only those without a
// crossing.
template <typename P>
bool KeepsTaken(Candidate& c, Ref<Candidate> rest, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const bool links = Ref<CandidatePiece>(c.pieces).off != 0;
  const std::int32_t misses = c.misses;
  if constexpr (!P::kRechecksTakenAgainstRivals) {
    if (links || misses <= c.exclusive) return true;
    if (c.support < 3) return false;
    // The stored count may predate the freeing of Candidates picked earlier, so it is taken afresh
    // before it decides.
    c.exclusive = CountExclusiveOf(a, c);
    // With 1 miss, 3 exclusive Shadows are needed; 2 are not enough.
    return c.exclusive > misses + 1;
  } else {
    if (links) return true;
    if (c.support < 3) return false;
    // The stored count may settle the matter without a walk; only when it falls short are the
    // Shadows counted again.
    if (c.exclusive > misses + 1) return true;
    c.exclusive = CountExclusiveOf(a, c);
    if (c.exclusive > misses + 1) return true;
    // From here on there are no misses, so a single exclusive Shadow is enough. A Candidate
    // without one must be at least u in both directions and must not be covered by a stronger
    // rival.
    if (misses != 0) return false;
    if (c.exclusive != 0) return true;
    const Box b = BoxOf(a, c);
    const std::int32_t u = s.u;
    if (b.maxX - b.minX < u || b.maxY - b.minY < u) return false;
    // A rival must be more than half as large again: for an area of 100 the bound is 150, so 151
    // counts and 150 does not.
    const std::uint64_t bigger = Wide(c.area) * 3 / 2;
    // Only Candidates still to be picked are rivals; those taken earlier ranked as weaker.
    for (Candidate* o = Cand(a, rest); o != nullptr; o = Cand(a, o->next)) {
      const Box ob = BoxOf(a, *o);
      // Boxes that merely touch count as meeting here, unlike in PairCandidates.
      const bool meet = ob.minX <= b.maxX && ob.maxX >= b.minX && ob.minY <= b.maxY && ob.maxY >= b.minY;
      if (meet && Wide(o->area) > bigger && o->support >= c.support) return false;
    }
    return true;
  }
}

namespace {
inline bool KeepLone(Candidate& c, EngineStateCore& s) {
  // Three exclusive Shadows carry a Candidate whatever its size. With fewer it must measure at
  // least u both ways, and with none it also needs an active Track nearby.
  if (c.exclusive >= 3) return true;
  EngineArena& a = StateArena(s);
  const Box b = BoxOf(a, c);
  const std::int32_t u = s.u;
  if (b.maxX - b.minX < u || b.maxY - b.minY < u) return false;
  return c.exclusive >= 1 || NearActiveTrack(PolyOf(a, c), s);
}

// The Candidate becomes a single-axis TouchCandidate; false when its box is refused.
template <typename P>
bool ToSingleAxis(int axis, Candidate& c, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  // Must run before area is overwritten with the box offset, because unlinking reads the
  // predecessor from that field.
  UnlinkCandidate(axis, c, s);
  const std::uint32_t off = ArenaTake(a, FreeList::TopPolygon);
  if (off == 0) return false;
  Polygon& poly = PolyOf(a, c);
  const Box b = LoadBox(&poly);
  TouchBox& box = *a.At(Ref<TouchBox>{off});
  FillBox(box, b, b.maxX - b.minX, b.maxY - b.minY, static_cast<std::uint32_t>(PolygonArea(poly, StateClip(s))));
  // The flag is added to the miss count with OR, so the low bits still hold the misses while the
  // high bits tell the axis.
  c.misses = static_cast<std::uint8_t>(c.misses | (axis == 1 ? kSingleAxis1 : kSingleAxis0));
  c.settled = 0;
  // The record now follows the TouchCandidate layout, where the box reference lies in the place of
  // area. The polygon stays with it unchanged.
  c.area = off;
  c.shadows = Ref<ShadowCell>{};  // the use counts stay: the Shadows are still seen
  c.pieces = Ref<CandidatePiece>{};
  // The policy judges the centre along the coordinate this axis measures. A touch it declines is
  // not listed, yet the result is true, because only a refused box should stop ResolveLone.
  if (!P::ListsSingleAxis(s, axis, axis == 1 ? box.centreX : box.centreY)) return true;
  c.next = Ref<Candidate>{Ref<TouchCandidate>(s.touchCandidates).off};
  s.touchCandidates = Ref<TouchCandidate>{a.RefOf(&c).off};
  return true;
}

// Links a lone Candidate of the axis with its partner; false when refused.
inline bool LinkLone(int axis, Candidate& lone, Candidate& partner, EngineArena& a) {
  Link* l = NewLink(a);
  if (l == nullptr) return false;
  // InsertLink takes the axis-0 Candidate first, so the order of the two depends on which axis the
  // lone one belongs to.
  if (axis == 1) InsertLink(a, partner, *l, lone);
  else InsertLink(a, lone, *l, partner);
  return true;
}

// Lone Candidates of one axis; engine A searches partners on axis 1 only.
// A search walks the other axis's list; out of steps, the rest is left as
// when no link finds room.
template <typename P>
void ResolveLone(int axis, EngineStateCore& s, FrameSteps& steps) {
  // Takes each Candidate without links in turn: it is linked to a partner, dropped, or made a
  // single-axis touch. Candidates that already have links only get their mark cleared and their
  // exclusive count renewed.
  EngineArena& a = StateArena(s);
  std::uint32_t others = 0;
  for (Candidate* c = Cand(a, s.candidates[1 - axis]); c != nullptr; c = Cand(a, c->next)) ++others;
  for (Candidate* c = Cand(a, s.candidates[axis]); c != nullptr;) {
    if (steps.Spent()) return;
    // Read ahead, because c may be freed or moved to the touch list before the loop goes on.
    Candidate* next = Cand(a, c->next);
    c->settled = static_cast<std::uint8_t>(c->settled & ~kMark);
    // Counted at each turn, since dropping an earlier Candidate can leave a shared Shadow with a
    // single user.
    c->exclusive = CountExclusiveOf(a, *c);
    if (Ref<CandidatePiece>(c->pieces).off != 0) {
      c = next;
      continue;
    }
    const bool search = P::SearchesPartner(axis, c->exclusive);
    if (search) {
      steps.Spend(others);
      if (Candidate* p = FindLonePartner<P>(*c, s.candidates[1 - axis], s)) {
        // With no room for this link none is likely for the next, so the remaining Candidates are
        // left as they are.
        if (!LinkLone(axis, *c, *p, a)) return;
        c = next;
        continue;
      }
    }
    // Under a policy with kSearchedLoneSkipsKeepRule, a Candidate that searched in vain becomes a
    // single-axis touch without passing KeepLone.
    if (!(P::kSearchedLoneSkipsKeepRule && search) && !KeepLone(*c, s)) {
      DropCandidate(axis, *c, s);
      c = next;
      continue;
    }
    if (!ToSingleAxis<P>(axis, *c, s)) return;
    c = next;
  }
}

// Marks Candidates with exclusive support and more than two links, or with exactly two whose
// partners have no other link. The mark joins the link count in settled, so readers of the count
// must allow for bit 0x80.
inline void MarkCrowded(int axis, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  for (Candidate* c = Cand(a, s.candidates[axis]); c != nullptr; c = Cand(a, c->next)) {
    if (c->exclusive < 1) continue;
    if (c->settled > 2) {
      c->settled = static_cast<std::uint8_t>(c->settled | kMark);
    } else if (c->settled == 2) {
      bool quiet = true;
      for (Link* l = FirstLink(a, *c); l != nullptr; l = Lk(a, Next(*l, axis)))
        quiet = quiet && Of(a, *l, 1 - axis).settled <= 1;
      // The link count 2 together with kMark.
      if (quiet) c->settled = 0x82;
    }
  }
}
}  // namespace

// Rebuilds each Candidate list in pruning order without those that fail KeepsTaken, then marks
// faint Candidates, cuts links between two faint ones, and drops what is left without link or
// proof. Afterwards the lists are doubly linked through area, which UnlinkCandidate relies on.
template <typename P>
void PruneCandidates(EngineStateCore& s, const std::uint8_t* image, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  for (int axis = 0; axis < 2; ++axis) {
    Ref<Candidate> rest = s.candidates[axis];
    Ref<Candidate> head{}, tail{};
    std::uint32_t left = 0;
    for (Candidate* c = Cand(a, rest); c != nullptr; c = Cand(a, c->next)) ++left;
    while (rest) {
      // Each take walks the rest; out of steps, the rest is kept in its order.
      const bool choose = !steps.Spent();
      // The charge falls as the list shrinks: four Candidates cost 4 + 3 + 2 + 1 = 10 steps.
      if (choose) steps.Spend(left--);
      Candidate* pick = choose ? nullptr : Cand(a, rest);
      Candidate* pickPrev = nullptr;
      for (Candidate *c = Cand(a, rest), *prev = nullptr; choose && c != nullptr; prev = c, c = Cand(a, c->next))
        if (pick == nullptr || PrunesBefore(*c, *pick)) {
          pick = c;
          pickPrev = prev;
        }
      // The pick leaves the rest before it is judged, so KeepsTaken never compares a Candidate
      // with itself.
      if (pickPrev != nullptr) pickPrev->next = Ref<Candidate>(pick->next);
      else rest = pick->next;
      pick->next = Ref<Candidate>{};
      // Without steps there is no judging either: the head of the rest is taken unseen and kept.
      if (choose && !KeepsTaken<P>(*pick, rest, s)) {
        FreeCandidate(*pick, s);
        continue;
      }
      // From here area means the predecessor. This is possible only now, as PrunesBefore and
      // KeepsTaken have finished with the size of this Candidate.
      pick->area = tail.off;
      if (tail) Cand(a, tail)->next = a.RefOf(pick);
      else head = a.RefOf(pick);
      tail = a.RefOf(pick);
    }
    s.candidates[axis] = head;
  }
  // Axis 1 has to be marked completely first, because the axis-0 loop reads the partner's mark to
  // decide on each link.
  for (Candidate* b = Cand(a, s.candidates[1]); b != nullptr; b = Cand(a, b->next))
    if (!HasDeepBeam<P>(*b, s, image)) b->settled = static_cast<std::uint8_t>(b->settled | kMark);
  for (Candidate* c = Cand(a, s.candidates[0]); c != nullptr; c = Cand(a, c->next)) {
    if (HasDeepBeam<P>(*c, s, image)) continue;
    c->settled = static_cast<std::uint8_t>(c->settled | kMark);
    for (Link* l = FirstLink(a, *c); l != nullptr;) {
      // Saved before the link is detached, since DetachFromList clears its neighbours.
      Link* next = Lk(a, l->next0);
      Candidate& b = Of(a, *l, 1);
      if (b.settled & kMark) {
        // The link must leave both lists, or one Candidate would still reach it and count it. Each
        // detachment lowers settled by one and leaves the mark alone: 0x82 becomes 0x81.
        DetachFromList(a, *l, *c, 0);
        DetachFromList(a, *l, b, 1);
      }
      l = next;
    }
  }
  for (int axis = 0; axis < 2; ++axis)
    for (Candidate* c = Cand(a, s.candidates[axis]); c != nullptr;) {
      Candidate* next = Cand(a, c->next);
      // A link is enough to stay, even for a faint Candidate. Without one, the Candidate must be
      // unmarked and hold an exclusive Shadow.
      const bool keep = Ref<CandidatePiece>(c->pieces).off != 0 ||
                        ((c->settled & kMark) == 0 && (c->exclusive != 0 || HoldsExclusive(a, *c)));
      if (!keep) DropCandidate(axis, *c, s);
      c = next;
    }
}

// ---- Alignment ------------------------------------------------------------

namespace {
inline void MoveBoth(Candidate& c, Candidate& b, EngineStateCore& s, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s);
  Polygon& pc = PolyOf(a, c);
  Polygon& pb = PolyOf(a, b);
  // Both shifts are measured before either polygon moves, as the first move would change the
  // boxes. The shifts are opposite: with dx = 3, c moves by 3 and b by -3.
  const std::int32_t dx = BoxOverhangX(pc, pb), dy = BoxOverhangY(pc, pb);
  MovePolygon(pc, dx, dy, s, list);
  MovePolygon(pb, -dx, -dy, s, list);
}
}  // namespace

// ---- Pruning of crossings -------------------------------------------------

namespace {
// The bigger of a link's two neighbours on the axis-k list when it is above p's
// area: the previous first, then the next.
inline Link* BiggerNeighbour(EngineArena& a, Link& p, int axis) {
  if (Link* r = Lk(a, Prev(p, axis)); r != nullptr && Area(*r) > Area(p)) return r;
  if (Link* r = Lk(a, Next(p, axis)); r != nullptr && Area(*r) > Area(p)) return r;
  return nullptr;
}
// True for the first and the last link of a list, and so for a single one as well. Neighbours
// count whether alive or not.
inline bool AtListEnd(const Link& l, int axis) { return !Ref<Link>(Prev(l, axis)) || !Ref<Link>(Next(l, axis)); }
inline bool SettledLone(const Candidate& c) { return c.settled <= 1 && c.exclusive > 3; }

// The slim-end test of one side; true when p goes.
inline bool SlimEnd(std::int32_t ownMin, std::int32_t ownMax, std::int32_t pMin, std::int32_t pMax, std::int32_t u) {
  // m is the smaller reach of one interval into the other. With own 0..100, p 90..130 and u = 5, m
  // is min(10, 130) = 10, below both 4 * 5 = 20 and 100 / 4 = 25, so p goes.
  const std::int32_t m = Min(ownMax - pMin, pMax - ownMin);
  return m < 4 * u && m < (ownMax - ownMin) / 4;
}

// Phase 4's rival of s on the axis-k Candidate c; stay set when c alone keeps s.
inline Link* SmallRival(EngineArena& a, Link& l, int axis, Candidate& c, bool& stay) {
  // A Candidate with several links supplies the rival, released ones included; one with a single
  // link can only vouch for the link through stay. Since stay is not written on every path, the
  // caller has to set it first.
  if (c.settled > 1) return Rival(a, l, axis, false);
  if (c.exclusive == 0) return nullptr;
  // More than three exclusive Shadows, or support made up of nothing else, keeps the link without
  // a look at its shape.
  if (c.exclusive > 3 || c.exclusive == c.support) {
    stay = true;
    return nullptr;
  }
  const Box cb = BoxOf(a, c), sb = CrossBox(a, l);
  if (axis == 0) {
    // The crossing has to cover more than half the Candidate's width and lie strictly within the
    // middle third of its height: for a height of 90 that is between 30 and 60 from the top.
    const std::int32_t t = (cb.maxY - cb.minY) / 3;
    stay = l.width > ((cb.maxX - cb.minX) >> 1) && sb.minY > cb.minY + t && sb.maxY < cb.maxY - t;
  } else {
    // The same test with the coordinates exchanged, for a Candidate of axis 1.
    const std::int32_t t = (cb.maxX - cb.minX) / 3;
    stay = l.height > ((cb.maxY - cb.minY) >> 1) && sb.minX > cb.minX + t && sb.maxX < cb.maxX - t;
  }
  return nullptr;
}
}  // namespace

// ---- Elimination of ghosts ------------------------------------------------

namespace {
// Weighs x against the winner w and against r, its own alive rival on rivalAxis. In most cases x
// goes only when it is smaller than both, and a nearby Track raises the bar for releasing it.
inline bool SurvivesWinner(Link& x, Link& w, int rivalAxis, std::int32_t g, EngineStateCore& s) {
  EngineArena& a = StateArena(s);
  const Link* r = Rival(a, x, rivalAxis, true);
  const std::uint64_t xa = Area(x), wa = Area(w), ra = r != nullptr ? Area(*r) : 0;
  const std::uint64_t fourUnitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.fourUnitSq));
  const bool heavier = w.weight > x.weight;
  bool release;
  // Near a Track, x goes against a heavier winner only if smaller than both, and against any other
  // only if less than half of both. Without a rival it must be under a quarter of w and below
  // fourUnitSq.
  if (x.nearTrack != 0) {
    if (r != nullptr) release = heavier ? (xa < ra && xa < wa) : (2 * xa < wa && 2 * xa < ra);
    else release = xa < fourUnitSq && 4 * xa < wa;
  } else if (r == nullptr) {
    release = xa < fourUnitSq && 2 * xa < wa;
  } else if (!heavier) {
    // Equal weights: areas within a quarter pitch squared are equal, so beam
    // noise cannot decide between crossings of the same size.
    const std::uint64_t tol = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.unitSq)) / 4;
    // With unitSq at 400 the tolerance is 100: against areas of 1000 and 950, x goes only below
    // 850.
    release = xa + tol < wa && xa + tol < ra;
  } else if (xa >= wa) {
    // Here w is heavier although x is at least as large, so x goes only if it is small in itself
    // and its rival is larger.
    release = xa < ra && xa / 2 < wa && xa < fourUnitSq;
  } else if (xa < ra) {
    release = true;
  } else if (xa / 2 >= ra || xa >= fourUnitSq) {
    release = false;
  } else {
    // Widened so that a large area cannot wrap the product.
    const std::uint64_t threeU = 3u * static_cast<std::uint32_t>(s.u);
    // Now x is smaller than w but not than its rival, and the bound on the rival's area widens
    // with g. With ra = 90, u = 10 and g = 10 it is 90 * 40 / 30 = 120: an area of 100 goes, one
    // of 130 stays. The test for zero guards the division.
    release = threeU != 0 && xa < ra * (threeU + static_cast<std::uint64_t>(g)) / threeU;
  }
  return !release;
}
}  // namespace

// Each pass spends a step a link it looks at (the rescoring after a release
// included); out of steps, the pass stops where it is.
template <typename P>
void EliminateGhostsPass(int pass, Ref<Link> head, EngineStateCore& s, FrameSteps& steps) {
  // Runs one numbered pass over the links, which hang in ascending area from head. Released links
  // keep their place in the lists, so each pass checks weights for itself.
  EngineArena& a = StateArena(s);
  const std::int32_t u = s.u, half = s.halfUnit;
  const std::uint32_t unitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.unitSq));
  const std::uint32_t fourUnitSq = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.fourUnitSq));
  // Every release through this lambda renews the scores at once, so weights can change in the
  // middle of a walk and must be read afresh.
  auto release = [&](Link& l) { steps.Spend(ReleaseAndRescore(l, head, s)); };
  // The heaviest link that passes, the flagged one on equal weights, else the
  // earlier; none once the steps are spent.
  auto pickWinner = [&](auto passes) {
    Link* best = nullptr;
    // Returning nullptr ends the winner loops of passes 1 and 2, so they need no check of their
    // own.
    if (steps.Spent()) return best;
    std::uint32_t looked = 0;
    for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
      ++looked;
      if (!passes(*l)) continue;
      // Only a strictly better link replaces the best, so among equals the one earlier in the area
      // list, which is not larger, wins.
      if (best == nullptr || l->weight > best->weight ||
          (l->weight == best->weight && l->nearTrack != 0 && best->nearTrack == 0))
        best = l;
    }
    steps.Spend(looked);
    return best;
  };
  // Competitors toward the head, then toward the tail, of the axis-0 list, then of the axis-1 list.
  auto competitors = [&](Link& w, auto test) {
    for (int axis = 0; axis < 2; ++axis) {
      std::uint32_t looked = 0;
      // The next neighbour is read after test has run, possibly on a link just released; this
      // relies on released links keeping their neighbours.
      for (Link* x = Lk(a, Prev(w, axis)); x != nullptr; x = Lk(a, Prev(*x, axis)), ++looked) test(*x, axis);
      for (Link* x = Lk(a, Next(w, axis)); x != nullptr; x = Lk(a, Next(*x, axis)), ++looked) test(*x, axis);
      steps.Spend(looked);
    }
  };
  auto condemned = [&](Link& x, Link& w, int axis) {
    return !(axis == 0 ? SurvivesWinnerX(x, w, s) : SurvivesWinnerY(x, w, s));
  };
  switch (pass) {
    case 1: {
      // 1. Winners.
      while (Link* w = pickWinner([](const Link& l) { return l.weight > l.passMark; })) {
        // The mark stops this link from winning again, which lets the loop end, and it tells pass
        // 2 which links were winners.
        w->passMark = 255;
        competitors(*w, [&](Link& x, int axis) {
          if (x.weight == 1 && x.nearTrack == 0 && condemned(x, *w, axis)) release(x);
        });
      }
      break;
    }
    case 2: {
      // 2. Winners again.
      while (Link* w = pickWinner([](const Link& l) { return Alive(l) && l.passMark == 255; })) {
        // Any value but 255 would take the link out of this pass. Compared with pass 1,
        // competitors near a Track are now at risk too if their area is below unitSq.
        w->passMark = 254;
        competitors(*w, [&](Link& x, int axis) {
          if (x.weight == 1 && (x.nearTrack == 0 || Area(x) < unitSq) && condemned(x, *w, axis)) release(x);
        });
      }
      break;
    }
    case 3: {
      // 3. Neighbours.
      for (Link* r = Lk(a, head); r != nullptr && !steps.Spent(); r = Lk(a, r->nextArea)) {
        if (r->weight == 1) {
          // Small crossings go without a look at their surroundings. Near a Track the bound is
          // unitSq instead of fourUnitSq.
          if (Area(*r) < fourUnitSq && !(r->nearTrack != 0 && Area(*r) >= unitSq)) {
            release(*r);
            continue;
          }
          const Box rb = CrossBox(a, *r);
          // The reach applies to neighbours that share no Candidate with r but overlap it in one
          // coordinate; those that share one count at any distance. With u = 10 it is 130.
          const std::int32_t reach = 13 * u;
          bool fa = false, fb = false, fc = false, fd = false;
          std::uint32_t looked = 0;
          for (Link* n = Lk(a, head); n != nullptr; n = Lk(a, n->nextArea)) {
            ++looked;
            // Only alive crossings with a strictly larger area can speak against r, so equal ones
            // never condemn each other.
            if (n == r || !Alive(*n) || Area(*n) <= Area(*r)) continue;
            const Box nb = CrossBox(a, *n);
            if (Ref<Candidate>(n->candidate[0]) == Ref<Candidate>(r->candidate[0])) {
              (rb.minY < nb.minY ? fa : fb) = true;
            } else if (Ref<Candidate>(n->candidate[1]) == Ref<Candidate>(r->candidate[1])) {
              (rb.minX < nb.minX ? fc : fd) = true;
            } else if (nb.minY < rb.maxY && nb.maxY > rb.minY) {
              if (nb.minX < rb.maxX) fc = fc || Max(rb.minX - nb.maxX, 0) < reach;
              else fd = fd || nb.minX - rb.maxX < reach;
            } else if (nb.minX < rb.maxX && nb.maxX > rb.minX) {
              if (nb.minY < rb.maxY) fa = fa || Max(rb.minY - nb.maxY, 0) < reach;
              else fb = fb || nb.minY - rb.maxY < reach;
            }
          }
          steps.Spend(looked);
          // Flags are counted, not neighbours: several larger crossings that set the same flag
          // weigh as one.
          const int f = int(fa) + int(fb) + int(fc) + int(fd);
          // Two flags on weak support are only a guess: a Track of the last
          // frame there outweighs it (four fingers on a rectangle each have
          // two bigger crossings beside them).
          if (f >= 3 || (f == 2 && r->nearTrack == 0 && (Of(a, *r, 0).support < 3 || Of(a, *r, 1).support < 3)))
            release(*r);
        } else if (r->weight == 2) {
          // A crossing of weight 2 goes when it is narrower than half a unit in either direction;
          // near a Track it must be so in both.
          const bool thinW = r->width < half, thinH = r->height < half;
          if (r->nearTrack != 0 ? (thinW && thinH) : (thinW || thinH)) release(*r);
        }
      }
      break;
    }
    case 4: {
      // 4. Crowds: released crossings count as well.
      for (Link* l = Lk(a, head); l != nullptr && !steps.Spent(); l = Lk(a, l->nextArea)) {
        if (l->weight != 1 || Area(*l) >= unitSq) continue;
        const Box sb = CrossBox(a, *l);
        const std::int32_t reach = 5 * u;
        int crowd = 0;
        std::uint32_t looked = 0;
        // The search ends with the third larger crossing in reach, as more would not change the
        // outcome.
        for (Link* p = Lk(a, head); p != nullptr && crowd < 3; p = Lk(a, p->nextArea)) {
          ++looked;
          if (p == l || Area(*p) <= Area(*l)) continue;
          const Box pb = CrossBox(a, *p);
          if (pb.maxX > sb.minX - reach && pb.minX < sb.maxX + reach && pb.maxY > sb.minY - reach &&
              pb.minY < sb.maxY + reach)
            ++crowd;
        }
        if (crowd == 3) {
          ReleaseLink(*l, s);
          // Scores are renewed only from the next link on, the part of the ascending list this
          // pass has yet to visit.
          looked += ScoreLinks(l->nextArea, s);
        }
        steps.Spend(looked);
      }
      break;
    }
    case 5: {
      // 5. Ends.
      auto firstAliveFrom = [&](Link& l, int axis) -> Link* {
        // Meant for a link at an end of its list: from the front the search runs forward,
        // otherwise backward, so it finds the nearest alive link inward.
        const bool forward = !Ref<Link>(Prev(l, axis));
        for (Link* n = Lk(a, forward ? Next(l, axis) : Prev(l, axis)); n != nullptr;
             n = Lk(a, forward ? Next(*n, axis) : Prev(*n, axis)))
          if (Alive(*n)) return n;
        return nullptr;
      };
      while (!steps.Spent()) {
        Link* pick = nullptr;
        std::int32_t pickSum = 0;
        std::uint32_t looked = 0;
        for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
          ++looked;
          if (!Alive(*l) || l->passMark == 251) continue;
          const std::int32_t n0 = Of(a, *l, 0).settled, n1 = Of(a, *l, 1).settled;
          // Both Candidates must have another link to fall back on. A crossing near a Track is
          // exempt once its area reaches fourUnitSq.
          if (n0 <= 1 || n1 <= 1 || (l->nearTrack != 0 && Area(*l) >= fourUnitSq)) continue;
          // The least connected crossing comes first, and on equal sums the one earlier in the
          // area list.
          if (pick == nullptr || n0 + n1 < pickSum) {
            pick = l;
            pickSum = n0 + n1;
          }
        }
        steps.Spend(looked);
        if (pick == nullptr) break;
        // Set before any test can skip the link, so that it is not picked again and the loop comes
        // to an end.
        pick->passMark = 251;
        if (!AtListEnd(*pick, 0) || !AtListEnd(*pick, 1)) continue;
        Link* n1 = firstAliveFrom(*pick, 0);
        Link* n2 = firstAliveFrom(*pick, 1);
        if (n1 == nullptr || n2 == nullptr) continue;
        const Box pb = CrossBox(a, *pick);
        const bool near1 = BoxGap(pb, CrossBox(a, *n1)) < 2 * u, near2 = BoxGap(pb, CrossBox(a, *n2)) < 2 * u;
        bool drop = false;
        // The sum is at least 4, since both counts exceed 1. Above 4 one alive neighbour closer
        // than 2 * u is enough. At exactly 4 both must be close, or the single close one must be
        // more than twice as large: an area of 40 goes beside 100, one of 60 stays.
        if (pickSum > 4) drop = near1 || near2;
        else if (pickSum == 4)
          drop = near1 ? (near2 || Area(*pick) < Area(*n1) / 2) : (near2 && Area(*pick) < Area(*n2) / 2);
        if (drop) ReleaseLink(*pick, s);
      }
      break;
    }
    case 6: {
      // 6. Single supports.
      auto thinRun = [&](const Candidate& c) {
        // Looking at the first cell is enough, since this is asked only of Candidates with a
        // support of 1.
        const ShadowCell* cell = a.At(Ref<ShadowCell>(c.shadows));
        return cell != nullptr && (a.At(Ref<Shadow>(cell->shadow))->blockedCount & ~kShadowConsumed) <= 1;
      };
      for (Link* l = Lk(a, head); l != nullptr; l = Lk(a, l->nextArea)) {
        if (!Alive(*l)) continue;
        const Candidate& c0 = Of(a, *l, 0);
        const Candidate& c1 = Of(a, *l, 1);
        if (c0.support != 1 || c1.support != 1) continue;
        const bool few = P::FewExclusive(c0.exclusive, c1.exclusive, l->nearTrack);
        // Released without new scores; the remaining links of this pass are judged on the weights
        // they already have.
        if (few && (thinRun(c0) || thinRun(c1))) ReleaseLink(*l, s);
      }
      break;
    }
    default: break;
  }
}

template <typename P>
void EliminateGhosts(Ref<Link> head, EngineStateCore& s, FrameSteps& steps) {
  // The order matters: pass 2 looks for the marks left by pass 1, and each later pass judges only
  // what the earlier ones left alive.
  for (int pass = 1; pass <= kGhostPasses; ++pass) EliminateGhostsPass<P>(pass, head, s, steps);
}

// ---- The stage ------------------------------------------------------------

namespace {
// The first four bytes of two records summed as one little-endian number;
// settled takes the crossing's mark (0 unless the policy marks it).
inline void AddHead(Candidate& into, const Candidate& c1, const Candidate& c0, std::uint8_t mark = 0) {
  // Adds misses, support, exclusive and settled in one go; 1 and 2 misses give 3, supports 4 and 3
  // give 7. A byte sum above 255 would carry into the next field. Both records are read before the
  // store, so into may be c0 itself.
  std::uint32_t sum = dev::LoadU32(&c0.misses.raw[0]) + dev::LoadU32(&c1.misses.raw[0]);
  dev::StoreU32(&into.misses.raw[0], sum);
  into.settled = mark;
}

// A crossing whose two Candidates cross at most one other Candidate each:
// the corners of a rectangle or an L, never a crossing inside a row or
// column that crosses several others.
template <typename P>
std::uint8_t CrossingMark(std::uint8_t links0, std::uint8_t links1) {
  // Two links on each side still count as paired; a third on either side gives 0.
  if constexpr (P::kMarksPairedCrossings) return links0 <= 2 && links1 <= 2 ? kPairedCrossing : 0;
  return 0;
}

inline void FillFromLink(TouchBox& box, EngineArena& a, const Link& l) {
  FillBox(box, CrossBox(a, l), l.width, l.height, l.area);
}

inline void PushTouch(EngineStateCore& s, Candidate& t) {
  EngineArena& a = StateArena(s);
  // Pushed at the front, so the touch list runs opposite to the order of creation.
  t.next = Ref<Candidate>{Ref<TouchCandidate>(s.touchCandidates).off};
  s.touchCandidates = Ref<TouchCandidate>{a.RefOf(&t).off};
}

// Steps 11 and 12: the axis-1 records back, the alive links become
// TouchCandidates. Out of steps, the crossings are not all resolved: each
// axis-0 Candidate becomes at most one, as when no record finds room.
template <typename P>
void MakeTouchCandidates(EngineStateCore& s, const FrameSteps& steps) {
  // Turns each alive link into a touch that takes over the link's crossing polygon. Axis 1 is
  // tidied first, because the sums made for axis 0 read the exclusive counts set there.
  EngineArena& a = StateArena(s);
  for (Candidate* c1 = Cand(a, s.candidates[1]); c1 != nullptr;) {
    Candidate* next = Cand(a, c1->next);
    // Only the polygon goes back in every case; the record of a Candidate that still has crossings
    // must stay readable for AddHead.
    ArenaFree(a, FreeList::TopPolygon, Ref<Polygon>(c1->polygon).off);
    if (c1->misses == kDeadCandidate || c1->settled == 0) ArenaFree(a, FreeList::TopRecord24, a.RefOf(c1).off);
    else if (c1->settled > 1) c1->exclusive = 0;
    c1 = next;
  }
  std::uint16_t count = 0;
  for (Candidate* c0 = Cand(a, s.candidates[0]); c0 != nullptr;) {
    Candidate* next0 = Cand(a, c0->next);
    if (c0->misses == kDeadCandidate || c0->settled == 0) {
      ArenaFree(a, FreeList::TopPolygon, Ref<Polygon>(c0->polygon).off);
      ArenaFree(a, FreeList::TopRecord24, a.RefOf(c0).off);
      c0 = next0;
      continue;
    }
    Link* l = FirstLink(a, *c0);
    // Saved before the loop counts settled down, since CrossingMark needs the original number.
    const std::uint8_t links0 = c0->settled;
    if (c0->settled > 1) c0->exclusive = 0;
    // All crossings but the last get a new record; the last one reuses c0. With three links that
    // makes two new records.
    for (; l != nullptr && c0->settled > 1; l = Lk(a, l->next0)) {
      if (!Alive(*l)) continue;
      // Spent steps act like a refused record: the loop breaks at an alive link, which c0 itself
      // then takes over.
      const std::uint32_t rec = steps.Spent() ? 0 : ArenaTake(a, FreeList::TopRecord24);
      const std::uint32_t boxOff = rec != 0 ? ArenaTake(a, FreeList::TopPolygon) : 0;
      if (boxOff == 0) {
        // A record without a box is of no use, so it is returned at once.
        if (rec != 0) ArenaFree(a, FreeList::TopRecord24, rec);
        break;
      }
      FillFromLink(*a.At(Ref<TouchBox>{boxOff}), a, *l);
      Candidate& t = *a.At(Ref<Candidate>{rec});
      AddHead(t, Of(a, *l, 1), *c0, CrossingMark<P>(links0, Of(a, *l, 1).settled));
      t.polygon = Ref<Polygon>(l->crossing);
      t.area = boxOff;
      t.shadows = Ref<ShadowCell>{};
      t.pieces = Ref<CandidatePiece>{};
      PushTouch(s, t);
      ++count;
      c0->settled = static_cast<std::uint8_t>(c0->settled - 1);
    }
    while (l != nullptr && !Alive(*l)) l = Lk(a, l->next0);
    if (l != nullptr) {
      // The Candidate's own polygon is no longer needed, and its block is the size of a TouchBox,
      // so it becomes the box without asking the arena. The crossing takes its place as polygon.
      const std::uint32_t boxOff = Ref<Polygon>(c0->polygon).off;
      FillFromLink(*a.At(Ref<TouchBox>{boxOff}), a, *l);
      AddHead(*c0, Of(a, *l, 1), *c0, CrossingMark<P>(links0, Of(a, *l, 1).settled));
      c0->polygon = Ref<Polygon>(l->crossing);
      c0->area = boxOff;
      c0->shadows = Ref<ShadowCell>{};
      c0->pieces = Ref<CandidatePiece>{};
      PushTouch(s, *c0);
      ++count;
    }
    c0 = next0;
  }
  // Counts only the crossings made here, not the single-axis touches that ResolveLone may have
  // listed.
  if constexpr (P::kCountsTouchCandidates) s.touchCandidateCount = count;
}
}  // namespace

template <typename P>
void ResolveGhosts(EngineStateCore& s, const std::uint8_t* image, drawing::DisplayList* list, FrameSteps& steps) {
  EngineArena& a = StateArena(s);
  // 1. The link lists start empty; the byte that counts links is cleared.
  s.touchCandidates = Ref<TouchCandidate>{};
  for (int axis = 0; axis < 2; ++axis)
    for (Candidate* c = Cand(a, s.candidates[axis]); c != nullptr; c = Cand(a, c->next)) {
      c->pieces = Ref<CandidatePiece>{};
      c->settled = 0;
    }
  // 2-3.
  PairCandidates<P>(s, steps);
  PruneCandidates<P>(s, image, steps);
  // 4.
  for (Candidate* c = Cand(a, s.candidates[0]); c != nullptr; c = Cand(a, c->next)) {
    // FindLonePartner compares settled with 1, so a mark left by the pruning would rule a
    // Candidate out as partner. Axis 0 is prepared here because the search for axis 1 comes first;
    // ResolveLone does the same for its own axis.
    c->settled = static_cast<std::uint8_t>(c->settled & ~kMark);
    c->exclusive = CountExclusiveOf(a, *c);
  }
  // 5-6. Lone Candidates of axis 1, then of axis 0.
  ResolveLone<P>(1, s, steps);
  // Axis 0 comes second and so sees the links just made for axis 1: a Candidate linked there is no
  // longer lone.
  ResolveLone<P>(0, s, steps);
  // 7.
  MarkCrowded(0, s);
  MarkCrowded(1, s);
  // 8. Alignment; the axis-1 link lists are rebuilt by the crossing step.
  for (Candidate* c = Cand(a, s.candidates[0]); c != nullptr; c = Cand(a, c->next)) AlignPairX(*c, s, list);
  for (Candidate* b = Cand(a, s.candidates[1]); b != nullptr; b = Cand(a, b->next)) {
    // Runs before pieces is cleared, while the links of b can still be reached from it.
    AlignPairY(*b, s, list);
    b->pieces = Ref<CandidatePiece>{};
  }
  // 9-10.
  Ref<Link> head = CrossCandidates(s, list, steps);
  // The pruning may take out the first link, so the head it returns replaces the old one.
  head = PruneCrossings(head, s, steps);
  IndexShadowUsers(s.candidates[0], s);
  IndexShadowUsers(s.candidates[1], s);
  // The elimination reads weights from its first comparison on, so all links are scored once
  // before it starts.
  ScoreLinks(head, s);
  HoldShadowBeams(s, image);
  EliminateGhosts<P>(head, s, steps);
  // 11-12.
  MakeTouchCandidates<P>(s, steps);
  // 13. Every link goes, and with them the frame's Shadows.
  ArenaDropToShadowMark(a);
  // 14. The engine's answer to the device.
  P::OnResolveEnd(s);
}

// Instantiated in each engine's folder.

#define ENGINE_GHOST_POLICY(P)                                                                  \
  template void PairCandidates<P>(EngineStateCore&, FrameSteps&);                               \
  template Candidate* FindLonePartner<P>(Candidate&, Ref<Candidate>, EngineStateCore&);         \
  template void PruneCandidates<P>(EngineStateCore&, const std::uint8_t*, FrameSteps&);         \
  template bool HasDeepBeam<P>(const Candidate&, EngineStateCore&, const std::uint8_t*);        \
  template void EliminateGhosts<P>(Ref<CandidateLink>, EngineStateCore&, FrameSteps&);          \
  template void EliminateGhostsPass<P>(int, Ref<CandidateLink>, EngineStateCore&, FrameSteps&); \
  template bool KeepsTaken<P>(Candidate&, Ref<Candidate>, EngineStateCore&);                    \
  template void ResolveGhosts<P>(EngineStateCore&, const std::uint8_t*, drawing::DisplayList*, FrameSteps&);

}  // namespace engine
