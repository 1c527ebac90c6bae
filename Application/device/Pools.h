// Pool allocators for records that are made in numbers and thrown away
// together. None of them takes a lock or returns memory to the system before a
// reset or release; each belongs to one owner on one thread at a time.
//
// Block heads and free-list links are pointer-sized and every block is 8-byte
// aligned, so any record may live in a block.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dev {

inline constexpr std::size_t kPoolChunkSize = 0x100000;

// How a BlockPool treats a free block and a failing system allocator.
struct BlockPoolRules {
  // Off: a free block of at least twice the need is split. On: only one
  // larger than twice the need (the engine host's pool).
  bool splitOnlyAboveTwiceNeed = false;
  // On: a chunk the system cannot give makes Alloc return null.
  bool nullWhenExhausted = false;
};

// Variable-size blocks with a size head, a free list in ascending size order
// and chunks bump-allocated from the newest.
class BlockPool {
 public:
  static constexpr std::size_t kAlign = 8;
  static constexpr std::size_t kHead = 8;  // the block's size head
  // Head plus free-list link, aligned: 16 on 64 bits.
  static constexpr std::size_t kMinBlock = (kHead + sizeof(void*) + kAlign - 1) / kAlign * kAlign;

  struct Chunk {
    std::size_t used;
    std::size_t capacity;
    Chunk* next;  // older chunk
    std::byte* Data() { return reinterpret_cast<std::byte*>(this) + kChunkHead; }
    const std::byte* Data() const { return reinterpret_cast<const std::byte*>(this) + kChunkHead; }
  };
  // A free block: its size head, then the link in the first word of its body.
  struct FreeBlock {
    std::size_t size;
    FreeBlock* next;
  };

  using Rules = BlockPoolRules;

  explicit BlockPool(std::size_t chunkSize = kPoolChunkSize, Rules rules = {});
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  BlockPool(BlockPool&& other) noexcept;
  BlockPool& operator=(BlockPool&& other) noexcept;

  // A block of at least `request` bytes, 8-byte aligned. Null for a request
  // too large to be described (and, by the rules, when memory runs out).
  void* Alloc(std::size_t request);
  // Puts a block of this pool on the free list (null is ignored).
  void Free(void* block);
  // Keeps the newest chunk, grown to the sum of all capacities; empties the free list.
  void Reset();
  // Frees every chunk.
  void Release();

  // The whole size of a block handed out, head included.
  static std::size_t BlockSize(const void* block);
  // The size a request takes, head included.
  static std::size_t NeedFor(std::size_t request);

  std::size_t chunkSize() const { return chunkSize_; }
  const Chunk* chunks() const { return chunks_; }      // newest first
  const FreeBlock* freeList() const { return free_; }  // ascending sizes

  static constexpr std::size_t kChunkHead = (sizeof(std::size_t) * 2 + sizeof(void*) + 15) / 16 * 16;

 private:
  Chunk* NewChunk(std::size_t capacity);

  std::size_t chunkSize_;
  Rules rules_;
  FreeBlock* free_ = nullptr;
  Chunk* chunks_ = nullptr;
};

// Blocks of one size: a free list, then a bump in the chunks from the newest.
class FixedPool {
 public:
  using Chunk = BlockPool::Chunk;
  struct FreeBlock {
    FreeBlock* next;
  };

  // The block size is rounded up to a pointer and to 8 bytes; it must not
  // exceed the chunk size.
  explicit FixedPool(std::size_t blockSize, std::size_t chunkSize = kPoolChunkSize);
  ~FixedPool();
  FixedPool(const FixedPool&) = delete;
  FixedPool& operator=(const FixedPool&) = delete;

  void* Alloc();
  void Free(void* block);  // pushes the block on the free list (null is ignored)
  // Keeps the newest chunk, grown to half the sum of all capacities; empties the free list.
  void Reset();
  void Release();

  std::size_t blockSize() const { return blockSize_; }
  const Chunk* chunks() const { return chunks_; }
  const FreeBlock* freeList() const { return free_; }

 private:
  Chunk* NewChunk(std::size_t capacity);

  std::size_t blockSize_;
  std::size_t chunkSize_;
  FreeBlock* free_ = nullptr;
  Chunk* chunks_ = nullptr;
};

// Chunks that count their live blocks, for records freed roughly in the order
// they were made. A chunk whose last block is freed becomes a spare.
class ChunkPool {
 public:
  static constexpr std::size_t kAlign = 8;
  static constexpr std::size_t kHead = sizeof(void*) < 8 ? 8 : sizeof(void*);  // points to the block's chunk

  struct Chunk {
    std::size_t liveBlocks;
    std::byte* bump;
    std::byte* dataStart;
    std::byte* dataEnd;
    Chunk* older;
    Chunk* newer;  // also the spare-list link
  };

  explicit ChunkPool(std::size_t chunkSize = kPoolChunkSize);
  ~ChunkPool();
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;

  // A block of `request` bytes, 8-byte aligned. Null only for a request too
  // large to be described.
  void* Alloc(std::size_t request);
  void Free(void* block);  // a block of this pool (null is ignored)
  void Release();          // frees every chunk, used and spare

  static std::size_t NeedFor(std::size_t request);

  std::size_t liveBytes() const { return liveBytes_; }
  const Chunk* oldest() const { return oldest_; }
  const Chunk* newest() const { return newest_; }
  const Chunk* spares() const { return spare_; }

  static constexpr std::size_t kChunkHead = (sizeof(Chunk) + 15) / 16 * 16;

 private:
  Chunk* NewChunk(std::size_t capacity);
  void* Place(Chunk* chunk, std::size_t need);
  void LinkNewest(Chunk* chunk);

  std::size_t liveBytes_ = 0;
  std::size_t chunkSize_;
  Chunk* oldest_ = nullptr;
  Chunk* newest_ = nullptr;
  Chunk* spare_ = nullptr;
};

}  // namespace dev
