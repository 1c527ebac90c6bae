/*
 * Checks three pool allocators by comparing returned addresses, free lists and chunk lists with
 * values worked out by hand. The fixed cases depend on the order of their calls: freeing a block
 * shapes the free list or the spare chunks, and the next allocation shows what was picked. The
 * last test drives the pools with random allocations and frees. It keeps its own map of live
 * address ranges and fills payloads with a pattern, so that overlaps and stray writes show up.
 */
#include "device/Pools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

using dev::BlockPool;
using dev::ChunkPool;
using dev::FixedPool;

namespace {

// Alloc takes payload bytes, while BlockSize, NeedFor and the free list count the head as well.
// Alloc(size - kHead) therefore gives a block of that total size.
constexpr std::size_t kHead = BlockPool::kHead;
constexpr std::size_t kMin = BlockPool::kMinBlock;
static_assert(kHead == 8 && kMin == 16, "the tables below are written for pointer-sized heads on 64 bits");

std::vector<std::size_t> FreeSizes(const BlockPool& pool) {
  std::vector<std::size_t> sizes;
  for (const auto* b = pool.freeList(); b != nullptr; b = b->next) sizes.push_back(b->size);
  return sizes;
}

std::vector<std::size_t> Capacities(const BlockPool::Chunk* c) {
  std::vector<std::size_t> caps;
  for (; c != nullptr; c = c->next) caps.push_back(c->capacity);
  return caps;
}

// A free block of exactly `size` bytes (head included) on a fresh pool.
void* FreeBlockOf(BlockPool& pool, std::size_t size) {
  // The size must be a multiple of 8 and at least 16, or Alloc rounds it up and the next check
  // fails. The returned address points into a freed block and serves for comparison only.
  void* p = pool.Alloc(size - kHead);
  EXPECT_EQ(BlockPool::BlockSize(p), size);
  pool.Free(p);
  return p;
}

}  // namespace

// The need is the request plus 8, rounded up to a multiple of 8 and at least 16. A request of 8
// gives exactly 16; a request of 9 gives 17, which becomes 24.
TEST(BlockPool, BlockSizeIsRequestPlusHeadAlignedAndAtLeastMinimum) {
  struct Case {
    std::size_t request, size;
  };
  // The four-byte original's 0/2 -> 8 and 10 -> 14, with 8-byte heads and alignment.
  const Case cases[] = {{0, kMin},        {2, kMin},        {8, kMin},        {9, kHead + 16},
                        {10, kHead + 16}, {16, kHead + 16}, {17, kHead + 24}, {1000, kHead + 1000}};
  BlockPool pool;
  for (const auto& c : cases) {
    void* p = pool.Alloc(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(BlockPool::BlockSize(p), c.size) << "request " << c.request;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u) << "request " << c.request;
  }
}

// A block is split when the rest is at least as large as the need. The cut is at the tail, so the
// free part keeps its address and only its size shrinks. For 56 and a request of 16 the need is
// 24, and the new payload starts 32 bytes after the old one.
TEST(BlockPool, FreeBlockIsSplitAtItsTailOrHandedOutWhole) {
  struct Case {
    std::size_t freeSize, request;
    bool whole;                      // the whole free block is handed out
    std::vector<std::size_t> after;  // the free list afterwards
  };
  const Case cases[] = {
      // 56 - 24 = 32 is not below 24: shrink to 32, hand out the last 24 bytes.
      {56, 16, false, {32}},
      // 56 - 32 = 24 is below 32: the whole block.
      {56, 24, true, {}},
      // The rest equals the need: still split.
      {48, 16, false, {24}},
  };
  for (const auto& c : cases) {
    BlockPool pool;
    auto* freed = static_cast<std::byte*>(FreeBlockOf(pool, c.freeSize));
    auto* p = static_cast<std::byte*>(pool.Alloc(c.request));
    const std::size_t need = BlockPool::NeedFor(c.request);
    if (c.whole) {
      EXPECT_EQ(p, freed) << c.freeSize << "/" << c.request;
      EXPECT_EQ(BlockPool::BlockSize(p), c.freeSize);
    } else {
      EXPECT_EQ(p, freed + (c.freeSize - need)) << c.freeSize << "/" << c.request;
      EXPECT_EQ(BlockPool::BlockSize(p), need);
      EXPECT_EQ(pool.freeList(), reinterpret_cast<const BlockPool::FreeBlock*>(freed - kHead));
    }
    EXPECT_EQ(FreeSizes(pool), c.after) << c.freeSize << "/" << c.request;
  }
}

