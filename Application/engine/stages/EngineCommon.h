// The engine contract written once for every engine copy. E supplies the
// copy's state and handle layouts (Core(state): the shared fields), its
// constants and its stage functions.
#pragma once
#include <concepts>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

#include "device/ByteOrder.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/ClipLine.h"
#include "engine/stages/EngineState.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/EngineAccess.h"

namespace engine {

inline constexpr std::int32_t kImageHeadSize = sizeof(scanimage::ImageHead);
inline constexpr std::int32_t kTableBlockMinLength = sizeof(scanimage::TableBlockHead);
inline constexpr std::uint32_t kCosineTableOffset = offsetof(scanimage::TableBlockHead, cosine);
inline constexpr std::uint32_t kAngleIndexTableOffset = offsetof(scanimage::TableBlockHead, angleIndex);

// Where the sections of a checked image lie.
struct ImageSections {
  std::int32_t s2Offset, s2Length, s3Offset, s3Length;
};

// Result 3 for a wrong marker, 4 for section bounds outside the image or
// outside the buffer of `length` bytes that holds it.
std::uint8_t CheckImageHead(const std::uint8_t* image, std::int32_t length, ImageSections& out);

// A zeroed creation record; 0 when the arena is full.
std::uint32_t TakeZeroedCreation(EngineArena& a, std::uint32_t size);

// Start of a frame's arena (the end of the track-ageing step).
void BeginFrameArena(EngineStateCore& s);
// The frame's top-end records are used: the top end back to its frame mark.
void EndFrameArena(EngineStateCore& s);

// The first drawing step of every frame: at detail level 4 the list gets the
// arena's three figures as the previous frame left them, then it is emptied.
// No list: nothing is drawn.
void StartFrameDrawing(EngineStateCore& s, drawing::DisplayList* list);

// Reset's shared part: arena, lists, configuration defaults, derived constants.
// A copy whose ids go on round robin across configurations keeps the last one
// handed out (only its frames' reset clears it).
enum class LastId : bool { kCleared, kKept };
void ResetCore(EngineStateCore& s, LastId last = LastId::kCleared);

// What the host's row needs of an engine: its state (the shared core through
// Core) and handle, its Track, its entry points, its bytes per reading,
// whether its Reset takes the handle (else the state), and whether it has its
// own FeedFrame (else the host swaps its frame pair), its own beam records
// (BeamStatesOf) and its own touch view (TrackValues).
template <typename E>
concept EngineContract = requires(typename E::Handle& h, typename E::State& s, std::uint8_t* buffer, std::int32_t size,
                                  drawing::DisplayList* list) {
  typename E::Track;
  { E::Core(s) } -> std::same_as<EngineStateCore&>;
  { E::kBytesPerReading } -> std::convertible_to<std::uint32_t>;
  { E::kResetReadsHandle } -> std::convertible_to<bool>;
  { E::Create(h, buffer, size) } -> std::same_as<std::uint8_t>;
  { E::Configure(h) } -> std::same_as<std::uint8_t>;
  { E::ProcessFrame(h, list) } -> std::same_as<std::uint8_t>;
  { E::kFeedsFrames } -> std::convertible_to<bool>;
  { E::kHasBeamStates } -> std::convertible_to<bool>;
  { E::kHasTrackValues } -> std::convertible_to<bool>;
}
&&(!E::kFeedsFrames ||
   requires(typename E::Handle & h) {
     { E::FeedFrame(h) } -> std::same_as<std::uint8_t>;
   }) &&
    (!E::kHasBeamStates || requires(typename E::State & s) { E::BeamStatesOf(s); }) &&
    (!E::kHasTrackValues ||
     requires(const typename E::State& s, std::span<TrackValue> v) {
       { E::TrackValues(s, v) } -> std::convertible_to<std::size_t>;
     }) &&
    (!E::kResetReadsHandle || requires(typename E::Handle & h) { E::Reset(h); }) &&
    (E::kResetReadsHandle || requires(typename E::State & s) { E::Reset(s); });

// What ResetFramesOf reads: the frame status and beams reset, and whether the
// free-id ring is refilled (RefillFreeIds).
template <typename E>
concept EngineFrameReset = EngineContract<E> && requires(typename E::State& s, EngineFrame& f) {
  E::ResetFrameStatus(s, f);
  E::ResetBeams(s);
  { E::kRefillsFreeIds } -> std::convertible_to<bool>;
} &&(!E::kRefillsFreeIds || requires(typename E::State & s) { E::RefillFreeIds(s); });

// What CreateOf reads: the Track size the arena is made for, the creation
// steps in their order, and whether a Create whose Configure ran out of room
// leaves the frames as they were made.
template <typename E>
concept EngineCreation = EngineContract<E> && requires(typename E::Handle& h, typename E::State& s, EngineArena& a,
                                                       const std::uint8_t* p, std::int32_t n, std::uint32_t at) {
  { E::kTrackSize } -> std::convertible_to<std::int32_t>;
  { E::kKeepsFramesAfterNoRoom } -> std::convertible_to<bool>;
  { E::TakeStateExtras(h, a) } -> std::convertible_to<std::uint8_t>;
  { E::ParseHardwareLayout(p, n, h, s) } -> std::convertible_to<std::uint8_t>;
  { E::ParseGeometry(p, n, s) } -> std::convertible_to<std::uint8_t>;
  { E::ReadTableBlock(p, at, n, s) } -> std::convertible_to<std::uint8_t>;
  { E::ParseScanGroups(p, n, at, s) } -> std::convertible_to<std::uint8_t>;
  { E::TakeFrameExtras(h, s, a) } -> std::convertible_to<std::uint8_t>;
  E::ResetFrames(h);
};

// What ProcessFrameOf runs, in its order: the frame's stages, the zone status
// where the copy has one, a shadow stage that draws (kShadowsDraw) or not, and
// the answer from the free-id ring (kAnswersFromFreeIds, FrameResult) or from
// the beams and the touch candidates.
template <typename E>
concept EngineFrameStages = EngineContract<E> &&
    requires(typename E::State& s, const std::uint8_t* image, drawing::DisplayList* list, const std::uint8_t* params) {
  { E::kNoCandidate } -> std::convertible_to<std::uint8_t>;
  { E::kHasZoneStatus } -> std::convertible_to<bool>;
  { E::kShadowsDraw } -> std::convertible_to<bool>;
  { E::kAnswersFromFreeIds } -> std::convertible_to<bool>;
  E::DrawFrameStart(s, image, list);
  E::AgeTracks(s);
  { E::TrackBeams(s, image) } -> std::convertible_to<std::uint8_t>;
  E::BuildCandidates(s, image, list);
  E::UpdateTracks(s, image, list, params);
} &&(!E::kShadowsDraw || requires(typename E::State & s, const std::uint8_t* image,
                                  drawing::DisplayList* list) { E::ExtractShadows(s, image, list); }) &&
    (E::kShadowsDraw || requires(typename E::State & s, const std::uint8_t* image) { E::ExtractShadows(s, image); }) &&
    (!E::kHasZoneStatus ||
     requires(typename E::State & s, const std::uint8_t* image) { E::UpdateZoneStatus(s, image); }) &&
    (!E::kAnswersFromFreeIds || requires(const typename E::State& s) {
      { E::FrameResult(s) } -> std::convertible_to<std::uint8_t>;
    });

// What FeedFrameOf reads: the device's status from the fresh frame, the
// answer written into the retired one.
template <typename E>
concept EngineFrameExchange = EngineContract<E> &&
    requires(typename E::State& s, EngineFrame& f, const EngineFrame& fresh) {
  E::TakeDeviceStatus(s, fresh);
  E::WriteAnswer(s, f);
};

template <typename E>
typename E::State* HandleState(typename E::Handle& h) {
  return static_cast<typename E::State*>(h.state);
}

// A frame's data bytes.
template <typename E>
std::uint32_t FrameDataLength(const EngineStateCore& s) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(s.frameBeams)) * E::kBytesPerReading;
}

