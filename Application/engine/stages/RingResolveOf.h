// The parts of the ring-candidate resolve stage that engines F and G run
// alike: the angle-weighted centre of a Candidate's rays, the beams marked
// under a used Shadow, and the ghost removal with its score and evidence.
#pragma once
#include <concepts>
#include <cstdint>

#include "device/ByteOrder.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/RingCandidates.h"

namespace engine::ringcand {

inline constexpr std::int32_t kBaseWeight = 15;
inline constexpr std::int32_t kMostWeight = 90;

// A Shadow kind's axis: kinds 4-6 lie along y.
inline bool AlongY(const ShadowF& sh) {
  const std::uint8_t kind = sh.flags & 0x0F;
  return kind >= 4 && kind <= 6;
}

// The centre (cx, cy: the box's middle on entry) moved to the weighted mean
// of the box's middle (weight 15) and every crossing of two lines inside the
// box widened by u (weight the angle between them, at most 90). Line is any
// record with x1, y1, x2, y2 and a direction (above 360: none). False when
// the weight stays 15 and the Candidate has a miss.
template <typename Line>
bool CrossingCentre(const Line* lines, std::int32_t count, const Box& box, std::int32_t u, bool missed,
                    std::int32_t& cx, std::int32_t& cy) {
  if (count < 2) return true;
  std::int64_t w = kBaseWeight, sx = std::int64_t{kBaseWeight} * cx, sy = std::int64_t{kBaseWeight} * cy;
  for (std::int32_t i = 0; i < count; ++i)
    for (std::int32_t j = i + 1; j < count; ++j) {
      const Line& li = lines[i];
      const Line& lj = lines[j];
      Point p{};
      if (IntersectLines(p, Point{li.x1, li.y1}, Point{li.x2, li.y2}, Point{lj.x1, lj.y1}, Point{lj.x2, lj.y2}) == 0)
        continue;
      if (p.x < box.minX - u || p.x > box.maxX + u || p.y < box.minY - u || p.y > box.maxY + u) continue;
      const std::int32_t di = static_cast<std::uint16_t>(li.direction), dj = static_cast<std::uint16_t>(lj.direction);
      std::int32_t diff = di > 360 || dj > 360 ? 0 : (di > dj ? di - dj : dj - di);
      if (diff > 180) diff = 360 - diff;
      const std::int32_t weight = diff < kMostWeight ? diff : kMostWeight;
      sx += std::int64_t{p.x} * weight;
      sy += std::int64_t{p.y} * weight;
      w += weight;
    }
  if (w == kBaseWeight && missed) return false;
  cx = static_cast<std::int32_t>(sx / w);
  cy = static_cast<std::int32_t>(sy / w);
  return true;
}

// A used Shadow's run and up to n beams on each side of it in its group's
// list [lo, hi] (image offsets of the u16 references) get the held flag and
// a zero counter; a Shadow without a first beam, at an open end, marks the
// first n beams of the list, or the last n when `highEnd`.
inline void MarkShadowRun(std::uint8_t* words, const std::uint8_t* image, const ShadowF& sh, std::uint32_t lo,
                          std::uint32_t hi, std::uint32_t n, bool highEnd) {
  auto mark = [&](std::uint32_t entryAt) {
    const std::uint32_t beam = dev::LoadU16(image + entryAt) & scanimage::kReferenceIndexMask;
    std::uint8_t* w = words + 4 * beam;
    dev::StoreU32(w, (dev::LoadU32(w) & ~beamword::kCounter) | beamword::kHold);
  };
  const std::uint32_t at = sh.firstBeam;
  if (at != 0) {
    const std::uint32_t run = static_cast<std::uint16_t>(sh.blockedCount);
    for (std::uint32_t k = 1; k <= n && at >= lo + 2u * k; ++k) mark(at - 2u * k);
    for (std::uint32_t k = 0; k < run && at + 2 * k <= hi; ++k) mark(at + 2 * k);
    const std::uint32_t after = at + 2 * run;
    for (std::uint32_t k = 0; k < n && after + 2 * k <= hi; ++k) mark(after + 2 * k);
  } else if (highEnd) {
    for (std::uint32_t k = 0; k < n && hi >= lo + 2 * k; ++k) mark(hi - 2 * k);
  } else {
    for (std::uint32_t k = 0; k < n && lo + 2 * k <= hi; ++k) mark(lo + 2 * k);
  }
}

// The ghost removal over a policy P:
//   State, Group                     the engine's records
//   CandidateList (s)                LeRef<CandidateF>& of the frame
//   FirstGroup (s), NextGroup (s, g) the ShadowGroupList
//   GroupKind (g)                    its kind byte
//   Drop (c, s)                      a Candidate already unlinked, freed with what the gating gave it
//   kOnceIsExactlyOne                a Shadow counts as used once at one user only (else at 0 too)
//   kAxesFromDescription             whether the description's groups tell the axes that have one
//                                    (HasAxisGroup (s, axis)), or the kinds of this frame's listed groups
template <typename P>
concept RingGhostPolicy = requires(typename P::State& s, const typename P::Group& g, CandidateF& c) {
  { P::CandidateList(s) } -> std::convertible_to<LeRef<CandidateF>&>;
  { P::FirstGroup(s) } -> std::convertible_to<typename P::Group*>;
  { P::NextGroup(s, g) } -> std::convertible_to<typename P::Group*>;
  { P::GroupKind(g) } -> std::convertible_to<std::uint8_t>;
  P::Drop(c, s);
  { P::kOnceIsExactlyOne } -> std::convertible_to<bool>;
  { P::kAxesFromDescription } -> std::convertible_to<bool>;
}
&&(!P::kAxesFromDescription || requires(const typename P::State& s) {
  { P::HasAxisGroup(s, 0) } -> std::convertible_to<bool>;
});

template <RingGhostPolicy P>
struct RingGhostsOf {
  using State = typename P::State;