// Ascending order makes first fit pick the smallest block that is large enough. Equal sizes queue
// behind those already listed, so the two 16s come back in the order they were freed.
TEST(BlockPool, FreeListIsAscendingWithLaterEqualSizesBehindAndFirstFitWins) {
  BlockPool pool;
  void* big = pool.Alloc(48 - kHead);
  void* first16 = pool.Alloc(16 - kHead);
  void* second16 = pool.Alloc(16 - kHead);
  void* mid = pool.Alloc(32 - kHead);
  pool.Free(big);
  pool.Free(first16);
  pool.Free(second16);
  pool.Free(mid);
  EXPECT_EQ(FreeSizes(pool), (std::vector<std::size_t>{16, 16, 32, 48}));
  // The earlier 16 is in front.
  EXPECT_EQ(pool.Alloc(0), first16);
  EXPECT_EQ(pool.Alloc(0), second16);
  // A need of 40 passes over 32 and takes all of 48 (48 - 40 < 40).
  EXPECT_EQ(pool.Alloc(40 - kHead), big);
  EXPECT_EQ(FreeSizes(pool), (std::vector<std::size_t>{32}));
  EXPECT_EQ(pool.Alloc(32 - kHead), mid);
  EXPECT_EQ(pool.freeList(), nullptr);
  // Freed blocks are never merged: two adjacent 16s do not serve a need of 32.
  auto* a = static_cast<std::byte*>(pool.Alloc(0));
  auto* b = static_cast<std::byte*>(pool.Alloc(0));
  // The two blocks must touch, or the check below would say nothing about merging.
  ASSERT_EQ(b, a + 16);
  pool.Free(a);
  pool.Free(b);
  auto* c = static_cast<std::byte*>(pool.Alloc(32 - kHead));
  EXPECT_TRUE(c != a && c != b);
  EXPECT_EQ(FreeSizes(pool), (std::vector<std::size_t>{16, 16}));
}

// A request of 100 needs 112 bytes (108 rounded up), so the next block from that chunk starts 112
// further on. The oversized chunk goes in front but is full at once, so Alloc has to walk on to
// the older chunk instead of opening a third.
TEST(BlockPool, ChunksBumpFromTheNewestWithRoomAndOversizedRequestsGetExactChunks) {
  BlockPool pool;
  const std::size_t chunk = dev::kPoolChunkSize;
  auto* small = static_cast<std::byte*>(pool.Alloc(100));
  // Above the chunk size: a chunk of exactly the need, in front.
  auto* huge = pool.Alloc(chunk + 1000);
  EXPECT_EQ(Capacities(pool.chunks()), (std::vector<std::size_t>{BlockPool::NeedFor(chunk + 1000), chunk}));
  EXPECT_EQ(pool.chunks()->used, pool.chunks()->capacity);
  EXPECT_EQ(static_cast<std::byte*>(huge), pool.chunks()->Data() + kHead);
  // The newest chunk is full, so the next block comes from the older one.
  auto* next = static_cast<std::byte*>(pool.Alloc(0));
  EXPECT_EQ(next, small + BlockPool::NeedFor(100));
  EXPECT_EQ(Capacities(pool.chunks()).size(), 2u);
}

// Growing the kept chunk lets the same load fit into one chunk next time. Chunks of 1, 1 and 2
// units give 4, more than the newest one's 2; after that the only chunk equals the sum and stays.
TEST(BlockPool, ResetKeepsTheNewestChunkGrownToTheSumOfAll) {
  const std::size_t mb = dev::kPoolChunkSize;
  BlockPool pool;
  pool.Reset();  // nothing to keep
  EXPECT_EQ(pool.chunks(), nullptr);
  pool.Alloc(mb - kHead);
  pool.Alloc(mb - kHead);
  // Leaves an entry on the free list for Reset to clear; if it stayed, it would refer to memory
  // the pool has taken back.
  pool.Free(pool.Alloc(2 * mb - kHead));
  EXPECT_EQ(Capacities(pool.chunks()), (std::vector<std::size_t>{2 * mb, mb, mb}));
  pool.Reset();
  EXPECT_EQ(Capacities(pool.chunks()), (std::vector<std::size_t>{4 * mb}));
  EXPECT_EQ(pool.chunks()->used, 0u);
  EXPECT_EQ(pool.freeList(), nullptr);
  // The next block starts the kept chunk again.
  EXPECT_EQ(static_cast<std::byte*>(pool.Alloc(1)), pool.chunks()->Data() + kHead);
  // A chunk already as large as the sum is kept as it is.
  const BlockPool::Chunk* kept = pool.chunks();
  pool.Reset();
  EXPECT_EQ(pool.chunks(), kept);
}