// The geometry the host reads, with the frame length in bytes.
template <typename E>
EngineGeometry GeometryOf(const EngineStateCore& s) {
  EngineGeometry g = CoreGeometry(s);
  g.frameLength = static_cast<std::uint16_t>(FrameDataLength<E>(s));
  return g;
}

template <EngineFrameReset E>
void ResetFramesOf(typename E::Handle& h) {
  typename E::State* st = HandleState<E>(h);
  if (st == nullptr) return;
  EngineStateCore& s = E::Core(*st);
  const std::uint32_t length = FrameDataLength<E>(s);
  for (EngineFrame* f : {h.current, h.spare}) {
    f->beamCount = static_cast<std::uint16_t>(length);
    f->scanMode = 255;
    for (int i = 1; i < 4; ++i) f->status[i] = 0xFFFFFFFFu;
    std::memset(FrameBytes(f), 0, length);
    E::ResetFrameStatus(*st, *f);
  }
  s.frameTime = 0;
  s.frameInterval = 10;
  s.touchCandidates = Ref<TouchCandidate>{};
  s.tracks = Ref<Track>{};
  s.releasedPoints = Ref<ReleasedPoint>{};
  if constexpr (E::kRefillsFreeIds) E::RefillFreeIds(*st);
  E::ResetBeams(*st);
}

