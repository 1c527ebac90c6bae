// Engine D's pairing of Tracks and TouchCandidates: the frame's pairs in
// three lists nearest first, the clusters of Tracks moving together, their
// assignment by trials, the mutual-nearest and open-candidate passes, and
// the coasting of a Track left without a candidate.
#include "engine/d/PairsD.h"

#include "engine/kernel/ListSort.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/Tracker.h"
#include "engine/d/EngineD.h"
#include "engine/d/TracksD.h"

namespace engine::d {

namespace {

// From this value up, the low byte of a Track's candidateWord makes CoastTrack treat the Track as
// weak and mark its path point as not reliable.
constexpr std::uint8_t kSingleAxis = 64;
constexpr std::uint32_t kCompanionAgeMs = 300;

// Works in 64 bits, since the squares of two 16-bit differences can sum to more than 32 bits hold.
std::int64_t Sq(std::int64_t x, std::int64_t y) { return x * x + y * y; }
// Byte 0 is the lowest: in 0x00030204, byte 1 is 2 and byte 2 is 3.
std::uint8_t Byte(std::uint32_t w, int k) { return static_cast<std::uint8_t>(w >> (8 * k)); }

template <typename T>
T* At(EngineArena& a, std::uint32_t off) {
  return a.At(Ref<T>{off});
}

// While pairs are in use, the Candidate's shadows word holds the head of its pair list, so it must
// not be walked as a list of Shadows then.
LeRef<PairD>* PairListOf(Candidate& c) { return reinterpret_cast<LeRef<PairD>*>(&c.shadows); }
LeRef<PairD>* PairListOf(TrackD& t) { return reinterpret_cast<LeRef<PairD>*>(&t.listOrRects); }

// Inserted after the pairs of equal distance already there.
template <typename Next>
void InsertSorted(EngineArena& a, LeRef<PairD>* head, PairD& p, Next next) {
  // link points at the reference to be rewritten, be it the head or a pair's next field, so an
  // insertion at the front needs no case of its own. A 9 put into 4, 9, 16 lands before the 16.
  LeRef<PairD>* link = head;
  while (PairD* q = a.At(Ref<PairD>(*link))) {
    if (q->distanceSq > p.distanceSq) break;
    link = &next(*q);
  }
  next(p) = Ref<PairD>(*link);
  *link = a.RefOf(&p);
}

// These three let the same list routines serve each of a pair's three chains.
LeRef<PairD>& NextOfCandidate(PairD& q) { return q.nextOfCandidate; }
LeRef<PairD>& NextOfTrack(PairD& q) { return q.nextOfTrack; }
LeRef<PairD>& NextOfFrame(PairD& q) { return q.nextOfFrame; }

// A pair at the head of its three lists, for OrderPairs to sort.
void PushPair(EngineState& s, TrackD& t, Candidate& c, std::uint32_t distanceSq) {
  EngineArena& a = StateArena(s.core);
  const std::uint32_t off = ArenaTake(a, FreeList::TopRecord24);
  // Without room the pair is simply not made, and no list has been touched yet.
  if (off == 0) return;
  PairD& p = *At<PairD>(a, off);
  p = PairD{};
  p.distanceSq = distanceSq;
  p.candidate = a.RefOf(&c);
  p.track = a.RefOf(&t);
  const Ref<PairD> r{off};
  // Pushing at the head costs the same however long the lists are, but leaves them unsorted.
  // NearestOf must not be relied on until OrderPairs has run.
  p.nextOfCandidate = Ref<PairD>(*PairListOf(c));
  *PairListOf(c) = r;
  p.nextOfTrack = Ref<PairD>(*PairListOf(t));
  *PairListOf(t) = r;
  p.nextOfFrame = Ref<PairD>(s.pairs);
  s.pairs = r;
}

// Pushed in making order; sorted stably, so equal distances keep that order.
template <typename Next>
void OrderList(EngineArena& a, LeRef<PairD>* head, Next next) {
  // Pushing reversed the making order, so it is restored before the stable sort. Pairs made as
  // A(9), B(4), C(9) are found as C, B, A, turned to A, B, C and sorted to B, A, C.
  const Ref<PairD> made = ReverseList(a, Ref<PairD>(*head), next);
  *head = SortList(a, made, next, [](const PairD& q, const PairD& p) {
    return static_cast<std::uint32_t>(q.distanceSq) < static_cast<std::uint32_t>(p.distanceSq);
  });
}

std::int32_t StrongOf(std::uint32_t w) { return Byte(w, 1); }
std::int32_t ExclusiveOf(std::uint32_t w) { return Byte(w, 2); }

// True when the two velocities differ little, whatever their size. The difference is squared, so a
// scale of 4 allows twice the difference that a scale of 1 does.
bool Moving(const EngineState& s, const TrackD& a, const TrackD& b, std::int64_t scale) {
  return Sq(a.velocityX - b.velocityX, a.velocityY - b.velocityY) / scale <
         static_cast<std::int32_t>(s.twoHundredUPerDSq[0]);
}

}  // namespace

// In this stage the Candidate's area word holds the arena offset of its touch point, not an area.
const TouchPointD& PointOf(EngineArena& a, const Candidate& c) { return *At<TouchPointD>(a, c.area); }
PairD* PairOf(EngineArena& a, const TrackD& t) { return At<PairD>(a, t.assigned); }
// The assigned pair of a Candidate is kept in its pieces word, written by HoldThrough.
PairD* PairOf(EngineArena& a, const Candidate& c) { return At<PairD>(a, c.pieces.Off()); }
// The head of the sorted list is the nearest pair, and null means the Track has none.
PairD* NearestOf(EngineArena& a, const TrackD& t) { return At<PairD>(a, t.listOrRects); }
PairD* NearestOf(EngineArena& a, const Candidate& c) { return At<PairD>(a, c.shadows.Off()); }

// The squared distance of p from q moved by (dx, dy). For q at (100, 100), a shift of (50, 0) and
// p at (153, 104) it is 3 * 3 + 4 * 4 = 25.
std::int64_t ShiftErrorSq(const TouchPointD& p, const TouchPointD& q, std::int64_t dx, std::int64_t dy) {
  return Sq(p.x - q.x - dx, p.y - q.y - dy);
}

bool LiesWhere(const EngineState& s, const TouchPointD& p, const TouchPointD& q, std::int64_t dx, std::int64_t dy) {
  return ShiftErrorSq(p, q, dx, dy) < static_cast<std::int32_t>(s.twoHundredUPerDSq[1]);
}

void Assign(EngineArena& a, PairD& p) {
  TrackD& t = *a.At(Ref<TrackD>(p.track));
  Candidate& c = *a.At(Ref<Candidate>(p.candidate));
  // Both former partners are released before the new link is written, so a Track and a Candidate
  // keep pointing at the same pair and neither is held twice. Assigning over an existing link is
  // therefore allowed.
  if (PairD* old = PairOf(a, c)) a.At(Ref<TrackD>(old->track))->assigned = 0;
  if (PairD* old = PairOf(a, t)) a.At(Ref<Candidate>(old->candidate))->pieces = Ref<CandidatePiece>{};
  t.assigned = a.RefOf(&p).off;
  HoldThrough(a, c, p);
}

// Sets the Candidate's side alone. The Track's side is not written here, nor is a former holder
// released; Assign does both.
void HoldThrough(EngineArena& a, Candidate& c, PairD& p) {
  c.pieces = Ref<CandidatePiece>{a.RefOf(&p).off};  // the pieces word holds the assigned pair
}

PairD* NewPair(EngineState& s, TrackD& t, Candidate& c, std::uint32_t distanceSq) {
  EngineArena& a = StateArena(s.core);
  const std::uint32_t off = ArenaTake(a, FreeList::TopRecord24);
  if (off == 0) return nullptr;
  PairD& p = *At<PairD>(a, off);
  p = PairD{};
  p.distanceSq = distanceSq;
  p.candidate = a.RefOf(&c);
  p.track = a.RefOf(&t);
  // Unlike PushPair, this puts the pair straight into its sorted place and so expects the three
  // lists to be in order already. Without room it returns null and links nothing.
  InsertSorted(a, PairListOf(c), p, NextOfCandidate);
  InsertSorted(a, PairListOf(t), p, NextOfTrack);
  InsertSorted(a, &s.pairs, p, NextOfFrame);
  return &p;
}

// Belongs after the last PushPair and before the passes that take a list's head as the nearest.
void OrderPairs(EngineState& s) {
  EngineArena& a = StateArena(s.core);
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next)))
    OrderList(a, PairListOf(*t), NextOfTrack);
  for (Candidate* c = a.At(Ref<Candidate>{Ref<TouchCandidate>(s.core.touchCandidates).off}); c != nullptr;
       c = a.At(Ref<Candidate>(c->next)))
    OrderList(a, PairListOf(*c), NextOfCandidate);
  OrderList(a, &s.pairs, NextOfFrame);
}