// Blocks carry no head, so neighbours are exactly one block size apart. As all blocks are equal,
// the free list is a plain stack.
TEST(FixedPool, PopsFreedBlocksBeforeBumpingAndResetsToHalfTheSum) {
  FixedPool pool(64, 0x40000);
  EXPECT_EQ(pool.blockSize(), 64u);
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  EXPECT_EQ(static_cast<std::byte*>(b), static_cast<std::byte*>(a) + 64);
  pool.Free(a);
  pool.Free(b);
  EXPECT_EQ(pool.Alloc(), b);  // last freed first
  EXPECT_EQ(pool.Alloc(), a);
  // Two blocks are already out, so counting from 2 brings the total to 12288, which fills three
  // chunks exactly.
  for (std::size_t i = 2; i < 3 * 0x40000 / 64; ++i) pool.Alloc();
  EXPECT_EQ(Capacities(pool.chunks()), (std::vector<std::size_t>{0x40000, 0x40000, 0x40000}));
  pool.Reset();
  // The sum is 0xC0000 and half of it 0x60000, more than the newest chunk's 0x40000.
  EXPECT_EQ(Capacities(pool.chunks()), (std::vector<std::size_t>{0x60000}));
  EXPECT_EQ(pool.chunks()->used, 0u);
  EXPECT_EQ(pool.freeList(), nullptr);
  // 0x60000 is not below half of itself: kept.
  const FixedPool::Chunk* kept = pool.chunks();
  pool.Reset();
  EXPECT_EQ(pool.chunks(), kept);
}

// A freed block holds the link to the next one in its own bytes, so a size of 3 is raised to 8,
// the size of a pointer.
TEST(FixedPool, SmallBlockSizesHoldTheLinkAndKeepAlignment) {
  FixedPool pool(3, 0x100);
  EXPECT_EQ(pool.blockSize(), 8u);
  auto* a = static_cast<std::byte*>(pool.Alloc());
  EXPECT_EQ(static_cast<std::byte*>(pool.Alloc()), a + 8);
}

// Alloc looks at the newest chunk, then at the first spare, and then makes a new chunk. Live
// chunks are linked from oldest to newest; a chunk whose last block is freed leaves that list and
// becomes a spare.
TEST(ChunkPool, FullNewestChunkAndTooSmallFirstSpareGiveANewChunk) {
  constexpr std::size_t kH = ChunkPool::kHead;
  ChunkPool pool(256);
  void* a = pool.Alloc(256 - kH);  // fills chunk 1
  const ChunkPool::Chunk* c1 = pool.newest();
  void* b = pool.Alloc(256 - kH);  // chunk 2
  const ChunkPool::Chunk* c2 = pool.newest();
  EXPECT_NE(c1, c2);
  EXPECT_EQ(pool.liveBytes(), 512u);
  pool.Free(a);
  EXPECT_EQ(pool.spares(), c1);
  EXPECT_EQ(pool.oldest(), c2);
  EXPECT_EQ(pool.liveBytes(), 256u);

  // Chunk 2 is full and the spare holds only 256: a new chunk of exactly 512.
  void* c = pool.Alloc(512 - kH);
  const ChunkPool::Chunk* c3 = pool.newest();
  EXPECT_NE(c3, c1);
  EXPECT_EQ(static_cast<std::size_t>(c3->dataEnd - c3->dataStart), 512u);
  EXPECT_EQ(pool.spares(), c1);
  EXPECT_EQ(pool.liveBytes(), 768u);

  // A request the spare can hold takes it as the newest chunk.
  auto* d = static_cast<std::byte*>(pool.Alloc(16));
  EXPECT_EQ(pool.newest(), c1);
  EXPECT_EQ(pool.spares(), nullptr);
  EXPECT_EQ(d, c1->dataStart + kH);
  EXPECT_EQ(c1->older, c3);
  EXPECT_EQ(c1->liveBlocks, 1u);

  // Emptying the middle chunk unlinks it and keeps the ends right.
  pool.Free(b);
  // From oldest to newest the chunks were 2, 3 and 1, so freeing b moves the old end on to chunk
  // 3.
  EXPECT_EQ(pool.oldest(), c3);
  EXPECT_EQ(c3->newer, c1);
  pool.Free(c);
  pool.Free(d);
  EXPECT_EQ(pool.oldest(), nullptr);
  EXPECT_EQ(pool.newest(), nullptr);
  EXPECT_EQ(pool.liveBytes(), 0u);
}