  static CandidateF* Cand(EngineArena& a, Ref<CandidateF> r) { return a.At(r); }
  static ShadowF& ShadowAt(EngineArena& a, const RingCellF& cell) { return *a.At(Ref<ShadowF>(cell.shadow)); }
  static bool UsedOnce(const ShadowF& sh) { return P::kOnceIsExactlyOne ? sh.useCount == 1 : sh.useCount <= 1; }

  // What a user adds to the score of another user of its shared Shadow.
  static std::int32_t Weight(const CandidateF& c) { return c.exclusive >= 3 ? 32 : c.exclusive == 1 ? 16 : 0; }
  static constexpr std::int32_t kMostScore = 0xF0;

  // During the removal a shared Shadow's first-beam field holds its list of
  // users in the low 24 bits and, in the top byte, the sum of their weights
  // held at most at the score's top (a sum only grows: a ghost that goes
  // weighs nothing). Offsets of 24 bits or more leave the lists walked.
  static constexpr std::uint32_t kSumShift = 24;
  static constexpr std::uint32_t kUsersMask = (1u << kSumShift) - 1;
  struct Lists {
    bool summed = false;
    std::uint32_t Users(const ShadowF& sh) const { return sh.firstBeam & (summed ? kUsersMask : ~0u); }
  };
  static std::int32_t SumOfUsers(EngineArena& a, const Lists& lists, const ShadowF& sh, const CandidateF* self) {
    std::int32_t sum = 0;
    for (const UserCellF* u = a.At(Ref<UserCellF>{lists.Users(sh)}); u != nullptr; u = a.At(Ref<UserCellF>(u->next))) {
      const CandidateF* other = a.At(Ref<CandidateF>(u->candidate));
      if (other != self) sum += Weight(*other);
    }
    return sum;
  }
  static void Resum(EngineArena& a, const Lists& lists, ShadowF& sh) {
    const std::int32_t sum = SumOfUsers(a, lists, sh, nullptr);
    sh.firstBeam = lists.Users(sh) | static_cast<std::uint32_t>(sum < kMostScore ? sum : kMostScore) << kSumShift;
  }

  // An unconfirmed Candidate's score: 16 without a Track, and for every
  // other user of a shared Shadow 32 when that one has more than 2 exclusive
  // Shadows, 16 when it has 1; its Shadows used once and not weak counted.
  // From the sums, its own weight is 0: it was unconfirmed when they were
  // last counted.
  static void Score(EngineArena& a, CandidateF& c, const Lists& lists) {
    const std::uint8_t misses = c.misses & 0x0F;
    std::int32_t score = c.match == 0 ? 16 : 0;
    ForEachCell(a, c, [&](RingCellF& cell) {
      const ShadowF& sh = ShadowAt(a, cell);
      if (sh.useCount > 1) {
        score += lists.summed ? static_cast<std::int32_t>(sh.firstBeam >> kSumShift) : SumOfUsers(a, lists, sh, &c);
      } else if (UsedOnce(sh) && !shadowf::Hard(sh)) {
        c.exclusive = static_cast<std::uint8_t>(c.exclusive + 1);
      }
    });
    c.misses = static_cast<std::uint8_t>(misses | (score < kMostScore ? score : kMostScore));
  }

  static void ScoreCandidates(EngineArena& a, State& s) {
    for (CandidateF* c = Cand(a, P::CandidateList(s)); c != nullptr; c = Cand(a, c->next))
      if (c->exclusive == 0) Score(a, *c, Lists{});
  }