void GatherPairs(EngineState& s, TrackD& t) {
  FrameSteps steps{kPairSteps};
  GatherPairs(s, t, steps);
}

void GatherPairs(EngineState& s, TrackD& t, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  // This is a squared distance, so the 4 * near allowed to a Track with a waiting jump is twice
  // the distance. Such a candidate must also lie within near of the jump's own prediction.
  const std::int64_t near = static_cast<std::int32_t>(s.eightHundredUPerDSq);
  const JumpRecordD* j = a.At(Ref<JumpRecordD>(t.pendingJump));
  // Out of steps: as though no further pair found room.
  for (Candidate* c = a.At(Ref<Candidate>{Ref<TouchCandidate>(s.core.touchCandidates).off});
       c != nullptr && !steps.Spent(); c = a.At(Ref<Candidate>(c->next))) {
    steps.Spend(kLookSteps);
    const TouchPointD& p = PointOf(a, *c);
    const std::int64_t d = Sq(p.x - t.predictedX, p.y - t.predictedY);
    // A Track whose jump waits also reaches four times as far around the jump.
    const bool byJump = j != nullptr && d < 4 * near && Sq(p.x - j->predictedX, p.y - j->predictedY) < near;
    // A pair is sorted into three lists and read by the passes after.
    if (d < near || byJump) {
      steps.Spend(kTestSteps);
      // The distance kept is the one from the Track's prediction, even when the pair was let in by
      // the jump.
      PushPair(s, t, *c, static_cast<std::uint32_t>(d));
    }
  }
}