// Spares form a stack linked through newer, with the chunk emptied last in front. Here 64 bytes
// stand before 512, so a need of 256 opens a new chunk.
TEST(ChunkPool, OnlyTheFirstSpareIsTried) {
  constexpr std::size_t kH = ChunkPool::kHead;
  ChunkPool pool(64);
  void* big = pool.Alloc(512 - kH);
  const ChunkPool::Chunk* bigChunk = pool.newest();
  void* small = pool.Alloc(64 - kH);
  const ChunkPool::Chunk* smallChunk = pool.newest();
  pool.Free(big);
  pool.Free(small);
  ASSERT_EQ(pool.spares(), smallChunk);
  ASSERT_EQ(pool.spares()->newer, bigChunk);
  pool.Alloc(256 - kH);  // the second spare could hold it, but is not tried
  EXPECT_NE(pool.newest(), bigChunk);
  EXPECT_NE(pool.newest(), smallChunk);
  EXPECT_EQ(pool.spares(), smallChunk);
}

namespace {

// Live blocks by address; each new block must overlap none and lie in a chunk.
class LiveBlocks {
 public:
  // Stored blocks do not overlap, so only the two neighbours by address can collide with a new
  // one. With 24 bytes live at 100, a block at 120 is refused because the old one ends at 124; a
  // block at 124 passes.
  bool Add(const std::byte* p, std::size_t n) {
    auto next = blocks_.lower_bound(p);
    if (next != blocks_.end() && next->first < p + n) return false;
    if (next != blocks_.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second > p) return false;
    }
    blocks_.emplace(p, n);
    return true;
  }
  void Remove(const std::byte* p) { blocks_.erase(p); }
  void Clear() { blocks_.clear(); }

 private:
  std::map<const std::byte*, std::size_t> blocks_;
};

bool InBlockPoolChunk(const BlockPool::Chunk* c, const std::byte* p, std::size_t n) {
  for (; c != nullptr; c = c->next) {
    if (p >= c->Data() && p + n <= c->Data() + c->capacity) return true;
  }
  return false;
}

// Takes a payload address, not the block's start. Only live chunks are walked, so a block from a
// chunk still listed as a spare fails, as does one beyond the bump pointer.
bool InChunkPoolChunk(const ChunkPool& pool, const std::byte* p, std::size_t n) {
  for (const auto* c = pool.oldest(); c != nullptr; c = c->newer) {
    if (p >= c->dataStart + ChunkPool::kHead && p + n <= c->bump) return true;
  }
  return false;
}

struct Held {
  std::byte* p;
  std::size_t n;
  std::uint8_t fill;
};

bool Intact(const Held& h) {
  for (std::size_t i = 0; i < h.n; ++i) {
    if (h.p[i] != std::byte{h.fill}) return false;
  }
  return true;
}

}  // namespace

