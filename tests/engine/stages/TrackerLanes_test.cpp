// The beam tracker's wide (AVX2) and narrow lanes on the same inputs: two
// scenes, one on each, must hold the same work buffer after every frame and
// answer the same result code. Where the processor has no AVX2 there is
// nothing to compare, and the test says so by skipping.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "../support/Scene.h"
#include "engine/a/PoliciesA.h"
#include "engine/h/PoliciesH.h"
#include "engine/stages/BeamTracker.h"

using namespace engine;
using scene::Scene;

namespace {

// RunCase builds two scenes from one description and one set of options, then walks them through
// the same frames. Each frame is fed, overwritten by Randomise in the random cases, aged and
// tracked, with TrackOn choosing the lanes. Result codes are compared first, and the whole work
// buffers once the shadow and track stages have run on both scenes. State carries over from frame
// to frame, so both sides must run the stages in the same order. Lanes_ gives the shared tracker
// each engine's policy and zone mask.
template <typename E>
struct Lanes_;
template <>
struct Lanes_<EngineA> {
  using Policy = TrackerA;
  static std::uint32_t Mask(const EngineStateA& s) { return s.deviceZoneMask; }
};
template <>
struct Lanes_<EngineH> {
  using Policy = TrackerH;
  static std::uint32_t Mask(const EngineStateH&) { return 0; }
};

template <typename E>
std::uint8_t TrackOn(Scene<E>& sc, Lanes lanes) {
  auto& s = sc.State();
  // The reset goes in as a callback bound to this scene's state, so a reset in one scene leaves
  // the other's buffer alone.
  return TrackBeamsWith<typename Lanes_<E>::Policy>(
      s.core, Lanes_<E>::Mask(s), sc.Image(), [&] { E::ResetBeams(s); }, lanes);
}

// Runs only when the memcmp in RunCase has found a difference, as gtest evaluates a streamed
// message on failure alone. A byte inside the beam words is also named by beam: 13 bytes past
// their start gives 13 / 4 = beam word 3.
std::string FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, const EngineStateCore& s) {
  std::size_t i = 0;
  while (i < size && a[i] == b[i]) ++i;
  const std::uint32_t words = Ref<std::uint32_t>(s.beamWordsFirst).off;
  std::string what = "offset " + std::to_string(i);
  if (i >= words && i < words + 4 * static_cast<std::uint32_t>(static_cast<std::uint16_t>(s.totalBeams)))
    what += " (beam word " + std::to_string((i - words) / 4) + ")";
  return what;
}

// How a case sets the tracker's inputs before each frame.
enum class Inputs {
  Fingers,      // the finger model's frames, fingers moving over the surface
  RandomWords,  // random words and intensities: every state a word can hold
  Dark,         // the model's frames, now and then mostly dark (engine A's reset, engine H's 107)
};

struct Case {
  const char* series;
  bool largest;
  // Also goes into the noise and random-word seeds, so changing it changes more than the picture.
  int fingers;
  std::uint8_t noise;
  Inputs inputs;
};