void ClusterTracks(EngineState& s, TrackD& t) {
  FrameSteps steps{kPairSteps};
  ClusterTracks(s, t, steps);
}

// Adds the Track to the cluster it moves with, first joining into one the clusters it connects, or
// starts a new cluster. A Track that finds no room belongs to none.
void ClusterTracks(EngineState& s, TrackD& t, FrameSteps& steps) {
  // Out of steps: as though the Track's cell found no room.
  if (steps.Spent()) return;
  EngineArena& a = StateArena(s.core);
  const std::int32_t r = s.thousandUPerD;
  // The Track's reach is a square of side 2 * r around its prediction. It stays fixed during the
  // walk, so a box that grows by merging does not draw in further clusters.
  const std::int32_t x0 = t.predictedX - r, x1 = t.predictedX + r, y0 = t.predictedY - r, y1 = t.predictedY + r;
  ClusterD* first = nullptr;
  LeRef<ClusterD>* link = &s.clusters;
  while (ClusterD* k = a.At(Ref<ClusterD>(*link))) {
    steps.Spend(kLookSteps);
    bool joins = x0 <= k->maxX && k->minX <= x1 && y0 <= k->maxY && k->minY <= y1;
    if (joins) {
      // Meeting boxes are not enough: at least one member must also have nearly the Track's
      // velocity.
      joins = false;
      for (const ListCellD* m = a.At(Ref<ListCellD>(k->first)); m != nullptr && !joins;
           m = a.At(Ref<ListCellD>(m->next))) {
        steps.Spend(kLookSteps);
        joins = Moving(s, t, *At<TrackD>(a, m->item), 1);
      }
    }
    if (!joins) {
      link = &k->next;
      continue;
    }
    if (first == nullptr) {
      // The first match is kept as the target, and the walk goes on to look for others that the
      // Track connects to it.
      first = k;
      link = &k->next;
      continue;
    }
    // A further cluster merges into the first.
    if (ListCellD* last = a.At(Ref<ListCellD>(first->last))) last->next = Ref<ListCellD>(k->first);
    first->last = Ref<ListCellD>(k->last);
    first->minX = Low16(k->minX < first->minX ? k->minX : first->minX);
    first->minY = Low16(k->minY < first->minY ? k->minY : first->minY);
    first->maxX = Low16(k->maxX > first->maxX ? k->maxX : first->maxX);
    first->maxY = Low16(k->maxY > first->maxY ? k->maxY : first->maxY);
    *link = Ref<ClusterD>(k->next);
  }
  const std::uint32_t cell = ArenaTake(a, FreeList::TopCell);
  // Clusters already merged stay merged even when the Track itself finds no cell.
  if (cell == 0) return;
  ListCellD& m = *At<ListCellD>(a, cell);
  m.item = a.RefOf(&t).off;
  m.next = Ref<ListCellD>{};
  if (first == nullptr) {
    const std::uint32_t off = ArenaTake(a, FreeList::TopRecord24);
    if (off == 0) return;
    first = At<ClusterD>(a, off);
    *first = ClusterD{};
    first->minX = Low16(x0);
    first->maxX = Low16(x1);
    first->minY = Low16(y0);
    first->maxY = Low16(y1);
    // A cluster of one has its single cell as both first and last, which later appends and merges
    // rely on.
    first->first = first->last = Ref<ListCellD>{cell};
    first->next = Ref<ClusterD>(s.clusters);
    s.clusters = Ref<ClusterD>{off};
    return;
  }
  // Appended at the end, so members keep their joining order until SortMembers runs.
  At<ListCellD>(a, Ref<ListCellD>(first->last).off)->next = Ref<ListCellD>{cell};
  first->last = Ref<ListCellD>{cell};
  first->minX = Low16(x0 < first->minX ? x0 : first->minX);
  first->minY = Low16(y0 < first->minY ? y0 : first->minY);
  first->maxX = Low16(x1 > first->maxX ? x1 : first->maxX);
  first->maxY = Low16(y1 > first->maxY ? y1 : first->maxY);
}