// The seed is fixed, so a failing step comes up again with the same standard library. Small chunks
// make new chunks and reuse frequent.
TEST(Pools, RandomizedRunsNeverHandOutOverlappingBlocks) {
  std::mt19937 rng(12345);
  // Both bounds are included. An empty held list is sent to the allocating branch because size() -
  // 1 would wrap around.
  auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };

  {
    BlockPool pool(0x4000);
    LiveBlocks live;
    std::vector<Held> held;
    for (int step = 0; step < 20000; ++step) {
      const std::size_t op = pick(0, 99);
      // Values 0 to 54 allocate, 55 to 98 free one block and 99 resets the pool.
      if (op < 55 || held.empty()) {
        const std::size_t n = op < 2 ? pick(0x4000, 0x9000) : pick(0, 300);
        auto* p = static_cast<std::byte*>(pool.Alloc(n));
        ASSERT_NE(p, nullptr);
        const std::size_t size = BlockPool::BlockSize(p);
        ASSERT_GE(size, n + kHead);
        ASSERT_TRUE(live.Add(p - kHead, size)) << "step " << step;
        ASSERT_TRUE(InBlockPoolChunk(pool.chunks(), p - kHead, size)) << "step " << step;
        const auto fill = static_cast<std::uint8_t>(step);
        std::memset(p, fill, n);
        held.push_back({p, n, fill});
      } else if (op < 99) {
        const std::size_t i = pick(0, held.size() - 1);
        ASSERT_TRUE(Intact(held[i])) << "step " << step;
        live.Remove(held[i].p - kHead);
        pool.Free(held[i].p);
        held[i] = held.back();
        held.pop_back();
      } else {
        for (const auto& h : held) ASSERT_TRUE(Intact(h)) << "step " << step;
        pool.Reset();
        live.Clear();
        held.clear();
      }
    }
  }
  {
    // A chunk of 4096 bytes holds 102 blocks of 40 with 16 bytes left over, so a bump that went
    // one block too far would leave the chunk and be caught.
    FixedPool pool(40, 0x1000);
    LiveBlocks live;
    std::vector<Held> held;
    for (int step = 0; step < 20000; ++step) {
      const std::size_t op = pick(0, 99);
      if (op < 55 || held.empty()) {
        auto* p = static_cast<std::byte*>(pool.Alloc());
        ASSERT_TRUE(live.Add(p, pool.blockSize())) << "step " << step;
        ASSERT_TRUE(InBlockPoolChunk(pool.chunks(), p, pool.blockSize())) << "step " << step;
        const auto fill = static_cast<std::uint8_t>(step);
        std::memset(p, fill, pool.blockSize());
        held.push_back({p, pool.blockSize(), fill});
      } else if (op < 99) {
        const std::size_t i = pick(0, held.size() - 1);
        ASSERT_TRUE(Intact(held[i])) << "step " << step;
        live.Remove(held[i].p);
        pool.Free(held[i].p);
        held[i] = held.back();
        held.pop_back();
      } else {
        pool.Reset();
        live.Clear();
        held.clear();
      }
    }
  }
  {
    ChunkPool pool(0x1000);
    LiveBlocks live;
    std::vector<Held> held;  // roughly oldest first
    for (int step = 0; step < 20000; ++step) {
      const std::size_t op = pick(0, 99);
      if (op < 55 || held.empty()) {
        const std::size_t n = op < 2 ? pick(0x1000, 0x3000) : pick(0, 300);
        auto* p = static_cast<std::byte*>(pool.Alloc(n));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        ASSERT_TRUE(live.Add(p - ChunkPool::kHead, ChunkPool::NeedFor(n))) << "step " << step;
        ASSERT_TRUE(InChunkPoolChunk(pool, p, n)) << "step " << step;
        const auto fill = static_cast<std::uint8_t>(step);
        std::memset(p, fill, n);
        held.push_back({p, n, fill});
      } else {
        // Mostly the oldest blocks go first.
        const std::size_t i = pick(0, 3) == 0 ? pick(0, held.size() - 1)
                                              : pick(0, std::min<std::size_t>(3, held.size() - 1));
        ASSERT_TRUE(Intact(held[i])) << "step " << step;
        live.Remove(held[i].p - ChunkPool::kHead);
        pool.Free(held[i].p);
        // Keeps the order, which the choice among the first four entries relies on; moving the
        // last entry into the gap would mix in young blocks.
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      }
      // Live bytes are what the used chunks have handed out.
      std::size_t handedOut = 0;
      // A block freed while its chunk still has others stays in this sum, because its bytes are
      // given back only once the chunk is empty. Adding up the held blocks would give too little.
      for (const auto* ch = pool.oldest(); ch != nullptr; ch = ch->newer)
        handedOut += static_cast<std::size_t>(ch->bump - ch->dataStart);
      ASSERT_EQ(pool.liveBytes(), handedOut) << "step " << step;
    }
    for (const auto& h : held) pool.Free(h.p);
    EXPECT_EQ(pool.liveBytes(), 0u);
    EXPECT_EQ(pool.newest(), nullptr);
  }
}
