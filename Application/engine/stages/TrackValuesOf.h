// The host's view of the Tracks of an engine whose Track names its fields
// state, id, flags (bit 0 down), currentX/Y, velocityX/Y and next, id 0
// meaning none; `reported(t)` gives the offset of the output cell the Track
// reports this frame (0: none).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/stages/EngineAccess.h"
#include "engine/stages/TrackRecord.h"

namespace engine {

template <typename T, typename Reported>
std::size_t TrackValuesOf(const EngineStateCore& s, std::span<TrackValue> out, Reported reported) {
  const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(&s) - static_cast<std::uint32_t>(s.self);
  std::size_t n = 0;
  for (std::uint32_t off = Ref<Track>(s.tracks).off; off != 0; ++n) {
    const T& t = *reinterpret_cast<const T*>(base + off);
    if (n < out.size()) {
      TrackValue& v = out[n];
      v.key = off;
      v.state = t.state;
      v.id = t.id == 0 ? kNoTouchId : static_cast<std::uint8_t>(t.id);
      v.flags = static_cast<std::uint16_t>(static_cast<std::uint32_t>(t.flags));
      v.down = (v.flags & kTrackDown) != 0;
      v.x = t.currentX;
      v.y = t.currentY;
      const std::int32_t vx = t.velocityX, vy = t.velocityY;
      const std::int32_t speed = (vx < 0 ? -vx : vx) + (vy < 0 ? -vy : vy);
      v.speed = static_cast<std::uint16_t>(speed > 0xFFFF ? 0xFFFF : speed);
      SetReportedPoint(v, base, reported(t));
    }
    off = Ref<T>(t.next).off;
  }
  return n;
}

}  // namespace engine