namespace {

// The sort key of a member: its nearest pair, none last.
std::uint64_t Key(EngineArena& a, std::uint32_t track) {
  const PairD* p = NearestOf(a, *At<TrackD>(a, track));
  // 1 << 32 is larger than a 32-bit distance can be, so a member without pairs sorts behind the
  // others.
  return p == nullptr ? std::uint64_t{1} << 32 : static_cast<std::uint32_t>(p->distanceSq);
}

// Stable insertion sorts of the linked lists (no library sort in the frame path).
void SortMembers(EngineArena& a, ClusterD& k) {
  LeRef<ListCellD> sorted{};
  for (Ref<ListCellD> c = k.first; c;) {
    ListCellD& m = *a.At(c);
    // Read before the cell is linked into the sorted list, which overwrites its next field.
    const Ref<ListCellD> next = m.next;
    const std::uint64_t key = Key(a, m.item);
    LeRef<ListCellD>* link = &sorted;
    while (ListCellD* q = a.At(Ref<ListCellD>(*link))) {
      // Stopping at a strictly larger key puts equal members behind those already there, which
      // keeps the sort stable.
      if (Key(a, q->item) > key) break;
      link = &q->next;
    }
    m.next = Ref<ListCellD>(*link);
    *link = c;
    c = next;
  }
  k.first = Ref<ListCellD>(sorted);
  // Sorting may have moved another cell to the end, so the last reference is found again by
  // walking the list.
  Ref<ListCellD> last = sorted;
  while (last && Ref<ListCellD>(a.At(last)->next)) last = a.At(last)->next;
  k.last = last;
}

}  // namespace

void AssignClusters(EngineState& s) {
  FrameSteps steps{kPairSteps};
  AssignClusters(s, steps);
}

