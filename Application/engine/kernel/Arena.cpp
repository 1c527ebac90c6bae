/*
 * Manages the buffer by moving two pointers toward each other and winding them back to saved
 * marks. Blocks are byte offsets from the header, which occupies offset 0, so 0 can stand for no
 * block. Creation records must come before configuration records, and both before frame records,
 * because each such take pulls the frame mark down to the new top.
 */
#include "engine/kernel/Arena.h"

namespace engine {
namespace {

constexpr int Index(FreeList l) { return static_cast<int>(l); }

void Push(EngineArena& a, FreeList list, std::uint32_t block) {
  // The link overwrites the block's first four bytes, and ArenaTake reads it back when popping.
  dev::StoreU32(a.Base() + block, a.freeHead[Index(list)]);
  a.freeHead[Index(list)] = block;
}

void EmptyTopLists(EngineArena& a) {
  a.freeHead[Index(FreeList::TopCell)] = 0;
  a.freeHead[Index(FreeList::TopPolygon)] = 0;
  a.freeHead[Index(FreeList::TopRecord24)] = 0;
}

void EmptyLowLists(EngineArena& a) {
  a.freeHead[Index(FreeList::LowCell)] = 0;
  a.freeHead[Index(FreeList::LowRecord)] = 0;
  a.freeHead[Index(FreeList::LowTrack)] = 0;
}

}  // namespace

EngineArena* ArenaInit(std::uint8_t* buffer, std::int32_t size, std::int32_t trackSize) {
  if (buffer == nullptr || size <= static_cast<std::int32_t>(kArenaHeaderSize)) return nullptr;
  auto* a = reinterpret_cast<EngineArena*>(buffer);
  const auto end = static_cast<std::uint32_t>(size);
  a->trackSize = trackSize;
  a->capacity = size - static_cast<std::int32_t>(kArenaHeaderSize);
  a->low = kArenaHeaderSize;
  a->lowBase = kArenaHeaderSize;
  a->top = end;
  a->shadowMark = kArenaHeaderSize;
  a->groupMark = end;
  a->frameMark = end;
  a->creationMark = end;
  for (auto& h : a->freeHead) h = 0;
  return a;
}

std::uint32_t ArenaTakeCreate(EngineArena& a, std::uint32_t size) {
  const std::uint32_t block = ArenaTakeTop(a, size);
  if (block == 0) return 0;
  a.frameMark = block;
  a.creationMark = block;
  // Listed top blocks lie above the new record, in the region the marks now keep, so they must not
  // be handed out again.
  EmptyTopLists(a);
  return block;
}

std::uint32_t ArenaTakeConfig(EngineArena& a, std::uint32_t size) {
  const std::uint32_t block = ArenaTakeTop(a, size);
  if (block == 0) return 0;
  a.frameMark = block;
  return block;
}

void ArenaFree(EngineArena& a, FreeList list, std::uint32_t block) {
  if (block != 0) Push(a, list, block);
}

void ArenaReset(EngineArena& a) {
  // Moving the frame mark back up drops the configuration records too; they must be taken again.
  a.frameMark = static_cast<std::uint32_t>(a.creationMark);
  a.top = static_cast<std::uint32_t>(a.creationMark);
  a.groupMark = static_cast<std::uint32_t>(a.creationMark);
  a.low = static_cast<std::uint32_t>(a.lowBase);
  a.shadowMark = static_cast<std::uint32_t>(a.lowBase);
  EmptyTopLists(a);
  EmptyLowLists(a);
}

void ArenaStartFrame(EngineArena& a, bool lowEndEmpty) {
  ArenaDropFrameTop(a);
  if (lowEndEmpty) ArenaEmptyLowEnd(a);
}

void ArenaEmptyLowEnd(EngineArena& a) {
  a.low = static_cast<std::uint32_t>(a.lowBase);
  EmptyLowLists(a);
}

void ArenaDropFrameTop(EngineArena& a) {
  a.top = static_cast<std::uint32_t>(a.frameMark);
  // A surviving list entry could be handed out a second time after the pointer carves the same
  // bytes again.
  EmptyTopLists(a);
}

void ArenaDropToShadowMark(EngineArena& a) { a.low = static_cast<std::uint32_t>(a.shadowMark); }

void ArenaGiveBack(EngineArena& a, const ArenaSnapshot& s, FreeList list, std::uint32_t block) {
  if (block == 0) return;
  // Carved since the snapshot: it goes with the ends when they are restored.
  const bool carved = IsLowList(list) ? block >= s.low : block < s.top;
  if (!carved) Push(a, list, block);
}

ArenaFigures ComputeArenaFigures(const EngineArena& a) {
  const std::int64_t cap = static_cast<std::int32_t>(a.capacity);
  const std::int64_t cfg = static_cast<std::int64_t>(static_cast<std::uint32_t>(a.frameMark)) -
                           static_cast<std::uint32_t>(a.lowBase);
  const std::int64_t gap = static_cast<std::int64_t>(static_cast<std::uint32_t>(a.top)) -
                           static_cast<std::uint32_t>(a.low);
  // For capacity 1000, lowBase 60, frameMark 900, low 100 and top 800, this gives 1000, 160 and
  // 300.
  return {Low32(cap), Low32(cap - cfg), Low32(cap - gap)};
}

}  // namespace engine
