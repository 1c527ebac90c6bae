// Crafted records of the candidate stages in an engine's arena: a rectangle
// as a Polygon and a Candidate over a Polygon holding some Shadows.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Candidates.h"
#include "engine/stages/ShadowExtract.h"

namespace support {

// A rectangle (x0 < x1, y0 < y1), positively oriented.
inline engine::Polygon* RectPolygon(engine::EngineStateCore& s, std::int16_t x0, std::int16_t y0, std::int16_t x1,
                                    std::int16_t y1) {
  engine::EngineArena& a = engine::StateArena(s);
  engine::Polygon* p = engine::NewPolygon(4, engine::StateClip(s));
  const std::int16_t xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  engine::Ref<engine::PolygonVertex> v = p->ring;
  for (int i = 0; i < 4; ++i) {
    engine::PolygonVertex& cell = *a.At(v);
    cell.x = xs[i];
    cell.y = ys[i];
    v = cell.next;
  }
  p->minX = x0, p->minY = y0, p->maxX = x1, p->maxY = y1;
  return p;
}

// A Candidate over the polygon holding the Shadows (their use counts raised).
template <typename Shadows>
engine::Candidate* CandidateOver(engine::EngineStateCore& s, engine::Polygon* poly, const Shadows& shadows,
                                 std::uint8_t misses, std::uint8_t closed) {
  using engine::Ref;
  engine::EngineArena& a = engine::StateArena(s);
  const std::uint32_t off = engine::ArenaTake(a, engine::FreeList::TopRecord24);
  std::memset(a.Base() + off, 0, sizeof(engine::Candidate));
  auto& c = *a.At(Ref<engine::Candidate>{off});
  c.misses = misses;
  c.support = closed;
  c.polygon = a.RefOf(poly);
  c.area = static_cast<std::uint32_t>(engine::PolygonArea(*poly, engine::StateClip(s)));
  for (engine::Shadow* sh : shadows) {
    auto& cell = *a.At(Ref<engine::ShadowCell>{engine::ArenaTake(a, engine::FreeList::TopCell)});
    cell.shadow = a.RefOf(sh);
    cell.next = Ref<engine::ShadowCell>(c.shadows);
    c.shadows = a.RefOf(&cell);
    sh->useCount = static_cast<std::uint8_t>(sh->useCount + 1);
  }
  return &c;
}

}  // namespace support
