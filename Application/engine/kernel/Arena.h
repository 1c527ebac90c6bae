// The two-ended arena inside an engine's one work buffer.
//
// The low end grows upward and holds what outlives a frame (tracks, kept
// polygons, path cells); the top end grows downward and holds, from the top,
// the creation records, the configuration records and the current frame's
// records. Freed blocks go onto a free list of their size at their end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/Record.h"

namespace engine {

enum class FreeList : std::uint8_t {
  LowCell = 0,     // 8-byte cells of the low end
  LowRecord = 1,   // 12-byte records of the low end (kept polygons, released points)
  LowTrack = 2,    // Track-sized blocks
  TopCell = 3,     // 8-byte cells of the top end
  TopPolygon = 4,  // 12-byte polygons of the top end
  TopRecord24 = 5  // 24-byte candidates and edge records
};
inline constexpr int kFreeListCount = 6;
inline constexpr std::uint32_t kCellSize = 8;
inline constexpr std::uint32_t kRecord12Size = 12;
inline constexpr std::uint32_t kRecord24Size = 24;

#pragma pack(push, 1)
struct EngineArena {
  Le<std::int32_t> trackSize;
  Le<std::int32_t> capacity;  // buffer size - header
  Le<std::uint32_t> low;      // first free byte of the low end
  Le<std::uint32_t> top;      // lowest byte in use at the top end
  Le<std::uint32_t> shadowMark;
  Le<std::uint32_t> groupMark;
  Le<std::uint32_t> frameMark;
  Le<std::uint32_t> creationMark;
  Le<std::uint32_t> lowBase;
  Le<std::uint32_t> freeHead[kFreeListCount];

  std::uint8_t* Base() { return reinterpret_cast<std::uint8_t*>(this); }
  const std::uint8_t* Base() const { return reinterpret_cast<const std::uint8_t*>(this); }
  template <typename T>
  T* At(Ref<T> r) {
    return r ? reinterpret_cast<T*>(Base() + r.off) : nullptr;
  }
  template <typename T>
  const T* At(Ref<T> r) const {
    return r ? reinterpret_cast<const T*>(Base() + r.off) : nullptr;
  }
  template <typename T>
  Ref<T> RefOf(const T* p) const {
    return Ref<T>{p ? static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(p) - Base()) : 0u};
  }
};
#pragma pack(pop)
static_assert(sizeof(EngineArena) == 60);
static_assert(offsetof(EngineArena, capacity) == 4);
static_assert(offsetof(EngineArena, low) == 8);
static_assert(offsetof(EngineArena, top) == 12);
static_assert(offsetof(EngineArena, shadowMark) == 16);
static_assert(offsetof(EngineArena, groupMark) == 20);
static_assert(offsetof(EngineArena, frameMark) == 24);
static_assert(offsetof(EngineArena, creationMark) == 28);
static_assert(offsetof(EngineArena, lowBase) == 32);
static_assert(offsetof(EngineArena, freeHead) == 36);

inline constexpr std::uint32_t kArenaHeaderSize = sizeof(EngineArena);

// Lays the header at the start of the buffer; null unless size > 60.
EngineArena* ArenaInit(std::uint8_t* buffer, std::int32_t size, std::int32_t trackSize);

// The takes run in the kernel's inner loops: defined here to inline.
inline std::uint32_t ArenaBlockSize(const EngineArena& a, FreeList list) {
  switch (list) {
    case FreeList::LowCell:
    case FreeList::TopCell: return kCellSize;
    case FreeList::LowRecord:
    case FreeList::TopPolygon: return kRecord12Size;
    case FreeList::LowTrack: return static_cast<std::uint32_t>(static_cast<std::int32_t>(a.trackSize));
    case FreeList::TopRecord24: return kRecord24Size;
  }
  return 0;
}
inline bool IsLowList(FreeList list) { return static_cast<int>(list) < 3; }

// Pointer moves of any size (per-frame records without a free list).
inline std::uint32_t ArenaTakeTop(EngineArena& a, std::uint32_t size) {
  const std::uint32_t top = a.top;
  const std::uint32_t low = a.low;
  if (size == 0 || top < low || top - low < size) return 0;
  a.top = top - size;
  return top - size;
}
inline std::uint32_t ArenaTakeLow(EngineArena& a, std::uint32_t size) {
  const std::uint32_t top = a.top;
  const std::uint32_t low = a.low;
  if (size == 0 || top < low || top - low < size) return 0;
  a.low = low + size;
  return low;
}

// Free-list pop, else a pointer move at the list's end. 0 when refused.
inline std::uint32_t ArenaTake(EngineArena& a, FreeList list) {
  const std::uint32_t head = a.freeHead[static_cast<int>(list)];
  if (head != 0) {
    a.freeHead[static_cast<int>(list)] = dev::LoadU32(a.Base() + head);
    return head;
  }
  const std::uint32_t size = ArenaBlockSize(a, list);
  return IsLowList(list) ? ArenaTakeLow(a, size) : ArenaTakeTop(a, size);
}
// Creation records: top pointer, frame mark and creation mark move together
// and the top-end free lists are emptied.
std::uint32_t ArenaTakeCreate(EngineArena& a, std::uint32_t size);
// Configuration records: top pointer and frame mark move together.
std::uint32_t ArenaTakeConfig(EngineArena& a, std::uint32_t size);

void ArenaFree(EngineArena& a, FreeList list, std::uint32_t block);

// Back to the creation mark with both ends empty.
void ArenaReset(EngineArena& a);
// Start of a frame: the top end returns to the frame mark; with nothing left
// at the low end, it returns to its base too.
void ArenaStartFrame(EngineArena& a, bool lowEndEmpty);
// The low end back to its base, its free lists emptied.
void ArenaEmptyLowEnd(EngineArena& a);
// Drops the frame's top-end records (top pointer to the frame mark).
void ArenaDropFrameTop(EngineArena& a);
// Drops the frame's low-end records (low pointer to the shadow mark).
void ArenaDropToShadowMark(EngineArena& a);

// Blocks taken since a snapshot can be given back so that the ends and the
// free lists are exactly as they were: give them back newest first.
struct ArenaSnapshot {
  std::uint32_t low;
  std::uint32_t top;
};
inline ArenaSnapshot ArenaSnap(const EngineArena& a) { return {a.low, a.top}; }
void ArenaGiveBack(EngineArena& a, const ArenaSnapshot& s, FreeList list, std::uint32_t block);
inline void ArenaRestoreEnds(EngineArena& a, const ArenaSnapshot& s) {
  a.low = s.low;
  a.top = s.top;
}

// The three figures the diagnostic list shows at detail level 4.
struct ArenaFigures {
  std::int32_t capacity;
  std::int32_t creationAndConfigUse;  // capacity - (frame mark - low base)
  std::int32_t currentUse;            // capacity - (top - low), both ends
};
ArenaFigures ComputeArenaFigures(const EngineArena& a);

}  // namespace engine
