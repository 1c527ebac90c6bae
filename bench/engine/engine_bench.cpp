// Polygon intersection and shadow polygons, the kernel's hot paths in the
// ghost and candidate stages.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/kernel/Arena.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Polygon.h"
#include "engine/kernel/ShadowPolygon.h"

using namespace engine;

namespace {
// Clip workspace over a 1 MiB buffer. mark is read after the clip context is made, so rewinding to
// it keeps the context. The arena works inside buffer, which must therefore not be resized.
struct Work {
  Work() : buffer(1 << 20) {
    arena = ArenaInit(buffer.data(), static_cast<std::int32_t>(buffer.size()), 68);
    ctx = MakeClipContext(*arena);
    mark = arena->top;
  }
  // Puts vertex i at angle 2*pi*i/n and rounds to whole units: n = 4 round (1000, 1000) with r =
  // 300 gives (1300, 1000), (1000, 1300), (700, 1000) and (1000, 700).
  Polygon* Regular(int n, double cx, double cy, double r) {
    Polygon* p = NewEmptyPolygon(*ctx);
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      AddVertex(static_cast<std::int16_t>(std::lround(cx + r * std::cos(a))),
                static_cast<std::int16_t>(std::lround(cy + r * std::sin(a))), *p, *ctx);
    }
    return p;
  }
  // Drops everything allocated since the constructor. The free lists are emptied too, as they
  // could still name dropped blocks.
  void Rewind() {
    arena->top = mark;
    for (auto& h : arena->freeHead) h = 0;
  }
  std::vector<std::uint8_t> buffer;
  EngineArena* arena;
  ClipContext* ctx;
  std::uint32_t mark;
};

ShadowQuad Strip(Point p0, Point p1, Point p2, Point p3) {
  Quad v;
  v.p0 = p0;
  v.p1 = p1;
  v.p2 = p2;
  v.p3 = p3;
  ShadowQuad q{};
  StoreQuad(q, v);
  return q;
}
}  // namespace

// Each kernel call's median of five runs (a shared machine's noise is
// one-sided); the mean and spread come with it.
static void Medians(benchmark::internal::Benchmark* b) { b->Repetitions(5)->DisplayAggregatesOnly(true); }

void BM_IntersectPolygons(benchmark::State& state) {
  Work w;
  // The centres are about 224 apart, less than 300 + 250 and more than 300 - 250, so the outlines
  // cross.
  Polygon* b = w.Regular(static_cast<int>(state.range(0)), 1000, 1000, 300);
  Polygon* a = w.Regular(static_cast<int>(state.range(0)), 1200, 1100, 250);
  // The first call builds B's edge list; later calls reuse it, as the ghost
  // stage does when it intersects many candidates with one.
  benchmark::DoNotOptimize(IntersectPolygons(*a, *b, *w.ctx));
  // Read after the warm-up call, so each reset drops the result but keeps the edge list.
  const std::uint32_t top = w.arena->top;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IntersectPolygons(*a, *b, *w.ctx));
    w.arena->top = top;
  }
}
BENCHMARK(BM_IntersectPolygons)->Arg(4)->Arg(8)->Arg(16)->Apply(Medians);

static void BM_IntersectPolygonsUncached(benchmark::State& state) {
  Work w;
  Polygon* b = w.Regular(8, 1000, 1000, 300);
  Polygon* a = w.Regular(8, 1200, 1100, 250);
  const std::uint32_t top = w.arena->top;
  for (auto _ : state) {
    // Resetting top gives up the memory of a cached edge list, so the cache must be cleared as
    // well; each pass then builds the list anew.
    ClearEdgeCache(*w.ctx);
    w.arena->top = top;
    for (auto& h : w.arena->freeHead) h = 0;
    benchmark::DoNotOptimize(IntersectPolygons(*a, *b, *w.ctx));
  }
}
BENCHMARK(BM_IntersectPolygonsUncached)->Apply(Medians);

static void BM_MakeShadowPolygon(benchmark::State& state) {
  Work w;
  // The strip is 40 wide at y = 0 and 50 wide at y = 2000.
  const ShadowQuad q = Strip({100, 2000}, {140, 0}, {180, 0}, {150, 2000});
  for (auto _ : state) {
    w.Rewind();
    benchmark::DoNotOptimize(MakeShadowPolygon(q, *w.ctx));
  }
}
BENCHMARK(BM_MakeShadowPolygon)->Apply(Medians);

static void BM_IntersectShadows(benchmark::State& state) {
  Work w;
  const ShadowQuad s = Strip({100, 2000}, {140, 0}, {180, 0}, {150, 2000});
  // At y = 0 this strip lies right of s and at y = 2000 left of it, so they cross; their left
  // edges meet near (121, 958).
  const ShadowQuad t = Strip({-400, 2000}, {600, 0}, {650, 0}, {-350, 2000});
  for (auto _ : state) {
    w.Rewind();
    benchmark::DoNotOptimize(IntersectShadows(s, t, *w.ctx));
  }
}
BENCHMARK(BM_IntersectShadows)->Apply(Medians);

static void BM_CrossShadows(benchmark::State& state) {
  Work w;
  const ShadowQuad s = Strip({100, 2000}, {140, 0}, {180, 0}, {150, 2000});
  const ShadowQuad t = Strip({-400, 2000}, {600, 0}, {650, 0}, {-350, 2000});
  // A skipped state does not enter the loop below, so a null result is not timed.
  if (CrossShadows(s, t, *w.ctx) == nullptr) state.SkipWithError("the strips do not cross");
  for (auto _ : state) {
    w.Rewind();
    benchmark::DoNotOptimize(CrossShadows(s, t, *w.ctx));
  }
}
BENCHMARK(BM_CrossShadows)->Apply(Medians);

// A candidate's octagon cut by a strip across it, as the confirmation by the
// remaining groups does.
static void BM_ClipPolygonByShadow(benchmark::State& state) {
  Work w;
  Polygon* p = w.Regular(8, 140, 1000, 120);
  // Read after the octagon is made. Rewind would drop the polygon too, so the loop resets to this
  // point by hand.
  const std::uint32_t top = w.arena->top;
  // At y = 1000 the strip spans x from 120 to 165, within the octagon's 20 to 260.
  const ShadowQuad s = Strip({100, 2000}, {140, 0}, {180, 0}, {150, 2000});
  if (ClipPolygonByShadow(s, *p, *w.ctx) == nullptr) state.SkipWithError("the strip misses the polygon");
  for (auto _ : state) {
    w.arena->top = top;
    for (auto& h : w.arena->freeHead) h = 0;
    benchmark::DoNotOptimize(ClipPolygonByShadow(s, *p, *w.ctx));
  }
}
BENCHMARK(BM_ClipPolygonByShadow)->Apply(Medians);