// Treats the Tracks of a cluster as moving by one common shift: one member's nearest candidate is
// taken as right, and the others are looked for at the same offset. The trial that places the most
// members is used. Pairs must be ordered first.
void AssignClusters(EngineState& s, FrameSteps& steps) {
  EngineArena& a = StateArena(s.core);
  // 1. Clusters of one Track go; the rest sorted.
  LeRef<ClusterD> sorted{};
  for (Ref<ClusterD> c = s.clusters; c;) {
    ClusterD& k = *a.At(c);
    const Ref<ClusterD> next = k.next;
    const ListCellD* m = a.At(Ref<ListCellD>(k.first));
    // A cluster needs a second member to compare with. A lone Track is left out of the list here
    // and can still be given a candidate by AssignPairs.
    if (m != nullptr && a.At(Ref<ListCellD>(m->next)) != nullptr) {
      SortMembers(a, k);
      // After sorting, the first member has the cluster's nearest pair, so clusters with the
      // closest match choose their candidates first.
      const std::uint64_t key = Key(a, a.At(Ref<ListCellD>(k.first))->item);
      LeRef<ClusterD>* link = &sorted;
      while (ClusterD* q = a.At(Ref<ClusterD>(*link))) {
        if (Key(a, a.At(Ref<ListCellD>(q->first))->item) > key) break;
        link = &q->next;
      }
      k.next = Ref<ClusterD>(*link);
      *link = c;
    }
    c = next;
  }
  s.clusters = sorted;
  const std::int64_t window = static_cast<std::int32_t>(s.twoHundredUPerDSq[1]);
  // 2. Per cluster, each free nearest candidate of a member tried as the reference.
  for (ClusterD* k = a.At(Ref<ClusterD>(s.clusters)); k != nullptr; k = a.At(Ref<ClusterD>(k->next))) {
    std::uint32_t n = 0;
    for (const ListCellD* m = a.At(Ref<ListCellD>(k->first)); m != nullptr; m = a.At(Ref<ListCellD>(m->next))) ++n;
    // Out of steps: as though the trials found no room.
    if (steps.Spent()) return;
    // Room for two arrays of n 4-byte offsets, the current trial and the best one. For 3 members
    // that is 24 bytes, with best starting 12 bytes after cur.
    const std::uint32_t trial = ArenaTakeTop(a, 8 * n);
    if (trial == 0) return;
    auto* cur = reinterpret_cast<Le<std::uint32_t>*>(a.Base() + trial);
    auto* best = cur + n;
    // A negative value marks that no trial has been made yet.
    std::int64_t bestMisses = -1, bestMean = 0;
    // Out of steps, the best trial so far is taken.
    for (const ListCellD* rm = a.At(Ref<ListCellD>(k->first)); rm != nullptr && !steps.Spent();
         rm = a.At(Ref<ListCellD>(rm->next))) {
      const TrackD& r = *At<TrackD>(a, rm->item);
      PairD* rp = NearestOf(a, r);
      // A member without pairs, or whose nearest candidate was already taken, cannot serve as the
      // reference.
      if (rp == nullptr || PairOf(a, *a.At(Ref<Candidate>(rp->candidate))) != nullptr) continue;
      const TouchPointD& c = PointOf(a, *a.At(Ref<Candidate>(rp->candidate)));
      std::int64_t misses = 0, sum = 0, count = 0;
      std::uint32_t i = 0;
      for (const ListCellD* mm = a.At(Ref<ListCellD>(k->first)); mm != nullptr;
           mm = a.At(Ref<ListCellD>(mm->next)), ++i) {
        const TrackD& m = *At<TrackD>(a, mm->item);
        steps.Spend(kLookSteps);
        PairD* chosen = nullptr;
        if (&m == &r) {
          chosen = rp;
        } else {
          // Where C lies from R, the member's candidate lies from the member.
          const std::int64_t ox = m.predictedX - r.predictedX, oy = m.predictedY - r.predictedY;
          std::int64_t least = 0;
          for (PairD* q = NearestOf(a, m); q != nullptr; q = a.At(Ref<PairD>(q->nextOfTrack))) {
            steps.Spend(kLookSteps);
            const std::int64_t e = ShiftErrorSq(PointOf(a, *a.At(Ref<Candidate>(q->candidate))), c, ox, oy);
            // On equal errors the earlier pair stays, which is the one nearer to the member's own
            // prediction. Two members may choose the same candidate here; the last step settles
            // that.
            if (e < window && (chosen == nullptr || e < least)) {
              chosen = q;
              least = e;
            }
          }
        }
        // 0 stands for no candidate and reads back as a null pair below.
        cur[i] = chosen != nullptr ? a.RefOf(chosen).off : 0;
        if (chosen == nullptr) {
          ++misses;
        } else {
          sum += static_cast<std::uint32_t>(chosen->distanceSq);
          ++count;
        }
      }
      const std::int64_t mean = count == 0 ? 0 : sum / count;
      // Fewer misses win first, and the mean distance decides between equals: 1 miss with mean 90
      // beats 2 misses with mean 10.
      if (bestMisses < 0 || misses < bestMisses || (misses == bestMisses && mean < bestMean)) {
        bestMisses = misses;
        bestMean = mean;
        for (std::uint32_t j = 0; j < n; ++j) best[j] = static_cast<std::uint32_t>(cur[j]);
      }
      // Once a trial places every member, the remaining references are not tried, even if one
      // would give a smaller mean.
      if (misses == 0) break;
    }
    // No member could serve as the reference, so the cluster gets no assignments here.
    if (bestMisses < 0) continue;
    // 3. Nearest first, each to a candidate still free.
    for (;;) {
      PairD* next = nullptr;
      std::uint32_t at = 0;
      steps.Spend(kLookSteps * n);
      for (std::uint32_t j = 0; j < n; ++j) {
        PairD* p = At<PairD>(a, best[j]);
        if (p != nullptr && (next == nullptr || p->distanceSq < next->distanceSq)) {
          next = p;
          at = j;
        }
      }
      if (next == nullptr) break;
      // The entry is cleared whether or not it can be used, so each round removes one and the loop
      // ends.
      best[at] = 0;
      // Another member may have taken the candidate in an earlier round; this one then stays
      // without a pair.
      if (PairOf(a, *a.At(Ref<Candidate>(next->candidate))) == nullptr &&
          PairOf(a, *a.At(Ref<TrackD>(next->track))) == nullptr)
        Assign(a, *next);
    }
  }
}

