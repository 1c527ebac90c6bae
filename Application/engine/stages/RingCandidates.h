// The ring-candidate records of engine F's Part, which engine G shares: a
// 16-byte Shadow, the 24-byte Candidate whose Shadows form a circular ring
// of 8-byte cells, and the piece one refinement step cuts; the pair maker,
// the ring walks, and the split of Candidates into their pieces.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Arena.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/Record.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/EngineState.h"

namespace engine::ringcand {

#pragma pack(push, 1)
// One run of a group (low end, a group's Shadows back to back). Low and high
// are the near and far edges (e0, e1, e2, e3), side 1 then side 2.
struct ShadowF {
  Le<std::int16_t> low1, low2, high1, high2;
  Le<std::uint8_t> useCount;       // Candidates (and kept pieces) whose ring holds it
  Le<std::uint8_t> flags;          // the kind byte; 0x10 hard, 0x40 / 0x80 open at the low / high end
  Le<std::uint16_t> blockedCount;  // 0 for an open-end Shadow
  Le<std::uint32_t> firstBeam;     // image offset of the run's first beam entry; 0 none
};

struct CandidateF;

// One cell of a Candidate's shadow ring.
struct RingCellF {
  LeRef<ShadowF> shadow;
  LeRef<RingCellF> next;
};

struct PieceF;

struct CandidateF {
  Le<std::uint8_t> misses;     // refining groups that had no Shadow over it
  Le<std::uint8_t> closed;     // closed Shadows of its ring
  Le<std::uint8_t> exclusive;  // closed Shadows no other Candidate uses, as last counted
  Le<std::uint8_t> match;      // the tracker's match state; 0 when made
  LeRef<Polygon> polygon;
  Le<std::uint32_t> area;  // PolygonArea; from the resolve stage on its centre record
  LeRef<RingCellF> ring;   // circular
  LeRef<PieceF> pieces;    // the refinement in progress; reused by the resolve stage
  LeRef<CandidateF> next;
};

// A cut of a Candidate by one Shadow (low end, during one refinement step).
struct PieceF {
  Le<std::int32_t> area;
  LeRef<Polygon> polygon;
  LeRef<ShadowF> shadow;
  LeRef<PieceF> next;
};
#pragma pack(pop)
static_assert(sizeof(ShadowF) == 16);
static_assert(offsetof(ShadowF, useCount) == 8);
static_assert(offsetof(ShadowF, blockedCount) == 10);
static_assert(offsetof(ShadowF, firstBeam) == 12);
static_assert(sizeof(RingCellF) == kCellSize);
static_assert(sizeof(CandidateF) == kRecord24Size);
static_assert(offsetof(CandidateF, polygon) == 4);
static_assert(offsetof(CandidateF, area) == 8);
static_assert(offsetof(CandidateF, ring) == 12);
static_assert(offsetof(CandidateF, pieces) == 16);
static_assert(offsetof(CandidateF, next) == 20);
static_assert(sizeof(PieceF) == 16);

namespace shadowf {
inline constexpr std::uint8_t kHard = 0x10;
inline constexpr std::uint8_t kOpen = 0x40;
inline constexpr std::uint8_t kOpenHigh = 0x80;
inline bool Hard(const ShadowF& sh) { return (sh.flags & kHard) != 0; }
inline bool Open(const ShadowF& sh) { return static_cast<std::uint8_t>(sh.flags) >= kOpen; }
inline bool OpenHigh(const ShadowF& sh) { return static_cast<std::uint8_t>(sh.flags) >= kOpenHigh; }
inline bool OpenLow(const ShadowF& sh) { return Open(sh) && !OpenHigh(sh); }
// Neither hard nor open.
inline bool Closed(const ShadowF& sh) { return static_cast<std::uint8_t>(sh.flags) < kOpen && !Hard(sh); }
}  // namespace shadowf

// The pair policy of the shared NewCandidatePairOf: F's records, a ring, the
// closed Shadows counted.
struct PairRingF {
  using Shadow = ShadowF;
  using Candidate = CandidateF;
  using Cell = RingCellF;
  static constexpr bool kRing = true;
  static bool Counts(const ShadowF& sh) { return shadowf::Closed(sh); }
};

// Each cell of a Candidate's ring, from its head once round.
template <typename F>
void ForEachCell(EngineArena& a, const CandidateF& c, F f) {
  RingCellF* head = a.At(Ref<RingCellF>(c.ring));
  if (head == nullptr) return;
  RingCellF* cell = head;
  do {
    RingCellF* next = a.At(Ref<RingCellF>(cell->next));
    f(*cell);
    cell = next;
  } while (cell != nullptr && cell != head);
}
// The cell at `off` becomes the head of c's ring.
inline void PutFirstInRing(EngineArena& a, CandidateF& c, std::uint32_t off) {
  RingCellF& cell = *a.At(Ref<RingCellF>{off});
  RingCellF* head = a.At(Ref<RingCellF>(c.ring));
  if (head == nullptr) {
    cell.next = Ref<RingCellF>{off};
  } else {
    RingCellF* tail = head;
    while (Ref<RingCellF>(tail->next) != Ref<RingCellF>(c.ring) && Ref<RingCellF>(tail->next))
      tail = a.At(Ref<RingCellF>(tail->next));
    tail->next = Ref<RingCellF>{off};
    cell.next = Ref<RingCellF>(c.ring);
  }
  c.ring = Ref<RingCellF>{off};
}
inline void UnlinkCandidate(EngineArena& a, LeRef<CandidateF>& head, CandidateF& c) {
  const Ref<CandidateF> self = a.RefOf(&c);
  if (Ref<CandidateF>(head) == self) {
    head = Ref<CandidateF>(c.next);
    return;
  }
  for (CandidateF* x = a.At(Ref<CandidateF>(head)); x != nullptr; x = a.At(Ref<CandidateF>(x->next)))
    if (Ref<CandidateF>(x->next) == self) {
      x->next = Ref<CandidateF>(c.next);
      return;
    }
}

// A Candidate whose ring is {b, a}, both Shadows' use counts raised, closed
// the closed ones of the two; null when the arena is exhausted.
inline CandidateF* NewCandidatePair(ShadowF& a, ShadowF& b, EngineArena& arena) {
  return NewCandidatePairOf<PairRingF>(a, b, arena);
}

// Gives a Candidate's Polygon and ring cells back, lowers its Shadows' use
// counts and frees its record (it must be unlinked already).
void FreeCandidate(CandidateF& c, EngineStateCore& s);
// Each Candidate of the list from `list` on takes its pieces: none, a miss;
// one, its Polygon; more, a new Candidate right after it for each but the
// last, with a copy of its counts and ring.
void SplitCandidates(Ref<CandidateF> list, EngineStateCore& s);

#pragma pack(push, 1)
// A placed Candidate's centre (top end, 12-byte free list first); the
// Candidate's area field points at it from placing on.
struct CentreF {
  Le<std::int16_t> x, y;
  Le<std::int16_t> width, height;  // of the Candidate's Polygon box
  Le<std::int32_t> area;           // the Candidate's area
};

// One Candidate on a Shadow's list of users (ghost removal; the list hangs
// from the Shadow's first-beam field once the beams are marked).
struct UserCellF {
  LeRef<CandidateF> candidate;
  LeRef<UserCellF> next;
};
#pragma pack(pop)
static_assert(sizeof(CentreF) == kRecord12Size);
static_assert(sizeof(UserCellF) == kCellSize);

// The match byte of a Candidate or Track once the Tracks are gated.
namespace match_f {
inline constexpr std::uint8_t kFree = 0;
inline constexpr std::uint8_t kTaken = 1;
inline constexpr std::uint8_t kRefused = 128;
// A Candidate taken by n Tracks holds n, each of them n | 0x80; a Track
// that took n Candidates holds n, each of them n | 0x80.
inline constexpr std::uint8_t kShared = 0x80;
}  // namespace match_f

inline Ref<CentreF> CentreRef(const CandidateF& c) { return Ref<CentreF>{static_cast<std::uint32_t>(c.area)}; }
inline void SetCentreRef(CandidateF& c, Ref<CentreF> r) { c.area = r.off; }
inline CentreF* CentreOf(EngineArena& a, const CandidateF& c) { return a.At(CentreRef(c)); }

// Shadows of a's ring found in b's, each searched from just after the last
// match; only those not open count.
std::uint8_t CountSharedShadows(const CandidateF& a, const CandidateF& b, EngineArena& arena);
// Every Shadow of `from`'s ring that `into`'s lacks joins `into`'s ring.
void MergeShadowRings(const CandidateF& from, CandidateF& into, EngineArena& arena);

}  // namespace engine::ringcand
