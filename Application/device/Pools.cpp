/*
 * Carves blocks for three pools out of large chunks taken from operator new. BlockPool and
 * FixedPool look in their free list first, then bump through their chunks from the newest, and add
 * a chunk when none has room. They share a chunk layout and the helpers that drop chunks.
 * ChunkPool has no list of single blocks: a head in front of each block leads back to its chunk,
 * whose live count decides when the whole chunk can be reused. Reset and Release run no
 * destructors and invalidate every block still handed out.
 */
#include "device/Pools.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace dev {
namespace {

constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

// Works for any nonzero alignment, not just powers of two: RoundUp(28, 8) is 35 / 8 * 8 = 32.
constexpr std::size_t RoundUp(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }

// Room for a request plus head, rounded to the alignment; 0 when it can't be described.
std::size_t NeedWithHead(std::size_t request, std::size_t head, std::size_t align, std::size_t minimum) {
  // Refusing requests above half the range keeps the additions below from wrapping. Zero is free
  // to mean failure because the head makes every real need positive.
  if (request > kMaxSize / 2) return 0;
  const std::size_t need = RoundUp(request + head, align);
  return need < minimum ? minimum : need;
}

void* RawAlloc(std::size_t bytes) { return ::operator new(bytes); }
void RawFree(void* p) { ::operator delete(p); }

// Frees every chunk behind the newest and returns the capacity they all had,
// the newest included: what a reset grows the kept chunk to.
std::size_t DropOlderChunks(BlockPool::Chunk* newest) {
  // The newest chunk must exist; both Reset methods return early on an empty pool for this reason.
  std::size_t sum = newest->capacity;
  for (BlockPool::Chunk* c = newest->next; c != nullptr;) {
    BlockPool::Chunk* older = c->next;
    sum += c->capacity;
    RawFree(c);
    c = older;
  }
  newest->next = nullptr;
  return sum;
}

// Takes the pointer by reference so the owner's list ends up null, which makes a repeated Release
// harmless.
void FreeChunks(BlockPool::Chunk*& newest) {
  for (BlockPool::Chunk* c = newest; c != nullptr;) {
    BlockPool::Chunk* older = c->next;
    RawFree(c);
    c = older;
  }
  newest = nullptr;
}

}  // namespace

// ---- BlockPool ----

static_assert(offsetof(BlockPool::FreeBlock, next) <= BlockPool::kHead);
// The caller's bytes begin where the link lies, so they may overwrite the link but not the size
// that Free and BlockSize read later.
static_assert(sizeof(BlockPool::FreeBlock::size) <= BlockPool::kHead);
static_assert(BlockPool::kMinBlock % BlockPool::kAlign == 0);
static_assert(sizeof(BlockPool::Chunk) <= BlockPool::kChunkHead);
static_assert(BlockPool::kChunkHead % BlockPool::kAlign == 0);

BlockPool::BlockPool(std::size_t chunkSize, Rules rules)
    : chunkSize_(RoundUp(chunkSize == 0 ? kPoolChunkSize : chunkSize, kAlign)), rules_(rules) {}

BlockPool::~BlockPool() { Release(); }

// Chunks stay where they are, so blocks handed out remain valid and now belong to the new pool.
// The source is left empty but keeps its chunk size and rules.
BlockPool::BlockPool(BlockPool&& other) noexcept
    : chunkSize_(other.chunkSize_),
      rules_(other.rules_),
      free_(std::exchange(other.free_, nullptr)),
      chunks_(std::exchange(other.chunks_, nullptr)) {}

BlockPool& BlockPool::operator=(BlockPool&& other) noexcept {
  if (this != &other) {
    Release();
    chunkSize_ = other.chunkSize_;
    rules_ = other.rules_;
    free_ = std::exchange(other.free_, nullptr);
    chunks_ = std::exchange(other.chunks_, nullptr);
  }
  return *this;
}

std::size_t BlockPool::NeedFor(std::size_t request) { return NeedWithHead(request, kHead, kAlign, kMinBlock); }

std::size_t BlockPool::BlockSize(const void* block) {
  const auto* b = reinterpret_cast<const FreeBlock*>(static_cast<const std::byte*>(block) - kHead);
  return static_cast<std::size_t>(b->size);
}

BlockPool::Chunk* BlockPool::NewChunk(std::size_t capacity) {
  // Both forms pair with the plain operator delete in RawFree; only the first yields null, the
  // other throws.
  void* raw = rules_.nullWhenExhausted ? ::operator new(kChunkHead + capacity, std::nothrow)
                                       : RawAlloc(kChunkHead + capacity);
  if (raw == nullptr) return nullptr;
  auto* c = static_cast<Chunk*>(raw);
  c->used = 0;
  c->capacity = capacity;
  c->next = nullptr;
  return c;
}

