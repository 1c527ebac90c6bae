// A TouchCandidate as the ghost stage leaves it, for the tracker tests: a
// w x h box around (x, y), its polygon and point record at the arena's top
// end, pushed at the head of the state's list; and the Tracks made of them.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/kernel/ClipLine.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/Tracker.h"

namespace support {

struct LaidCandidate {
  std::int32_t x, y, w, h;
  std::uint8_t misses, exclusive, support;
};

// False when it does not fit.
inline bool LayTouchCandidate(engine::EngineStateCore& s, const LaidCandidate& c) {
  using engine::Low16;
  using engine::Ref;
  engine::EngineArena& a = engine::StateArena(s);
  engine::ClipContext& ctx = engine::StateClip(s);
  const std::int32_t x0 = c.x - c.w / 2, y0 = c.y - c.h / 2;
  engine::Polygon* p = engine::NewEmptyPolygon(ctx);
  if (p == nullptr) return false;
  engine::AddVertex(Low16(x0), Low16(y0), *p, ctx);
  engine::AddVertex(Low16(x0 + c.w), Low16(y0), *p, ctx);
  engine::AddVertex(Low16(x0 + c.w), Low16(y0 + c.h), *p, ctx);
  engine::AddVertex(Low16(x0), Low16(y0 + c.h), *p, ctx);
  const std::uint32_t boxOff = engine::ArenaTake(a, engine::FreeList::TopPolygon);
  const std::uint32_t candOff = engine::ArenaTake(a, engine::FreeList::TopRecord24);
  if (boxOff == 0 || candOff == 0) return false;
  auto& box = *a.At(Ref<engine::TouchBox>{boxOff});
  box.centreX = Low16(c.x);
  box.centreY = Low16(c.y);
  box.width = Low16(c.w);
  box.height = Low16(c.h);
  box.area = static_cast<std::uint32_t>(c.w * c.h);
  std::memset(a.Base() + candOff, 0, sizeof(engine::TouchCandidate));
  auto& t = *a.At(Ref<engine::TouchCandidate>{candOff});
  t.misses = c.misses;
  t.support = c.support;
  t.exclusive = c.exclusive;
  t.polygon = a.RefOf(p);
  t.box = a.RefOf(&box);
  t.next = Ref<engine::TouchCandidate>(s.touchCandidates);
  s.touchCandidates = a.RefOf(&t);
  return true;
}

// The state's Tracks in list order (at most 100, so a broken link ends).
template <typename T>
std::vector<T*> TrackList(engine::EngineStateCore& s) {
  std::vector<T*> out;
  engine::EngineArena& a = engine::StateArena(s);
  for (T* t = a.At(engine::FirstTrack<T>(s)); t != nullptr && out.size() < 100; t = a.At(engine::Ref<T>(t->next)))
    out.push_back(t);
  return out;
}

}  // namespace support