template <typename E>
std::uint8_t ConfigureOf(typename E::Handle& h) {
  typename E::State* st = HandleState<E>(h);
  if (st == nullptr) return result::kNoMemory;
  E::Reset(*st);
  E::Core(*st).maxTouches = h.maxTouches;
  return E::ApplyParams(h, *st);
}

template <EngineCreation E>
std::uint8_t CreateOf(typename E::Handle& h, std::uint8_t* buffer, std::int32_t size) {
  ImageSections sec{};
  if (const std::uint8_t r = CheckImageHead(h.image, h.imageLength, sec); r != result::kOk) return r;
  EngineArena* a = ArenaInit(buffer, size, E::kTrackSize);
  if (a == nullptr) return result::kNoMemory;

  const std::uint32_t stOff = TakeZeroedCreation(*a, sizeof(typename E::State));
  if (stOff == 0) return result::kNoMemory;
  auto* st = reinterpret_cast<typename E::State*>(a->Base() + stOff);
  EngineStateCore& s = E::Core(*st);
  s.self = stOff;
  if (E::TakeStateExtras(h, *a) != result::kOk) return result::kNoMemory;
  ClipContext* ctx = MakeClipContext(*a);
  if (ctx == nullptr) return result::kNoMemory;
  s.clipContext = a->RefOf(ctx);

  const std::uint8_t* image = h.image;
  if (const std::uint8_t r = E::ParseHardwareLayout(image + sec.s2Offset, sec.s2Length, h, *st); r != result::kOk)
    return r;
  const std::uint8_t* s3 = image + sec.s3Offset;
  if (s3[0] != scanimage::kSection3Marker) return result::kBadMarker;
  const std::int32_t headLen = s3[1];
  const std::int32_t bodyLen = dev::LoadU16(s3 + 2);
  if (4 + headLen + bodyLen > sec.s3Length) return result::kMalformed;
  if (const std::uint8_t r = E::ParseGeometry(s3 + 4, headLen, *st); r != result::kOk) return r;
  const std::uint32_t bodyOffset = static_cast<std::uint32_t>(sec.s3Offset + 4 + headLen);
  if (const std::uint8_t r = E::ReadTableBlock(image, bodyOffset, bodyLen, *st); r != result::kOk) return r;
  const std::int32_t groupsAt = 4 + headLen + bodyLen;
  const auto groupsOffset = static_cast<std::uint32_t>(sec.s3Offset + groupsAt);
  if (const std::uint8_t r = E::ParseScanGroups(s3 + groupsAt, sec.s3Length - groupsAt, groupsOffset, *st);
      r != result::kOk)
    return r;
  s.frameBeams = static_cast<std::uint16_t>(s.totalBeams);

  EngineFrame* frames[2];
  for (auto& f : frames) {
    const std::uint32_t off = TakeZeroedCreation(*a, sizeof(EngineFrame) + FrameDataLength<E>(s));
    if (off == 0) return result::kNoMemory;
    f = reinterpret_cast<EngineFrame*>(a->Base() + off);
    f->marker = kFrameMarker;
    f->data = Ref<std::uint8_t>{off + static_cast<std::uint32_t>(sizeof(EngineFrame))};
  }
  h.current = frames[0];
  h.spare = frames[1];
  if (E::TakeFrameExtras(h, *st, *a) != result::kOk) return result::kNoMemory;

  h.state = st;
  const std::uint8_t r = E::Configure(h);
  if (r != result::kOk) {
    if constexpr (E::kResetReadsHandle) {
      E::Reset(h);
    } else {
      E::Reset(*st);
      s.maxTouches = h.maxTouches;
    }
    if constexpr (E::kKeepsFramesAfterNoRoom)
      if (r == result::kNoMemory) return r;
  }
  // Also after 5: the host takes a set state pointer as a working engine.
  E::ResetFrames(h);
  return r;
}