// Runs three passes from the surest match to the loosest. The first and third fill free places,
// while the second may take a candidate from another Track.
void AssignPairs(EngineState& s) {
  EngineArena& a = StateArena(s.core);
  const std::int64_t near = static_cast<std::int32_t>(s.threeHundredUPerDSq[0]);
  // 1. Mutual nearest.
  for (PairD* p = a.At(Ref<PairD>(s.pairs)); p != nullptr; p = a.At(Ref<PairD>(p->nextOfFrame))) {
    TrackD& t = *a.At(Ref<TrackD>(p->track));
    Candidate& c = *a.At(Ref<Candidate>(p->candidate));
    // The pair must head both lists, so neither side has a nearer partner, and assignments made by
    // the clusters are left alone.
    if (NearestOf(a, t) == p && NearestOf(a, c) == p && PairOf(a, t) == nullptr && PairOf(a, c) == nullptr)
      Assign(a, *p);
  }
  auto close = [&](const TrackD& t, const TouchPointD& q) {
    // Measured from the Track's raw position, not its prediction, or from the point of a waiting
    // jump.
    if (Sq(q.x - t.rawX, q.y - t.rawY) < near) return true;
    const JumpRecordD* j = a.At(Ref<JumpRecordD>(t.pendingJump));
    return j != nullptr && Sq(q.x - j->pointX, q.y - j->pointY) < near;
  };
  // 2. Down Tracks left over take an open candidate, from a holder not down too.
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    if (t->state < trackd::kDown || t->state > trackd::kLifted + 2 || PairOf(a, *t) != nullptr) continue;
    for (PairD* p = NearestOf(a, *t); p != nullptr; p = a.At(Ref<PairD>(p->nextOfTrack))) {
      Candidate& c = *a.At(Ref<Candidate>(p->candidate));
      const PairD* held = PairOf(a, c);
      // A held candidate is open when it has exclusive Shadows and its holder lacks the down flag.
      // Assign then leaves that holder without a pair, and the next pass may give it another.
      const bool open = held == nullptr ||
                        (c.exclusive > 0 && (a.At(Ref<TrackD>(held->track))->flags & trackd::kDownFlag) == 0);
      if (open && (NearestOf(a, c) == p || close(*t, PointOf(a, c)))) {
        Assign(a, *p);
        break;
      }
    }
  }
  // 3. Any Track with exclusive Shadows left over takes a free candidate.
  for (TrackD* t = a.At(FirstTrack<TrackD>(s.core)); t != nullptr; t = a.At(Ref<TrackD>(t->next))) {
    // Here the Track's state does not matter, but its last candidateWord must count at least one
    // exclusive Shadow.
    if (ExclusiveOf(t->candidateWord) == 0 || PairOf(a, *t) != nullptr) continue;
    for (PairD* p = NearestOf(a, *t); p != nullptr; p = a.At(Ref<PairD>(p->nextOfTrack))) {
      Candidate& c = *a.At(Ref<Candidate>(p->candidate));
      if (PairOf(a, c) == nullptr && (NearestOf(a, c) == p || close(*t, PointOf(a, c)))) {
        Assign(a, *p);
        break;
      }
    }
  }
}