// Random words with counters round the settle and hold limits and
// intensities round the reference and floor, where the update changes its mind.
template <typename E>
void Randomise(Scene<E>& narrow, Scene<E>& wide, std::uint32_t& x) {
  using P = typename Lanes_<E>::Policy;
  auto next = [&] {
    // The shift drops the low bits, which repeat quickly in a generator modulo 2^32; the draws
    // below take small remainders such as % 2 and would show it.
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  // Clamps to a byte, so a centre at 0 piles up there: near(0, 12) gives 0 for 13 of its 25 draws.
  auto near = [&](std::int32_t at, std::int32_t spread) {
    const std::int32_t v = at + static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
    return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  const std::uint32_t total = static_cast<std::uint16_t>(narrow.Core().totalBeams);
  const std::uint32_t flagPercent = 2 + next() % 40;
  const std::uint32_t interval = next() % 50;
  const std::int32_t level = static_cast<std::int32_t>(20 + next() % 90);
  const std::int32_t holdOff = next() % 2 ? 0 : static_cast<std::int32_t>(next() % 40) - 1;
  const std::uint32_t beams = next() % 5 == 0 ? next() % (total + 1) : total;
  const bool allCells = next() % 2 != 0;
  // Values are drawn once, before the loop, and stored in both scenes; a draw inside it would give
  // the two lanes different inputs.
  for (Scene<E>* sc : {&narrow, &wide}) {
    EngineStateCore& c = sc->Core();
    c.frameInterval = static_cast<std::uint8_t>(interval);
    c.detectionLevel = static_cast<std::uint8_t>(level);
    c.beamResetHoldOff = holdOff;
    c.frameBeams = static_cast<std::uint16_t>(beams);
    if constexpr (std::is_same_v<E, EngineA>)
      sc->State().deviceZoneMask = allCells ? status_word::kAllCellsLevel0 : 0x1234u;
  }
  for (std::uint32_t b = 0; b < total; ++b) {
    const std::uint32_t l = next() % 256;
    // For l = 100 this is either 0 to 50 or 19 to 31, round a quarter of l. The + 1 keeps the
    // divisor from being zero when l is 0 or 1.
    const std::uint32_t f = next() % 2 ? next() % (l / 2 + 1) : near(static_cast<std::int32_t>(l / 4), 6);
    const std::int32_t limits[] = {P::kSettle, P::kLimit, 0};
    const std::uint32_t n = next() % 3 ? near(limits[next() % 3], 12) : next() % 256;
    std::uint32_t top = 0;
    for (int bit = 24; bit < 32; ++bit)
      if (next() % 100 < flagPercent) top |= 1u << bit;
    // Flags take bits 24 to 31, the counter 16 to 23, then f and l a byte each: n = 12, f = 25, l
    // = 100 with bit 24 set gives 0x010C1964.
    const std::uint32_t word = top | n << 16 | f << 8 | l;
    const std::uint32_t kind = next() % 8;
    const std::uint8_t v = static_cast<std::uint8_t>(kind == 0  ? 0
                                                     : kind < 4 ? near(static_cast<std::int32_t>(l), 12)
                                                     : kind < 6 ? near(static_cast<std::int32_t>(f), 8)
                                                                : next() % 256);
    for (Scene<E>* sc : {&narrow, &wide}) {
      EngineStateCore& c = sc->Core();
      dev::StoreU32(sc->Arena().Base() + Ref<std::uint32_t>(c.beamWordsFirst).off + 4 * b, word);
      sc->Arena().At(Ref<std::uint8_t>(c.frameData))[b] = v;
    }
  }
}

template <typename E>
void RunCase(const Case& c) {
  const sim::FrameShape shape = c.largest ? *sim::LargestShape(c.series) : sim::FrameShape{};
  const sim::SeriesDescription desc = *sim::DescribeSeries(c.series, shape);
  sim::FingerModelOptions options;
  options.noise = c.noise;
  options.seed = 5u + static_cast<std::uint32_t>(c.fingers);
  options.deadBeams = {3, 40, 41};
  Scene<E> narrow(desc, options), wide(desc, options);
  ASSERT_EQ(narrow.CreateResult(), 0);
  ASSERT_EQ(wide.CreateResult(), 0);
  const EngineStateCore& s = narrow.Core();
  auto fingersAt = [&](int frame) {
    std::vector<sim::Finger> f;
    for (int i = 0; i < c.fingers; ++i) {
      // Fingers move 0.41 u a frame and jump back after 50 steps. The offset of 11 spreads the
      // jumps: finger 0 first jumps at frame 50, finger 1 at 39.
      const double drift = s.u * 0.41 * ((frame + 11 * i) % 50);
      f.push_back({s.activeX + s.activeWidth * ((i % 5) + 0.5) / 5.5 + drift,
                   s.activeY + s.activeHeight * (i / 5 + 1) / 3.0 + 0.17 * drift, (0.9 + 0.1 * (i % 4)) * s.u});
    }
    return f;
  };
  std::uint32_t seed = 23u + static_cast<std::uint32_t>(c.fingers);
  const std::size_t size = scene::kDefaultWorkSize;
  const int frames = c.inputs == Inputs::RandomWords ? 150 : 300;
  int resets = 0, mostlyDark = 0;
  // Engine A resets a dimmed picture; engine H answers 107 to a mostly dark one.
  auto dark = [](std::vector<std::uint8_t>& d) {
    for (std::size_t i = 0; i < d.size(); ++i)
      d[i] = static_cast<std::uint8_t>(std::is_same_v<E, EngineH> && i % 10 < 7 ? 20 : d[i] * 7 / 10);
  };
  for (int frame = 0; frame < frames; ++frame) {
    // The filter is on for frames 40 to 42 of each 60 and comes off at 43, which gives five dark
    // spells in 300 frames with undimmed frames between them.
    if (c.inputs == Inputs::Dark && frame % 60 >= 40 && frame % 60 < 44) {
      for (Scene<E>* sc : {&narrow, &wide}) {
        sc->SetFilter(frame % 60 == 43 ? nullptr : std::function<void(std::vector<std::uint8_t>&)>(dark));
        if (frame % 60 == 40) sc->Core().beamResetHoldOff = 0;
      }
    }
    if (c.inputs != Inputs::RandomWords && frame >= 30) {
      narrow.SetFingers(fingersAt(frame));
      wide.SetFingers(fingersAt(frame));
    }
    narrow.Feed();
    wide.Feed();
    // Must follow Feed, so that the tracker reads these intensities and not the model's. One call
    // serves both scenes and moves the seed on for the next frame.
    if (c.inputs == Inputs::RandomWords) Randomise(narrow, wide, seed);
    E::AgeTracks(narrow.State());
    E::AgeTracks(wide.State());
    const std::uint8_t rn = TrackOn(narrow, Lanes::Narrow);
    const std::uint8_t rw = TrackOn(wide, Lanes::Wide);
    ASSERT_EQ(rn, rw) << "frame " << frame;
    mostlyDark += rn == result::kMostlyDark;
    resets += narrow.Core().beamResetHoldOff == Lanes_<E>::Policy::kHoldOffAfterReset;
    for (Scene<E>* sc : {&narrow, &wide}) {
      E::ExtractShadows(sc->State(), sc->Image());
      E::UpdateTracks(sc->State(), sc->Image());
    }
    const std::uint8_t* a = narrow.Arena().Base();
    const std::uint8_t* b = wide.Arena().Base();
    // Stops at the first differing frame, since later frames start from this state and would carry
    // the difference on. The ASSERT leaves RunCase only, so the test still goes on to the next
    // case.
    ASSERT_EQ(std::memcmp(a, b, size), 0) << "frame " << frame << " differs at " << FirstDifference(a, b, size, s);
  }
  // The resets and engine H's answer from the counts its lanes take were met.
  const int met = std::is_same_v<E, EngineH> ? mostlyDark : resets;
  // Without this a dark case could pass although neither lane had met the branch it is there for.
  if (c.inputs == Inputs::Dark) {
    EXPECT_GT(met, 0);
  }
}

const Case kCases[] = {
    {"R7A2", false, 0, 2, Inputs::Fingers},     {"R7A2", false, 3, 2, Inputs::Fingers},
    {"R7A2", true, 10, 12, Inputs::Fingers},    {"R7A2", true, 0, 2, Inputs::RandomWords},
    {"R7A2", false, 1, 2, Inputs::Dark},        {"R8A1", false, 1, 2, Inputs::Dark},
    {"R7C1", false, 5, 2, Inputs::Fingers},     {"R7C1", false, 0, 2, Inputs::RandomWords},
    {"R8A1", false, 0, 2, Inputs::Fingers},     {"R8A1", false, 3, 12, Inputs::Fingers},
    {"R8A1", true, 10, 2, Inputs::Fingers},     {"R8A1", true, 0, 2, Inputs::RandomWords},
    {"R8A1", false, 0, 2, Inputs::RandomWords},
};

}  // namespace

TEST(TrackerLanes, NarrowLanesAreAlwaysThere) { EXPECT_TRUE(LanesAvailable(Lanes::Narrow)); }

TEST(TrackerLanes, WideAndNarrowGiveTheSameBytes) {
  if (!LanesAvailable(Lanes::Wide)) {
    GTEST_SKIP() << "this processor has no AVX2: only the narrow lanes run here";
  }
  EXPECT_EQ(BestLanes(), Lanes::Wide);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.series) + (c.largest ? " largest, " : " default, ") + std::to_string(c.fingers) +
                 " fingers" + (c.inputs == Inputs::RandomWords ? ", random words" : ""));
    if (std::string(c.series) == "R8A1") RunCase<EngineH>(c);
    else RunCase<EngineA>(c);
  }
}
