/*
 * Decides for each beam whether it is clear or blocked and carries its reference, counter and
 * flags from frame to frame in one packed 32-bit word, with the release level beside it.
 * TrackBinaryBeams loads each record and reading, has TrackBinaryBeam compute the new values
 * without side effects, and stores them back. The degrees replace the readings in the same buffer,
 * so it can run only once per frame's data.
 */
#include "engine/b/BeamTrackerB.h"

#include "device/ByteOrder.h"

namespace engine::b {

namespace {

using namespace beam_flag;

// Both flags are set together on blocking, but a release clears only kBlocked. Comparing the whole
// word with this value tests both at once, which relies on no higher flag bit existing.
constexpr std::uint32_t kBlockedWord = kHasBeenBlocked | kBlocked;

// How far a reference moves towards a reading `diff` away.
constexpr std::int32_t Approach(std::int32_t diff) { return diff > 4 ? diff / 4 : 1; }

}  // namespace

BinaryBeam TrackBinaryBeam(std::uint32_t word, std::uint16_t release, std::uint16_t reading, std::int32_t s) {
  const std::int32_t r = reading;
  std::int32_t ref = static_cast<std::int32_t>(word & 0xFFFFu);
  std::int32_t c = static_cast<std::int32_t>((word >> 16) & 0xFFu);
  std::uint32_t flags = word & 0xFF000000u;
  std::int32_t rel = release;
  std::uint8_t out = kClearDegree;
  const bool blocked = word >= kBlockedWord;
  const bool near = (flags & kNearShadow) != 0;
  // Near a Shadow the counter only bounds how long the mark lasts.
  auto runNear = [&] {
    // The mark is only cleared in this function, never set. When it expires the counter restarts
    // at 0 for its other use, timing.
    if (c < kCounterLimit) {
      c += s;
    } else {
      flags &= ~kNearShadow;
      c = 0;
    }
  };
  auto releases = [&] { return r > rel; };
  // The release level must be taken before the reference is overwritten. Reference 100 and reading
  // 85 give release level 90 and reference 85, so the beam comes free at 91.
  auto block = [&] {
    out = kBlockedDegree;
    flags |= kBlockedWord;
    rel = ref - kBlockDrop;  // the drop is above 10, so ref is 11 or more
    ref = r;
  };
  if (blocked && near) {
    runNear();
    if (releases()) {
      flags &= ~kBlocked;
      ref = r;
    } else {
      out = kBlockedDegree;
      if (r < ref) ref -= Approach(ref - r);
    }
  } else if (blocked) {
    // A beam blocked for the whole count is released even if its reading is still low, and that
    // reading becomes the clear reference. Beams near a Shadow skip this timeout.
    if (c >= kCounterLimit) {
      flags &= ~kBlocked;
      ref = r;
      c = 0;
    } else {
      c += s;
      if (releases()) {
        flags &= ~kBlocked;
        ref = r;
        c = 0;
      } else {
        out = kBlockedDegree;
        if (r <= ref) ref = r;
      }
    }
  } else if (near) {
    runNear();
    if (r >= ref) ref = r;
    else if (ref - r > kBlockDrop) block();
  } else if (ref - r > kBlockDrop) {
    block();
    c = 0;
  } else if (r < ref) {
    // A small drop must last before the reference follows. With reference 100, reading 92 and step
    // 8, one frame sets the flag, 19 more bring the counter to 152, and then the reference moves
    // by 8 / 4 to 98.
    if ((flags & kFalling) == 0) {
      flags |= kFalling;
      c = 0;
    } else if (c < kCounterLimit) {
      c += s;
    } else {
      ref -= Approach(ref - r);
      if (ref <= kUnstableAtOrBelow) flags |= kUnstable;
    }
  } else if (r == ref) {
    c = 0;
  } else if ((flags & kFalling) != 0) {
    flags &= ~kFalling;
    c = 0;
    // r > ref here, so the reference is at most 65534; at 0 it stays.
    if (ref > 0) --ref;
  } else if (c < kCounterLimit) {
    c += s;
  } else {
    ref += Approach(r - ref);
    if (ref > kStableAbove) flags &= ~kUnstable;
  }
  // The counter stays below the limit plus the largest step (170).
  return {flags | (static_cast<std::uint32_t>(c & 0xFF) << 16) | static_cast<std::uint32_t>(ref & 0xFFFF),
          static_cast<std::uint16_t>(rel), out};
}

void TrackBinaryBeams(EngineState& st) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  std::uint8_t* data = a.At(Ref<std::uint8_t>(s.frameData));
  const Ref<std::uint32_t> first = s.beamWordsFirst;
  if (data == nullptr || !first) return;
  std::uint8_t* words = a.Base() + first.off;
  const std::int32_t step = FrameStepB(s.frameInterval);
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  for (std::uint32_t i = 0; i < beams; ++i) {
    std::uint8_t* w = words + sizeof(WideBeamWord) * i;
    // Ascending order matters: byte i lies within reading i / 2, which has been loaded by then.
    // For beam 0 it is its own reading, so the load must come before the store.
    const std::uint16_t reading = dev::LoadU16(data + 2 * i);
    const BinaryBeam b = TrackBinaryBeam(dev::LoadU32(w), dev::LoadU16(w + 4), reading, step);
    dev::StoreU32(w, b.word);
    dev::StoreU16(w + 4, b.release);
    data[i] = b.degree;
  }
}

}  // namespace engine::b