// Moves a Track that got no candidate. Companions, which are similar Tracks holding candidates
// this one could have had, lend it their movement; without them it runs on by its own velocity or
// stays put.
void CoastTrack(EngineState& s, TrackD& t, drawing::DisplayList* list) {
  EngineArena& a = StateArena(s.core);
  DropJump(s, t);
  std::int64_t n = 0, stepX = 0, stepY = 0;
  for (PairD* p = NearestOf(a, t); p != nullptr; p = a.At(Ref<PairD>(p->nextOfTrack))) {
    const Candidate& c = *a.At(Ref<Candidate>(p->candidate));
    const PairD* held = PairOf(a, c);
    // A free candidate names no companion, and an absorbed one is not used as evidence.
    if (held == nullptr || (c.settled & kAbsorbedMark) != 0) continue;
    const TrackD& o = *a.At(Ref<TrackD>(held->track));
    if (&o == &t || o.state < trackd::kDown || o.state > trackd::kLifted + 2 || Ref<JumpRecordD>(o.pendingJump))
      continue;
    const std::int64_t age = std::int64_t{o.age} - t.age;
    // A companion must be of nearly the same age and velocity. Ages 1000 and 1300 are already too
    // far apart.
    if ((age < 0 ? -age : age) >= kCompanionAgeMs || !Moving(s, o, t, 4)) continue;
    ++n;
    stepX += o.baseX - o.previousBaseX;
    stepY += o.baseY - o.previousBaseY;
  }
  const std::uint32_t w = t.candidateWord;
  // Weak when fewer Shadows were exclusive than strong. With a word of 0x00020300, exclusive 2 is
  // below strong 3, so without companions the Track stays at its base.
  const bool weak = ExclusiveOf(w) < StrongOf(w) || Byte(w, 0) >= kSingleAxis;
  const std::int32_t bx = t.baseX, by = t.baseY;
  std::int32_t nx = bx, ny = by;
  if (n == 0) {
    if (!weak) {
      // The Track is carried on for half the time since its last update, with velocity and
      // acceleration left as they are.
      const std::int64_t h = t.sinceUpdate / 2;
      nx = Extrapolate(bx, t.velocityX, t.accelerationX, h);
      ny = Extrapolate(by, t.velocityY, t.accelerationY, h);
      t.rawX = Extrapolate(t.rawX, t.velocityX, t.accelerationX, h);
      t.rawY = Extrapolate(t.rawY, t.velocityY, t.accelerationY, h);
    }
  } else {
    // The mean of its prediction, its base and its base moved as each companion moved.
    const std::int64_t tx = (t.predictedX + bx + n * bx + stepX) / (n + 2),
                       ty = (t.predictedY + by + n * by + stepY) / (n + 2);
    // tx and ty are means: with prediction 120, base 100 and two companions moving 10 each, tx is
    // (120 + 100 + 200 + 20) / 4 = 110. The further the mean lies from the prediction, the more it
    // counts. With b and hw both 100, nx is midway between 110 and 120, at 115.
    const std::int64_t b = Sq(tx - t.predictedX, ty - t.predictedY), hw = static_cast<std::int32_t>(s.halfUnitSq[0]);
    const std::int64_t sum = b + hw;
    // Both weights can be 0, and the mean is then taken as it stands to avoid dividing by zero.
    nx = Low16(sum == 0 ? tx : (b * tx + hw * t.predictedX) / sum);
    ny = Low16(sum == 0 ? ty : (b * ty + hw * t.predictedY) / sum);
    // At least 1, since the velocities and accelerations below divide by it.
    const std::int64_t d = t.sinceUpdate < 1 ? 1 : t.sinceUpdate;
    const std::int64_t vx = (nx - bx) * 32 / d, vy = (ny - by) * 32 / d;
    // Needs the old velocity, so it comes before the new one is stored. A move of 10 in 8 gives a
    // velocity of 10 * 32 / 8 = 40; from an old 32, the acceleration is 8 * 32 / 8 = 32.
    t.accelerationX = Low16((vx - t.velocityX) * 32 / d);
    t.accelerationY = Low16((vy - t.velocityY) * 32 / d);
    t.velocityX = Low16(vx);
    t.velocityY = Low16(vy);
    // The kept polygon follows the base by the same step, so the two stay aligned.
    if (Polygon* kept = a.At(Ref<Polygon>(t.keptPolygon))) ShiftPolygon(*kept, nx - bx, ny - by, a);
  }
  t.baseX = Low16(nx);
  t.baseY = Low16(ny);
  AddPathPoint(s, t, nx, ny, t.sinceUpdate, Byte(w, 0) < kSingleAxis && PathPointReliable(s, t), list);
  // Cleared last, because the path point above still needs the elapsed time.
  t.sinceUpdate = 0;
}

}  // namespace engine::d