// The list ascends in size, so the first block that fits is also the smallest that fits.
void* BlockPool::Alloc(std::size_t request) {
  const std::size_t need = NeedFor(request);
  if (need == 0) return nullptr;

  for (FreeBlock** link = &free_; *link != nullptr; link = &(*link)->next) {
    FreeBlock* b = *link;
    if (b->size < need) continue;
    const std::size_t rest = b->size - need;
    // A request of 20 needs 32. A free block of 64 leaves 32, so the default rule splits it while
    // the stricter rule hands it out whole, with its size head still 64.
    if (rules_.splitOnlyAboveTwiceNeed ? rest <= need : rest < need) {
      *link = b->next;
      return reinterpret_cast<std::byte*>(b) + kHead;
    }
    // Hand out the tail; the shrunk block keeps its place in the list.
    b->size -= need;
    // Uses the size already reduced above. Blocks earlier in the list are smaller than the need
    // and the remainder is not, so the order holds.
    auto* tail = reinterpret_cast<FreeBlock*>(reinterpret_cast<std::byte*>(b) + b->size);
    tail->size = need;
    return reinterpret_cast<std::byte*>(tail) + kHead;
  }

  Chunk* c = chunks_;
  while (c != nullptr && c->used + need > c->capacity) c = c->next;
  if (c == nullptr) {
    // A request larger than the usual chunk gets a chunk of exactly its need.
    c = NewChunk(need > chunkSize_ ? need : chunkSize_);
    if (c == nullptr) return nullptr;
    c->next = chunks_;
    chunks_ = c;
  }
  auto* b = reinterpret_cast<FreeBlock*>(c->Data() + c->used);
  c->used += need;
  b->size = need;
  return reinterpret_cast<std::byte*>(b) + kHead;
}

// Neighbouring free blocks are not merged. A block goes behind those of equal size, so the one
// freed first is reused first.
void BlockPool::Free(void* block) {
  if (block == nullptr) return;
  auto* b = reinterpret_cast<FreeBlock*>(static_cast<std::byte*>(block) - kHead);
  FreeBlock** link = &free_;
  while (*link != nullptr && (*link)->size <= b->size) link = &(*link)->next;
  b->next = *link;
  *link = b;
}

void BlockPool::Reset() {
  if (chunks_ == nullptr) return;
  const std::size_t sum = DropOlderChunks(chunks_);
  if (chunks_->capacity < sum) {
    // Without memory for the grown chunk the old one stays.
    if (Chunk* grown = NewChunk(sum)) {
      RawFree(chunks_);
      chunks_ = grown;
    }
  }
  chunks_->used = 0;
  // The listed blocks lie in chunks that were freed or rewound, so the list must go too.
  free_ = nullptr;
}

void BlockPool::Release() {
  FreeChunks(chunks_);
  free_ = nullptr;
}

// ---- FixedPool ----

FixedPool::FixedPool(std::size_t blockSize, std::size_t chunkSize)
    : blockSize_(RoundUp(blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize, BlockPool::kAlign)),
      chunkSize_(RoundUp(chunkSize == 0 ? kPoolChunkSize : chunkSize, BlockPool::kAlign)) {
  // A new chunk must hold at least one block, since Alloc bumps into it without checking again.
  if (chunkSize_ < blockSize_) chunkSize_ = blockSize_;
}

FixedPool::~FixedPool() { Release(); }

FixedPool::Chunk* FixedPool::NewChunk(std::size_t capacity) {
  auto* c = static_cast<Chunk*>(RawAlloc(BlockPool::kChunkHead + capacity));
  c->used = 0;
  c->capacity = capacity;
  c->next = nullptr;
  return c;
}

void* FixedPool::Alloc() {
  if (free_ != nullptr) {
    FreeBlock* b = free_;
    free_ = b->next;
    return b;
  }
  Chunk* c = chunks_;
  while (c != nullptr && c->used + blockSize_ > c->capacity) c = c->next;
  if (c == nullptr) {
    c = NewChunk(chunkSize_);
    c->next = chunks_;
    chunks_ = c;
  }
  void* p = c->Data() + c->used;
  c->used += blockSize_;
  return p;
}

// Blocks carry no head: the link overwrites the first bytes of the caller's data, and the last
// block freed is the next one handed out.
void FixedPool::Free(void* block) {
  if (block == nullptr) return;
  auto* b = static_cast<FreeBlock*>(block);
  b->next = free_;
  free_ = b;
}