template <EngineFrameExchange E>
std::uint8_t FeedFrameOf(typename E::Handle& h) {
  typename E::State* st = HandleState<E>(h);
  if (st == nullptr || h.current == nullptr || h.spare == nullptr) return result::kOk;
  EngineStateCore& s = E::Core(*st);
  EngineFrame* fresh = h.spare;
  EngineFrame* old = h.current;
  const std::uint32_t t = fresh->timeStamp;
  const std::uint32_t last = s.frameTime;
  if (t > last && t - last < 255) s.frameInterval = static_cast<std::uint8_t>(t - last);
  s.frameTime = t;
  E::TakeDeviceStatus(*st, *fresh);
  s.frameData = Ref<std::uint8_t>(fresh->data);
  // A short frame leaves its tail "not measured" rather than stale.
  const std::uint16_t got = fresh->beamCount;
  const std::uint16_t all = s.frameBeams;
  if (got < all) std::memset(FrameBytes(fresh) + got, 0, static_cast<std::size_t>(all - got));
  E::WriteAnswer(*st, *old);
  h.current = fresh;
  h.spare = old;
  return result::kOk;
}

// The host passes its display list to every frame; a stage that draws takes
// it as an argument (none: the frame is processed without drawing). Stages
// that read the groups' references get the scan-pattern image.
template <EngineFrameStages E>
std::uint8_t ProcessFrameOf(typename E::Handle& h, drawing::DisplayList* list) {
  typename E::State* st = HandleState<E>(h);
  if (st == nullptr) return E::kNoCandidate;
  const std::uint8_t* image = h.image;
  E::DrawFrameStart(*st, image, list);
  E::AgeTracks(*st);
  const std::uint8_t beams = E::TrackBeams(*st, image);
  // A copy whose shadow stage draws the groups takes the list there.
  if constexpr (E::kShadowsDraw) E::ExtractShadows(*st, image, list);
  else E::ExtractShadows(*st, image);
  E::BuildCandidates(*st, image, list);
  E::UpdateTracks(*st, image, list, h.params);
  if constexpr (E::kHasZoneStatus) E::UpdateZoneStatus(*st, image);
  // The second family answers from its free-id ring.
  if constexpr (E::kAnswersFromFreeIds) return E::FrameResult(*st);
  if (beams == result::kMostlyDark) return result::kMostlyDark;
  return Ref<TouchCandidate>(E::Core(*st).touchCandidates) ? result::kOk : E::kNoCandidate;
}

}  // namespace engine