  static void EliminateGhosts(EngineArena& a, State& s) {
    LeRef<CandidateF>& head = P::CandidateList(s);
    // 1. Protection, and each shared Shadow's list of users (the first-beam
    // field, cleared by the beam marking).
    Lists lists{.summed = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.capacity)) <
                          kUsersMask - kArenaHeaderSize};
    for (CandidateF* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
      if (c->exclusive == 0 && c->misses == 0 && c->match > 0) c->exclusive = 1;
      ForEachCell(a, *c, [&](RingCellF& cell) {
        ShadowF& sh = ShadowAt(a, cell);
        if (sh.firstBeam > kUsersMask) lists.summed = false;
        if (sh.useCount <= 1) return;
        const std::uint32_t off = ArenaTake(a, FreeList::TopCell);
        if (off == 0) return;
        UserCellF& u = *a.At(Ref<UserCellF>{off});
        u.candidate = a.RefOf(c);
        u.next = Ref<UserCellF>{static_cast<std::uint32_t>(sh.firstBeam)};
        sh.firstBeam = off;
      });
    }
    // Each list summed once, from its head's Candidate.
    if (lists.summed)
      for (CandidateF* c = Cand(a, head); c != nullptr; c = Cand(a, c->next))
        ForEachCell(a, *c, [&](RingCellF& cell) {
          ShadowF& sh = ShadowAt(a, cell);
          const UserCellF* u = a.At(Ref<UserCellF>{lists.Users(sh)});
          if (u != nullptr && a.At(Ref<CandidateF>(u->candidate)) == c) Resum(a, lists, sh);
        });
    // 2. The highest-scoring unconfirmed Candidate goes, one at a time
    // (ties: fewer strong Shadows, then the earlier). A score is final once
    // counted in the pass: a later Candidate changes only what the earlier
    // ones count in the next.
    for (;;) {
      CandidateF* worst = nullptr;
      CandidateF* beforeWorst = nullptr;
      for (CandidateF *before = nullptr, *c = Cand(a, head); c != nullptr; before = c, c = Cand(a, c->next)) {
        if (c->exclusive != 0) continue;
        Score(a, *c, lists);
        if (c->exclusive != 0) {
          if (lists.summed && Weight(*c) != 0)
            ForEachCell(a, *c, [&](RingCellF& cell) {
              ShadowF& sh = ShadowAt(a, cell);
              if (lists.Users(sh) != 0) Resum(a, lists, sh);
            });
          continue;
        }
        if (worst == nullptr || c->misses > worst->misses ||
            (c->misses == worst->misses && c->closed < worst->closed)) {
          worst = c;
          beforeWorst = before;
        }
      }
      if (worst == nullptr) break;
      // It leaves the Shadows' lists of users, then the list.
      ForEachCell(a, *worst, [&](RingCellF& cell) {
        ShadowF& sh = ShadowAt(a, cell);
        if (lists.Users(sh) == 0) return;
        Ref<UserCellF> prev{};
        for (Ref<UserCellF> r{lists.Users(sh)}; r;) {
          UserCellF& u = *a.At(r);
          const Ref<UserCellF> next = u.next;
          if (a.At(Ref<CandidateF>(u.candidate)) == worst) {
            if (prev) a.At(prev)->next = next;
            else sh.firstBeam = (sh.firstBeam & ~lists.Users(sh)) | next.off;
            ArenaFree(a, FreeList::TopCell, r.off);
            break;
          }
          prev = r;
          r = next;
        }
      });
      if (beforeWorst != nullptr) beforeWorst->next = Ref<CandidateF>(worst->next);
      else head = Ref<CandidateF>(worst->next);
      P::Drop(*worst, s);
    }
    // 3. The evidence mask the tracker reads: 0x40 / 0x80 left set, no x / y
    // Shadow; 0x10 / 0x20 left set, no exclusive closed x / y Shadow.
    bool axis0 = false, axis1 = false;
    if constexpr (P::kAxesFromDescription) {
      axis0 = P::HasAxisGroup(s, 0);
      axis1 = P::HasAxisGroup(s, 1);
    } else {
      for (typename P::Group* g = P::FirstGroup(s); g != nullptr; g = P::NextGroup(s, *g))
        (P::GroupKind(*g) <= 3 ? axis0 : axis1) = true;
    }
    for (CandidateF* c = Cand(a, head); c != nullptr; c = Cand(a, c->next)) {
      c->exclusive = 0;
      std::uint8_t b = static_cast<std::uint8_t>((c->misses & 0x0F) | (axis0 ? 0x50 : 0) | (axis1 ? 0xA0 : 0));
      ForEachCell(a, *c, [&](RingCellF& cell) {
        // A sum lies only on a Shadow of a kept user.
        ShadowF& sh = ShadowAt(a, cell);
        sh.firstBeam = lists.Users(sh);
        if (shadowf::Hard(sh)) return;
        const bool y = AlongY(sh);
        b = static_cast<std::uint8_t>(b & ~(y ? 0x80 : 0x40));
        if (sh.useCount == 1) {
          c->exclusive = static_cast<std::uint8_t>(c->exclusive + 1);
          if (!shadowf::Open(sh)) b = static_cast<std::uint8_t>(b & ~(y ? 0x20 : 0x10));
        }
      });
      c->misses = b;
    }
  }
};

}  // namespace engine::ringcand
