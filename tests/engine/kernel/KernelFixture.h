// A work buffer with an arena and a clip context, and polygon helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/kernel/Arena.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Polygon.h"

namespace enginetest {

using engine::Point;

struct Kernel {
  explicit Kernel(std::int32_t size = 64 * 1024) : buffer(static_cast<std::size_t>(size), 0x0F) {
    arena = engine::ArenaInit(buffer.data(), size, 68);
    ctx = engine::MakeClipContext(*arena);
  }
  std::vector<std::uint8_t> buffer;
  engine::EngineArena* arena = nullptr;
  engine::ClipContext* ctx = nullptr;

  engine::Polygon* Make(std::initializer_list<Point> pts) {
    engine::Polygon* p = engine::NewEmptyPolygon(*ctx);
    for (Point v : pts) engine::AddVertex(v.x, v.y, *p, *ctx);
    return p;
  }
  // Without the merge rule, for rings with close vertices; entry = first point.
  engine::Polygon* MakeRaw(std::initializer_list<Point> pts) {
    engine::Polygon* p = engine::NewPolygon(static_cast<std::uint8_t>(pts.size()), *ctx);
    auto v = engine::Ref<engine::PolygonVertex>(p->ring);
    for (Point pt : pts) {
      arena->At(v)->x = pt.x;
      arena->At(v)->y = pt.y;
      v = arena->At(v)->next;
    }
    engine::UpdatePolygonBounds(*p, *ctx);
    return p;
  }
  // Ring from the first vertex added (the entry's successor) on.
  std::vector<Point> Ring(const engine::Polygon* p) {
    std::vector<Point> out;
    if (p == nullptr || !engine::Ref<engine::PolygonVertex>(p->ring)) return out;
    auto entry = engine::Ref<engine::PolygonVertex>(p->ring);
    auto v = engine::Ref<engine::PolygonVertex>(arena->At(entry)->next);
    for (;;) {
      out.push_back(engine::VertexPoint(*arena->At(v)));
      if (v == entry) break;
      v = arena->At(v)->next;
    }
    return out;
  }
  // The arena header as bytes, for "left as it was" checks.
  std::vector<std::uint8_t> Header() const { return {buffer.begin(), buffer.begin() + 60}; }
  // Every free list as its chain of blocks.
  std::vector<std::vector<std::uint32_t>> Lists() const {
    std::vector<std::vector<std::uint32_t>> out;
    for (int i = 0; i < engine::kFreeListCount; ++i) {
      std::vector<std::uint32_t> chain;
      for (std::uint32_t b = arena->freeHead[i]; b != 0 && chain.size() < 100000; b = dev::LoadU32(buffer.data() + b))
        chain.push_back(b);
      out.push_back(chain);
    }
    return out;
  }
  // Leaves exactly `gap` bytes between the ends.
  void SetGap(std::uint32_t gap) { arena->low = static_cast<std::uint32_t>(arena->top) - gap; }
};

inline std::ostream& operator<<(std::ostream& os, const std::vector<Point>& pts) {
  for (const Point& p : pts) os << "(" << p.x << "," << p.y << ") ";
  return os;
}

}  // namespace enginetest

namespace engine {
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << "," << p.y << ")"; }
}  // namespace engine
