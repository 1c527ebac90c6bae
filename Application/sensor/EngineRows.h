// A dispatch-table row over an engine whose state begins with the shared
// core: the engine's entry points behind the row's untyped ones.
#pragma once
#include <cstdint>
#include <span>

#include "engine/kernel/EngineTypes.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/EngineCommon.h"
#include "sensor/EngineHost.h"

namespace sensor {

// What a row takes besides the engine.
struct CoreRowShape {
  HandleLayout layout = HandleLayout::Large;
  FrameExchange exchange = FrameExchange::StatusWord;
  std::int32_t defaultWorkSize = kLargeWorkSize;
  // Whether the host puts the handle's maximum touches back after a failed
  // Configure (not for an engine that keeps what its Reset leaves).
  bool restoresMaxTouches = true;
};

namespace rows {

template <typename E>
typename E::Handle& HandleOf(void* h) {
  return *static_cast<typename E::Handle*>(h);
}
template <typename E>
const engine::EngineStateCore& CoreOf(const void* s) {
  return static_cast<const typename E::State*>(s)->core;
}
template <typename E>
engine::EngineStateCore& CoreOf(void* s) {
  return static_cast<typename E::State*>(s)->core;
}

}  // namespace rows

// The engine's own FeedFrame where it swaps its pair, its Reset on the
// handle where it reads it (engine/stages/EngineCommon.h), its frame length
// and geometry frame length in bytes (its bytes per reading), its own beam
// records and touch view where it has them.
template <engine::EngineContract E>
constexpr EngineRow CoreEngineRow(const CoreRowShape& shape) {
  using rows::CoreOf;
  using rows::HandleOf;
  using State = typename E::State;
  EngineRow r;
  r.layout = shape.layout;
  r.defaultWorkSize = shape.defaultWorkSize;
  r.exchange = shape.exchange;
  r.create = [](void* h, std::uint8_t* b, std::int32_t n) { return E::Create(HandleOf<E>(h), b, n); };
  r.configure = [](void* h) { return E::Configure(HandleOf<E>(h)); };
  if constexpr (E::kResetReadsHandle) r.reset = [](void* h, void*) { E::Reset(HandleOf<E>(h)); };
  else r.reset = [](void*, void* s) { E::Reset(*static_cast<State*>(s)); };
  if constexpr (E::kFeedsFrames) r.feedFrame = [](void* h) { return E::FeedFrame(HandleOf<E>(h)); };
  r.processFrame = [](void* h, drawing::DisplayList* list) { return E::ProcessFrame(HandleOf<E>(h), list); };
  r.geometry = [](const void* s) { return engine::GeometryOf<E>(CoreOf<E>(s)); };
  r.frameLength = [](const void* s) { return static_cast<std::uint16_t>(engine::FrameDataLength<E>(CoreOf<E>(s))); };
  if (shape.restoresMaxTouches)
    r.setMaxTouches = [](void* s, std::uint8_t m) { engine::SetCoreMaxTouches(CoreOf<E>(s), m); };
  if (shape.exchange == FrameExchange::HostSwap) {
    r.frameClock = [](const void* s) { return engine::CoreFrameClock(CoreOf<E>(s)); };
    r.setFrameClock = [](void* s, const engine::FrameClock& c) { engine::SetCoreFrameClock(CoreOf<E>(s), c); };
  }
  if constexpr (E::kHasBeamStates) r.beamStates = [](void* s) { return E::BeamStatesOf(*static_cast<State*>(s)); };
  else r.beamStates = [](void* s) { return engine::CoreBeamStates(CoreOf<E>(s)); };
  if constexpr (E::kHasTrackValues)
    r.tracks = [](const void* s, engine::TrackValue* out, std::size_t n) {
      return E::TrackValues(*static_cast<const State*>(s), std::span<engine::TrackValue>(out, n));
    };
  else
    r.tracks = [](const void* s, engine::TrackValue* out, std::size_t n) {
      return engine::CoreTrackValues<typename E::Track>(CoreOf<E>(s), std::span<engine::TrackValue>(out, n));
    };
  return r;
}

}  // namespace sensor