void FixedPool::Reset() {
  if (chunks_ == nullptr) return;
  const std::size_t sum = DropOlderChunks(chunks_);
  // Two chunks of 1 MiB give a half of 1 MiB, so the newest stays; three give 1.5 MiB and it is
  // replaced.
  if (chunks_->capacity < sum / 2) {
    RawFree(chunks_);
    chunks_ = NewChunk(sum / 2);
  }
  chunks_->used = 0;
  free_ = nullptr;
}

void FixedPool::Release() {
  FreeChunks(chunks_);
  free_ = nullptr;
}

// ---- ChunkPool ----

static_assert(ChunkPool::kHead >= sizeof(ChunkPool::Chunk*));
static_assert(ChunkPool::kHead % ChunkPool::kAlign == 0);

ChunkPool::ChunkPool(std::size_t chunkSize)
    : chunkSize_(RoundUp(chunkSize == 0 ? kPoolChunkSize : chunkSize, kAlign)) {}

ChunkPool::~ChunkPool() { Release(); }

std::size_t ChunkPool::NeedFor(std::size_t request) { return NeedWithHead(request, kHead, kAlign, kHead); }

ChunkPool::Chunk* ChunkPool::NewChunk(std::size_t capacity) {
  auto* c = static_cast<Chunk*>(RawAlloc(kChunkHead + capacity));
  c->liveBlocks = 0;
  c->dataStart = reinterpret_cast<std::byte*>(c) + kChunkHead;
  c->dataEnd = c->dataStart + capacity;
  c->bump = c->dataStart;
  c->older = nullptr;
  c->newer = nullptr;
  return c;
}

// Overwrites both links, so a chunk coming from the spare list must be unhooked first.
void ChunkPool::LinkNewest(Chunk* chunk) {
  chunk->older = newest_;
  chunk->newer = nullptr;
  if (newest_ != nullptr) {
    newest_->newer = chunk;
  } else {
    oldest_ = chunk;
  }
  newest_ = chunk;
}

// The caller has already checked that the chunk has room for the need.
void* ChunkPool::Place(Chunk* chunk, std::size_t need) {
  Chunk* owner = chunk;
  std::memcpy(chunk->bump, &owner, sizeof owner);
  ++chunk->liveBlocks;
  void* p = chunk->bump + kHead;
  chunk->bump += need;
  return p;
}

void* ChunkPool::Alloc(std::size_t request) {
  const std::size_t need = NeedFor(request);
  if (need == 0) return nullptr;
  liveBytes_ += need;

  // Only the newest chunk is bumped; room left in older ones waits until they become newest again
  // or are emptied.
  if (newest_ != nullptr && static_cast<std::size_t>(newest_->dataEnd - newest_->bump) >= need) {
    return Place(newest_, need);
  }
  // Only the first spare is tried.
  if (spare_ != nullptr && static_cast<std::size_t>(spare_->dataEnd - spare_->dataStart) >= need) {
    Chunk* c = spare_;
    spare_ = c->newer;
    c->bump = c->dataStart;
    c->liveBlocks = 0;
    LinkNewest(c);
    return Place(c, need);
  }
  Chunk* c = NewChunk(need > chunkSize_ ? need : chunkSize_);
  LinkNewest(c);
  return Place(c, need);
}

void ChunkPool::Free(void* block) {
  if (block == nullptr) return;
  Chunk* c = nullptr;
  std::memcpy(&c, static_cast<std::byte*>(block) - kHead, sizeof c);
  if (--c->liveBlocks != 0) return;
  // Bytes leave the total a whole chunk at a time: with three blocks of 32, it stays at 96 until
  // the third is freed. The bump still marks their sum, as it is rewound only on reuse.
  liveBytes_ -= static_cast<std::size_t>(c->bump - c->dataStart);
  if (c->older != nullptr) {
    c->older->newer = c->newer;
  } else {
    oldest_ = c->newer;
  }
  if (c->newer != nullptr) {
    c->newer->older = c->older;
  } else {
    newest_ = c->older;
  }
  c->older = nullptr;
  c->newer = spare_;
  spare_ = c;
}

void ChunkPool::Release() {
  // Both lists run through the newer link, so one loop serves them.
  for (Chunk* list : {oldest_, spare_}) {
    for (Chunk* c = list; c != nullptr;) {
      Chunk* next = c->newer;
      RawFree(c);
      c = next;
    }
  }
  oldest_ = newest_ = spare_ = nullptr;
  liveBytes_ = 0;
}

}  // namespace dev
